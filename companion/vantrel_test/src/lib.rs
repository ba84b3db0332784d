//! `#[vantrel_test::test]`: write a test as an `async fn`; it runs on a blocking executor.
//!
//! ```
//! #[vantrel_test::test]
//! async fn answers() {
//!     assert_eq!(vantrel::future::ready(42).await, 42);
//! }
//! # fn main() {}
//! ```
//!
//! See [`test`] for what the attribute accepts.
#![warn(missing_docs)]

/// Turns an `async fn` into an ordinary `#[test]`: the test runs the function's body on
/// [`vantrel::block_on`] and passes or fails as a synchronous test would.
///
/// - **Plain tests** pass when the body completes and fail when it panics.
/// - **`Result` tests**: a function that returns `Result<(), E>` (with `E: Debug`) fails when
///   the body answers `Err`, as a `#[test]` returning a `Result` does; `?` works in the body.
/// - **`#[should_panic]`** (with or without `expected = "..."`) and **`#[ignore]`** (with or
///   without a reason) are written below the attribute and keep their meaning.
/// - **No arguments**: `#[vantrel_test::test]` takes none (`#[vantrel_test::test(flavor)]` is
///   an error), and only an `async fn` is accepted.
///
/// ```
/// use std::time::Duration;
///
/// #[vantrel_test::test]
/// async fn waits_for_a_timer() {
///     vantrel::time::sleep(Duration::from_millis(1)).await;
/// }
///
/// #[vantrel_test::test]
/// async fn parses() -> Result<(), std::num::ParseIntError> {
///     let n: u8 = async { "7" }.await.parse()?;
///     assert_eq!(n, 7);
///     Ok(())
/// }
///
/// #[vantrel_test::test]
/// #[should_panic(expected = "boom")]
/// async fn panics() {
///     async {}.await;
///     panic!("boom");
/// }
///
/// #[vantrel_test::test]
/// #[ignore = "needs the network"]
/// async fn fetches() {}
/// # fn main() {}
/// ```
///
/// ```compile_fail
/// #[vantrel_test::test(flavor = "multi_thread")]
/// async fn with_an_argument() {}
/// # fn main() {}
/// ```
///
/// ```compile_fail
/// #[vantrel_test::test]
/// fn not_async() {}
/// # fn main() {}
/// ```
#[doc(inline)]
pub use vantrel_macro::test_internal as test;

/// What the attribute's expansion calls.
#[doc(hidden)]
pub mod __private {
    /// Runs the test body's future to completion and returns its output; re-exported rather than
    /// wrapped, so that each test instantiates one generic shim, not two.
    pub use vantrel::block_on;
}
