//! Every macro where the user's own items are named `Option`, `Some`, `None`, `Result`, `Pin`,
//! `Poll`, `FnMut`, `StreamSelect` and `StreamEnum`, and a local named `result`: the expansions
//! neither resolve their own names to these items nor capture the user's names.
#![allow(dead_code)]

// Built with `--features conformance`, the same tests run against the conformance crates.
#[cfg(feature = "conformance")]
extern crate vantrel_conformance_support as vantrel;
#[cfg(feature = "conformance")]
extern crate vantrel_conformance_test as vantrel_test;

use core::option::Option as CoreOption;
use vantrel::future::{pending, ready, FutureExt};
use vantrel::stream::{iter, Iter, StreamExt};

#[derive(Debug, PartialEq, Eq)]
pub struct Some(pub u32);
#[derive(Debug, PartialEq, Eq)]
pub struct None;
pub enum Option<T> {
    Nothing(T),
}
pub struct Result;
pub struct Pin;
pub struct Poll;
pub trait FnMut {}
pub struct StreamSelect(pub u32);
pub struct StreamEnum(pub u32);

fn count_to(n: StreamSelect) -> Iter<core::ops::Range<u32>> {
    iter(0..n.0)
}

fn count_from(n: StreamEnum) -> Iter<core::ops::Range<u32>> {
    iter(n.0..n.0 + 2)
}

async fn sum<S: vantrel::stream::Stream<Item = u32> + Unpin>(mut stream: S) -> u32 {
    let mut total = 0;
    while let CoreOption::Some(item) = stream.next().await {
        total += item;
    }
    total
}

#[test]
fn join_and_try_join_take_the_users_types() {
    let joined = vantrel::block_on(async { vantrel::join!(ready(Some(1)), async { None }) });
    assert_eq!(joined, (Some(1), None));
    let tried: core::result::Result<(Some, None), u8> =
        vantrel::block_on(async { vantrel::try_join!(async { Ok(Some(2)) }, async { Ok(None) }) });
    assert_eq!(tried, Ok((Some(2), None)));
}

#[test]
fn select_binds_the_users_types_and_names() {
    let result = 40;
    let picked = vantrel::block_on(async {
        vantrel::select_biased! {
            Some(n) = ready(Some(2)).fuse() => n + result,
            None = pending::<None>().fuse() => 0,
            default => 1,
        }
    });
    assert_eq!(picked, 42);
    let mut done = ready(Some(5)).fuse();
    let first = vantrel::block_on(async {
        vantrel::select! { Some(n) = done => n, complete => 0 }
    });
    let then = vantrel::block_on(async {
        vantrel::select! { Some(n) = done => n, complete => result }
    });
    assert_eq!((first, then), (5, 40));
}

#[test]
fn stream_select_evaluates_its_arguments_outside_its_own_items() {
    let merged = vantrel::stream_select!(count_to(StreamSelect(3)), count_from(StreamEnum(10)));
    assert_eq!(vantrel::stream::Stream::size_hint(&merged), (5, CoreOption::Some(5)));
    assert_eq!(vantrel::block_on(sum(merged)), 3 + 21);
}
