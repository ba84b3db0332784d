//! User code that panics inside the runtime: a waker's `wake` on the timer thread or in a
//! channel, a buffered value's `Drop`. The panic may reach the caller, but no timer stops, no value
//! is lost and no waiting task is left without a wake-up.

use std::future::Future;
use std::panic::{catch_unwind, AssertUnwindSafe};
use std::pin::Pin;
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::{mpsc as std_mpsc, Arc};
use std::task::{Context, Poll, Wake, Waker};
use std::time::{Duration, Instant};

use vantrel::channel::mpsc;
use vantrel::time::sleep;

/// A waker whose every wake-up panics.
struct Panicking;

impl Wake for Panicking {
    fn wake(self: Arc<Self>) {
        panic!("a waker that panics");
    }
}

/// A waker that counts its wake-ups.
#[derive(Default)]
struct Counter(AtomicUsize);

impl Wake for Counter {
    fn wake(self: Arc<Self>) {
        self.0.fetch_add(1, Ordering::SeqCst);
    }
}

fn counter() -> (Arc<Counter>, Waker) {
    let counter = Arc::new(Counter::default());
    (counter.clone(), Waker::from(counter))
}

fn poll_with<F: Future + Unpin>(waker: &Waker, f: &mut F) -> Poll<F::Output> {
    Pin::new(f).poll(&mut Context::from_waker(waker))
}

#[test]
fn a_sleep_fires_on_time_after_another_timers_waker_panicked() {
    let panicking = Waker::from(Arc::new(Panicking));
    let mut doomed = sleep(Duration::from_millis(1));
    assert_eq!(poll_with(&panicking, &mut doomed), Poll::Pending);
    // Let the timer thread reach the panicking waker before the next timer waits.
    std::thread::sleep(Duration::from_millis(30));

    // Run on a thread of its own, so that a timer thread that died fails the test and does not
    // hang it.
    let (done, finished) = std_mpsc::channel();
    std::thread::spawn(move || {
        let start = Instant::now();
        vantrel::block_on(sleep(Duration::from_millis(5)));
        done.send(start.elapsed()).unwrap();
    });
    let took = finished
        .recv_timeout(Duration::from_secs(5))
        .expect("a 5 ms sleep never fired: the timer thread stopped");
    assert!(took >= Duration::from_millis(5), "{took:?}");
    drop(doomed);
}

/// A value that counts its drops and panics in the drop of the one marked so.
struct Tracked {
    id: u32,
    panics: bool,
    drops: Arc<AtomicUsize>,
}

impl Drop for Tracked {
    fn drop(&mut self) {
        self.drops.fetch_add(1, Ordering::SeqCst);
        if self.panics {
            panic!("a value whose drop panics");
        }
    }
}

#[test]
fn a_panicking_sender_waker_during_a_receive_loses_no_value_and_strands_no_sender() {
    let (tx, mut rx) = mpsc::channel::<u32>(1);
    tx.try_send(0).unwrap();
    let panicking = Waker::from(Arc::new(Panicking));
    let (woken, waker) = counter();
    let mut first = tx.send(1);
    let mut second = tx.send(2);
    assert_eq!(poll_with(&panicking, &mut first), Poll::Pending);
    assert_eq!(poll_with(&waker, &mut second), Poll::Pending);

    // The receive that would wake the first sender panics with its waker; the value stays.
    assert!(catch_unwind(AssertUnwindSafe(|| rx.try_next())).is_err());

    let mut received = Vec::new();
    let mut senders = [Some(first), Some(second)];
    let (_, good) = counter();
    // Every value arrives once, whatever order the senders get their room in; a sender whose
    // waker broke is polled again with a working one, as its task would be.
    for _ in 0..10 {
        match rx.try_next() {
            Ok(Some(value)) => received.push(value),
            Ok(None) => unreachable!("a sender is alive"),
            Err(mpsc::Empty) => {}
        }
        for slot in &mut senders {
            if let Some(send) = slot {
                if poll_with(&good, send).is_ready() {
                    *slot = None;
                }
            }
        }
    }
    received.sort_unstable();
    assert_eq!(received, [0, 1, 2]);
    assert!(woken.0.load(Ordering::SeqCst) <= 1);
}

#[test]
fn a_panicking_drop_of_a_buffered_value_strands_no_sender_and_drops_every_value() {
    let drops = Arc::new(AtomicUsize::new(0));
    let tracked = |id, panics| Tracked {
        id,
        panics,
        drops: drops.clone(),
    };
    let (tx, rx) = mpsc::channel::<Tracked>(3);
    tx.try_send(tracked(0, false)).unwrap();
    tx.try_send(tracked(1, true)).unwrap();
    tx.try_send(tracked(2, false)).unwrap();
    let waiting: Vec<_> = (3..6)
        .map(|id| (counter(), tx.send(tracked(id, false))))
        .collect();
    let mut waiting: Vec<_> = waiting
        .into_iter()
        .map(|((woken, waker), mut send)| {
            assert!(poll_with(&waker, &mut send).is_pending());
            (woken, waker, send)
        })
        .collect();

    assert!(catch_unwind(AssertUnwindSafe(|| drop(rx))).is_err());
    assert_eq!(
        drops.load(Ordering::SeqCst),
        3,
        "every buffered value is dropped"
    );
    for (woken, waker, send) in &mut waiting {
        assert_eq!(
            woken.0.load(Ordering::SeqCst),
            1,
            "a waiting sender is woken"
        );
        match poll_with(waker, send) {
            Poll::Ready(Err(mpsc::SendError(value))) => assert!((3..6).contains(&value.id)),
            other => panic!(
                "the send should fail with its value: {:?}",
                other.map(|r| r.is_ok())
            ),
        }
    }
    assert!(tx.is_closed());
    drop(waiting);
    assert_eq!(drops.load(Ordering::SeqCst), 6);
}
