//! The blocking executor: runs one future to completion on the calling thread.

use core::future::Future;
use core::pin::pin;
use core::task::{Context, Poll};
use std::sync::atomic::{AtomicBool, Ordering};
use std::sync::Arc;
use std::task::{Wake, Waker};
use std::thread::{self, Thread};

/// Runs `future` to completion on this thread and returns its output. Between polls the thread
/// sleeps until the future's waker is woken, from any thread.
pub fn block_on<F: Future>(future: F) -> F::Output {
    let mut future = pin!(future);
    let mut output = None;
    run(&mut |cx| match future.as_mut().poll(cx) {
        Poll::Ready(value) => {
            output = Some(value);
            true
        }
        Poll::Pending => false,
    });
    output.expect("the executor stopped before the future completed")
}

/// Wakes the blocked thread: sets the flag, then unparks the thread if it may be asleep.
struct Signal {
    woken: AtomicBool,
    thread: Thread,
}

impl Wake for Signal {
    fn wake(self: Arc<Self>) {
        self.wake_by_ref();
    }

    fn wake_by_ref(self: &Arc<Self>) {
        if !self.woken.swap(true, Ordering::Release) {
            self.thread.unpark();
        }
    }
}

/// The loop behind every `block_on`, kept out of the generic shim so that each caller adds only
/// a closure: polls until `poll` reports completion, parking between wake-ups.
fn run(poll: &mut dyn FnMut(&mut Context<'_>) -> bool) {
    let signal = Arc::new(Signal {
        woken: AtomicBool::new(false),
        thread: thread::current(),
    });
    let waker = Waker::from(signal.clone());
    let mut cx = Context::from_waker(&waker);
    while !poll(&mut cx) {
        // `park` may return without an unpark; only the flag says that a wake-up happened.
        while !signal.woken.swap(false, Ordering::Acquire) {
            thread::park();
        }
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn block_on_runs_to_completion_across_wake_ups_from_another_thread() {
        use std::sync::mpsc;
        let (tx, rx) = mpsc::channel::<core::task::Waker>();
        let waker_thread = std::thread::spawn(move || {
            for waker in rx {
                std::thread::sleep(std::time::Duration::from_millis(2));
                waker.wake();
            }
        });
        let mut left = 5;
        let out = block_on(crate::future::poll_fn(|cx| {
            if left == 0 {
                return Poll::Ready("done");
            }
            left -= 1;
            tx.send(cx.waker().clone()).unwrap();
            Poll::Pending
        }));
        drop(tx);
        waker_thread.join().unwrap();
        assert_eq!(out, "done");
    }
}
