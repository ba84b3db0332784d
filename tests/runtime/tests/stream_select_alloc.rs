//! `stream_select!` allocates nothing: the merged stream holds its streams inline, in the slots of
//! the groups (and, beyond eight streams, the nodes) that the expansion declares, and a pass keeps
//! its visiting order and its record of ended streams in arrays on the stack. A counting global
//! allocator watches this thread; the same merge with one box made by a member stream shows that
//! the count sees what polling allocates.

// Built with `--features conformance`, the same tests run against the conformance runtime.
#[cfg(feature = "conformance")]
extern crate vantrel_conformance_support as vantrel;

use std::hint::black_box;
use std::pin::Pin;
use std::task::{Context, Poll};

use vantrel::stream::{iter, pending, poll_fn, Stream};
use vantrel_runtime_tests::{allocations, CountingAllocator};

#[global_allocator]
static ALLOCATOR: CountingAllocator = CountingAllocator;

/// Makes a merged stream, polls it 1000 times and drops it; returns the items and the `Pending`
/// answers it gave and the allocations made on this thread meanwhile, its making included.
fn drain<S: Stream + Unpin>(make: impl FnOnce() -> S) -> (u32, u32, usize) {
    let mut cx = Context::from_waker(vantrel::task::noop_waker_ref());
    let before = allocations();
    let mut merged = make();
    let (mut items, mut pending_answers) = (0, 0);
    for _ in 0..1000 {
        match Pin::new(&mut merged).poll_next(&mut cx) {
            Poll::Ready(Some(_)) => items += 1,
            Poll::Pending => pending_answers += 1,
            Poll::Ready(None) => unreachable!("a pending stream never ends"),
        }
        let _ = merged.size_hint();
    }
    drop(merged);
    (items, pending_answers, allocations() - before)
}

/// Streams that end at different times, one that stays pending for a while, and one that never
/// yields: every branch of a pass runs, and ended streams are dropped from their slots. With
/// `boxed`, the third stream makes one box when it yields its first item.
fn four_streams(boxed: bool) -> impl Stream<Item = u32> + Unpin {
    let mut countdown = 40u32;
    vantrel::stream_select!(
        iter(0u32..100),
        iter([7u32; 30]),
        poll_fn(move |_: &mut Context<'_>| {
            countdown -= 1;
            match countdown {
                0 => Poll::Ready(None),
                39 if boxed => Poll::Ready(Some(*black_box(Box::new(39)))),
                n if n % 2 == 0 => Poll::Pending,
                n => Poll::Ready(Some(n)),
            }
        }),
        pending::<u32>(),
    )
}

#[test]
fn merging_polling_and_dropping_allocate_nothing() {
    let (items, pending_answers, n) = drain(|| four_streams(false));
    assert_eq!(n, 0, "stream_select! allocated");
    assert_eq!(items, 100 + 30 + 20);
    assert!(pending_answers > 0);

    // The one box of the third stream is counted, no more and no less.
    assert_eq!(
        drain(|| four_streams(true)).2,
        1,
        "one box in a member stream"
    );

    // Ten streams: beyond eight, the groups are gathered under a node.
    let (items, _, n) = drain(|| {
        vantrel::stream_select!(
            iter([1u8; 3]),
            iter([2u8; 3]),
            iter([3u8; 3]),
            iter([4u8; 3]),
            iter([5u8; 3]),
            iter([6u8; 3]),
            iter([7u8; 3]),
            iter([8u8; 3]),
            iter([9u8; 3]),
            pending::<u8>(),
        )
    });
    assert_eq!(n, 0, "stream_select! of ten streams allocated");
    assert_eq!(items, 27);
}
