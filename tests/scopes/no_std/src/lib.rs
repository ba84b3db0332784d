//! Every function-like macro in a `#![no_std]` crate that denies warnings: the expansions name
//! nothing from `std`. The lint run of the test command checks this crate with clippy, every
//! group of lints an error.
#![no_std]
#![deny(warnings)]
#![deny(clippy::all, clippy::pedantic, clippy::nursery)]

// Built with `--features conformance`, the same tests run against the conformance runtime.
#[cfg(feature = "conformance")]
extern crate vantrel_conformance_support as vantrel;

use vantrel::future::{pending, ready, FutureExt};
use vantrel::stream::{iter, StreamExt};

/// The sum of both joined outputs.
pub async fn joined() -> u32 {
    let (first, second) = vantrel::join!(ready(1_u32), async { 2_u32 });
    first + second
}

/// Both successes, or the first error.
///
/// # Errors
///
/// The error of the second future when `fail` is set.
pub async fn try_joined(fail: bool) -> Result<(u32, u32), u8> {
    vantrel::try_join!(async { Ok::<u32, u8>(1) }, async move {
        if fail {
            Err(7)
        } else {
            Ok(2)
        }
    })
}

/// The ready branch wins over the pending one, either way round; with nothing left, `complete`.
pub async fn selected() -> (u32, u32, u32) {
    let mut ready_one = ready(10_u32).fuse();
    let mut never = pending::<u32>().fuse();
    let fair = vantrel::select! {
        value = never => value,
        value = ready_one => value + 1,
        complete => 0,
    };
    let biased = vantrel::select_biased! {
        value = ready(20_u32).fuse() => value,
        value = ready(30_u32).fuse() => value,
    };
    let done = vantrel::select! {
        value = ready_one => value,
        complete => 3,
        default => 4,
    };
    (fair, biased, done)
}

/// The select with a `default` case and no ready branch takes the default, outside async code.
#[must_use]
pub fn defaulted() -> u32 {
    vantrel::select_biased! {
        value = pending::<u32>().fuse() => value,
        default => 5,
    }
}

/// The items of two merged streams, summed.
pub async fn merged() -> u32 {
    let mut merged = vantrel::stream_select!(iter([1_u32, 2]), iter([3_u32]));
    let mut sum = 0;
    while let Some(item) = merged.next().await {
        sum += item;
    }
    sum
}
