//! The runtime in a select loop: fused streams, adapters, timers and channels end the loop by
//! `complete`, every item seen once, and the seed replays the random order.

use std::future::Future;
use std::pin::Pin;
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Arc;
use std::task::{Context, Poll, Wake, Waker};
use std::time::Duration;

use vantrel::channel::mpsc;
use vantrel::future::FusedFuture;
use vantrel::stream::{self, FusedStream, StreamExt};
use vantrel::task::noop_waker_ref;
use vantrel::time::sleep;

#[test]
fn a_select_loop_over_streams_a_timer_and_a_channel_ends_by_complete() {
    let (tx, mut rx) = mpsc::channel(2);
    let producer = std::thread::spawn(move || {
        vantrel::block_on(async {
            for n in 100..110 {
                sleep(Duration::from_millis(1)).await;
                tx.send(n).await.unwrap();
            }
        })
    });
    let mut numbers = stream::iter(0..20).filter(|n| n % 2 == 0).map(|n| n / 2);
    let mut letters = stream::iter("abc".chars())
        .chain(stream::iter(['d']))
        .fuse();
    let mut ones = stream::repeat(1u8).take(3);
    let mut timer = sleep(Duration::from_millis(5));
    // One turn per item, per timer and per end (at most one each for `ones.next()` answering
    // `None` and a stream's end found by `select_next_some`), and the last: a loop that spun on
    // an ended stream would pass the limit at once.
    let expected: Vec<u32> = (0..10).chain(100..110).chain([1000; 3]).collect();
    let limit = expected.len() + 4 + 1 + 5 + 1;
    let (mut seen, mut chars, mut timer_fired, mut turns) = (Vec::new(), String::new(), 0, 0);
    vantrel::block_on(async {
        loop {
            turns += 1;
            assert!(turns <= limit, "more than {limit} turns: the loop spins");
            vantrel::select! {
                n = numbers.select_next_some() => seen.push(n),
                c = letters.select_next_some() => chars.push(c),
                n = ones.next() => if let Some(n) = n { seen.push(u32::from(n) * 1000) },
                n = rx.select_next_some() => seen.push(n),
                () = timer => timer_fired += 1,
                complete => break,
            }
        }
    });
    producer.join().unwrap();
    seen.sort_unstable();
    assert_eq!(seen, expected);
    let mut sorted: Vec<char> = chars.chars().collect();
    sorted.sort_unstable();
    assert_eq!(sorted, ['a', 'b', 'c', 'd']);
    assert_eq!(timer_fired, 1);
}

/// Polls `future` once with a waker that does nothing.
fn poll_once<F: Future + Unpin>(future: &mut F) -> Poll<F::Output> {
    Pin::new(future).poll(&mut Context::from_waker(noop_waker_ref()))
}

/// Drains a fused stream and checks its behaviour after the end: it keeps answering `None`, and
/// `next()` and `select_next_some()` over it are terminated.
fn drain<S: FusedStream + Unpin>(mut s: S) -> Vec<S::Item> {
    let mut items = Vec::new();
    while let Poll::Ready(Some(item)) = poll_once(&mut s.next()) {
        items.push(item);
    }
    assert!(s.is_terminated());
    for _ in 0..2 {
        assert!(matches!(poll_once(&mut s.next()), Poll::Ready(None)));
        assert!(s.next().is_terminated());
        assert!(s.select_next_some().is_terminated());
        assert!(poll_once(&mut s.select_next_some()).is_pending());
    }
    items
}

#[test]
fn adapters_yield_their_items_and_stay_ended() {
    let cases: Vec<(&str, Vec<i32>, Vec<i32>)> = vec![
        ("iter", drain(stream::iter([1, 2, 3])), vec![1, 2, 3]),
        ("empty", drain(stream::empty()), vec![]),
        (
            "map",
            drain(stream::iter(1..=3).map(|n| n * 10)),
            vec![10, 20, 30],
        ),
        (
            "filter",
            drain(stream::iter(1..=6).filter(|n| n % 3 == 0)),
            vec![3, 6],
        ),
        (
            "filter none",
            drain(stream::iter(1..=6).filter(|_| false)),
            vec![],
        ),
        ("take", drain(stream::repeat(4).take(2)), vec![4, 4]),
        ("take zero", drain(stream::repeat(4).take(0)), vec![]),
        ("take more", drain(stream::iter([1]).take(5)), vec![1]),
        (
            "chain",
            drain(stream::iter([1]).chain(stream::iter([2, 3]))),
            vec![1, 2, 3],
        ),
        (
            "chain empty",
            drain(stream::empty().chain(stream::iter([9]))),
            vec![9],
        ),
        (
            "fuse",
            drain(stream::poll_fn(countdown(2)).fuse()),
            vec![2, 1],
        ),
        ("channel", drain(filled_channel(&[5, 6])), vec![5, 6]),
    ];
    for (name, got, expected) in cases {
        assert_eq!(got, expected, "{name}");
    }
    let mut collect = stream::iter("ab".chars()).collect::<String>();
    assert_eq!(poll_once(&mut collect), Poll::Ready("ab".to_owned()));
    assert!(collect.is_terminated());
    assert_eq!(poll_once(&mut collect), Poll::Pending);
}

/// A stream that answers `n`, `n - 1`, …, `1`, then `None`, and panics if polled after that:
/// only the fuse makes it safe.
fn countdown(mut n: i32) -> impl FnMut(&mut Context<'_>) -> Poll<Option<i32>> {
    let mut ended = false;
    move |_| {
        assert!(!ended, "polled after its end");
        if n == 0 {
            ended = true;
            return Poll::Ready(None);
        }
        n -= 1;
        Poll::Ready(Some(n + 1))
    }
}

fn filled_channel(items: &[i32]) -> mpsc::Receiver<i32> {
    let (tx, rx) = mpsc::channel(items.len());
    for &item in items {
        tx.try_send(item).unwrap();
    }
    rx
}

#[test]
fn select_next_some_wakes_its_task_once_when_the_stream_ends() {
    struct Count(AtomicUsize);
    impl Wake for Count {
        fn wake(self: Arc<Self>) {
            self.0.fetch_add(1, Ordering::SeqCst);
        }
    }
    let count = Arc::new(Count(AtomicUsize::new(0)));
    let waker = Waker::from(count.clone());
    let mut cx = Context::from_waker(&waker);
    let mut s = stream::iter([1]);
    assert_eq!(
        Pin::new(&mut s.select_next_some()).poll(&mut cx),
        Poll::Ready(1)
    );
    // The stream has not told its end yet: the future polls it, finds the end, and wakes the
    // task so that a select looks again and skips the branch.
    let mut f = s.select_next_some();
    assert!(!f.is_terminated());
    assert!(Pin::new(&mut f).poll(&mut cx).is_pending());
    assert_eq!(count.0.load(Ordering::SeqCst), 1);
    assert!(f.is_terminated());
    // Terminated: it answers `Pending` without waking anyone again.
    assert!(Pin::new(&mut f).poll(&mut cx).is_pending());
    assert_eq!(count.0.load(Ordering::SeqCst), 1);
}

#[test]
fn the_seed_replays_the_random_order_of_select_and_stream_select() {
    fn winners() -> Vec<u8> {
        (0..32)
            .map(|_| {
                let (mut a, mut b, mut c) = (
                    vantrel::future::ready(0u8),
                    vantrel::future::ready(1),
                    vantrel::future::ready(2),
                );
                vantrel::block_on(async {
                    vantrel::select! { x = a => x, x = b => x, x = c => x }
                })
            })
            .collect()
    }
    fn merged() -> Vec<u8> {
        let merged = vantrel::stream_select!(
            stream::iter([0u8; 8]),
            stream::iter([1; 8]),
            stream::iter([2; 8])
        );
        vantrel::block_on(merged.collect())
    }
    for seed in [3, 77] {
        vantrel::seed_random_order(seed);
        let (first_winners, first_merged) = (winners(), merged());
        vantrel::seed_random_order(seed);
        assert_eq!(winners(), first_winners, "seed {seed}");
        assert_eq!(merged(), first_merged, "seed {seed}");
        // The order is random, not fixed: every branch wins sometimes.
        for branch in 0..3 {
            assert!(
                first_winners.contains(&branch),
                "seed {seed}: {first_winners:?}"
            );
        }
    }
}
