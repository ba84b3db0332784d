//! Instruments for the run-time tests: scripted futures that count their polls, a result type
//! that counts how often it is examined, and a step-by-step executor. None of them allocates, so
//! the allocation test can use them too.

// Built with `--features conformance`, the same tests run against the conformance runtime.
#[cfg(feature = "conformance")]
extern crate vantrel_conformance_support as vantrel;

use std::alloc::{GlobalAlloc, Layout, System};
use std::cell::Cell;
use std::future::Future;
use std::pin::{pin, Pin};
use std::task::{Context, Poll};

use vantrel::task::noop_waker_ref;

/// Where a future's polls are counted and the poll order of several futures is recorded.
#[derive(Default)]
pub struct Tally {
    polls: Cell<u32>,
}

impl Tally {
    pub fn new() -> Self {
        Self::default()
    }

    /// How often the future behind this tally has been polled.
    pub fn polls(&self) -> u32 {
        self.polls.get()
    }
}

/// A shared record of which future was polled, in order: each future writes its id as one
/// decimal digit, so the record fits in a `u64` without allocating.
#[derive(Default)]
pub struct Order {
    digits: Cell<u64>,
    len: Cell<u32>,
}

impl Order {
    pub fn new() -> Self {
        Self::default()
    }

    /// Records `id` (0-9); probes call it on every poll, tests may call it for other events.
    pub fn note(&self, id: u8) {
        assert!(
            id < 10 && self.len.get() < 19,
            "the order record holds 19 ids of 0-9"
        );
        self.digits.set(self.digits.get() * 10 + u64::from(id));
        self.len.set(self.len.get() + 1);
    }

    /// The ids in poll order, as a string such as "010101".
    pub fn polled(&self) -> String {
        let len = self.len.get() as usize;
        if len == 0 {
            String::new()
        } else {
            format!("{:0len$}", self.digits.get())
        }
    }
}

/// A future that answers `Pending` for its first `pending` polls (waking itself each time) and
/// then `Ready(value)`. It panics if polled after that: an adapter that completed must not poll
/// its future again.
pub struct Probe<'a, T> {
    pending: u32,
    value: Option<T>,
    tally: &'a Tally,
    order: Option<(&'a Order, u8)>,
}

impl<'a, T> Probe<'a, T> {
    pub fn new(pending: u32, value: T, tally: &'a Tally) -> Self {
        Probe {
            pending,
            value: Some(value),
            tally,
            order: None,
        }
    }

    /// Also records `id` in `order` on every poll.
    pub fn traced(mut self, order: &'a Order, id: u8) -> Self {
        self.order = Some((order, id));
        self
    }
}

impl<T> Unpin for Probe<'_, T> {}

impl<T> Future for Probe<'_, T> {
    type Output = T;

    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<T> {
        let this = self.get_mut();
        this.tally.polls.set(this.tally.polls.get() + 1);
        if let Some((order, id)) = this.order {
            order.note(id);
        }
        if this.pending > 0 {
            this.pending -= 1;
            cx.waker().wake_by_ref();
            return Poll::Pending;
        }
        Poll::Ready(this.value.take().expect("Probe polled after it completed"))
    }
}

/// A result-like output that counts how often the join looks at it (`is_err`) and records when
/// its value is taken out (`ok` / `err`): the expansion of `try_join!` reaches outputs only
/// through these three methods.
pub struct Watched<'a, T, E> {
    result: Result<T, E>,
    looks: &'a Cell<u32>,
    taken: &'a Cell<bool>,
}

impl<'a, T, E> Watched<'a, T, E> {
    pub fn new(result: Result<T, E>, looks: &'a Cell<u32>, taken: &'a Cell<bool>) -> Self {
        Watched {
            result,
            looks,
            taken,
        }
    }

    pub fn is_err(&self) -> bool {
        self.looks.set(self.looks.get() + 1);
        self.result.is_err()
    }

    pub fn ok(self) -> Option<T> {
        self.taken.set(true);
        self.result.ok()
    }

    pub fn err(self) -> Option<E> {
        self.taken.set(true);
        self.result.err()
    }
}

/// Polls `future` with a waker that does nothing until it is ready, at most `limit` times;
/// returns the output and the number of polls it took.
pub fn run<F: Future>(future: F, limit: u32) -> (F::Output, u32) {
    let mut future = pin!(future);
    let mut cx = Context::from_waker(noop_waker_ref());
    for pass in 1..=limit {
        if let Poll::Ready(output) = future.as_mut().poll(&mut cx) {
            return (output, pass);
        }
    }
    panic!("the future was not ready after {limit} polls");
}

/// Polls `future` once with a waker that does nothing.
pub fn poll_once<F: Future + ?Sized>(future: Pin<&mut F>) -> Poll<F::Output> {
    future.poll(&mut Context::from_waker(noop_waker_ref()))
}

/// A global allocator that counts the allocations made on each thread and forwards every call to
/// the system allocator. A test binary that checks for allocations installs it with
/// `#[global_allocator] static ALLOCATOR: CountingAllocator = CountingAllocator;`.
pub struct CountingAllocator;

thread_local! {
    // Counted per thread, so the test harness's own threads do not disturb the count.
    static ALLOCATIONS: Cell<usize> = const { Cell::new(0) };
}

fn count_allocation() {
    // A thread being torn down has no counter left; its allocations are not the test's.
    let _ = ALLOCATIONS.try_with(|n| n.set(n.get() + 1));
}

// SAFETY: forwards every call to the system allocator unchanged; it only counts.
unsafe impl GlobalAlloc for CountingAllocator {
    unsafe fn alloc(&self, layout: Layout) -> *mut u8 {
        count_allocation();
        System.alloc(layout)
    }

    unsafe fn alloc_zeroed(&self, layout: Layout) -> *mut u8 {
        count_allocation();
        System.alloc_zeroed(layout)
    }

    unsafe fn realloc(&self, ptr: *mut u8, layout: Layout, new_size: usize) -> *mut u8 {
        count_allocation();
        System.realloc(ptr, layout, new_size)
    }

    unsafe fn dealloc(&self, ptr: *mut u8, layout: Layout) {
        System.dealloc(ptr, layout)
    }
}

/// How many allocations this thread has made so far under `CountingAllocator`.
pub fn allocations() -> usize {
    ALLOCATIONS.with(Cell::get)
}
