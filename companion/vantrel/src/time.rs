//! Timers: [`sleep`], [`sleep_until`] and [`timeout`].
//!
//! All timers share one timer thread, started by the first timer that has to wait. It sleeps
//! until the earliest deadline and then wakes the task of every timer that is due, through the
//! waker that the timer's last poll registered; nothing polls in between.
//!
//! ```
//! use std::time::{Duration, Instant};
//!
//! let start = Instant::now();
//! vantrel::block_on(vantrel::time::sleep(Duration::from_millis(5)));
//! assert!(start.elapsed() >= Duration::from_millis(5));
//! ```

use core::future::Future;
use core::pin::Pin;
use core::task::{Context, Poll, Waker};
use std::cmp::Reverse;
use std::collections::BinaryHeap;
use std::sync::atomic::{AtomicBool, Ordering};
use std::sync::{Arc, Condvar, Mutex, OnceLock, PoisonError};
use std::thread;
use std::time::{Duration, Instant};

use crate::future::FusedFuture;
use crate::sync::lock;

/// A future that completes once `duration` has passed.
pub fn sleep(duration: Duration) -> Sleep {
    // A duration too long to add is a deadline that never comes.
    sleep_until(
        Instant::now()
            .checked_add(duration)
            .unwrap_or_else(far_future),
    )
}

/// A future that completes at `deadline` (at once if it has passed).
pub fn sleep_until(deadline: Instant) -> Sleep {
    Sleep {
        deadline,
        entry: None,
        done: false,
    }
}

/// The future of [`sleep`] and [`sleep_until`]. It completes no earlier than its deadline, and
/// answers `Ready(())` again if polled after that.
#[derive(Debug)]
#[must_use = "futures do nothing unless polled"]
pub struct Sleep {
    deadline: Instant,
    // Shared with the timer thread once the timer has had to wait.
    entry: Option<Arc<Entry>>,
    done: bool,
}

impl Sleep {
    /// The instant at which the timer completes.
    pub fn deadline(&self) -> Instant {
        self.deadline
    }

    /// True once the deadline has passed.
    pub fn is_elapsed(&self) -> bool {
        self.done || Instant::now() >= self.deadline
    }
}

impl Future for Sleep {
    type Output = ();

    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<()> {
        let this = self.get_mut();
        if this.done || Instant::now() >= this.deadline {
            this.done = true;
            return Poll::Ready(());
        }
        let entry = this.entry.get_or_insert_with(|| {
            let entry = Arc::new(Entry {
                fired: AtomicBool::new(false),
                waker: Mutex::new(None),
            });
            timer().add(this.deadline, entry.clone());
            entry
        });
        {
            let mut waker = lock(&entry.waker);
            match &*waker {
                Some(old) if old.will_wake(cx.waker()) => {}
                _ => *waker = Some(cx.waker().clone()),
            }
        }
        // The timer thread sets `fired` before it takes the waker: either it has taken the one
        // stored above, or the flag is seen here.
        if entry.fired.load(Ordering::Acquire) {
            this.done = true;
            return Poll::Ready(());
        }
        Poll::Pending
    }
}

impl FusedFuture for Sleep {
    fn is_terminated(&self) -> bool {
        self.done
    }
}

impl Drop for Sleep {
    fn drop(&mut self) {
        // The timer thread still holds the entry until its deadline; it finds no waker to wake.
        if let Some(entry) = &self.entry {
            lock(&entry.waker).take();
        }
    }
}

/// Runs `future` with a time limit: its output in `Ok`, or `Err(Elapsed)` if `duration` passes
/// first (the future is then no longer polled).
///
/// ```
/// use std::time::Duration;
/// use vantrel::time::{sleep, timeout};
///
/// vantrel::block_on(async {
///     assert_eq!(timeout(Duration::from_secs(5), async { 1 }).await, Ok(1));
///     let late = timeout(Duration::from_millis(1), sleep(Duration::from_secs(5))).await;
///     assert!(late.is_err());
/// });
/// ```
pub fn timeout<F: Future>(duration: Duration, future: F) -> Timeout<F> {
    Timeout {
        future,
        sleep: sleep(duration),
        done: false,
    }
}

/// The error of a [`timeout`] whose time ran out.
#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub struct Elapsed;

impl core::fmt::Display for Elapsed {
    fn fmt(&self, f: &mut core::fmt::Formatter<'_>) -> core::fmt::Result {
        f.write_str("deadline has elapsed")
    }
}

impl std::error::Error for Elapsed {}

/// The future of [`timeout`]; it answers `Pending` if polled again after completing.
#[derive(Debug)]
#[must_use = "futures do nothing unless polled"]
pub struct Timeout<F> {
    future: F,
    sleep: Sleep,
    done: bool,
}

impl<F: Unpin> Unpin for Timeout<F> {}

impl<F: Future> Future for Timeout<F> {
    type Output = Result<F::Output, Elapsed>;

    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Self::Output> {
        // SAFETY: `future` is polled in place and never moved; the timer and flag are not pinned.
        let this = unsafe { self.get_unchecked_mut() };
        if this.done {
            return Poll::Pending;
        }
        // The future first: an output that is ready at the deadline still counts.
        if let Poll::Ready(output) = unsafe { Pin::new_unchecked(&mut this.future) }.poll(cx) {
            this.done = true;
            return Poll::Ready(Ok(output));
        }
        match Pin::new(&mut this.sleep).poll(cx) {
            Poll::Ready(()) => {
                this.done = true;
                Poll::Ready(Err(Elapsed))
            }
            Poll::Pending => Poll::Pending,
        }
    }
}

impl<F: Future> FusedFuture for Timeout<F> {
    fn is_terminated(&self) -> bool {
        self.done
    }
}

/// What a waiting timer shares with the timer thread.
#[derive(Debug)]
struct Entry {
    fired: AtomicBool,
    waker: Mutex<Option<Waker>>,
}

/// The timer thread's queue: deadlines in a min-heap, the thread waiting on the condition
/// variable until the earliest one.
struct Timer {
    queue: Mutex<Queue>,
    changed: Condvar,
}

struct Queue {
    heap: BinaryHeap<Reverse<Due>>,
    // Tie-breaker, so that entries never need comparing.
    next_id: u64,
    // The size at which the entries of dropped timers are swept out.
    sweep_at: usize,
}

/// The smallest queue that is swept.
const SWEEP_MIN: usize = 64;

struct Due {
    deadline: Instant,
    id: u64,
    entry: Arc<Entry>,
}

impl PartialEq for Due {
    fn eq(&self, other: &Self) -> bool {
        (self.deadline, self.id) == (other.deadline, other.id)
    }
}

impl Eq for Due {}

impl PartialOrd for Due {
    fn partial_cmp(&self, other: &Self) -> Option<core::cmp::Ordering> {
        Some(self.cmp(other))
    }
}

impl Ord for Due {
    fn cmp(&self, other: &Self) -> core::cmp::Ordering {
        (self.deadline, self.id).cmp(&(other.deadline, other.id))
    }
}

/// The one timer of the process, its thread started on first use.
fn timer() -> &'static Timer {
    static TIMER: OnceLock<&'static Timer> = OnceLock::new();
    TIMER.get_or_init(|| {
        let timer: &'static Timer = Box::leak(Box::new(Timer {
            queue: Mutex::new(Queue {
                heap: BinaryHeap::new(),
                next_id: 0,
                sweep_at: SWEEP_MIN,
            }),
            changed: Condvar::new(),
        }));
        thread::Builder::new()
            .name("vantrel-timer".into())
            .spawn(move || timer.run())
            .expect("cannot start the timer thread");
        timer
    })
}

impl Timer {
    fn add(&self, deadline: Instant, entry: Arc<Entry>) {
        let mut queue = lock(&self.queue);
        if queue.heap.len() >= queue.sweep_at {
            // A timer dropped before its deadline leaves its entry here; only the queue still
            // holds it then. Sweeping when the queue has doubled keeps it in proportion to the
            // live timers, at a constant cost per timer.
            queue
                .heap
                .retain(|Reverse(due)| Arc::strong_count(&due.entry) > 1);
            queue.sweep_at = SWEEP_MIN.max(2 * queue.heap.len());
        }
        let id = queue.next_id;
        queue.next_id += 1;
        let earliest = queue
            .heap
            .peek()
            .is_none_or(|Reverse(due)| deadline < due.deadline);
        queue.heap.push(Reverse(Due {
            deadline,
            id,
            entry,
        }));
        drop(queue);
        // Only a new earliest deadline changes how long the thread must sleep.
        if earliest {
            self.changed.notify_one();
        }
    }

    fn run(&self) {
        let mut due = Vec::new();
        let mut queue = lock(&self.queue);
        loop {
            let now = Instant::now();
            while queue
                .heap
                .peek()
                .is_some_and(|Reverse(d)| d.deadline <= now)
            {
                if let Some(Reverse(d)) = queue.heap.pop() {
                    due.push(d.entry);
                }
            }
            if !due.is_empty() {
                // Wakers run arbitrary code: never under the queue's lock.
                drop(queue);
                for entry in due.drain(..) {
                    entry.fired.store(true, Ordering::Release);
                    let waker = lock(&entry.waker).take();
                    if let Some(waker) = waker {
                        waker.wake();
                    }
                }
                queue = lock(&self.queue);
                continue;
            }
            queue = match queue.heap.peek() {
                // Spurious and early wake-ups only lead to another look at the clock.
                Some(Reverse(d)) => {
                    let wait = d.deadline.saturating_duration_since(now);
                    self.changed
                        .wait_timeout(queue, wait)
                        .unwrap_or_else(PoisonError::into_inner)
                        .0
                }
                None => self
                    .changed
                    .wait(queue)
                    .unwrap_or_else(PoisonError::into_inner),
            };
        }
    }
}

/// A deadline later than any program waits for: about thirty years from now.
fn far_future() -> Instant {
    Instant::now() + Duration::from_secs(86_400 * 365 * 30)
}
