//! `select!` and `select_biased!` allocate nothing: the futures are pinned in the select's own
//! block and one closure polls them, and beyond eight branches the tree that holds the futures
//! is a local value too. A counting global allocator watches a select loop; the same loop with
//! one box made in a handler shows that the count sees what the loop allocates.

// Built with `--features conformance`, the same tests run against the conformance runtime.
#[cfg(feature = "conformance")]
extern crate vantrel_conformance_support as vantrel;

use std::future::Future;
use std::hint::black_box;

use vantrel::future::{ready, FutureExt};
use vantrel::{select, select_biased};
use vantrel_runtime_tests::{allocations, run, CountingAllocator, Probe, Tally};

#[global_allocator]
static GLOBAL: CountingAllocator = CountingAllocator;

/// Runs `future` to completion and returns its output with the number of allocations made on
/// this thread meanwhile.
fn allocations_of<F: Future>(future: F) -> (F::Output, usize) {
    let before = allocations();
    let (output, _) = run(future, 100);
    (output, allocations() - before)
}

/// A select loop over two futures, a select of a moved and a pending future, a biased select
/// with `default`, and a select of nine branches (the tree form). With `boxed`, the first
/// handler makes one box.
async fn selects(t: &[Tally; 3], boxed: bool) -> u32 {
    let mut a = Probe::new(2, 1u32, &t[0]).fuse();
    let mut b = Probe::new(5, 10u32, &t[1]).fuse();
    let mut sum = 0;
    loop {
        sum += select! {
            x = a => if boxed { *black_box(Box::new(x)) } else { x },
            y = b => y,
            complete => break,
        };
    }
    sum += select! {
        z = Probe::new(1, 100u32, &t[2]).fuse() => z,
        w = vantrel::future::pending::<u32>() => w,
    };
    sum += select_biased! { x = ready(1000u32) => x, default => 0 };
    sum + select! {
        x = ready(10_000u32) => x,
        _ = vantrel::future::pending::<()>() => 1,
        _ = vantrel::future::pending::<()>() => 2,
        _ = vantrel::future::pending::<()>() => 3,
        _ = vantrel::future::pending::<()>() => 4,
        _ = vantrel::future::pending::<()>() => 5,
        _ = vantrel::future::pending::<()>() => 6,
        _ = vantrel::future::pending::<()>() => 7,
        _ = vantrel::future::pending::<()>() => 8,
    }
}

#[test]
fn a_select_loop_allocates_nothing() {
    let t: [Tally; 3] = Default::default();
    assert_eq!(
        allocations_of(selects(&t, false)),
        (11_111, 0),
        "the selects allocated"
    );
    assert_eq!((t[0].polls(), t[1].polls(), t[2].polls()), (3, 6, 2));

    // The one box of the handler is counted, no more and no less.
    let t: [Tally; 3] = Default::default();
    assert_eq!(
        allocations_of(selects(&t, true)),
        (11_111, 1),
        "one box in a handler"
    );
}
