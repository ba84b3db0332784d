//! `select!` and `select_biased!` allocate nothing: the futures stay in the caller's frame and
//! the pollers are closures on the stack. A counting global allocator watches a select loop.

// Built with `--features conformance`, the same tests run against the conformance runtime.
#[cfg(feature = "conformance")]
extern crate vantrel_conformance_support as vantrel;

use vantrel::future::{ready, FutureExt};
use vantrel::{select, select_biased};
use vantrel_runtime_tests::{allocations, run, CountingAllocator, Probe, Tally};

#[global_allocator]
static GLOBAL: CountingAllocator = CountingAllocator;

#[test]
fn a_select_loop_allocates_nothing() {
    let (ta, tb, tc) = (Tally::new(), Tally::new(), Tally::new());
    let before = allocations();
    let mut a = Probe::new(2, 1u32, &ta).fuse();
    let mut b = Probe::new(5, 10u32, &tb).fuse();
    let (sum, _) = run(
        async {
            let mut sum = 0;
            loop {
                sum += select! { x = a => x, y = b => y, complete => break };
            }
            sum += select! {
                z = Probe::new(1, 100u32, &tc).fuse() => z,
                w = vantrel::future::pending::<u32>() => w,
            };
            sum + select_biased! { x = ready(1000u32) => x, default => 0 }
        },
        100,
    );
    let after = allocations();
    assert_eq!(sum, 1111);
    assert_eq!((ta.polls(), tb.polls(), tc.polls()), (3, 6, 2));
    assert_eq!(after - before, 0, "allocations during the select loop");
}
