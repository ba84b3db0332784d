//! A bounded channel with many senders and one receiver.
//!
//! [`channel`] gives a [`Sender`], which may be cloned and sent to other tasks or threads, and a
//! [`Receiver`], a [`FusedStream`] of the values sent. A send waits while the channel holds
//! `capacity` values. The stream ends once every sender is dropped and the values sent before
//! have been received; a send after the receiver was dropped fails with the value in the error.
//! Sends that find the channel full wait in line: each slot the receiver frees goes to the one
//! that has waited longest and wakes only its task, and dropping the receiver wakes them all.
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
use std::panic::{self, AssertUnwindSafe};
use std::sync::{Arc, Mutex};

use crate::future::FusedFuture;
use crate::stream::{FusedStream, Stream};
use crate::sync::{lock, register, resume, Caught, Registered};

/// A channel that holds up to `capacity` values (a capacity of 0 is taken as 1).
pub fn channel<T>(capacity: usize) -> (Sender<T>, Receiver<T>) {
    let shared = Arc::new(Shared {
        state: Mutex::new(State {
            queue: VecDeque::new(),
            capacity: capacity.max(1),
            senders: 1,
            receiver_alive: true,
            receiver_waker: None,
            waiting: VecDeque::new(),
            granted: 0,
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
    // Sends waiting for room, in the order they came, so by ascending id. The first `granted`
    // of them have each been given a slot that the receiver freed, kept for them until they
    // fill it: a send that comes later finds no room and waits behind them.
    waiting: VecDeque<Waiter>,
    granted: usize,
    next_waiter: u64,
}

/// A send waiting in line, with the waker of its task until it is given a slot.
struct Waiter {
    id: u64,
    waker: Option<Waker>,
}

impl<T> State<T> {
    fn has_room(&self) -> bool {
        self.queue.len() + self.granted < self.capacity
    }

    /// Where the send `id` waits, if it still does.
    fn position(&self, id: u64) -> Option<usize> {
        self.waiting.binary_search_by_key(&id, |w| w.id).ok()
    }

    /// Gives a free slot to the send that has waited longest without one: its id and waker, to
    /// be woken once the lock is released. A free slot and a send without one never last
    /// together past a critical section, and one slot frees at a time: one call does it.
    fn grant(&mut self) -> Option<(u64, Waker)> {
        if !self.has_room() {
            return None;
        }
        let waiter = self.waiting.get_mut(self.granted)?;
        self.granted += 1;
        Some((waiter.id, waiter.waker.take()?))
    }

    /// Takes the send at `at` out of the line: it, and whether it held a slot.
    fn leave(&mut self, at: usize) -> (Option<Waiter>, bool) {
        let held = at < self.granted;
        if held {
            self.granted -= 1;
        }
        (self.waiting.remove(at), held)
    }
}

impl<T> Shared<T> {
    /// Wakes the send `id` that was given a slot. Should its waker panic, its task may never
    /// look again: the slot goes to the next in line, and so on, and the first panic is passed
    /// on once the slot has found a taker.
    fn hand_over(&self, mut id: u64, mut waker: Waker) {
        let mut caught = None;
        while let Err(payload) = panic::catch_unwind(AssertUnwindSafe(|| waker.wake())) {
            caught.get_or_insert(payload);
            let mut state = lock(&self.state);
            let Some(at) = state.position(id) else { break };
            let (gone, _) = state.leave(at);
            let next = state.grant();
            drop(state);
            drop(gone);
            let Some(next) = next else { break };
            (id, waker) = next;
        }
        resume(caught);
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
        if !state.has_room() {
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
        if this.value.is_none() {
            return Poll::Pending;
        }
        let shared = &*this.sender.shared;
        // The waker to leave in the line, cloned outside the lock: a clone runs the task's code.
        let mut fresh: Option<Waker> = None;
        loop {
            let mut state = lock(&shared.state);
            if !state.receiver_alive {
                drop(state);
                this.waiter = None;
                return Poll::Ready(Err(SendError(this.value.take().expect("a pending send"))));
            }
            let at = this.waiter.and_then(|id| state.position(id));
            let mut left = None;
            match at {
                // Given a slot: fill it.
                Some(at) if at < state.granted => left = state.leave(at).0,
                Some(at) => match register(&mut state.waiting[at].waker, cx.waker(), &mut fresh) {
                    Registered::Already => return Poll::Pending,
                    Registered::NeedsClone => {
                        drop(state);
                        fresh = Some(cx.waker().clone());
                        continue;
                    }
                    Registered::Replaced(old) => {
                        drop(state);
                        drop(old);
                        return Poll::Pending;
                    }
                },
                // First in line or not waiting (its place was taken away if its waker
                // failed): room now, or wait at the end.
                None if state.has_room() => {}
                None => {
                    let Some(waker) = fresh.take() else {
                        drop(state);
                        fresh = Some(cx.waker().clone());
                        continue;
                    };
                    let id = state.next_waiter;
                    state.next_waiter += 1;
                    state.waiting.push_back(Waiter {
                        id,
                        waker: Some(waker),
                    });
                    this.waiter = Some(id);
                    return Poll::Pending;
                }
            }
            this.waiter = None;
            state
                .queue
                .push_back(this.value.take().expect("a pending send"));
            let receiver = state.receiver_waker.take();
            drop(state);
            drop(left);
            if let Some(waker) = receiver {
                waker.wake();
            }
            return Poll::Ready(Ok(()));
        }
    }
}

impl<T> FusedFuture for Send<'_, T> {
    fn is_terminated(&self) -> bool {
        self.value.is_none()
    }
}

impl<T> Drop for Send<'_, T> {
    fn drop(&mut self) {
        let Some(id) = self.waiter else { return };
        let shared = &*self.sender.shared;
        let mut state = lock(&shared.state);
        let Some(at) = state.position(id) else { return };
        let (gone, held) = state.leave(at);
        // A slot given to this send and never filled goes to the next in line.
        let next = if held { state.grant() } else { None };
        drop(state);
        drop(gone);
        if let Some((id, waker)) = next {
            shared.hand_over(id, waker);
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
            // Room for one more: it goes to the send that has waited longest.
            let grantee = state.grant();
            drop(state);
            if let Some((id, waker)) = grantee {
                if let Err(payload) = panic::catch_unwind(AssertUnwindSafe(|| waker.wake())) {
                    self.undo_take(value, id);
                    panic::resume_unwind(payload);
                }
            }
            return Poll::Ready(Some(value));
        }
        if state.senders == 0 {
            self.ended = true;
            return Poll::Ready(None);
        }
        Poll::Pending
    }
}

impl<T> Receiver<T> {
    /// Undoes a receive whose wake-up of the send `id` panicked: the value goes back in front,
    /// where it came from (only senders add, at the back), and the send leaves the line with the
    /// slot it was given, which its task may never come to fill; polled again, it queues anew.
    fn undo_take(&self, value: T, id: u64) {
        let mut state = lock(&self.shared.state);
        state.queue.push_front(value);
        let gone = state.position(id).and_then(|at| state.leave(at).0);
        drop(state);
        drop(gone);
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
        // The waker to register, cloned outside the lock: a clone runs the task's code.
        let mut fresh: Option<Waker> = None;
        loop {
            let mut state = lock(&this.shared.state);
            // A value or the last drop may have come since the look above: look once more, under
            // the lock that they take, in the same critical section as the registration.
            if !state.queue.is_empty() || state.senders == 0 {
                drop(state);
                return this.take();
            }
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
        state.granted = 0;
        let waiting = core::mem::take(&mut state.waiting);
        // The values nobody will receive are dropped here, not when the last sender goes.
        let unreceived = core::mem::take(&mut state.queue);
        let own = state.receiver_waker.take();
        drop(state);
        // Waiting sends now fail with their values. They are woken before any value is dropped,
        // and every one is, whatever panics on the way.
        let mut caught: Option<Caught> = None;
        for waker in waiting.into_iter().filter_map(|waiter| waiter.waker) {
            if let Err(payload) = panic::catch_unwind(AssertUnwindSafe(|| waker.wake())) {
                caught.get_or_insert(payload);
            }
        }
        // A value whose drop panics still lets the others be dropped.
        if let Err(payload) = panic::catch_unwind(AssertUnwindSafe(|| drop(unreceived))) {
            caught.get_or_insert(payload);
        }
        drop(own);
        resume(caught);
    }
}
