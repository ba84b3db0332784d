//! A tour of the vantrel macros: each section runs one macro on a few futures (real timers and
//! channels) and says, in plain sentences, what happened.

use std::cell::Cell;
use std::future::Future;
use std::pin::Pin;
use std::task::{Context, Poll};
use std::time::{Duration, Instant};

use vantrel::future::{ready, FusedFuture};
use vantrel::time::{sleep, Sleep};

mod select_demo;
mod stream_select_demo;

fn main() {
    println!("vantrel macro demo");
    join_section();
    try_join_section();
    select_demo::run();
    stream_select_demo::run();
}

/// `join!` waits for every future and hands back all the outputs, in the order written.
fn join_section() {
    println!();
    println!("== join! ==");

    let (greeting, number, flag) =
        vantrel::block_on(async { vantrel::join!(ready("hello"), ready(7), ready(true)) });
    println!(
        "Three ready futures joined at once into ({greeting:?}, {number}, {flag}), in the order \
         they were written."
    );

    let log = Cell::new(Vec::new());
    let (slow, quick) = vantrel::block_on(async {
        vantrel::join!(
            Countdown::new("the slow countdown", 50, &log),
            Countdown::new("the quick countdown", 20, &log),
        )
    });
    for line in log.take() {
        println!("{line}");
    }
    println!(
        "The join finished with {slow:?} first and {quick:?} second: the output order follows \
         the source, not the order in which the futures finished."
    );

    let () = vantrel::block_on(async { vantrel::join!() });
    println!("An empty join! completed at once with the unit value ().");
}

/// `try_join!` waits for futures that return `Result`s and stops at the first error.
fn try_join_section() {
    println!();
    println!("== try_join! ==");

    let log = Cell::new(Vec::new());
    let all_ok: Result<(&str, u32), String> = vantrel::block_on(async {
        vantrel::try_join!(
            OkAfter::new(Countdown::new("the first task", 20, &log)),
            ready(Ok::<u32, String>(42)),
        )
    });
    for line in log.take() {
        println!("{line}");
    }
    println!("When every future succeeds, try_join! gives Ok of all the values: {all_ok:?}.");

    let log = Cell::new(Vec::new());
    let failed: Result<(&str, &str), String> = vantrel::block_on(async {
        vantrel::try_join!(
            OkAfter::new(Countdown::new("the long task", 100, &log)),
            FailAfter::new(Countdown::new("the failing task", 30, &log)),
        )
    });
    for line in log.take() {
        println!("{line}");
    }
    println!(
        "As soon as one future failed, try_join! stopped with {failed:?} and polled nothing \
         more."
    );
}

/// A future that finishes after `millis` milliseconds on a real timer, and writes to a shared
/// log what it does.
struct Countdown<'a> {
    name: &'static str,
    millis: u64,
    timer: Sleep,
    started: Instant,
    log: &'a Cell<Vec<String>>,
}

impl<'a> Countdown<'a> {
    fn new(name: &'static str, millis: u64, log: &'a Cell<Vec<String>>) -> Self {
        Countdown {
            name,
            millis,
            timer: sleep(Duration::from_millis(millis)),
            started: Instant::now(),
            log,
        }
    }

    fn note(&self, line: String) {
        let mut lines = self.log.take();
        lines.push(line);
        self.log.set(lines);
    }
}

impl Drop for Countdown<'_> {
    fn drop(&mut self) {
        if !self.timer.is_terminated() {
            self.note(format!(
                "  {} was dropped unfinished after {} ms of its {} ms.",
                self.name,
                self.started.elapsed().as_millis(),
                self.millis
            ));
        }
    }
}

impl Future for Countdown<'_> {
    type Output = &'static str;

    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<&'static str> {
        let this = self.get_mut();
        if Pin::new(&mut this.timer).poll(cx).is_pending() {
            return Poll::Pending;
        }
        this.note(format!(
            "  {} finished after {} ms.",
            this.name, this.millis
        ));
        Poll::Ready(this.name)
    }
}
/// A countdown whose output is a success.
struct OkAfter<'a>(Countdown<'a>);

impl<'a> OkAfter<'a> {
    fn new(countdown: Countdown<'a>) -> Self {
        OkAfter(countdown)
    }
}

impl Future for OkAfter<'_> {
    type Output = Result<&'static str, String>;

    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Self::Output> {
        Pin::new(&mut self.get_mut().0).poll(cx).map(Ok)
    }
}

/// A countdown whose output is an error.
struct FailAfter<'a>(Countdown<'a>);

impl<'a> FailAfter<'a> {
    fn new(countdown: Countdown<'a>) -> Self {
        FailAfter(countdown)
    }
}

impl Future for FailAfter<'_> {
    type Output = Result<&'static str, String>;

    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Self::Output> {
        Pin::new(&mut self.get_mut().0)
            .poll(cx)
            .map(|name| Err(format!("{name} gave up")))
    }
}
