//! The runtime's future items, and the futures the suites build: `ready`, `pending`, `fuse`.

use std::marker::PhantomData;
use std::pin::Pin;
use std::task::{Context, Poll};

pub use vantrel_conformance::future::{
    maybe_done, poll_fn, FusedFuture, Future, MaybeDone, PollFn,
};

/// `fuse` for every future. It is named as vantrel's trait is, so that `use
/// vantrel::future::FutureExt` brings it in; the runtime's `FutureExt` (`poll_unpin`) is what
/// the expansions call, by path.
pub trait FutureExt: Future {
    /// A future that answers `Pending` once its future has completed, and says so.
    fn fuse(self) -> Fuse<Self>
    where
        Self: Sized,
    {
        Fuse(Some(self))
    }
}

impl<F: Future + ?Sized> FutureExt for F {}

/// The future of [`FutureExt::fuse`].
#[derive(Debug)]
pub struct Fuse<F>(Option<F>);

impl<F: Future> Future for Fuse<F> {
    type Output = F::Output;

    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<F::Output> {
        // SAFETY: the inner future is polled in place and dropped in place, never moved.
        let slot = unsafe { &mut self.get_unchecked_mut().0 };
        let Some(future) = slot.as_mut() else {
            return Poll::Pending;
        };
        // SAFETY: as above, the future stays where it is.
        let output = std::task::ready!(unsafe { Pin::new_unchecked(future) }.poll(cx));
        *slot = None;
        Poll::Ready(output)
    }
}

impl<F: Future> FusedFuture for Fuse<F> {
    fn is_terminated(&self) -> bool {
        self.0.is_none()
    }
}

/// A future ready with `value` at its first poll; fused and `Unpin`.
pub fn ready<T>(value: T) -> Ready<T> {
    Ready(Some(value))
}

/// The future of [`ready`].
#[derive(Debug, Clone)]
pub struct Ready<T>(Option<T>);

impl<T> Unpin for Ready<T> {}

impl<T> Future for Ready<T> {
    type Output = T;

    fn poll(self: Pin<&mut Self>, _: &mut Context<'_>) -> Poll<T> {
        Poll::Ready(
            self.get_mut()
                .0
                .take()
                .expect("`Ready` polled after it completed"),
        )
    }
}

impl<T> FusedFuture for Ready<T> {
    fn is_terminated(&self) -> bool {
        self.0.is_none()
    }
}

/// A future that never completes; fused and `Unpin`.
pub fn pending<T>() -> Pending<T> {
    Pending(PhantomData)
}

/// The future of [`pending`].
#[derive(Debug)]
pub struct Pending<T>(PhantomData<fn() -> T>);

impl<T> Future for Pending<T> {
    type Output = T;

    fn poll(self: Pin<&mut Self>, _: &mut Context<'_>) -> Poll<T> {
        Poll::Pending
    }
}

impl<T> FusedFuture for Pending<T> {
    fn is_terminated(&self) -> bool {
        false
    }
}
