//! The measured cases: each combinator of the macros, and its hand-written equivalent, over 2, 8
//! and 64 members that stay pending for a set number of polls and are then all ready (or all
//! ended), so every poll but the last visits every member.

use std::future::Future;
use std::hint::black_box;
use std::pin::{pin, Pin};
use std::task::{Context, Poll};

use vantrel::stream::Stream;
use vantrel::task::noop_waker_ref;

use crate::hand;
use crate::members::{countdown, ticker, try_countdown, Countdown, Ticker, TryCountdown};

#[derive(Clone, Copy, PartialEq, Eq, Debug)]
pub enum Variant {
    /// The code the macro generates.
    Generated,
    /// The same state machine written by hand.
    Hand,
}

pub struct Case {
    pub group: &'static str,
    pub members: usize,
    pub variant: Variant,
    /// Runs the scenario once with members pending for the given number of polls; returns the
    /// number of polls of the combined future or stream.
    pub run: fn(u32) -> u64,
}

impl Case {
    pub fn name(&self) -> String {
        let variant = match self.variant {
            Variant::Generated => "generated",
            Variant::Hand => "hand",
        };
        format!("{}/{}/{}", self.group, self.members, variant)
    }
}

/// Polls a future to completion with a waker that does nothing; returns the number of polls.
fn drive<F: Future>(future: F) -> u64 {
    let mut future = pin!(future);
    let mut cx = Context::from_waker(noop_waker_ref());
    let mut polls = 0;
    loop {
        polls += 1;
        if let Poll::Ready(output) = future.as_mut().poll(&mut cx) {
            black_box(output);
            return polls;
        }
    }
}

/// Polls a stream until it ends; returns the number of polls.
fn drain<S: Stream + Unpin>(mut stream: S) -> u64 {
    let mut cx = Context::from_waker(noop_waker_ref());
    let mut polls = 0;
    loop {
        polls += 1;
        if let Poll::Ready(item) = Pin::new(&mut stream).poll_next(&mut cx) {
            if item.is_none() {
                return polls;
            }
            black_box(item);
        }
    }
}

fn countdowns<const N: usize>(pending: u32) -> [Countdown; N] {
    std::array::from_fn(|i| countdown(pending, i as u32))
}

fn try_countdowns<const N: usize>(pending: u32) -> [TryCountdown; N] {
    std::array::from_fn(|i| try_countdown(pending, i as u32))
}

fn tickers<const N: usize>(pending: u32) -> [Ticker; N] {
    std::array::from_fn(|i| ticker(pending, i as u32))
}

/// Calls `$cb!($args [0 1 ... n-1])`: the macro invocations need their members written out.
macro_rules! with_members {
    (2, $cb:ident!($($a:tt)*)) => { $cb!($($a)* [0 1]) };
    (8, $cb:ident!($($a:tt)*)) => { $cb!($($a)* [0 1 2 3 4 5 6 7]) };
    (64, $cb:ident!($($a:tt)*)) => { $cb!($($a)* [0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 42 43 44 45 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63]) };
}

macro_rules! join_generated {
    ($k:ident, [$($i:literal)*]) => {
        drive(async move { vantrel::join!($(countdown($k, $i)),*) })
    };
}

macro_rules! try_join_generated {
    ($k:ident, [$($i:literal)*]) => {
        drive(async move { vantrel::try_join!($(try_countdown($k, $i)),*) })
    };
}

macro_rules! select_generated {
    ($k:ident, [$($i:literal)*]) => {
        drive(async move { vantrel::select! { $(x = countdown($k, $i) => x,)* } })
    };
}

macro_rules! select_biased_generated {
    ($k:ident, [$($i:literal)*]) => {
        drive(async move { vantrel::select_biased! { $(x = countdown($k, $i) => x,)* } })
    };
}

macro_rules! stream_select_generated {
    ($k:ident, [$($i:literal)*]) => {
        drain(vantrel::stream_select!($(ticker($k, $i)),*))
    };
}

macro_rules! cases_of {
    ($n:tt) => {
        [
            Case {
                group: "join",
                members: $n,
                variant: Variant::Generated,
                run: |k| with_members!($n, join_generated!(k,)),
            },
            Case {
                group: "join",
                members: $n,
                variant: Variant::Hand,
                run: |k| drive(hand::join(countdowns::<$n>(k))),
            },
            Case {
                group: "try_join",
                members: $n,
                variant: Variant::Generated,
                run: |k| with_members!($n, try_join_generated!(k,)),
            },
            Case {
                group: "try_join",
                members: $n,
                variant: Variant::Hand,
                run: |k| drive(hand::try_join(try_countdowns::<$n>(k))),
            },
            Case {
                group: "select",
                members: $n,
                variant: Variant::Generated,
                run: |k| with_members!($n, select_generated!(k,)),
            },
            Case {
                group: "select",
                members: $n,
                variant: Variant::Hand,
                run: |k| drive(hand::select::<_, $n, true>(countdowns::<$n>(k))),
            },
            Case {
                group: "select_biased",
                members: $n,
                variant: Variant::Generated,
                run: |k| with_members!($n, select_biased_generated!(k,)),
            },
            Case {
                group: "select_biased",
                members: $n,
                variant: Variant::Hand,
                run: |k| drive(hand::select::<_, $n, false>(countdowns::<$n>(k))),
            },
            Case {
                group: "stream_select",
                members: $n,
                variant: Variant::Generated,
                run: |k| with_members!($n, stream_select_generated!(k,)),
            },
            Case {
                group: "stream_select",
                members: $n,
                variant: Variant::Hand,
                run: |k| drain(hand::merge(tickers::<$n>(k))),
            },
        ]
    };
}

/// Every case, generated code and hand-written code of one combinator and size side by side.
pub fn all() -> Vec<Case> {
    let mut cases = Vec::new();
    cases.extend(cases_of!(2));
    cases.extend(cases_of!(8));
    cases.extend(cases_of!(64));
    cases
}
