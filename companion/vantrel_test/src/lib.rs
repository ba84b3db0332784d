//! `#[vantrel_test::test]`: write a test as an `async fn`; it runs on a blocking executor.
//!
//! ```ignore
//! #[vantrel_test::test]
//! async fn answers() {
//!     assert_eq!(vantrel::future::ready(42).await, 42);
//! }
//! ```

pub use vantrel_macro::test_internal as test;

/// What the attribute's expansion calls.
#[doc(hidden)]
pub mod __private {
    /// Runs the test body's future to completion and returns its output; re-exported rather than
    /// wrapped, so that each test instantiates one generic shim, not two.
    pub use vantrel::block_on;
}
