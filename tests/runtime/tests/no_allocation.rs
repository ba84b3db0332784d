//! The join expansions allocate nothing: every adapter lives inline in the async block. A
//! counting global allocator watches this test binary's thread while the joins run.

use std::alloc::{GlobalAlloc, Layout, System};
use std::cell::Cell;
use std::future::Future;

use vantrel::future::ready;
use vantrel_runtime_tests::{run, Probe, Tally};

struct Counting;

thread_local! {
    static ALLOCATIONS: Cell<usize> = const { Cell::new(0) };
}

// SAFETY: forwards every call to the system allocator unchanged; it only counts.
unsafe impl GlobalAlloc for Counting {
    unsafe fn alloc(&self, layout: Layout) -> *mut u8 {
        let _ = ALLOCATIONS.try_with(|n| n.set(n.get() + 1));
        System.alloc(layout)
    }

    unsafe fn alloc_zeroed(&self, layout: Layout) -> *mut u8 {
        let _ = ALLOCATIONS.try_with(|n| n.set(n.get() + 1));
        System.alloc_zeroed(layout)
    }

    unsafe fn realloc(&self, ptr: *mut u8, layout: Layout, new_size: usize) -> *mut u8 {
        let _ = ALLOCATIONS.try_with(|n| n.set(n.get() + 1));
        System.realloc(ptr, layout, new_size)
    }

    unsafe fn dealloc(&self, ptr: *mut u8, layout: Layout) {
        System.dealloc(ptr, layout)
    }
}

#[global_allocator]
static ALLOCATOR: Counting = Counting;

/// Runs `future` to completion and returns its output with the number of allocations made on
/// this thread meanwhile.
fn allocations_of<F: Future>(future: F) -> (F::Output, usize) {
    let before = ALLOCATIONS.with(Cell::get);
    let (output, _) = run(future, 100);
    (output, ALLOCATIONS.with(Cell::get) - before)
}

#[test]
fn joins_allocate_nothing() {
    let t: [Tally; 12] = Default::default();

    // The counter itself works: a boxed future is seen.
    let (_, boxed) = allocations_of(async { Box::new(1).as_ref() + 1 });
    assert!(boxed > 0);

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
