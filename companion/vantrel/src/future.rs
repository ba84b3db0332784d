//! Futures: the fused-future trait that `select!` needs, the adapters of [`FutureExt`] and a
//! few small futures.
//!
//! `select!` polls each branch's future until it completes and must never poll it after that,
//! so it only takes a [`FusedFuture`], which says when it has completed. Any future becomes one
//! with [`FutureExt::fuse`]:
//!
//! ```
//! use vantrel::future::FutureExt;
//!
//! async fn fetch() -> u32 {
//!     7
//! }
//!
//! let n = vantrel::block_on(async {
//!     vantrel::select! {
//!         n = fetch().fuse() => n,
//!         n = async { 8 }.fuse() => n,
//!     }
//! });
//! assert!(n == 7 || n == 8);
//! ```

use core::marker::PhantomData;
use core::pin::Pin;
use core::task::{Context, Poll};

pub use core::future::Future;

/// A future that knows when it must not be polled any more.
///
/// `select!` checks [`is_terminated`](FusedFuture::is_terminated) before it polls a branch and
/// skips a terminated one; once every branch is terminated it runs `complete`. Any future becomes
/// fused through [`FutureExt::fuse`].
#[diagnostic::on_unimplemented(
    message = "`{Self}` is not a fused future: call `.fuse()` on a future, or select on a stream's `.select_next_some()` or `.next()`",
    label = "not a fused future",
    note = "`select!` must not poll a future after it has completed, so it needs futures that tell; `.fuse()` (from `vantrel::future::FutureExt`) adds that to any future",
    note = "a stream (a channel's receiver, say) is no future: select on its next item with `.select_next_some()`, or `.next()` to see its end too (from `vantrel::stream::StreamExt`)",
    note = "a value already awaited is no future either: leave out the `.await`, the select awaits the future itself"
)]
pub trait FusedFuture: Future {
    /// True once the future has completed (or can never make progress) and polling it again
    /// would be meaningless or wrong.
    fn is_terminated(&self) -> bool;
}

impl<F: FusedFuture + Unpin + ?Sized> FusedFuture for &mut F {
    fn is_terminated(&self) -> bool {
        F::is_terminated(&**self)
    }
}

impl<F: FusedFuture + ?Sized> FusedFuture for Pin<&mut F> {
    fn is_terminated(&self) -> bool {
        F::is_terminated(&**self)
    }
}

impl<F: FusedFuture + Unpin + ?Sized> FusedFuture for Box<F> {
    fn is_terminated(&self) -> bool {
        F::is_terminated(&**self)
    }
}

impl<F: FusedFuture + ?Sized> FusedFuture for Pin<Box<F>> {
    fn is_terminated(&self) -> bool {
        F::is_terminated(&**self)
    }
}

/// Methods for every future.
pub trait FutureExt: Future {
    /// Polls a future that may be moved (`Unpin`) without pinning it first.
    fn poll_unpin(&mut self, cx: &mut Context<'_>) -> Poll<Self::Output>
    where
        Self: Unpin,
    {
        Pin::new(self).poll(cx)
    }

    /// Wraps the future so that it answers `Pending` forever once it has completed, and reports
    /// that through [`FusedFuture`].
    fn fuse(self) -> Fuse<Self>
    where
        Self: Sized,
    {
        Fuse { inner: Some(self) }
    }

    /// The future of `f` applied to this future's output.
    ///
    /// ```
    /// use vantrel::future::{ready, FutureExt};
    ///
    /// assert_eq!(vantrel::block_on(ready(20).map(|n| n + 1)), 21);
    /// ```
    fn map<T, F>(self, f: F) -> Map<Self, F>
    where
        Self: Sized,
        F: FnOnce(Self::Output) -> T,
    {
        Map {
            future: self,
            f: Some(f),
        }
    }
}

impl<F: Future + ?Sized> FutureExt for F {}

/// The future of [`FutureExt::fuse`]; it answers `Pending` forever once it has completed.
#[derive(Debug)]
#[must_use = "futures do nothing unless polled"]
pub struct Fuse<F> {
    inner: Option<F>,
}

impl<F: Future> Future for Fuse<F> {
    type Output = F::Output;

    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<F::Output> {
        // SAFETY: the inner future is never moved out of its place; it is only polled pinned and
        // dropped in place once it has completed.
        let this = unsafe { self.get_unchecked_mut() };
        let Some(fut) = this.inner.as_mut() else {
            return Poll::Pending;
        };
        // SAFETY: see above; `fut` lives in pinned memory.
        let output = match unsafe { Pin::new_unchecked(fut) }.poll(cx) {
            Poll::Ready(output) => output,
            Poll::Pending => return Poll::Pending,
        };
        this.inner = None;
        Poll::Ready(output)
    }
}

impl<F: Future> FusedFuture for Fuse<F> {
    fn is_terminated(&self) -> bool {
        self.inner.is_none()
    }
}

/// The future of [`FutureExt::map`]; it answers `Pending` if polled again after completing.
#[must_use = "futures do nothing unless polled"]
pub struct Map<Fut, F> {
    future: Fut,
    // `None` once the output has been mapped.
    f: Option<F>,
}

// The closure is never pinned: it is moved out when the future completes.
impl<Fut: Unpin, F> Unpin for Map<Fut, F> {}

impl<Fut: core::fmt::Debug, F> core::fmt::Debug for Map<Fut, F> {
    fn fmt(&self, f: &mut core::fmt::Formatter<'_>) -> core::fmt::Result {
        f.debug_struct("Map")
            .field("future", &self.future)
            .finish_non_exhaustive()
    }
}

impl<Fut: Future, T, F: FnOnce(Fut::Output) -> T> Future for Map<Fut, F> {
    type Output = T;

    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<T> {
        // SAFETY: `future` is polled in place and never moved; the closure is not pinned.
        let this = unsafe { self.get_unchecked_mut() };
        if this.f.is_none() {
            return Poll::Pending;
        }
        let output = match unsafe { Pin::new_unchecked(&mut this.future) }.poll(cx) {
            Poll::Ready(output) => output,
            Poll::Pending => return Poll::Pending,
        };
        match this.f.take() {
            Some(f) => Poll::Ready(f(output)),
            None => Poll::Pending,
        }
    }
}

impl<Fut: FusedFuture + Future, T, F: FnOnce(Fut::Output) -> T> FusedFuture for Map<Fut, F> {
    fn is_terminated(&self) -> bool {
        self.f.is_none() || self.future.is_terminated()
    }
}

/// Holds a future until it completes, then its output until the output is taken.
#[doc(hidden)]
#[derive(Debug)]
#[must_use = "futures do nothing unless polled"]
pub enum MaybeDone<F: Future> {
    /// The future has not completed yet.
    Future(F),
    /// The future has completed; its output waits to be taken.
    Done(F::Output),
    /// The output has been taken.
    Gone,
}

/// Wraps `future` in a [`MaybeDone`].
#[doc(hidden)]
pub fn maybe_done<F: Future>(future: F) -> MaybeDone<F> {
    MaybeDone::Future(future)
}

// The output is never pinned (only the future is), so the adapter may move when its future may.
impl<F: Future + Unpin> Unpin for MaybeDone<F> {}

impl<F: Future> MaybeDone<F> {
    /// The output, once: `Some` the first time after the future completed, `None` before
    /// completion and after the output was taken.
    pub fn take_output(self: Pin<&mut Self>) -> Option<F::Output> {
        if !matches!(*self, MaybeDone::Done(_)) {
            return None;
        }
        // SAFETY: the value being replaced is `Done`, which holds no pinned data.
        let this = unsafe { self.get_unchecked_mut() };
        match core::mem::replace(this, MaybeDone::Gone) {
            MaybeDone::Done(output) => Some(output),
            _ => unreachable!(),
        }
    }

    /// The output in place, while the future has completed and the output has not been taken.
    pub fn output_mut(self: Pin<&mut Self>) -> Option<&mut F::Output> {
        // SAFETY: only the output is handed out, which is not pinned.
        match unsafe { self.get_unchecked_mut() } {
            MaybeDone::Done(output) => Some(output),
            _ => None,
        }
    }
}

impl<F: Future> Future for MaybeDone<F> {
    type Output = ();

    /// Polls the future until it completes; from then on answers `Ready(())` at once, without
    /// polling the future again.
    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<()> {
        // SAFETY: the future is polled in place and, when it completes, dropped in place by the
        // assignment below; it is never moved.
        let this = unsafe { self.get_unchecked_mut() };
        match this {
            MaybeDone::Future(fut) => match unsafe { Pin::new_unchecked(fut) }.poll(cx) {
                Poll::Ready(output) => {
                    *this = MaybeDone::Done(output);
                    Poll::Ready(())
                }
                Poll::Pending => Poll::Pending,
            },
            MaybeDone::Done(_) => Poll::Ready(()),
            MaybeDone::Gone => panic!("MaybeDone polled after its output was taken"),
        }
    }
}

impl<F: Future> FusedFuture for MaybeDone<F> {
    /// True once the future has completed: a completed adapter has nothing left to poll.
    fn is_terminated(&self) -> bool {
        !matches!(self, MaybeDone::Future(_))
    }
}

/// A future that calls `f` once per poll and answers what it returns.
pub fn poll_fn<T, F>(f: F) -> PollFn<F>
where
    F: FnMut(&mut Context<'_>) -> Poll<T>,
{
    PollFn { f }
}

/// The future of [`poll_fn`].
#[must_use = "futures do nothing unless polled"]
pub struct PollFn<F> {
    f: F,
}

// The closure is never pinned: it is only called through `&mut`.
impl<F> Unpin for PollFn<F> {}

impl<F> core::fmt::Debug for PollFn<F> {
    fn fmt(&self, f: &mut core::fmt::Formatter<'_>) -> core::fmt::Result {
        f.write_str("PollFn")
    }
}

impl<T, F> Future for PollFn<F>
where
    F: FnMut(&mut Context<'_>) -> Poll<T>,
{
    type Output = T;

    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<T> {
        (self.get_mut().f)(cx)
    }
}

/// A future that is ready at once with `value`.
pub fn ready<T>(value: T) -> Ready<T> {
    Ready(Some(value))
}

/// The future of [`ready`]; it answers `Pending` if polled again after completing.
#[derive(Debug, Clone)]
#[must_use = "futures do nothing unless polled"]
pub struct Ready<T>(Option<T>);

impl<T> Unpin for Ready<T> {}

impl<T> Future for Ready<T> {
    type Output = T;

    fn poll(self: Pin<&mut Self>, _cx: &mut Context<'_>) -> Poll<T> {
        match self.get_mut().0.take() {
            Some(value) => Poll::Ready(value),
            // Terminated: nothing is left to answer, and nothing will ever wake the task for it.
            None => Poll::Pending,
        }
    }
}

impl<T> FusedFuture for Ready<T> {
    fn is_terminated(&self) -> bool {
        self.0.is_none()
    }
}

/// A future that never completes.
pub fn pending<T>() -> Pending<T> {
    Pending(PhantomData)
}

/// The future of [`pending`].
#[derive(Debug, Clone)]
#[must_use = "futures do nothing unless polled"]
pub struct Pending<T>(PhantomData<fn() -> T>);

impl<T> Unpin for Pending<T> {}

impl<T> Future for Pending<T> {
    type Output = T;

    fn poll(self: Pin<&mut Self>, _cx: &mut Context<'_>) -> Poll<T> {
        Poll::Pending
    }
}

impl<T> FusedFuture for Pending<T> {
    /// Always true: the future can never make progress, so a select skips it.
    fn is_terminated(&self) -> bool {
        true
    }
}

#[cfg(test)]
mod tests {
    use super::*;
    use crate::task::noop_waker_ref;
    use core::pin::pin;

    fn poll<F: Future + ?Sized>(f: Pin<&mut F>) -> Poll<F::Output> {
        f.poll(&mut Context::from_waker(noop_waker_ref()))
    }

    /// Pending once, then ready with 7; counts its polls.
    struct Twice<'a>(&'a core::cell::Cell<u32>);

    impl Future for Twice<'_> {
        type Output = u32;
        fn poll(self: Pin<&mut Self>, _: &mut Context<'_>) -> Poll<u32> {
            let n = self.0.get() + 1;
            self.0.set(n);
            if n == 1 {
                Poll::Pending
            } else {
                Poll::Ready(7)
            }
        }
    }

    #[test]
    fn maybe_done_holds_the_output_until_it_is_taken_once() {
        let polls = core::cell::Cell::new(0);
        let mut m = pin!(maybe_done(Twice(&polls)));
        assert_eq!(m.as_mut().output_mut(), None);
        assert_eq!(m.as_mut().take_output(), None);
        assert_eq!(poll(m.as_mut()), Poll::Pending);
        assert!(!m.is_terminated());
        assert_eq!(poll(m.as_mut()), Poll::Ready(()));
        // Completed: answers at once without touching the future again.
        assert_eq!(poll(m.as_mut()), Poll::Ready(()));
        assert_eq!(polls.get(), 2);
        assert!(m.is_terminated());
        *m.as_mut().output_mut().unwrap() += 1;
        assert_eq!(m.as_mut().output_mut(), Some(&mut 8));
        assert_eq!(m.as_mut().take_output(), Some(8));
        assert_eq!(m.as_mut().take_output(), None);
        assert_eq!(m.as_mut().output_mut(), None);
    }

    #[test]
    fn fuse_stops_polling_its_future_after_completion() {
        let polls = core::cell::Cell::new(0);
        let mut f = pin!(Twice(&polls).fuse());
        assert_eq!(poll(f.as_mut()), Poll::Pending);
        assert_eq!(poll(f.as_mut()), Poll::Ready(7));
        assert!(f.is_terminated());
        assert!(FusedFuture::is_terminated(&f.as_mut()));
        assert_eq!(poll(f.as_mut()), Poll::Pending);
        assert_eq!(polls.get(), 2);
    }

    #[test]
    fn small_futures() {
        let mut r = ready('r');
        assert!(!r.is_terminated());
        assert_eq!(
            r.poll_unpin(&mut Context::from_waker(noop_waker_ref())),
            Poll::Ready('r')
        );
        assert!(r.is_terminated());
        let mut p = pending::<()>();
        assert_eq!(poll(Pin::new(&mut p)), Poll::Pending);
        assert!(p.is_terminated());
        let mut calls = 0;
        let mut f = poll_fn(|_| {
            calls += 1;
            if calls < 3 {
                Poll::Pending
            } else {
                Poll::Ready(calls)
            }
        });
        assert_eq!(poll(Pin::new(&mut f)), Poll::Pending);
        assert_eq!(poll(Pin::new(&mut f)), Poll::Pending);
        assert_eq!(poll(Pin::new(&mut f)), Poll::Ready(3));
    }
}
