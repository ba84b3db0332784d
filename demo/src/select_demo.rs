//! The select section of the demo: a fair and a biased select over futures that are ready at
//! once, a select loop that sees every future finish, and a non-blocking attempt with `default`.

use std::future::Future;
use std::pin::Pin;
use std::task::{Context, Poll};

use vantrel::future::{ready, FusedFuture};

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

    let mut tea = Timer::new("the tea", 3);
    let mut toast = Timer::new("the toast", 1);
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
        "The loop waited for {} futures, each finished one was left out of the later turns, and \
         the `complete` case ended the loop once both were done.",
        finished.len()
    );

    let mut kettle = Timer::new("the kettle", 2);
    for attempt in 1..=4 {
        let outcome = vantrel::select_biased! {
            name = kettle => format!("{name} was ready"),
            complete => "nothing was left to wait for".to_owned(),
            default => "nothing was ready yet, so `default` ran instead of waiting".to_owned(),
        };
        println!("  Attempt {attempt} without waiting: {outcome}.");
    }
    println!("With a `default` case, select makes one attempt and never blocks.");
}

/// A future that finishes after `ticks` polls, waking itself while it waits, and says when it
/// has finished so that a select skips it afterwards.
struct Timer {
    name: &'static str,
    ticks: u32,
    done: bool,
}

impl Timer {
    fn new(name: &'static str, ticks: u32) -> Self {
        Timer {
            name,
            ticks,
            done: false,
        }
    }
}

impl Future for Timer {
    type Output = &'static str;

    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<&'static str> {
        let this = self.get_mut();
        if this.ticks > 0 {
            this.ticks -= 1;
            cx.waker().wake_by_ref();
            return Poll::Pending;
        }
        this.done = true;
        Poll::Ready(this.name)
    }
}

impl FusedFuture for Timer {
    fn is_terminated(&self) -> bool {
        self.done
    }
}
