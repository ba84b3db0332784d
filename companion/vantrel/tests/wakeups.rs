//! Channels and timers: every `Pending` leaves a waker that a later event wakes, no value is
//! lost or duplicated, and every operation after the end answers without a panic.

use std::future::Future;
use std::pin::Pin;
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Arc;
use std::task::{Context, Poll, Wake, Waker};
use std::time::{Duration, Instant};

use vantrel::channel::{mpsc, oneshot};
use vantrel::future::{FusedFuture, FutureExt};
use vantrel::stream::{FusedStream, Stream, StreamExt};
use vantrel::time::{sleep, timeout};

/// A waker that counts its wake-ups.
#[derive(Default)]
struct Counter(AtomicUsize);

impl Wake for Counter {
    fn wake(self: Arc<Self>) {
        self.0.fetch_add(1, Ordering::SeqCst);
    }
}

/// A task to poll things with by hand: its waker and how often it was woken.
struct Task {
    counter: Arc<Counter>,
    waker: Waker,
}

impl Task {
    fn new() -> Self {
        let counter = Arc::new(Counter::default());
        Task {
            waker: Waker::from(counter.clone()),
            counter,
        }
    }

    fn wakes(&self) -> usize {
        self.counter.0.load(Ordering::SeqCst)
    }

    fn poll<F: Future + Unpin>(&self, f: &mut F) -> Poll<F::Output> {
        Pin::new(f).poll(&mut Context::from_waker(&self.waker))
    }

    fn next<S: Stream + Unpin>(&self, s: &mut S) -> Poll<Option<S::Item>> {
        Pin::new(s).poll_next(&mut Context::from_waker(&self.waker))
    }
}

#[test]
fn mpsc_wakes_the_receiver_and_waiting_senders_and_ends_with_the_last_sender() {
    let task = Task::new();
    let (tx, mut rx) = mpsc::channel::<String>(1);
    let tx2 = tx.clone();

    // An empty channel: the receiver waits, and a send wakes it.
    assert_eq!(task.next(&mut rx), Poll::Pending);
    assert_eq!(task.poll(&mut tx.send("a".into())), Poll::Ready(Ok(())));
    assert_eq!(task.wakes(), 1);

    // A full channel: the second send waits until the receiver takes a value.
    let mut blocked = tx2.send("b".into());
    assert_eq!(task.poll(&mut blocked), Poll::Pending);
    assert!(matches!(tx.try_send("x".into()), Err(mpsc::TrySendError::Full(x)) if x == "x"));
    assert_eq!(task.next(&mut rx), Poll::Ready(Some("a".into())));
    assert_eq!(task.wakes(), 2);
    assert_eq!(task.poll(&mut blocked), Poll::Ready(Ok(())));
    assert!(blocked.is_terminated());
    assert_eq!(
        task.poll(&mut blocked),
        Poll::Pending,
        "a completed send sends nothing more"
    );
    drop(blocked);

    // Values sent before the senders went are still received; then the stream ends, once the
    // last sender is dropped, and the waiting receiver is woken for it.
    drop(tx);
    assert_eq!(task.next(&mut rx), Poll::Ready(Some("b".into())));
    assert_eq!(task.next(&mut rx), Poll::Pending);
    assert!(!rx.is_terminated());
    drop(tx2);
    assert_eq!(task.wakes(), 3);
    assert_eq!(task.next(&mut rx), Poll::Ready(None));
    assert!(rx.is_terminated());
    assert_eq!(task.next(&mut rx), Poll::Ready(None));
    assert_eq!(rx.try_next(), Ok(None));
}

#[test]
fn a_send_to_a_dropped_receiver_fails_with_its_value() {
    let task = Task::new();
    let (tx, rx) = mpsc::channel::<Vec<u8>>(1);
    tx.try_send(vec![1]).unwrap();
    let mut waiting = tx.send(vec![2]);
    assert_eq!(task.poll(&mut waiting), Poll::Pending);
    drop(rx);
    assert_eq!(task.wakes(), 1, "the waiting send is woken by the drop");
    assert_eq!(
        task.poll(&mut waiting),
        Poll::Ready(Err(mpsc::SendError(vec![2])))
    );
    assert!(tx.is_closed());
    let err = vantrel::block_on(tx.send(vec![3])).unwrap_err();
    assert_eq!(err.into_inner(), vec![3]);
    assert!(matches!(tx.try_send(vec![4]), Err(mpsc::TrySendError::Disconnected(v)) if v == [4]));

    let (tx, rx) = oneshot::channel::<Vec<u8>>();
    drop(rx);
    assert!(tx.is_canceled());
    assert_eq!(tx.send(vec![5]), Err(vec![5]));
}

#[test]
fn oneshot_delivers_once_or_reports_a_dropped_sender() {
    let task = Task::new();
    let (tx, mut rx) = oneshot::channel();
    assert_eq!(task.poll(&mut rx), Poll::Pending);
    tx.send(7).unwrap();
    assert_eq!(task.wakes(), 1);
    assert_eq!(task.poll(&mut rx), Poll::Ready(Ok(7)));
    assert!(rx.is_terminated());
    assert_eq!(task.poll(&mut rx), Poll::Pending);

    let (tx, mut rx) = oneshot::channel::<u8>();
    assert_eq!(task.poll(&mut rx), Poll::Pending);
    drop(tx);
    assert_eq!(task.wakes(), 2);
    assert_eq!(task.poll(&mut rx), Poll::Ready(Err(oneshot::Canceled)));
}

#[test]
fn every_value_from_many_threads_arrives_exactly_once() {
    const SENDERS: usize = 4;
    const EACH: usize = 500;
    let (tx, rx) = mpsc::channel(3);
    let threads: Vec<_> = (0..SENDERS)
        .map(|t| {
            let tx = tx.clone();
            std::thread::spawn(move || {
                vantrel::block_on(async {
                    for i in 0..EACH {
                        tx.send(t * EACH + i).await.unwrap();
                    }
                })
            })
        })
        .collect();
    drop(tx);
    let mut received: Vec<usize> = vantrel::block_on(rx.collect());
    for thread in threads {
        thread.join().unwrap();
    }
    // Each sender's values arrive in its order.
    for t in 0..SENDERS {
        let own: Vec<_> = received
            .iter()
            .filter(|v| *v / EACH == t)
            .copied()
            .collect();
        assert_eq!(own, (t * EACH..(t + 1) * EACH).collect::<Vec<_>>());
    }
    received.sort_unstable();
    assert_eq!(received, (0..SENDERS * EACH).collect::<Vec<_>>());
}

/// Counts the polls of the future it wraps.
struct Polls<'a, F> {
    inner: F,
    polls: &'a AtomicUsize,
}

impl<F: Future + Unpin> Future for Polls<'_, F> {
    type Output = F::Output;
    fn poll(mut self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<F::Output> {
        self.polls.fetch_add(1, Ordering::SeqCst);
        Pin::new(&mut self.inner).poll(cx)
    }
}

#[test]
fn a_timer_fires_once_not_before_its_time_without_busy_polling() {
    for millis in [0, 1, 30] {
        let polls = AtomicUsize::new(0);
        let duration = Duration::from_millis(millis);
        let start = Instant::now();
        let mut timer = Polls {
            inner: sleep(duration),
            polls: &polls,
        };
        vantrel::block_on(&mut timer);
        assert!(start.elapsed() >= duration, "{millis} ms: fired early");
        // One poll that finds it waiting, one after the wake-up; a spurious early wake-up of
        // the timer thread may add one.
        assert!(
            polls.load(Ordering::SeqCst) <= 3,
            "{millis} ms: {polls:?} polls"
        );
        assert!(timer.inner.is_terminated());
        assert_eq!(Task::new().poll(&mut timer.inner), Poll::Ready(()));
    }

    // Many timers on one thread, written out of deadline order: each fires once, none early.
    let start = Instant::now();
    let fired = std::sync::Mutex::new(Vec::new());
    vantrel::block_on(async {
        let timers = [30u64, 10, 20].map(|ms| {
            let fired = &fired;
            async move {
                sleep(Duration::from_millis(ms)).await;
                fired.lock().unwrap().push((ms, start.elapsed()));
            }
        });
        let [a, b, c] = timers;
        vantrel::join!(a, b, c);
    });
    let mut fired = fired.into_inner().unwrap();
    fired.sort();
    assert_eq!(
        fired.iter().map(|(ms, _)| *ms).collect::<Vec<_>>(),
        [10, 20, 30]
    );
    for (ms, at) in fired {
        assert!(
            at >= Duration::from_millis(ms),
            "the {ms} ms timer fired after {at:?}"
        );
    }
}

#[test]
fn a_dropped_timer_wakes_nobody_and_a_timeout_stops_its_future() {
    let task = Task::new();
    let mut dropped = sleep(Duration::from_millis(5));
    assert_eq!(task.poll(&mut dropped), Poll::Pending);
    drop(dropped);
    let mut kept = sleep(Duration::from_millis(10));
    assert_eq!(task.poll(&mut kept), Poll::Pending);
    // The dropped timer's deadline comes first: once the kept one has fired, both are past.
    let give_up = Instant::now() + Duration::from_secs(10);
    while task.wakes() == 0 && Instant::now() < give_up {
        std::thread::sleep(Duration::from_millis(1));
    }
    assert_eq!(task.wakes(), 1, "only the timer still alive wakes its task");
    assert_eq!(task.poll(&mut kept), Poll::Ready(()));

    let (_tx, rx) = oneshot::channel::<u8>();
    let mut late = timeout(Duration::from_millis(5), rx);
    assert_eq!(vantrel::block_on(&mut late), Err(vantrel::time::Elapsed));
    assert!(late.is_terminated());
    let mut in_time = timeout(
        Duration::from_secs(60),
        vantrel::future::ready(1).map(|n| n + 1),
    );
    assert_eq!(vantrel::block_on(&mut in_time), Ok(2));
    assert_eq!(task.poll(&mut in_time), Poll::Pending);
}

#[test]
fn dropped_timers_are_swept_out_without_losing_live_ones() {
    // Enough timers to sweep the shared queue several times, every other one dropped at once.
    let task = Task::new();
    let mut live = Vec::new();
    for i in 0..600 {
        let mut timer = sleep(Duration::from_millis(5 + i % 7));
        assert_eq!(task.poll(&mut timer), Poll::Pending);
        if i % 2 == 0 {
            live.push(timer);
        }
    }
    let give_up = Instant::now() + Duration::from_secs(10);
    while task.wakes() < live.len() && Instant::now() < give_up {
        std::thread::sleep(Duration::from_millis(1));
    }
    assert_eq!(task.wakes(), live.len());
    for timer in &mut live {
        assert_eq!(task.poll(timer), Poll::Ready(()));
    }
}
