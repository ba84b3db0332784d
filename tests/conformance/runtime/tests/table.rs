//! Every property the interface table promises, checked on this runtime through the root the
//! expansions use; and every path of the table is named here, so the runtime offers them all.

use std::cell::Cell;
use std::collections::BTreeSet;
use std::future::Future as StdFuture;
use std::pin::Pin as StdPin;
use std::task::{Context as StdContext, Poll as StdPoll};

use vantrel_conformance as __vantrel_crate;

/// A fused future ready with `value` after `pending` polls, which panics when polled again.
struct Countdown<'a> {
    pending: u32,
    value: Option<u32>,
    polls: &'a Cell<u32>,
}

impl StdFuture for Countdown<'_> {
    type Output = u32;

    fn poll(self: StdPin<&mut Self>, _: &mut StdContext<'_>) -> StdPoll<u32> {
        let this = self.get_mut();
        this.polls.set(this.polls.get() + 1);
        if this.pending > 0 {
            this.pending -= 1;
            return StdPoll::Pending;
        }
        StdPoll::Ready(this.value.take().expect("polled after it completed"))
    }
}

impl __vantrel_crate::future::FusedFuture for Countdown<'_> {
    fn is_terminated(&self) -> bool {
        self.value.is_none()
    }
}

/// A stream of `0..end` with an exact size hint.
struct Count {
    next: u32,
    end: u32,
}

impl __vantrel_crate::stream::Stream for Count {
    type Item = u32;

    fn poll_next(
        self: __vantrel_crate::Pin<&mut Self>,
        _: &mut __vantrel_crate::task::Context<'_>,
    ) -> __vantrel_crate::task::Poll<__vantrel_crate::Option<u32>> {
        let this = self.get_mut();
        if this.next == this.end {
            return __vantrel_crate::task::Poll::Ready(__vantrel_crate::None);
        }
        this.next += 1;
        __vantrel_crate::task::Poll::Ready(__vantrel_crate::Some(this.next - 1))
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        let left = (self.end - self.next) as usize;
        (left, Some(left))
    }
}

/// A stream that keeps the trait's size hint.
struct Silent;

impl __vantrel_crate::stream::Stream for Silent {
    type Item = ();

    fn poll_next(
        self: StdPin<&mut Self>,
        _: &mut StdContext<'_>,
    ) -> StdPoll<Option<<Self as __vantrel_crate::stream::Stream>::Item>> {
        StdPoll::Pending
    }
}

fn context() -> __vantrel_crate::task::Context<'static> {
    __vantrel_crate::task::Context::from_waker(__vantrel_crate::task::noop_waker_ref())
}

#[test]
fn maybe_done_keeps_the_output_until_taken_once_and_never_polls_its_future_again() {
    let polls = Cell::new(0);
    let mut cx = context();
    let mut done = __vantrel_crate::future::maybe_done(Countdown {
        pending: 1,
        value: Some(7),
        polls: &polls,
    });
    // SAFETY: `done` is not moved again.
    let mut done = unsafe { __vantrel_crate::Pin::new_unchecked(&mut done) };
    assert!(__vantrel_crate::future::Future::poll(done.as_mut(), &mut cx).is_pending());
    assert_eq!(
        done.as_mut().take_output(),
        None,
        "no output before completion"
    );
    for _ in 0..3 {
        assert!(__vantrel_crate::future::Future::poll(done.as_mut(), &mut cx).is_ready());
    }
    assert_eq!(
        polls.get(),
        2,
        "a completed adapter must not poll its future"
    );
    *done.as_mut().output_mut().unwrap() += 1;
    assert_eq!(done.as_mut().take_output(), Some(8));
    assert_eq!(done.as_mut().take_output(), None);
    assert!(done.as_mut().output_mut().is_none());
    assert!(__vantrel_crate::future::Future::poll(done.as_mut(), &mut cx).is_ready());
}

#[test]
fn poll_fn_calls_its_closure_once_per_poll() {
    let mut calls = 0;
    let mut future =
        __vantrel_crate::future::poll_fn(|_: &mut __vantrel_crate::task::Context<'_>| {
            calls += 1;
            if calls == 3 {
                __vantrel_crate::task::Poll::Ready(calls)
            } else {
                __vantrel_crate::task::Poll::Pending
            }
        });
    // SAFETY: `future` is not moved again.
    let mut future = unsafe { __vantrel_crate::Pin::new_unchecked(&mut future) };
    let mut cx = context();
    let polls: Vec<_> = (0..3)
        .map(|_| __vantrel_crate::future::Future::poll(future.as_mut(), &mut cx).map(|n| n * 10))
        .collect();
    assert_eq!(
        polls,
        [StdPoll::Pending, StdPoll::Pending, StdPoll::Ready(30)]
    );
}

#[test]
fn a_pinned_reborrow_of_a_fused_future_tells_when_it_is_terminated() {
    let polls = Cell::new(0);
    let mut future = Countdown {
        pending: 0,
        value: Some(1),
        polls: &polls,
    };
    __vantrel_crate::async_await::assert_fused_future(&future);
    __vantrel_crate::async_await::assert_unpin(&future);
    let mut cx = context();
    {
        let pinned = StdPin::new(&mut future);
        assert!(!__vantrel_crate::future::FusedFuture::is_terminated(
            &pinned
        ));
    }
    assert_eq!(
        __vantrel_crate::future::FutureExt::poll_unpin(&mut future, &mut cx),
        StdPoll::Ready(1)
    );
    assert!(__vantrel_crate::future::FusedFuture::is_terminated(
        &StdPin::new(&mut future)
    ));
    assert_eq!(polls.get(), 1);
}

#[test]
fn a_mutable_reference_to_a_stream_is_the_same_stream() {
    let mut count = Count { next: 0, end: 2 };
    let mut cx = context();
    {
        let mut by_ref = &mut count;
        assert_eq!(
            __vantrel_crate::stream::Stream::size_hint(&by_ref),
            (2, Some(2))
        );
        let first = __vantrel_crate::stream::Stream::poll_next(StdPin::new(&mut by_ref), &mut cx);
        assert_eq!(first, StdPoll::Ready(Some(0)));
        assert_eq!(
            __vantrel_crate::stream::Stream::size_hint(&by_ref),
            (1, Some(1))
        );
    }
    let rest: Vec<_> = (0..2)
        .map(|_| __vantrel_crate::stream::Stream::poll_next(StdPin::new(&mut count), &mut cx))
        .collect();
    assert_eq!(rest, [StdPoll::Ready(Some(1)), StdPoll::Ready(None)]);
    assert_eq!(
        __vantrel_crate::stream::Stream::size_hint(&Silent),
        (0, None)
    );
}

#[test]
fn shuffle_draws_a_new_permutation_each_call_and_reaches_them_all() {
    vantrel_conformance_random::seed(11);
    let mut seen = BTreeSet::new();
    for _ in 0..1000 {
        let mut items = [0, 1, 2, 3];
        __vantrel_crate::async_await::shuffle(&mut items);
        let mut sorted = items;
        sorted.sort_unstable();
        assert_eq!(
            sorted,
            [0, 1, 2, 3],
            "a shuffle must keep every element once"
        );
        seen.insert(items);
    }
    assert_eq!(seen.len(), 24, "every order of four elements comes up");
    // One element and none are left as they are.
    let mut one = ["only"];
    __vantrel_crate::async_await::shuffle(&mut one);
    __vantrel_crate::async_await::shuffle::<u8, 0>(&mut []);
    assert_eq!(one, ["only"]);
}

#[test]
fn the_result_and_option_constructors_are_the_standard_ones() {
    let answers: [Result<u8, ()>; 2] = [__vantrel_crate::Ok(1), __vantrel_crate::Err(())];
    assert_eq!(answers, [Ok(1), Err(())]);
    let some: __vantrel_crate::Option<u8> = __vantrel_crate::Some(2);
    assert_eq!((some, __vantrel_crate::None::<u8>), (Some(2), None));
}

/// The paths this file names under `__vantrel_crate`, as the table writes them.
fn named_here() -> BTreeSet<String> {
    const ROOT: &str = "__vantrel_crate::";
    let source = include_str!("table.rs");
    let mut paths = BTreeSet::new();
    for (at, _) in source.match_indices(ROOT) {
        let rest = &source[at + ROOT.len()..];
        let end = rest
            .find(|c: char| !(c.is_alphanumeric() || c == '_' || c == ':'))
            .unwrap_or(rest.len());
        let path = rest[..end].trim_end_matches(':');
        // The root on its own is this function's constant.
        if !path.is_empty() {
            paths.insert(path.to_owned());
        }
    }
    paths
}

#[test]
fn every_path_of_the_table_is_named_and_works_here() {
    let table = include_str!("../../table.txt");
    let listed: BTreeSet<String> = table
        .lines()
        .map(str::trim)
        .filter(|line| !line.is_empty() && !line.starts_with('#') && !line.starts_with("::"))
        .map(str::to_owned)
        .collect();
    let here = named_here();
    let missing: Vec<_> = listed.difference(&here).collect();
    assert!(
        missing.is_empty(),
        "table paths this test does not exercise: {missing:?}"
    );
    // Nothing beyond the table: a path named here but not listed (or a leading part of a listed
    // path) would be a property the expansions may not rely on.
    let beyond: Vec<_> = here
        .iter()
        .filter(|path| {
            !listed
                .iter()
                .any(|l| l == *path || l.starts_with(&format!("{path}::")))
        })
        .collect();
    assert!(beyond.is_empty(), "paths outside the table: {beyond:?}");
}
