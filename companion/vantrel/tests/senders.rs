//! Senders waiting on a full channel: a freed slot wakes one of them, the one that has waited
//! longest, and a dropped receiver wakes them all. No wake-up is lost on the way.

use std::future::Future;
use std::pin::Pin;
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Arc;
use std::task::{Context, Poll, Wake, Waker};

use vantrel::channel::mpsc;

/// A waker that counts its wake-ups.
#[derive(Default)]
struct Counter(AtomicUsize);

impl Wake for Counter {
    fn wake(self: Arc<Self>) {
        self.0.fetch_add(1, Ordering::SeqCst);
    }
}

/// One waiting send with the waker of a task of its own.
struct Waiting<'a> {
    woken: Arc<Counter>,
    waker: Waker,
    send: mpsc::Send<'a, usize>,
}

impl Waiting<'_> {
    fn wakes(&self) -> usize {
        self.woken.0.load(Ordering::SeqCst)
    }

    fn poll(&mut self) -> Poll<Result<(), mpsc::SendError<usize>>> {
        Pin::new(&mut self.send).poll(&mut Context::from_waker(&self.waker))
    }
}

/// `count` sends of 1, 2, .. into `tx`, each polled once and left waiting.
fn waiting(tx: &mpsc::Sender<usize>, count: usize) -> Vec<Waiting<'_>> {
    (1..=count)
        .map(|n| {
            let woken = Arc::new(Counter::default());
            let mut waiting = Waiting {
                waker: Waker::from(woken.clone()),
                woken,
                send: tx.send(n),
            };
            assert!(waiting.poll().is_pending());
            waiting
        })
        .collect()
}

fn total_wakes(senders: &[Waiting<'_>]) -> usize {
    senders.iter().map(Waiting::wakes).sum()
}

#[test]
fn each_freed_slot_wakes_one_sender_in_the_order_they_came() {
    for count in [1, 100, 1000] {
        let (tx, mut rx) = mpsc::channel::<usize>(1);
        tx.try_send(0).unwrap();
        let mut senders = waiting(&tx, count);
        for n in 0..count {
            assert_eq!(rx.try_next(), Ok(Some(n)));
            assert_eq!(
                total_wakes(&senders),
                n + 1,
                "{count} senders: one wake-up per receive"
            );
            assert_eq!(
                senders[n].wakes(),
                1,
                "{count} senders: the longest waiting is woken"
            );
            assert_eq!(senders[n].poll(), Poll::Ready(Ok(())));
        }
        assert_eq!(rx.try_next(), Ok(Some(count)));
        assert_eq!(total_wakes(&senders), count);
    }
}

#[test]
fn a_new_send_waits_behind_those_already_waiting() {
    let (tx, mut rx) = mpsc::channel::<usize>(1);
    tx.try_send(0).unwrap();
    let mut senders = waiting(&tx, 2);
    assert_eq!(rx.try_next(), Ok(Some(0)));
    // The slot is the first waiter's until it takes it, even before it has been polled.
    assert!(matches!(tx.try_send(9), Err(mpsc::TrySendError::Full(9))));
    assert_eq!(senders[0].poll(), Poll::Ready(Ok(())));
    assert_eq!(rx.try_next(), Ok(Some(1)));
    assert_eq!(senders[1].poll(), Poll::Ready(Ok(())));
    assert_eq!(rx.try_next(), Ok(Some(2)));
    assert_eq!(rx.try_next(), Err(mpsc::Empty));
}

#[test]
fn a_woken_send_that_is_dropped_passes_its_slot_on() {
    let (tx, mut rx) = mpsc::channel::<usize>(1);
    tx.try_send(0).unwrap();
    let mut senders = waiting(&tx, 3);
    assert_eq!(rx.try_next(), Ok(Some(0)));
    assert_eq!(senders[0].wakes(), 1);
    // The first is dropped before it sends, the second while it still waits: the third gets
    // the slot.
    let mut third = senders.pop().unwrap();
    drop(senders);
    assert_eq!(third.wakes(), 1);
    assert_eq!(third.poll(), Poll::Ready(Ok(())));
    assert_eq!(rx.try_next(), Ok(Some(3)));
    tx.try_send(4).unwrap();
}

#[test]
fn a_dropped_receiver_wakes_every_waiting_sender_once() {
    let (tx, rx) = mpsc::channel::<usize>(2);
    tx.try_send(0).unwrap();
    tx.try_send(0).unwrap();
    let mut senders = waiting(&tx, 100);
    drop(rx);
    for (n, sender) in senders.iter_mut().enumerate() {
        assert_eq!(sender.wakes(), 1);
        assert_eq!(sender.poll(), Poll::Ready(Err(mpsc::SendError(n + 1))));
    }
}

#[test]
fn many_threads_through_a_small_channel_deliver_every_value_once_in_order() {
    const THREADS: usize = 16;
    const EACH: usize = 2_000;
    for capacity in [1, 3] {
        let (tx, rx) = mpsc::channel::<(usize, usize)>(capacity);
        let producers: Vec<_> = (0..THREADS)
            .map(|t| {
                let tx = tx.clone();
                std::thread::spawn(move || {
                    vantrel::block_on(async {
                        for n in 0..EACH {
                            tx.send((t, n)).await.unwrap();
                        }
                    });
                })
            })
            .collect();
        drop(tx);
        let mut next = [0; THREADS];
        let mut rx = rx;
        vantrel::block_on(async {
            use vantrel::stream::StreamExt;
            while let Some((t, n)) = rx.next().await {
                assert_eq!(n, next[t], "thread {t}'s values in order, once each");
                next[t] += 1;
            }
        });
        for producer in producers {
            producer.join().unwrap();
        }
        assert_eq!(next, [EACH; THREADS]);
    }
}
