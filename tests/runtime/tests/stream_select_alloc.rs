//! `stream_select!` allocates nothing: the merged stream holds its streams inline, and each poll
//! builds its array of entries on the stack. A counting global allocator watches this thread.

// Built with `--features conformance`, the same tests run against the conformance runtime.
#[cfg(feature = "conformance")]
extern crate vantrel_conformance_support as vantrel;

use std::pin::Pin;
use std::task::{Context, Poll};

use vantrel::stream::{iter, pending, poll_fn, Stream};
use vantrel_runtime_tests::{allocations, CountingAllocator};

#[global_allocator]
static ALLOCATOR: CountingAllocator = CountingAllocator;

#[test]
fn merging_polling_and_dropping_allocate_nothing() {
    // The counter itself works: a box is seen.
    let before = allocations();
    drop(std::hint::black_box(Box::new(1)));
    assert!(allocations() > before);

    let mut cx = Context::from_waker(vantrel::task::noop_waker_ref());
    let before = allocations();

    // Streams that end at different times, one that stays pending for a while, and one that
    // never yields: every branch of a pass runs, and ended streams are dropped from their slots.
    let mut countdown = 40u32;
    let mut merged = vantrel::stream_select!(
        iter(0u32..100),
        iter([7u32; 30]),
        poll_fn(move |_: &mut Context<'_>| {
            countdown -= 1;
            match countdown {
                0 => Poll::Ready(None),
                n if n % 2 == 0 => Poll::Pending,
                n => Poll::Ready(Some(n)),
            }
        }),
        pending::<u32>(),
    );
    let mut items = 0;
    let mut pending_answers = 0;
    for _ in 0..1000 {
        match Pin::new(&mut merged).poll_next(&mut cx) {
            Poll::Ready(Some(_)) => items += 1,
            Poll::Pending => pending_answers += 1,
            Poll::Ready(None) => unreachable!("a pending stream never ends"),
        }
        let _ = merged.size_hint();
    }
    drop(merged);

    assert_eq!(allocations() - before, 0, "stream_select! allocated");
    assert_eq!(items, 100 + 30 + 20);
    assert!(pending_answers > 0);
}
