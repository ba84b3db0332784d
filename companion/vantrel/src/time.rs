//! Timers: [`sleep`], [`sleep_until`] and [`timeout`].
//!
//! All timers share one timer thread, started by the first timer that has to wait. It sleeps
//! until the earliest deadline and then wakes the task of every timer that is due, through the
//! waker that the timer's last poll registered; nothing polls in between. The thread runs the
//! wakers one after another: a waker that panics is reported and skipped, but one that blocks
//! holds back every timer due after it, so a waker should only schedule its task.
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
use std::panic::{self, AssertUnwindSafe};
use std::sync::atomic::{AtomicBool, AtomicUsize, Ordering};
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
                slot: AtomicUsize::new(OUT),
                waker: Mutex::new(None),
            });
            timer().add(this.deadline, entry.clone());
            entry
        });
        register(&entry.waker, cx.waker());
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

/// Stores `waker` in `slot` unless the one there already wakes the same task. Cloning and
/// dropping a waker run the task's code: both happen outside the lock, which the timer thread
/// takes too.
fn register(slot: &Mutex<Option<Waker>>, waker: &Waker) {
    if lock(slot).as_ref().is_some_and(|old| old.will_wake(waker)) {
        return;
    }
    let fresh = Some(waker.clone());
    let old = core::mem::replace(&mut *lock(slot), fresh);
    drop(old);
}

impl Drop for Sleep {
    fn drop(&mut self) {
        if let Some(entry) = &self.entry {
            timer().cancel(entry);
            // The thread may have taken the entry just before: it then finds no waker to wake.
            let waker = lock(&entry.waker).take();
            drop(waker);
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
    // Where the entry is in the queue's heap, `OUT` once it has left it. Written only under the
    // queue's lock; `OUT` is final, so a timer that reads it may skip the lock.
    slot: AtomicUsize,
    waker: Mutex<Option<Waker>>,
}

/// The `slot` of an entry that is no longer in the queue.
const OUT: usize = usize::MAX;

/// The timer thread's queue: deadlines in a min-heap, the thread waiting on the condition
/// variable until the earliest one.
struct Timer {
    queue: Mutex<Queue>,
    changed: Condvar,
}

/// A binary min-heap of deadlines whose entries know their place in it, so that a timer dropped
/// before its deadline leaves at once, in logarithmic time, and takes its memory with it.
struct Queue {
    heap: Vec<Due>,
}

/// The smallest capacity that the heap is shrunk to.
const SHRINK_MIN: usize = 64;

struct Due {
    deadline: Instant,
    entry: Arc<Entry>,
}

impl Queue {
    fn earliest(&self) -> Option<Instant> {
        self.heap.first().map(|due| due.deadline)
    }

    fn push(&mut self, deadline: Instant, entry: Arc<Entry>) {
        let at = self.heap.len();
        self.heap.push(Due { deadline, entry });
        self.sift_up(at);
    }

    /// Takes out the entry at `at`, keeping the heap in order.
    fn remove(&mut self, at: usize) -> Arc<Entry> {
        let last = self.heap.len() - 1;
        self.heap.swap(at, last);
        let Some(due) = self.heap.pop() else {
            unreachable!("an entry was found at {at}");
        };
        due.entry.slot.store(OUT, Ordering::Relaxed);
        if at < self.heap.len() {
            self.place(at);
            // The entry moved into `at` came from the bottom: it may belong above or below.
            if at > 0 && self.heap[at].deadline < self.heap[(at - 1) / 2].deadline {
                self.sift_up(at);
            } else {
                self.sift_down(at);
            }
        }
        // Give memory back once the queue has shrunk well below what it holds; halving the
        // capacity only at a quarter keeps the cost constant per timer.
        if self.heap.capacity() > SHRINK_MIN && self.heap.len() < self.heap.capacity() / 4 {
            self.heap.shrink_to(SHRINK_MIN.max(2 * self.heap.len()));
        }
        due.entry
    }

    fn sift_up(&mut self, mut at: usize) {
        while at > 0 {
            let parent = (at - 1) / 2;
            if self.heap[parent].deadline <= self.heap[at].deadline {
                break;
            }
            self.heap.swap(at, parent);
            self.place(at);
            at = parent;
        }
        self.place(at);
    }

    fn sift_down(&mut self, mut at: usize) {
        loop {
            let left = 2 * at + 1;
            if left >= self.heap.len() {
                break;
            }
            let right = left + 1;
            let child = if right < self.heap.len()
                && self.heap[right].deadline < self.heap[left].deadline
            {
                right
            } else {
                left
            };
            if self.heap[at].deadline <= self.heap[child].deadline {
                break;
            }
            self.heap.swap(at, child);
            self.place(at);
            at = child;
        }
        self.place(at);
    }

    /// Tells the entry at `at` where it now is.
    fn place(&self, at: usize) {
        self.heap[at].entry.slot.store(at, Ordering::Relaxed);
    }
}

/// The one timer of the process, its thread started on first use.
fn timer() -> &'static Timer {
    static TIMER: OnceLock<&'static Timer> = OnceLock::new();
    TIMER.get_or_init(|| {
        let timer: &'static Timer = Box::leak(Box::new(Timer {
            queue: Mutex::new(Queue { heap: Vec::new() }),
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
        let earliest = queue.earliest().is_none_or(|first| deadline < first);
        queue.push(deadline, entry);
        drop(queue);
        // Only a new earliest deadline changes how long the thread must sleep.
        if earliest {
            self.changed.notify_one();
        }
    }

    /// Takes a timer dropped before its deadline out of the queue.
    fn cancel(&self, entry: &Arc<Entry>) {
        if entry.slot.load(Ordering::Relaxed) == OUT {
            return;
        }
        let mut queue = lock(&self.queue);
        let at = entry.slot.load(Ordering::Relaxed);
        if at == OUT {
            // The thread took it in the meantime.
            return;
        }
        debug_assert!(
            Arc::ptr_eq(&queue.heap[at].entry, entry),
            "a timer's slot is its own"
        );
        let removed = queue.remove(at);
        drop(queue);
        // The queue's reference goes after the lock: the last one frees the entry.
        drop(removed);
    }

    fn run(&self) {
        let mut due = Vec::new();
        let mut queue = lock(&self.queue);
        loop {
            let now = Instant::now();
            while queue.earliest().is_some_and(|first| first <= now) {
                due.push(queue.remove(0));
            }
            if !due.is_empty() {
                // Wakers run arbitrary code: never under the queue's lock, and a panic in one
                // must not stop the thread that every timer of the process depends on (the
                // panic is still reported, by the panic hook).
                drop(queue);
                for entry in due.drain(..) {
                    let _ = panic::catch_unwind(AssertUnwindSafe(|| fire(&entry)));
                }
                queue = lock(&self.queue);
                continue;
            }
            queue = match queue.earliest() {
                // Spurious and early wake-ups only lead to another look at the clock.
                Some(first) => {
                    let wait = first.saturating_duration_since(now);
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

/// Marks a due timer as fired and wakes its task.
fn fire(entry: &Entry) {
    entry.fired.store(true, Ordering::Release);
    let waker = lock(&entry.waker).take();
    if let Some(waker) = waker {
        waker.wake();
    }
}

/// A deadline later than any program waits for: about thirty years from now.
fn far_future() -> Instant {
    Instant::now() + Duration::from_secs(86_400 * 365 * 30)
}
