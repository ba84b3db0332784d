//! The vantrel macros drive any future that is fused and `Unpin`, whichever runtime it comes
//! from: here tokio's timers, channels and tasks, inside tokio's executors, and vantrel's own
//! timers and channels woken by tokio's executor.

use std::pin::pin;
use std::time::{Duration, Instant};

use vantrel::future::FutureExt;
use vantrel::stream::{self, StreamExt};

fn current_thread() -> tokio::runtime::Runtime {
    tokio::runtime::Builder::new_current_thread()
        .enable_time()
        .build()
        .unwrap()
}

#[test]
fn select_loop_over_tokio_timers_and_channels() {
    current_thread().block_on(async {
        let (tx, mut rx) = tokio::sync::mpsc::channel(2);
        let producer = tokio::spawn(async move {
            for n in 0..5 {
                tokio::time::sleep(Duration::from_millis(1)).await;
                tx.send(n).await.unwrap();
            }
        });
        // A foreign future named by a path: fused, then pinned, so that it survives the loop.
        let mut deadline = pin!(tokio::time::sleep(Duration::from_secs(30)).fuse());
        let mut ticks = stream::iter(0..3).fuse();
        let (mut received, mut ticked) = (Vec::new(), 0);
        loop {
            vantrel::select! {
                // A foreign future written in place: consumed, so `.fuse()` is all it needs.
                n = rx.recv().fuse() => match n {
                    Some(n) => received.push(n),
                    None => break,
                },
                _ = ticks.select_next_some() => ticked += 1,
                () = deadline => panic!("the producer did not finish in time"),
            }
        }
        producer.await.unwrap();
        assert_eq!(received, [0, 1, 2, 3, 4]);
        assert_eq!(ticked, 3);
    });
}

#[test]
fn join_and_timeout_of_tokio_tasks() {
    current_thread().block_on(async {
        let slow = tokio::spawn(async {
            tokio::time::sleep(Duration::from_millis(20)).await;
            "slow"
        });
        let quick = tokio::spawn(async { "quick" });
        let (slow, quick) = vantrel::join!(slow, quick);
        assert_eq!((slow.unwrap(), quick.unwrap()), ("slow", "quick"));

        let (tx, rx) = tokio::sync::oneshot::channel::<()>();
        let late = vantrel::time::timeout(Duration::from_millis(5), rx).await;
        assert!(late.is_err());
        drop(tx);

        let both: Result<(u8, u8), &str> = vantrel::try_join!(
            async { Ok(1) },
            tokio::spawn(async { 2 }).map(|r| Ok(r.unwrap()))
        );
        assert_eq!(both, Ok((1, 2)));
    });
}

#[test]
fn vantrel_timers_and_channels_wake_tokio_tasks_across_threads() {
    let runtime = tokio::runtime::Builder::new_multi_thread()
        .worker_threads(2)
        .enable_time()
        .build()
        .unwrap();
    let (tx, rx) = vantrel::channel::mpsc::channel(1);
    let senders: Vec<_> = (0..3)
        .map(|task| {
            let tx = tx.clone();
            runtime.spawn(async move {
                for i in 0..10 {
                    vantrel::time::sleep(Duration::from_millis(1)).await;
                    tx.send(task * 10 + i).await.unwrap();
                }
            })
        })
        .collect();
    drop(tx);
    let start = Instant::now();
    let mut received = runtime.block_on(async {
        let merged = vantrel::stream_select!(rx, stream::iter([100, 101]));
        merged.collect::<Vec<_>>().await
    });
    for sender in senders {
        runtime.block_on(sender).unwrap();
    }
    received.sort_unstable();
    let expected: Vec<_> = (0..30).chain([100, 101]).collect();
    assert_eq!(received, expected);
    assert!(start.elapsed() >= Duration::from_millis(10));
}

#[test]
fn a_select_loop_runs_as_a_task_of_the_multi_threaded_runtime() {
    let runtime = tokio::runtime::Builder::new_multi_thread()
        .worker_threads(2)
        .enable_time()
        .build()
        .unwrap();
    // `tokio::spawn` needs a `Send` future: the select's expansion holds nothing that is not.
    let sum = runtime.block_on(async {
        tokio::spawn(async {
            let mut a = stream::iter(1..=3).fuse();
            let mut b = vantrel::time::sleep(Duration::from_millis(2));
            let mut sum = 0;
            loop {
                vantrel::select! {
                    n = a.select_next_some() => sum += n,
                    () = b => sum += 100,
                    complete => break sum,
                }
            }
        })
        .await
        .unwrap()
    });
    assert_eq!(sum, 106);
}
