//! The runtime's stream trait, a fused variant of it, and the streams and adapters the suites
//! use.

use std::marker::PhantomData;
use std::pin::Pin;
use std::task::{Context, Poll};

use crate::future::{FusedFuture, Future};
pub use vantrel_conformance::stream::Stream;

/// A stream that knows when it has ended; `select_next_some` needs one.
pub trait FusedStream: Stream {
    /// True once the stream has ended and must not be polled again.
    fn is_terminated(&self) -> bool;
}

impl<S: FusedStream + Unpin + ?Sized> FusedStream for &mut S {
    fn is_terminated(&self) -> bool {
        S::is_terminated(&**self)
    }
}

/// Methods for every stream.
pub trait StreamExt: Stream {
    /// A future for the next item, `None` once the stream has ended.
    fn next(&mut self) -> Next<'_, Self>
    where
        Self: Unpin,
    {
        Next { stream: self }
    }

    /// A future for the next item that stays pending once the stream has ended, terminated then.
    fn select_next_some(&mut self) -> SelectNextSome<'_, Self>
    where
        Self: FusedStream + Unpin,
    {
        SelectNextSome { stream: self }
    }

    /// A stream that knows when it has ended.
    fn fuse(self) -> Fuse<Self>
    where
        Self: Sized,
    {
        Fuse {
            stream: self,
            done: false,
        }
    }

    /// The items mapped by `f`.
    fn map<T, F: FnMut(Self::Item) -> T>(self, f: F) -> Map<Self, F>
    where
        Self: Sized,
    {
        Map { stream: self, f }
    }

    /// The first `n` items.
    fn take(self, n: usize) -> Take<Self>
    where
        Self: Sized,
    {
        Take {
            stream: self,
            left: n,
        }
    }

    /// All the items, collected once the stream has ended.
    fn collect<C: Default + Extend<Self::Item>>(self) -> Collect<Self, C>
    where
        Self: Sized + Unpin,
    {
        Collect {
            stream: self,
            items: C::default(),
        }
    }
}

impl<S: Stream + ?Sized> StreamExt for S {}

/// A future for the next item of `stream`.
pub fn next<S: Stream + Unpin + ?Sized>(stream: &mut S) -> Next<'_, S> {
    Next { stream }
}

/// The future of [`next`].
#[derive(Debug)]
pub struct Next<'a, S: ?Sized> {
    stream: &'a mut S,
}

impl<S: Stream + Unpin + ?Sized> Future for Next<'_, S> {
    type Output = Option<S::Item>;

    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Self::Output> {
        Pin::new(&mut *self.get_mut().stream).poll_next(cx)
    }
}

impl<S: FusedStream + Unpin + ?Sized> FusedFuture for Next<'_, S> {
    fn is_terminated(&self) -> bool {
        self.stream.is_terminated()
    }
}

/// The future of [`StreamExt::select_next_some`].
#[derive(Debug)]
pub struct SelectNextSome<'a, S: ?Sized> {
    stream: &'a mut S,
}

impl<S: FusedStream + Unpin + ?Sized> Future for SelectNextSome<'_, S> {
    type Output = S::Item;

    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<S::Item> {
        let stream = &mut *self.get_mut().stream;
        if stream.is_terminated() {
            return Poll::Pending;
        }
        match Pin::new(&mut *stream).poll_next(cx) {
            Poll::Ready(Some(item)) => Poll::Ready(item),
            Poll::Ready(None) => {
                // Nothing will wake the task for an ended stream: wake it now, so that the next
                // poll finds this future terminated.
                cx.waker().wake_by_ref();
                Poll::Pending
            }
            Poll::Pending => Poll::Pending,
        }
    }
}

impl<S: FusedStream + Unpin + ?Sized> FusedFuture for SelectNextSome<'_, S> {
    fn is_terminated(&self) -> bool {
        self.stream.is_terminated()
    }
}

/// The stream of [`StreamExt::fuse`].
#[derive(Debug)]
pub struct Fuse<S> {
    stream: S,
    done: bool,
}

impl<S: Stream> Stream for Fuse<S> {
    type Item = S::Item;

    fn poll_next(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Option<S::Item>> {
        // SAFETY: the inner stream is polled in place and never moved.
        let this = unsafe { self.get_unchecked_mut() };
        if this.done {
            return Poll::Ready(None);
        }
        // SAFETY: as above.
        let item = std::task::ready!(unsafe { Pin::new_unchecked(&mut this.stream) }.poll_next(cx));
        this.done = item.is_none();
        Poll::Ready(item)
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        if self.done {
            (0, Some(0))
        } else {
            self.stream.size_hint()
        }
    }
}

impl<S: Stream> FusedStream for Fuse<S> {
    fn is_terminated(&self) -> bool {
        self.done
    }
}

/// The stream of [`StreamExt::map`].
#[derive(Debug)]
pub struct Map<S, F> {
    stream: S,
    f: F,
}

impl<S: Stream, T, F: FnMut(S::Item) -> T> Stream for Map<S, F> {
    type Item = T;

    fn poll_next(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Option<T>> {
        // SAFETY: the stream is polled in place; the closure is not pinned.
        let this = unsafe { self.get_unchecked_mut() };
        // SAFETY: as above.
        let item = std::task::ready!(unsafe { Pin::new_unchecked(&mut this.stream) }.poll_next(cx));
        Poll::Ready(item.map(&mut this.f))
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        self.stream.size_hint()
    }
}

impl<S: FusedStream, T, F: FnMut(S::Item) -> T> FusedStream for Map<S, F> {
    fn is_terminated(&self) -> bool {
        self.stream.is_terminated()
    }
}

/// The stream of [`StreamExt::take`].
#[derive(Debug)]
pub struct Take<S> {
    stream: S,
    left: usize,
}

impl<S: Stream> Stream for Take<S> {
    type Item = S::Item;

    fn poll_next(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Option<S::Item>> {
        // SAFETY: the stream is polled in place.
        let this = unsafe { self.get_unchecked_mut() };
        if this.left == 0 {
            return Poll::Ready(None);
        }
        // SAFETY: as above.
        let item = std::task::ready!(unsafe { Pin::new_unchecked(&mut this.stream) }.poll_next(cx));
        this.left = if item.is_some() { this.left - 1 } else { 0 };
        Poll::Ready(item)
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        if self.left == 0 {
            return (0, Some(0));
        }
        let (low, high) = self.stream.size_hint();
        (
            low.min(self.left),
            Some(high.map_or(self.left, |h| h.min(self.left))),
        )
    }
}

impl<S: Stream> FusedStream for Take<S> {
    fn is_terminated(&self) -> bool {
        self.left == 0
    }
}

/// The future of [`StreamExt::collect`].
#[derive(Debug)]
pub struct Collect<S, C> {
    stream: S,
    items: C,
}

impl<S: Stream + Unpin, C: Default + Extend<S::Item> + Unpin> Future for Collect<S, C> {
    type Output = C;

    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<C> {
        let this = self.get_mut();
        while let Some(item) = std::task::ready!(Pin::new(&mut this.stream).poll_next(cx)) {
            this.items.extend(Some(item));
        }
        Poll::Ready(std::mem::take(&mut this.items))
    }
}

/// A stream of the items of `items`; fused.
pub fn iter<I: IntoIterator>(items: I) -> Iter<I::IntoIter> {
    Iter {
        items: items.into_iter(),
        done: false,
    }
}

/// The stream of [`iter`].
#[derive(Debug, Clone)]
pub struct Iter<I> {
    items: I,
    done: bool,
}

impl<I> Unpin for Iter<I> {}

impl<I: Iterator> Stream for Iter<I> {
    type Item = I::Item;

    fn poll_next(self: Pin<&mut Self>, _: &mut Context<'_>) -> Poll<Option<I::Item>> {
        let this = self.get_mut();
        let item = if this.done { None } else { this.items.next() };
        this.done = item.is_none();
        Poll::Ready(item)
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        if self.done {
            (0, Some(0))
        } else {
            self.items.size_hint()
        }
    }
}

impl<I: Iterator> FusedStream for Iter<I> {
    fn is_terminated(&self) -> bool {
        self.done
    }
}

/// A stream that never yields and never ends; fused.
pub fn pending<T>() -> Pending<T> {
    Pending(PhantomData)
}

/// The stream of [`pending`].
#[derive(Debug)]
pub struct Pending<T>(PhantomData<fn() -> T>);

impl<T> Stream for Pending<T> {
    type Item = T;

    fn poll_next(self: Pin<&mut Self>, _: &mut Context<'_>) -> Poll<Option<T>> {
        Poll::Pending
    }
}

impl<T> FusedStream for Pending<T> {
    fn is_terminated(&self) -> bool {
        false
    }
}

/// A stream whose every poll is one call of `f`.
pub fn poll_fn<T, F: FnMut(&mut Context<'_>) -> Poll<Option<T>>>(f: F) -> PollFn<F> {
    PollFn(f)
}

/// The stream of [`poll_fn`].
pub struct PollFn<F>(F);

impl<F> Unpin for PollFn<F> {}

impl<F> std::fmt::Debug for PollFn<F> {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        f.write_str("PollFn")
    }
}

impl<T, F: FnMut(&mut Context<'_>) -> Poll<Option<T>>> Stream for PollFn<F> {
    type Item = T;

    fn poll_next(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Option<T>> {
        (self.get_mut().0)(cx)
    }
}
