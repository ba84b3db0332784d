//! A channel for one value.
//!
//! [`channel`] gives a [`Sender`], whose [`send`](Sender::send) consumes it, and a
//! [`Receiver`], a future of the value: `Ok(value)`, or `Err(Canceled)` if the sender was
//! dropped without sending. A send to a dropped receiver gives the value back.
//!
//! ```
//! use vantrel::channel::oneshot;
//!
//! let (tx, rx) = oneshot::channel();
//! std::thread::spawn(move || tx.send("done").unwrap());
//! assert_eq!(vantrel::block_on(rx), Ok("done"));
//! ```

use core::future::Future;
use core::pin::Pin;
use core::task::{Context, Poll, Waker};
use std::sync::{Arc, Mutex};

use crate::future::FusedFuture;
use crate::sync::{lock, register, Registered};

/// A channel for one value of type `T`.
pub fn channel<T>() -> (Sender<T>, Receiver<T>) {
    let shared = Arc::new(Mutex::new(State {
        value: None,
        sender_alive: true,
        receiver_alive: true,
        receiver_waker: None,
    }));
    (
        Sender {
            shared: shared.clone(),
        },
        Receiver {
            shared,
            done: false,
        },
    )
}

struct State<T> {
    value: Option<T>,
    sender_alive: bool,
    receiver_alive: bool,
    receiver_waker: Option<Waker>,
}

/// The sending half of [`channel`].
pub struct Sender<T> {
    shared: Arc<Mutex<State<T>>>,
}

impl<T> core::fmt::Debug for Sender<T> {
    fn fmt(&self, f: &mut core::fmt::Formatter<'_>) -> core::fmt::Result {
        f.write_str("Sender")
    }
}

impl<T> Sender<T> {
    /// Sends `value` to the receiver; `Err(value)` if the receiver has been dropped.
    pub fn send(self, value: T) -> Result<(), T> {
        let mut state = lock(&self.shared);
        if !state.receiver_alive {
            return Err(value);
        }
        state.value = Some(value);
        // The receiver is woken by this sender's drop, right after.
        Ok(())
    }

    /// True once the receiver has been dropped.
    pub fn is_canceled(&self) -> bool {
        !lock(&self.shared).receiver_alive
    }
}

impl<T> Drop for Sender<T> {
    fn drop(&mut self) {
        let mut state = lock(&self.shared);
        state.sender_alive = false;
        let waker = state.receiver_waker.take();
        drop(state);
        if let Some(waker) = waker {
            waker.wake();
        }
    }
}

/// The error of a [`Receiver`] whose sender was dropped without sending.
#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub struct Canceled;

impl core::fmt::Display for Canceled {
    fn fmt(&self, f: &mut core::fmt::Formatter<'_>) -> core::fmt::Result {
        f.write_str("the sender was dropped without sending")
    }
}

impl std::error::Error for Canceled {}

/// The receiving half of [`channel`]: a future of the value. It answers `Pending` if polled
/// again after completing.
pub struct Receiver<T> {
    shared: Arc<Mutex<State<T>>>,
    done: bool,
}

impl<T> core::fmt::Debug for Receiver<T> {
    fn fmt(&self, f: &mut core::fmt::Formatter<'_>) -> core::fmt::Result {
        f.debug_struct("Receiver")
            .field("done", &self.done)
            .finish()
    }
}

impl<T> Unpin for Receiver<T> {}

impl<T> Future for Receiver<T> {
    type Output = Result<T, Canceled>;

    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Self::Output> {
        let this = self.get_mut();
        if this.done {
            return Poll::Pending;
        }
        // The waker to register, cloned outside the lock: a clone runs the task's code.
        let mut fresh: Option<Waker> = None;
        loop {
            let mut state = lock(&this.shared);
            if let Some(value) = state.value.take() {
                this.done = true;
                return Poll::Ready(Ok(value));
            }
            if !state.sender_alive {
                this.done = true;
                return Poll::Ready(Err(Canceled));
            }
            // Registered under the lock that the sender's drop takes: no wake-up is missed.
            match register(&mut state.receiver_waker, cx.waker(), &mut fresh) {
                Registered::Already => return Poll::Pending,
                Registered::NeedsClone => {
                    drop(state);
                    fresh = Some(cx.waker().clone());
                }
                Registered::Replaced(old) => {
                    drop(state);
                    drop(old);
                    return Poll::Pending;
                }
            }
        }
    }
}

impl<T> FusedFuture for Receiver<T> {
    fn is_terminated(&self) -> bool {
        self.done
    }
}

impl<T> Drop for Receiver<T> {
    fn drop(&mut self) {
        let mut state = lock(&self.shared);
        state.receiver_alive = false;
        let unreceived = state.value.take();
        drop(state);
        drop(unreceived);
    }
}
