//! `#[test]` for async functions, bound to the conformance suites' executor. The attribute's
//! expansion may name `::vantrel_test::__private::block_on` and nothing else of this crate; a
//! suite built with its `conformance` feature binds `vantrel_test` to this crate.

pub use vantrel_macro::test_internal as test;

#[doc(hidden)]
pub mod __private {
    pub use vantrel_conformance_support::block_on;
}
