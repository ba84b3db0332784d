//! A bounded channel with many senders and one receiver.
//!
//! [`channel`] gives a [`Sender`], which may be cloned and sent to other tasks or threads, and a
//! [`Receiver`], a [`FusedStream`] of the values sent. A send waits while the channel holds
//! `capacity` values. The stream ends once every sender is dropped and the values sent before
//! have been received; a send after the receiver was dropped fails with the value in the error.
//!
//! ```
//! use vantrel::channel::mpsc;
//! use vantrel::stream::StreamExt;
//!
//! let (tx, rx) = mpsc::channel(2);
//! let producer = std::thread::spawn(move || {
//!     vantrel::block_on(async {
//!         for n in 0..5 {
//!             tx.send(n).await.unwrap();
//!         }
//!     })
//! });
//! let received: Vec<u32> = vantrel::block_on(rx.collect());
//! producer.join().unwrap();
//! assert_eq!(received, [0, 1, 2, 3, 4]);
//! ```

use core::future::Future;
use core::pin::Pin;
use core::task::{Context, Poll, Waker};
use std::collections::VecDeque;
use std::sync::{Arc, Mutex};

use crate::future::FusedFuture;
use crate::stream::{FusedStream, Stream};
use crate::sync::lock;

/// A channel that holds up to `capacity` values (a capacity of 0 is taken as 1).
pub fn channel<T>(capacity: usize) -> (Sender<T>, Receiver<T>) {
    let shared = Arc::new(Shared {
        state: Mutex::new(State {
            queue: VecDeque::new(),
            capacity: capacity.max(1),
            senders: 1,
            receiver_alive: true,
            receiver_waker: None,
            waiting_senders: Vec::new(),
            next_waiter: 0,
        }),
    });
    (
        Sender {
            shared: shared.clone(),
        },
        Receiver {
            shared,
            ended: false,
        },
    )
}

struct Shared<T> {
    state: Mutex<State<T>>,
}

struct State<T> {
    queue: VecDeque<T>,
    capacity: usize,
    senders: usize,
    receiver_alive: bool,
    receiver_waker: Option<Waker>,
    // Sends waiting for room, by the id of their future.
    waiting_senders: Vec<(u64, Waker)>,
    next_waiter: u64,
}

/// Stores `waker` in `slot` unless the one there already wakes the same task.
fn store(slot: &mut Option<Waker>, waker: &Waker) {
    match slot {
        Some(old) if old.will_wake(waker) => {}
        _ => *slot = Some(waker.clone()),
    }
}

/// Wakes every waker taken out of the lock.
fn wake_all(wakers: Vec<(u64, Waker)>) {
    for (_, waker) in wakers {
        waker.wake();
    }
}

/// The sending half of [`channel`]. Clones send into the same channel; the channel's stream ends
/// when the last one is dropped.
pub struct Sender<T> {
    shared: Arc<Shared<T>>,
}

impl<T> core::fmt::Debug for Sender<T> {
    fn fmt(&self, f: &mut core::fmt::Formatter<'_>) -> core::fmt::Result {
        f.write_str("Sender")
    }
}

impl<T> Clone for Sender<T> {
    fn clone(&self) -> Self {
        lock(&self.shared.state).senders += 1;
        Sender {
            shared: self.shared.clone(),
        }
    }
}

impl<T> Drop for Sender<T> {
    fn drop(&mut self) {
        let mut state = lock(&self.shared.state);
        state.senders -= 1;
        let waker = if state.senders == 0 {
            state.receiver_waker.take()
        } else {
            None
        };
        drop(state);
        // The last sender is gone: the receiver must look again to see the end.
        if let Some(waker) = waker {
            waker.wake();
        }
    }
}

impl<T> Sender<T> {
    /// A future that puts `value` into the channel, waiting while it is full: `Ok(())` once it
    /// is in, or `Err` with the value if the receiver has been dropped. Dropping the future
    /// before it completes sends nothing.
    pub fn send(&self, value: T) -> Send<'_, T> {
        Send {
            sender: self,
            value: Some(value),
            waiter: None,
        }
    }

    /// Puts `value` into the channel if there is room now.
    pub fn try_send(&self, value: T) -> Result<(), TrySendError<T>> {
        let mut state = lock(&self.shared.state);
        if !state.receiver_alive {
            return Err(TrySendError::Disconnected(value));
        }
        if state.queue.len() >= state.capacity {
            return Err(TrySendError::Full(value));
        }
        state.queue.push_back(value);
        let waker = state.receiver_waker.take();
        drop(state);
        if let Some(waker) = waker {
            waker.wake();
        }
        Ok(())
    }

    /// True once the receiver has been dropped: every send fails from then on.
    pub fn is_closed(&self) -> bool {
        !lock(&self.shared.state).receiver_alive
    }
}

/// The error of a send whose receiver has been dropped; it holds the value that was not sent.
#[derive(Clone, Copy, PartialEq, Eq)]
pub struct SendError<T>(pub T);

impl<T> SendError<T> {
    /// The value that was not sent.
    pub fn into_inner(self) -> T {
        self.0
    }
}

impl<T> core::fmt::Debug for SendError<T> {
    fn fmt(&self, f: &mut core::fmt::Formatter<'_>) -> core::fmt::Result {
        f.write_str("SendError(..)")
    }
}

impl<T> core::fmt::Display for SendError<T> {
    fn fmt(&self, f: &mut core::fmt::Formatter<'_>) -> core::fmt::Result {
        f.write_str("sending on a channel whose receiver has been dropped")
    }
}

impl<T> std::error::Error for SendError<T> {}

/// The error of [`Sender::try_send`]; both kinds hold the value that was not sent.
#[derive(Clone, Copy, PartialEq, Eq)]
pub enum TrySendError<T> {
    /// The channel holds `capacity` values.
    Full(T),
    /// The receiver has been dropped.
    Disconnected(T),
}

impl<T> TrySendError<T> {
    /// The value that was not sent.
    pub fn into_inner(self) -> T {
        match self {
            TrySendError::Full(value) | TrySendError::Disconnected(value) => value,
        }
    }
}

impl<T> core::fmt::Debug for TrySendError<T> {
    fn fmt(&self, f: &mut core::fmt::Formatter<'_>) -> core::fmt::Result {
        f.write_str(match self {
            TrySendError::Full(_) => "Full(..)",
            TrySendError::Disconnected(_) => "Disconnected(..)",
        })
    }
}

impl<T> core::fmt::Display for TrySendError<T> {
    fn fmt(&self, f: &mut core::fmt::Formatter<'_>) -> core::fmt::Result {
        f.write_str(match self {
            TrySendError::Full(_) => "the channel is full",
            TrySendError::Disconnected(_) => "the channel's receiver has been dropped",
        })
    }
}

impl<T> std::error::Error for TrySendError<T> {}

/// The future of [`Sender::send`]; it answers `Pending` if polled again after completing.
#[must_use = "futures do nothing unless polled"]
pub struct Send<'a, T> {
    sender: &'a Sender<T>,
    // `None` once the send has completed.
    value: Option<T>,
    // The id under which this send waits for room, while it does.
    waiter: Option<u64>,
}

impl<T> Unpin for Send<'_, T> {}

impl<T> core::fmt::Debug for Send<'_, T> {
    fn fmt(&self, f: &mut core::fmt::Formatter<'_>) -> core::fmt::Result {
        f.debug_struct("Send")
            .field("done", &self.value.is_none())
            .finish()
    }
}

impl<T> Future for Send<'_, T> {
    type Output = Result<(), SendError<T>>;

    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Self::Output> {
        let this = self.get_mut();
        let Some(value) = this.value.take() else {
            return Poll::Pending;
        };
        let mut state = lock(&this.sender.shared.state);
        if let Some(id) = this.waiter.take() {
            state.waiting_senders.retain(|(waiting, _)| *waiting != id);
        }
        if !state.receiver_alive {
            return Poll::Ready(Err(SendError(value)));
        }
        if state.queue.len() >= state.capacity {
            // Full: wait for the receiver to take a value (or to be dropped).
            let id = state.next_waiter;
            state.next_waiter += 1;
            state.waiting_senders.push((id, cx.waker().clone()));
            this.waiter = Some(id);
            this.value = Some(value);
            return Poll::Pending;
        }
        state.queue.push_back(value);
        let waker = state.receiver_waker.take();
        drop(state);
        if let Some(waker) = waker {
            waker.wake();
        }
        Poll::Ready(Ok(()))
    }
}

impl<T> FusedFuture for Send<'_, T> {
    fn is_terminated(&self) -> bool {
        self.value.is_none()
    }
}

impl<T> Drop for Send<'_, T> {
    fn drop(&mut self) {
        if let Some(id) = self.waiter {
            lock(&self.sender.shared.state)
                .waiting_senders
                .retain(|(waiting, _)| *waiting != id);
        }
    }
}

/// The receiving half of [`channel`]: a stream of the values sent, in order, that ends once
/// every sender is dropped and the channel is empty.
pub struct Receiver<T> {
    shared: Arc<Shared<T>>,
    ended: bool,
}

impl<T> core::fmt::Debug for Receiver<T> {
    fn fmt(&self, f: &mut core::fmt::Formatter<'_>) -> core::fmt::Result {
        f.debug_struct("Receiver")
            .field("ended", &self.ended)
            .finish()
    }
}

impl<T> Unpin for Receiver<T> {}

impl<T> Receiver<T> {
    /// The next value if one is in the channel now: `Ok(Some(value))`, `Ok(None)` once the
    /// stream has ended, `Err(Empty)` while senders remain but nothing has been sent.
    pub fn try_next(&mut self) -> Result<Option<T>, Empty> {
        match self.take() {
            Poll::Ready(item) => Ok(item),
            Poll::Pending => Err(Empty),
        }
    }

    /// Takes a value, or finds the end; `Pending` means neither (no waker is registered here).
    fn take(&mut self) -> Poll<Option<T>> {
        if self.ended {
            return Poll::Ready(None);
        }
        let mut state = lock(&self.shared.state);
        if let Some(value) = state.queue.pop_front() {
            // Room for one more: every waiting send looks again (those that find the channel
            // full once more wait again).
            let waiting = core::mem::take(&mut state.waiting_senders);
            drop(state);
            wake_all(waiting);
            return Poll::Ready(Some(value));
        }
        if state.senders == 0 {
            self.ended = true;
            return Poll::Ready(None);
        }
        Poll::Pending
    }
}

/// The error of [`Receiver::try_next`] while the channel is empty but not ended.
#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub struct Empty;

impl core::fmt::Display for Empty {
    fn fmt(&self, f: &mut core::fmt::Formatter<'_>) -> core::fmt::Result {
        f.write_str("the channel is empty")
    }
}

impl std::error::Error for Empty {}

impl<T> Stream for Receiver<T> {
    type Item = T;

    fn poll_next(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Option<T>> {
        let this = self.get_mut();
        if let Poll::Ready(item) = this.take() {
            return Poll::Ready(item);
        }
        let mut state = lock(&this.shared.state);
        store(&mut state.receiver_waker, cx.waker());
        // A value or the last drop may have come between the look above and the waker's
        // registration: look once more under the same lock that they take.
        if !state.queue.is_empty() || state.senders == 0 {
            drop(state);
            return this.take();
        }
        Poll::Pending
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        if self.ended {
            return (0, Some(0));
        }
        let state = lock(&self.shared.state);
        let queued = state.queue.len();
        (
            queued,
            if state.senders == 0 {
                Some(queued)
            } else {
                None
            },
        )
    }
}

impl<T> FusedStream for Receiver<T> {
    fn is_terminated(&self) -> bool {
        self.ended
    }
}

impl<T> Drop for Receiver<T> {
    fn drop(&mut self) {
        let mut state = lock(&self.shared.state);
        state.receiver_alive = false;
        let waiting = core::mem::take(&mut state.waiting_senders);
        // The values nobody will receive are dropped here, not when the last sender goes.
        let unreceived = core::mem::take(&mut state.queue);
        drop(state);
        drop(unreceived);
        // Waiting sends now fail with their values.
        wake_all(waiting);
    }
}
