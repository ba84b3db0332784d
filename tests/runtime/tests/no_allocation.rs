//! The join expansions allocate nothing: each future is wrapped and pinned in place in the async
//! block, and one closure polls them all. A counting global allocator watches this test binary's
//! thread while the joins run; a join of a future that makes one box shows that the count sees
//! what the joined futures allocate.

// Built with `--features conformance`, the same tests run against the conformance runtime.
#[cfg(feature = "conformance")]
extern crate vantrel_conformance_support as vantrel;

use std::future::Future;
use std::hint::black_box;

use vantrel::future::ready;
use vantrel_runtime_tests::{allocations, run, CountingAllocator, Probe, Tally};

#[global_allocator]
static ALLOCATOR: CountingAllocator = CountingAllocator;

/// Runs `future` to completion and returns its output with the number of allocations made on
/// this thread meanwhile.
fn allocations_of<F: Future>(future: F) -> (F::Output, usize) {
    let before = allocations();
    let (output, _) = run(future, 100);
    (output, allocations() - before)
}

#[test]
fn joins_allocate_nothing() {
    let t: [Tally; 12] = Default::default();

    // The one box of a joined future is counted, no more and no less.
    let boxed = allocations_of(async {
        vantrel::join!(
            async { *black_box(Box::new(1u8)) },
            Probe::new(2, 2u16, &t[0])
        )
    });
    assert_eq!(boxed, ((1, 2), 1), "one box in a joined future");

    let (output, n) = allocations_of(async {
        vantrel::join!(
            Probe::new(3, 1u8, &t[0]),
            Probe::new(0, 2u16, &t[1]),
            ready(3u32),
            Probe::new(5, [4u64; 4], &t[2]),
        )
    });
    assert_eq!(output, (1, 2, 3, [4; 4]));
    assert_eq!(n, 0, "join! allocated");

    let (output, n) = allocations_of(async {
        vantrel::join!(
            Probe::new(0, 0, &t[0]),
            Probe::new(1, 1, &t[1]),
            Probe::new(2, 2, &t[2]),
            Probe::new(3, 3, &t[3]),
            Probe::new(4, 4, &t[4]),
            Probe::new(5, 5, &t[5]),
            Probe::new(6, 6, &t[6]),
            Probe::new(7, 7, &t[7]),
            Probe::new(8, 8, &t[8]),
            Probe::new(9, 9, &t[9]),
            Probe::new(10, 10, &t[10]),
            Probe::new(11, 11, &t[11]),
        )
    });
    assert_eq!(output, (0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11));
    assert_eq!(n, 0, "join! of twelve futures allocated");

    let (output, n) = allocations_of(async {
        vantrel::try_join!(
            Probe::new(2, Ok::<u8, u8>(1), &t[0]),
            Probe::new(4, Ok(2u8), &t[1]),
        )
    });
    assert_eq!(output, Ok((1, 2)));
    assert_eq!(n, 0, "try_join! allocated");

    let (output, n) = allocations_of(async {
        vantrel::try_join!(
            Probe::new(9, Ok::<u8, u8>(1), &t[0]),
            Probe::new(2, Err::<u8, u8>(7), &t[1]),
        )
    });
    assert_eq!(output, Err(7));
    assert_eq!(n, 0, "a failing try_join! allocated");
}
