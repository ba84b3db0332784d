//! The runtime under load, side by side with tokio (used as a black box):
//!
//! - producers: P threads each send M/P values into one channel of capacity C, which one thread
//!   drains; every sender blocks its own thread between sends (`vantrel::block_on` of `send`,
//!   tokio's `blocking_send`), the receiver too. Wall time of the whole transfer.
//! - timers: with L live one-hour timers registered, a 1 ms sleep is awaited K times from the
//!   main thread; its lateness past 1 ms, median and worst. Once quiet, once while
//!   another thread makes and drops timers as fast as it can (the upkeep of dropped timers).
//!
//! Rounds alternate vantrel and tokio; each figure is the median over the rounds, with the
//! range of the per-round ratios.
//!
//! Usage: runtime-load [ROUNDS] [producers|timers]   (default: 5 rounds of both)

use std::future::Future;
use std::pin::Pin;
use std::sync::atomic::{AtomicBool, Ordering};
use std::sync::Arc;
use std::task::{Context, Poll};
use std::time::{Duration, Instant};

const PRODUCER_CASES: &[(usize, usize, usize)] =
    &[(32, 1, 64_000), (32, 8, 64_000), (4, 1, 64_000)];
const LIVE_TIMERS: &[usize] = &[100_000, 1_000_000];
const SLEEPS: usize = 200;

fn main() {
    let rounds: usize = std::env::args()
        .nth(1)
        .map_or(5, |n| n.parse().expect("ROUNDS is a number"));
    let only = std::env::args().nth(2);
    if only.as_deref() != Some("timers") {
        producers(rounds);
    }
    if only.as_deref() != Some("producers") {
        timers(rounds);
    }
}

fn producers(rounds: usize) {
    println!("producers: P threads, channel capacity C, N values in all; wall time in ms");
    println!("| P | C | N | vantrel ms | tokio ms | vantrel / tokio |");
    println!("|---:|---:|---:|---:|---:|---:|");
    for &(producers, capacity, total) in PRODUCER_CASES {
        let (mut ours, mut theirs, mut ratios) = (Vec::new(), Vec::new(), Vec::new());
        for _ in 0..rounds {
            let a = vantrel_producers(producers, capacity, total);
            let b = tokio_producers(producers, capacity, total);
            ours.push(ms(a));
            theirs.push(ms(b));
            ratios.push(ms(a) / ms(b));
        }
        println!(
            "| {producers} | {capacity} | {total} | {:.0} | {:.0} | {} |",
            median(&mut ours),
            median(&mut theirs),
            range(&mut ratios)
        );
    }
}

fn timers(rounds: usize) {
    println!("timers: lateness of a 1 ms sleep past 1 ms among L live timers, {SLEEPS} sleeps a round; µs");
    println!(
        "| L | churn | vantrel median | vantrel worst | tokio median | tokio worst | median ratio |"
    );
    println!("|---:|---|---:|---:|---:|---:|---:|");
    let tokio_rt = tokio::runtime::Builder::new_multi_thread()
        .worker_threads(1)
        .enable_time()
        .build()
        .expect("a tokio runtime");
    for &live in LIVE_TIMERS {
        for churn in [false, true] {
            let (mut ours, mut ours_worst, mut theirs, mut theirs_worst, mut ratios) =
                (Vec::new(), Vec::new(), Vec::new(), Vec::new(), Vec::new());
            for _ in 0..rounds {
                let (a, a_worst) = vantrel_lateness(live, churn);
                let (b, b_worst) = tokio_lateness(&tokio_rt, live, churn);
                ours.push(a);
                ours_worst.push(a_worst);
                theirs.push(b);
                theirs_worst.push(b_worst);
                ratios.push(a / b);
            }
            println!(
                "| {live} | {} | {:.0} | {:.0} | {:.0} | {:.0} | {} |",
                if churn { "yes" } else { "no" },
                median(&mut ours),
                median(&mut ours_worst),
                median(&mut theirs),
                median(&mut theirs_worst),
                range(&mut ratios)
            );
        }
    }
}

fn vantrel_producers(producers: usize, capacity: usize, total: usize) -> Duration {
    use vantrel::stream::StreamExt;
    let (tx, mut rx) = vantrel::channel::mpsc::channel::<usize>(capacity);
    let start = Instant::now();
    let threads: Vec<_> = (0..producers)
        .map(|_| {
            let tx = tx.clone();
            std::thread::spawn(move || {
                vantrel::block_on(async {
                    for n in 0..total / producers {
                        tx.send(n).await.expect("the receiver lives");
                    }
                });
            })
        })
        .collect();
    drop(tx);
    let received = vantrel::block_on(async {
        let mut count = 0;
        while rx.next().await.is_some() {
            count += 1;
        }
        count
    });
    let took = start.elapsed();
    threads.into_iter().for_each(|t| t.join().unwrap());
    assert_eq!(received, total / producers * producers);
    took
}

fn tokio_producers(producers: usize, capacity: usize, total: usize) -> Duration {
    let (tx, mut rx) = tokio::sync::mpsc::channel::<usize>(capacity);
    let start = Instant::now();
    let threads: Vec<_> = (0..producers)
        .map(|_| {
            let tx = tx.clone();
            std::thread::spawn(move || {
                for n in 0..total / producers {
                    tx.blocking_send(n).expect("the receiver lives");
                }
            })
        })
        .collect();
    drop(tx);
    let mut received = 0;
    while rx.blocking_recv().is_some() {
        received += 1;
    }
    let took = start.elapsed();
    threads.into_iter().for_each(|t| t.join().unwrap());
    assert_eq!(received, total / producers * producers);
    took
}

/// Polls a future once with a waker that does nothing: a timer registers and waits.
fn poll_once<F: Future + ?Sized>(future: Pin<&mut F>) {
    let mut cx = Context::from_waker(vantrel::task::noop_waker_ref());
    assert!(matches!(future.poll(&mut cx), Poll::Pending));
}

/// One-hour deadlines spread over a second, so that the queue holds distinct ones.
fn far(n: usize) -> Duration {
    Duration::from_secs(3600) + Duration::from_micros((n % 1_000_000) as u64)
}

/// Runs `make_one` on another thread until `measure` returns, when `churn` is set.
fn with_churn<R>(
    churn: bool,
    make_one: impl Fn(usize) + Send + 'static,
    measure: impl FnOnce() -> R,
) -> R {
    let stop = Arc::new(AtomicBool::new(false));
    let churner = churn.then(|| {
        let stop = stop.clone();
        std::thread::spawn(move || {
            let mut n = 0;
            while !stop.load(Ordering::Relaxed) {
                make_one(n);
                n += 1;
            }
        })
    });
    // Give the churn a moment to reach speed.
    if churn {
        std::thread::sleep(Duration::from_millis(20));
    }
    let result = measure();
    stop.store(true, Ordering::Relaxed);
    if let Some(churner) = churner {
        churner.join().unwrap();
    }
    result
}

fn vantrel_lateness(live: usize, churn: bool) -> (f64, f64) {
    use vantrel::time::sleep;
    let mut timers: Vec<_> = (0..live).map(|n| sleep(far(n))).collect();
    for timer in &mut timers {
        poll_once(Pin::new(timer));
    }
    let late = with_churn(
        churn,
        |n| poll_once(Pin::new(&mut sleep(far(n)))),
        || {
            lateness(|| {
                let start = Instant::now();
                vantrel::block_on(sleep(Duration::from_millis(1)));
                start.elapsed()
            })
        },
    );
    drop(timers);
    late
}

fn tokio_lateness(rt: &tokio::runtime::Runtime, live: usize, churn: bool) -> (f64, f64) {
    let _context = rt.enter();
    let mut timers: Vec<_> = (0..live)
        .map(|n| Box::pin(tokio::time::sleep(far(n))))
        .collect();
    for timer in &mut timers {
        poll_once(timer.as_mut());
    }
    let handle = rt.handle().clone();
    let late = with_churn(
        churn,
        move |n| {
            let _context = handle.enter();
            poll_once(Box::pin(tokio::time::sleep(far(n))).as_mut());
        },
        || {
            lateness(|| {
                rt.block_on(async {
                    let start = Instant::now();
                    tokio::time::sleep(Duration::from_millis(1)).await;
                    start.elapsed()
                })
            })
        },
    );
    drop(timers);
    late
}

/// Median and worst, in µs, of how late `SLEEPS` 1 ms sleeps are.
fn lateness(mut sleep_1ms: impl FnMut() -> Duration) -> (f64, f64) {
    let mut late: Vec<f64> = (0..SLEEPS)
        .map(|_| (sleep_1ms().as_secs_f64() - 0.001) * 1e6)
        .collect();
    late.sort_by(f64::total_cmp);
    (late[late.len() / 2], late[late.len() - 1])
}

fn ms(d: Duration) -> f64 {
    d.as_secs_f64() * 1e3
}

fn median(values: &mut [f64]) -> f64 {
    values.sort_by(f64::total_cmp);
    values[values.len() / 2]
}

fn range(values: &mut [f64]) -> String {
    values.sort_by(f64::total_cmp);
    format!(
        "{:.2} [{:.2}-{:.2}]",
        values[values.len() / 2],
        values[0],
        values[values.len() - 1]
    )
}
