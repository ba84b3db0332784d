//! Instruments for the async test fixtures: a future that another thread completes, and a re-run
//! of the running test binary for the tests that must fail.

use std::future::Future;
use std::pin::Pin;
use std::process::Command;
use std::sync::{Arc, Mutex};
use std::task::{Context, Poll, Waker};
use std::thread;
use std::time::Duration;

/// How the helper thread completes the future.
#[derive(Clone, Copy)]
enum Timing {
    /// Later, while the executor may be asleep.
    After(Duration),
    /// Before the first poll returns `Pending`, so the wake-up precedes any sleep.
    DuringPoll,
}

#[derive(Default)]
struct Shared {
    done: bool,
    waker: Option<Waker>,
}

/// A future that a thread of its own completes and wakes; its output is the number of times it
/// was polled, so a test can tell that the executor slept instead of polling in a loop.
pub struct ThreadWoken {
    shared: Arc<Mutex<Shared>>,
    timing: Timing,
    started: bool,
    polls: u32,
}

impl ThreadWoken {
    pub fn after(delay: Duration) -> Self {
        Self::new(Timing::After(delay))
    }

    pub fn during_poll() -> Self {
        Self::new(Timing::DuringPoll)
    }

    fn new(timing: Timing) -> Self {
        Self {
            shared: Arc::default(),
            timing,
            started: false,
            polls: 0,
        }
    }
}

impl Future for ThreadWoken {
    type Output = u32;

    fn poll(mut self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<u32> {
        self.polls += 1;
        {
            let mut shared = self.shared.lock().unwrap();
            if shared.done {
                return Poll::Ready(self.polls);
            }
            shared.waker = Some(cx.waker().clone());
        }
        if !self.started {
            self.started = true;
            let shared = Arc::clone(&self.shared);
            let timing = self.timing;
            let helper = thread::spawn(move || {
                if let Timing::After(delay) = timing {
                    thread::sleep(delay);
                }
                let waker = {
                    let mut shared = shared.lock().unwrap();
                    shared.done = true;
                    shared.waker.take()
                };
                waker.expect("polled once before the thread starts").wake();
            });
            if let Timing::DuringPoll = timing {
                helper.join().unwrap();
            }
        }
        Poll::Pending
    }
}

/// What a re-run of this test binary reported.
pub struct Rerun {
    pub passed: bool,
    pub stdout: String,
}

/// Runs the ignored test `name` of the running test binary on its own.
pub fn run_ignored(name: &str) -> Rerun {
    rerun(&["--ignored", "--exact", name, "--test-threads=1"])
}

/// The names of the running test binary's ignored tests, one `name: test` line each.
pub fn list_ignored() -> String {
    rerun(&["--list", "--ignored"]).stdout
}

fn rerun(args: &[&str]) -> Rerun {
    let exe = std::env::current_exe().expect("the test binary's path");
    let output = Command::new(exe)
        .args(args)
        .output()
        .expect("the test binary runs again");
    Rerun {
        passed: output.status.success(),
        stdout: String::from_utf8_lossy(&output.stdout).into_owned(),
    }
}
