//! The measured cases: the macros, their peers, and the shared drivers.

use std::future::Future;
use std::hint::black_box;
use std::pin::{pin, Pin};
use std::task::{Context, Poll};

use vantrel::future::ready;
use vantrel::stream::{iter, Iter, Stream};
use vantrel::task::noop_waker_ref;

pub struct Case {
    pub name: &'static str,
    /// The argument of `run`: iterations of a select, items per stream of a stream select.
    pub size: u32,
    /// Runs the scenario once; returns the units done (iterations or items).
    pub run: fn(u32) -> u64,
}

/// Iterations per run of a select case.
pub const ITERATIONS: u32 = 1000;
/// Items per stream in a run of a stream select case.
pub const ITEMS: u32 = 1000;

/// One poll of a future that must be ready at once, with a waker that does nothing.
#[inline(always)]
pub fn poll_ready<F: Future>(future: F) -> F::Output {
    let future = pin!(future);
    match future.poll(&mut Context::from_waker(noop_waker_ref())) {
        Poll::Ready(output) => output,
        Poll::Pending => unreachable!("every branch is ready"),
    }
}

/// Polls a stream until it ends; returns the number of items.
#[inline(always)]
pub fn drain<S: Stream>(stream: S) -> u64 {
    let mut stream = pin!(stream);
    let mut cx = Context::from_waker(noop_waker_ref());
    let mut items = 0;
    loop {
        match stream.as_mut().poll_next(&mut cx) {
            Poll::Ready(Some(item)) => {
                black_box(item);
                items += 1;
            }
            Poll::Ready(None) => return items,
            Poll::Pending => unreachable!("every stream is ready"),
        }
    }
}

/// The `size` iterations of a select whose one iteration `select` is; the winners go to
/// `black_box` so that no iteration can be skipped.
#[inline(always)]
pub fn iterate(size: u32, select: impl Fn(u32) -> u32) -> u64 {
    for i in 0..size {
        black_box(select(black_box(i)));
    }
    u64::from(size)
}

/// Calls `$cb!($args [0 1 ... n-1])`: the macro invocations need their members written out.
#[macro_export]
macro_rules! with_members {
    (2, $cb:ident!($($a:tt)*)) => { $cb!($($a)* [0 1]) };
    (8, $cb:ident!($($a:tt)*)) => { $cb!($($a)* [0 1 2 3 4 5 6 7]) };
}

macro_rules! vantrel_select {
    ($i:ident, [$($n:literal)*]) => {
        poll_ready(async move { vantrel::select! { $(x = ready($i + $n) => x - $i,)* } })
    };
}

macro_rules! tokio_select {
    ($i:ident, [$($n:literal)*]) => {
        poll_ready(async move { tokio::select! { $(x = ready($i + $n) => x - $i,)* } })
    };
}

macro_rules! vantrel_stream_select {
    ($k:ident, [$($n:literal)*]) => {
        drain(vantrel::stream_select!($({ let _ = $n; iter(0..$k) }),*))
    };
}

/// One iteration of each select: the branch that won, 0 to n - 1.
#[inline(never)]
pub fn vantrel_2(i: u32) -> u32 {
    with_members!(2, vantrel_select!(i,))
}
#[inline(never)]
pub fn vantrel_8(i: u32) -> u32 {
    with_members!(8, vantrel_select!(i,))
}
#[inline(never)]
pub fn tokio_2(i: u32) -> u32 {
    with_members!(2, tokio_select!(i,))
}
#[inline(never)]
pub fn tokio_8(i: u32) -> u32 {
    with_members!(8, tokio_select!(i,))
}

/// A round-robin merge as one would write it by hand: the streams in an array, each call starting
/// one past where the last call started, ended streams skipped.
pub struct RoundRobin<S, const N: usize> {
    streams: [Option<S>; N],
    next: usize,
}

impl<S, const N: usize> RoundRobin<S, N> {
    pub fn new(streams: [S; N]) -> Self {
        RoundRobin {
            streams: streams.map(Some),
            next: 0,
        }
    }
}

impl<S: Stream + Unpin, const N: usize> Stream for RoundRobin<S, N> {
    type Item = S::Item;

    fn poll_next(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Option<S::Item>> {
        let this = self.get_mut();
        let start = this.next;
        this.next = if start + 1 == N { 0 } else { start + 1 };
        let mut any_pending = false;
        let mut i = start;
        for _ in 0..N {
            if let Some(stream) = &mut this.streams[i] {
                match Pin::new(stream).poll_next(cx) {
                    Poll::Ready(Some(item)) => return Poll::Ready(Some(item)),
                    Poll::Ready(None) => this.streams[i] = None,
                    Poll::Pending => any_pending = true,
                }
            }
            i = if i + 1 == N { 0 } else { i + 1 };
        }
        if any_pending {
            Poll::Pending
        } else {
            Poll::Ready(None)
        }
    }
}

fn streams<const N: usize>(k: u32) -> [Iter<std::ops::Range<u32>>; N] {
    std::array::from_fn(|_| iter(0..k))
}

pub fn selects() -> Vec<Vec<Case>> {
    vec![
        vec![
            Case {
                name: "tokio::select!, 2 branches",
                size: ITERATIONS,
                run: |n| iterate(n, tokio_2),
            },
            Case {
                name: "vantrel::select!, 2 branches",
                size: ITERATIONS,
                run: |n| iterate(n, vantrel_2),
            },
        ],
        vec![
            Case {
                name: "tokio::select!, 8 branches",
                size: ITERATIONS,
                run: |n| iterate(n, tokio_8),
            },
            Case {
                name: "vantrel::select!, 8 branches",
                size: ITERATIONS,
                run: |n| iterate(n, vantrel_8),
            },
        ],
    ]
}

pub fn stream_selects() -> Vec<Vec<Case>> {
    vec![
        vec![
            Case {
                name: "round-robin merge, 2 streams",
                size: ITEMS,
                run: |k| drain(RoundRobin::new(streams::<2>(k))),
            },
            Case {
                name: "stream_select!, 2 streams",
                size: ITEMS,
                run: |k| with_members!(2, vantrel_stream_select!(k,)),
            },
        ],
        vec![
            Case {
                name: "round-robin merge, 8 streams",
                size: ITEMS,
                run: |k| drain(RoundRobin::new(streams::<8>(k))),
            },
            Case {
                name: "stream_select!, 8 streams",
                size: ITEMS,
                run: |k| with_members!(8, vantrel_stream_select!(k,)),
            },
        ],
    ]
}

/// The cases do what they are meant to: every branch of a select wins some iterations (the
/// order is random, not fixed), and every merge yields every item of every stream.
pub fn check_all() -> Result<(), String> {
    let selects: [(&str, usize, fn(u32) -> u32); 4] = [
        ("vantrel 2", 2, vantrel_2),
        ("vantrel 8", 8, vantrel_8),
        ("tokio 2", 2, tokio_2),
        ("tokio 8", 8, tokio_8),
    ];
    let variant_selects = crate::variants::checked_selects();
    for (name, n, select) in selects.into_iter().chain(variant_selects) {
        let mut wins = vec![0u32; n];
        for i in 0..400 {
            wins[select(i) as usize] += 1;
        }
        if wins.contains(&0) {
            return Err(format!(
                "{name}: a branch never won in 400 iterations: {wins:?}"
            ));
        }
    }
    let stream_rows = stream_selects()
        .into_iter()
        .chain(crate::variants::stream_selects());
    for case in stream_rows.flatten() {
        let items = (case.run)(10);
        let expected = if case.name.contains("8 streams") {
            80
        } else {
            20
        };
        if items != expected {
            return Err(format!("{}: {items} items, expected {expected}", case.name));
        }
    }
    Ok(())
}
