//! The select section of the demo: a fair and a biased select over futures that are ready at
//! once, select loops over timers, a channel and a stream, and a non-blocking attempt with
//! `default`.

use std::time::Duration;

use vantrel::channel::mpsc;
use vantrel::future::{ready, FutureExt};
use vantrel::stream::{self, StreamExt};
use vantrel::time::{sleep, timeout};

/// Runs the section and prints what each select did.
pub fn run() {
    println!();
    println!("== select! and select_biased! ==");

    const ROUNDS: u32 = 300;
    let mut fair = [0u32; 3];
    let mut biased = [0u32; 3];
    for _ in 0..ROUNDS {
        let winner = vantrel::block_on(async {
            vantrel::select! {
                i = ready(0usize) => i,
                i = ready(1usize) => i,
                i = ready(2usize) => i,
            }
        });
        fair[winner] += 1;
        let winner = vantrel::block_on(async {
            vantrel::select_biased! {
                i = ready(0usize) => i,
                i = ready(1usize) => i,
                i = ready(2usize) => i,
            }
        });
        biased[winner] += 1;
    }
    println!(
        "Three futures were ready at once, {ROUNDS} times over. select! chose the first {} \
         times, the second {} times and the third {} times: it visits the branches in a new \
         random order every time.",
        fair[0], fair[1], fair[2]
    );
    println!(
        "select_biased! chose the first {} times, the second {} times and the third {} times: \
         it visits the branches in the order they are written.",
        biased[0], biased[1], biased[2]
    );

    let mut tea = sleep(Duration::from_millis(30)).map(|()| "the tea");
    let mut toast = sleep(Duration::from_millis(10)).map(|()| "the toast");
    let finished = vantrel::block_on(async {
        let mut finished = Vec::new();
        loop {
            let name = vantrel::select! {
                name = tea => name,
                name = toast => name,
                complete => break,
            };
            println!("  A select loop turn: {name} is ready.");
            finished.push(name);
        }
        finished
    });
    println!(
        "The loop waited on two timers, {} futures in all; each finished one was left out of the \
         later turns, and the `complete` case ended the loop once both were done.",
        finished.len()
    );

    let (tx, mut orders) = mpsc::channel(2);
    let kitchen = std::thread::spawn(move || {
        vantrel::block_on(async {
            for dish in ["soup", "bread", "pie"] {
                sleep(Duration::from_millis(5)).await;
                tx.send(dish).await.expect("the waiter left");
            }
        })
    });
    let mut menu = stream::iter(["water", "wine"]).fuse();
    let served = vantrel::block_on(timeout(Duration::from_secs(10), async {
        let mut served = Vec::new();
        loop {
            vantrel::select! {
                dish = orders.select_next_some() => served.push(format!("{dish} (from the kitchen thread)")),
                drink = menu.select_next_some() => served.push(format!("{drink} (from the menu stream)")),
                // The kitchen has dropped its sender and the menu has run out.
                complete => break served,
            }
        }
    }))
    .expect("the kitchen took more than ten seconds");
    kitchen.join().expect("the kitchen thread");
    println!(
        "  A select loop over a channel fed by another thread and a stream served: {}.",
        served.join(", ")
    );
    println!(
        "Every item came once; the `complete` case ended the loop when both streams had ended, \
         long before the ten-second timeout around it."
    );

    let mut kettle = sleep(Duration::from_millis(25)).map(|()| "the kettle");
    for attempt in 1..=6 {
        let outcome = vantrel::select_biased! {
            name = kettle => format!("{name} was ready"),
            complete => "nothing was left to wait for".to_owned(),
            default => "nothing was ready yet, so `default` ran instead of waiting".to_owned(),
        };
        println!("  Attempt {attempt} without waiting: {outcome}.");
        std::thread::sleep(Duration::from_millis(10));
    }
    println!("With a `default` case, select makes one attempt and never blocks.");
}
