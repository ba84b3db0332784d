//! Every macro with the user's own `panic!` and `compile_error!` in scope: the expansions call
//! the macros of `core`, so a select with nothing left still panics with its message.

// Built with `--features conformance`, the same tests run against the conformance crates.
#[cfg(feature = "conformance")]
extern crate vantrel_conformance_support as vantrel;
#[cfg(feature = "conformance")]
extern crate vantrel_conformance_test as vantrel_test;

use vantrel::future::{ready, FutureExt};
use vantrel::stream::{iter, StreamExt};

#[allow(unused_macros)]
macro_rules! panic {
    ($($t:tt)*) => {
        5u8
    };
}

#[allow(unused_macros)]
macro_rules! compile_error {
    ($($t:tt)*) => {
        6u8
    };
}

#[test]
fn every_macro_expands_past_the_users_macros() {
    let (a, b) = vantrel::block_on(async { vantrel::join!(ready(1), ready(2)) });
    let tried: Result<(u8, u8), ()> =
        vantrel::block_on(async { vantrel::try_join!(async { Ok(3) }, async { Ok(4) }) });
    let picked = vantrel::block_on(async {
        vantrel::select! { x = ready(5).fuse() => x, y = ready(5).fuse() => y }
    });
    let mut merged = vantrel::stream_select!(iter([6]), iter([6]));
    let items = vantrel::block_on(async { (merged.next().await, merged.next().await) });
    assert_eq!((a, b, tried, picked, items), (1, 2, Ok((3, 4)), 5, (Some(6), Some(6))));
}

#[test]
#[should_panic(
    expected = "all futures in select! were completed,but no `complete =>` handler was provided"
)]
fn a_select_with_nothing_left_still_panics_with_its_message() {
    let mut done = ready(1).fuse();
    let _ = vantrel::block_on(async { vantrel::select! { x = done => x } });
    let _ = vantrel::block_on(async { vantrel::select! { x = done => x } });
}
