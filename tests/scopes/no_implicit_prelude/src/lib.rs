//! Every macro inside a `#[no_implicit_prelude]` module, where only absolute paths resolve. The
//! lint run of the test command checks this crate with clippy, every group of lints an error.
#![deny(clippy::all, clippy::pedantic, clippy::nursery)]

// Built with `--features conformance`, the same tests run against the conformance crates.
#[cfg(feature = "conformance")]
extern crate vantrel_conformance_support as vantrel;
#[cfg(feature = "conformance")]
extern crate vantrel_conformance_test as vantrel_test;

#[no_implicit_prelude]
pub mod bare {
    use ::vantrel::future::{pending, ready, FutureExt};
    use ::vantrel::stream::{iter, StreamExt};

    /// The outputs of every function-like macro, in one tuple.
    pub async fn every_macro() -> (u32, ::core::result::Result<(u32, u32), u8>, u32, u32, u32) {
        let (first, second) = ::vantrel::join!(ready(1_u32), ready(2_u32));
        let tried = ::vantrel::try_join!(async { ::core::result::Result::Ok::<u32, u8>(3) }, async {
            ::core::result::Result::Ok(4)
        });
        let mut once = ready(5_u32).fuse();
        let fair = ::vantrel::select! { x = once => x, complete => 0 };
        let biased = ::vantrel::select_biased! {
            x = pending::<u32>().fuse() => x,
            complete => 0,
            default => 6,
        };
        let mut merged = ::vantrel::stream_select!(iter([7_u32]), iter([8_u32]));
        let mut sum = 0;
        while let ::core::option::Option::Some(item) = merged.next().await {
            sum += item;
        }
        (first + second, tried, fair, biased, sum)
    }

    #[::vantrel_test::test]
    async fn the_test_attribute_runs_its_body() {
        ::core::assert_eq!(
            every_macro().await,
            (3, ::core::result::Result::Ok((3, 4)), 5, 6, 15)
        );
    }
}
