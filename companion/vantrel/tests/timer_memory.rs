//! Timers dropped before their deadline give their memory back, and so does the timer queue
//! once it has shrunk. Alone in its binary: the allocator counts every thread's allocations.

use std::alloc::{GlobalAlloc, Layout, System};
use std::future::Future;
use std::pin::Pin;
use std::sync::atomic::{AtomicUsize, Ordering};
use std::task::Context;
use std::time::Duration;

use vantrel::time::sleep;

/// The system allocator, counting the bytes in use.
struct Counting;

static IN_USE: AtomicUsize = AtomicUsize::new(0);

unsafe impl GlobalAlloc for Counting {
    unsafe fn alloc(&self, layout: Layout) -> *mut u8 {
        IN_USE.fetch_add(layout.size(), Ordering::SeqCst);
        System.alloc(layout)
    }

    unsafe fn dealloc(&self, ptr: *mut u8, layout: Layout) {
        IN_USE.fetch_sub(layout.size(), Ordering::SeqCst);
        System.dealloc(ptr, layout);
    }
}

#[global_allocator]
static ALLOCATOR: Counting = Counting;

/// Makes `count` timers of an hour, has each wait once, and drops them all.
fn make_and_drop(count: usize) {
    let mut cx = Context::from_waker(vantrel::task::noop_waker_ref());
    let mut timers: Vec<_> = (0..count)
        .map(|_| sleep(Duration::from_secs(3600)))
        .collect();
    for timer in &mut timers {
        assert!(Pin::new(timer).poll(&mut cx).is_pending());
    }
}

#[test]
fn dropped_timers_and_the_queue_that_held_them_are_freed() {
    // The first timer starts the timer thread, whose own allocations stay.
    make_and_drop(1);
    let before = IN_USE.load(Ordering::SeqCst);
    make_and_drop(200_000);
    let after = IN_USE.load(Ordering::SeqCst);
    assert!(
        after <= before + 64 * 1024,
        "{} bytes stay allocated after 200,000 dropped timers",
        after - before
    );
}
