//! Streams: the trait that `stream_select!` merges, the fused-stream trait that a select loop
//! needs, the adapters of [`StreamExt`] and a few small streams.
//!
//! A stream answers `Ready(None)` once it has ended. A [`FusedStream`] also says so through
//! [`FusedStream::is_terminated`], which is what lets `select!` skip a branch over an ended
//! stream and reach its `complete` case:
//!
//! ```
//! use vantrel::stream::{self, StreamExt};
//!
//! let mut numbers = stream::iter([1, 2]).fuse();
//! let mut seen = Vec::new();
//! vantrel::block_on(async {
//!     loop {
//!         vantrel::select! {
//!             n = numbers.select_next_some() => seen.push(n),
//!             complete => break,
//!         }
//!     }
//! });
//! assert_eq!(seen, [1, 2]);
//! ```

use core::marker::PhantomData;
use core::ops::DerefMut;
use core::pin::Pin;
use core::task::{Context, Poll};

use crate::future::{FusedFuture, Future};

/// A source of items that become available over time: the asynchronous iterator.
#[diagnostic::on_unimplemented(
    message = "`{Self}` is not a stream: an iterator's or collection's items become one with `vantrel::stream::iter(..)`",
    label = "not a stream"
)]
pub trait Stream {
    /// The items the stream yields.
    type Item;

    /// `Ready(Some(item))` for the next item, `Pending` (after arranging a wake-up through `cx`)
    /// when none is available yet, `Ready(None)` once the stream has ended.
    fn poll_next(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Option<Self::Item>>;

    /// Bounds on the number of items still to come: a lower bound and an optional upper bound.
    fn size_hint(&self) -> (usize, Option<usize>) {
        (0, None)
    }
}

/// A stream that knows when it has ended.
///
/// Once [`is_terminated`](FusedStream::is_terminated) is true the stream answers `Ready(None)`
/// to every further poll. `select!` reads it through [`Next`] and [`SelectNextSome`] to skip a
/// branch whose stream has ended. Every stream of this crate that can tell implements it;
/// [`StreamExt::fuse`] makes any stream fused.
#[diagnostic::on_unimplemented(
    message = "`{Self}` is not a fused stream: call `.fuse()` on it (from `vantrel::stream::StreamExt`)",
    label = "this stream cannot tell when it has ended",
    note = "`select!` skips a branch once its stream has ended, which only a fused stream can tell"
)]
pub trait FusedStream: Stream {
    /// True once the stream has ended and must not be polled again.
    fn is_terminated(&self) -> bool;
}

impl<S: Stream + Unpin + ?Sized> Stream for &mut S {
    type Item = S::Item;

    fn poll_next(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Option<S::Item>> {
        S::poll_next(Pin::new(&mut **self.get_mut()), cx)
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        S::size_hint(&**self)
    }
}

impl<S: FusedStream + Unpin + ?Sized> FusedStream for &mut S {
    fn is_terminated(&self) -> bool {
        S::is_terminated(&**self)
    }
}

impl<P> Stream for Pin<P>
where
    P: DerefMut + Unpin,
    P::Target: Stream,
{
    type Item = <P::Target as Stream>::Item;

    fn poll_next(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Option<Self::Item>> {
        self.get_mut().as_mut().poll_next(cx)
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        (**self).size_hint()
    }
}

impl<P> FusedStream for Pin<P>
where
    P: DerefMut + Unpin,
    P::Target: FusedStream,
{
    fn is_terminated(&self) -> bool {
        (**self).is_terminated()
    }
}

impl<S: Stream + Unpin + ?Sized> Stream for Box<S> {
    type Item = S::Item;

    fn poll_next(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Option<S::Item>> {
        S::poll_next(Pin::new(&mut **self.get_mut()), cx)
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        S::size_hint(&**self)
    }
}

impl<S: FusedStream + Unpin + ?Sized> FusedStream for Box<S> {
    fn is_terminated(&self) -> bool {
        S::is_terminated(&**self)
    }
}

/// Methods for every stream. The adapters take plain closures, as `Iterator`'s do, and each is a
/// [`FusedStream`] (or [`FusedFuture`]) wherever its source stream is one.
pub trait StreamExt: Stream {
    /// A future for the next item: `Some(item)`, or `None` once the stream has ended. It is a
    /// [`FusedFuture`] when the stream is a [`FusedStream`], terminated when the stream is.
    fn next(&mut self) -> Next<'_, Self>
    where
        Self: Unpin,
    {
        Next { stream: self }
    }

    /// A future for the next item that yields items only: once the stream has ended it stays
    /// pending and is terminated, so that a `select!` loop skips it and reaches `complete`.
    ///
    /// ```
    /// use vantrel::future::FusedFuture;
    /// use vantrel::stream::{self, StreamExt};
    ///
    /// let mut s = stream::iter([7]).fuse();
    /// assert_eq!(vantrel::block_on(s.select_next_some()), 7);
    /// assert_eq!(vantrel::block_on(s.next()), None);
    /// assert!(s.select_next_some().is_terminated());
    /// ```
    fn select_next_some(&mut self) -> SelectNextSome<'_, Self>
    where
        Self: FusedStream + Unpin,
    {
        SelectNextSome { stream: self }
    }

    /// Polls a stream that may be moved (`Unpin`) without pinning it first.
    fn poll_next_unpin(&mut self, cx: &mut Context<'_>) -> Poll<Option<Self::Item>>
    where
        Self: Unpin,
    {
        Pin::new(self).poll_next(cx)
    }

    /// Wraps the stream so that it answers `Ready(None)` forever once it has ended, without
    /// polling it again, and reports that through [`FusedStream`].
    fn fuse(self) -> Fuse<Self>
    where
        Self: Sized,
    {
        Fuse {
            stream: self,
            done: false,
        }
    }

    /// The stream of `f` applied to every item.
    ///
    /// ```
    /// use vantrel::stream::{self, StreamExt};
    ///
    /// let doubled: Vec<i32> = vantrel::block_on(stream::iter(1..=3).map(|n| n * 2).collect());
    /// assert_eq!(doubled, [2, 4, 6]);
    /// ```
    fn map<T, F>(self, f: F) -> Map<Self, F>
    where
        Self: Sized,
        F: FnMut(Self::Item) -> T,
    {
        Map { stream: self, f }
    }

    /// The stream of the items for which `predicate` is true.
    ///
    /// ```
    /// use vantrel::stream::{self, StreamExt};
    ///
    /// let even: Vec<i32> = vantrel::block_on(stream::iter(1..=6).filter(|n| n % 2 == 0).collect());
    /// assert_eq!(even, [2, 4, 6]);
    /// ```
    fn filter<F>(self, predicate: F) -> Filter<Self, F>
    where
        Self: Sized,
        F: FnMut(&Self::Item) -> bool,
    {
        Filter {
            stream: self,
            predicate,
        }
    }

    /// The stream of the first `n` items; it ends after them without polling the source again.
    ///
    /// ```
    /// use vantrel::stream::{self, StreamExt};
    ///
    /// let ones: Vec<u8> = vantrel::block_on(stream::repeat(1).take(2).collect());
    /// assert_eq!(ones, [1, 1]);
    /// ```
    fn take(self, n: usize) -> Take<Self>
    where
        Self: Sized,
    {
        Take {
            stream: self,
            remaining: n,
        }
    }

    /// The items of this stream, then those of `other`.
    ///
    /// ```
    /// use vantrel::stream::{self, StreamExt};
    ///
    /// let all: Vec<u8> = vantrel::block_on(stream::iter([1, 2]).chain(stream::iter([3])).collect());
    /// assert_eq!(all, [1, 2, 3]);
    /// ```
    fn chain<S>(self, other: S) -> Chain<Self, S>
    where
        Self: Sized,
        S: Stream<Item = Self::Item>,
    {
        Chain {
            first: self,
            second: other,
            first_done: false,
        }
    }

    /// A future that drains the stream into a collection (anything `Default + Extend`, such as a
    /// `Vec`, a `String` or a map) and yields it once the stream has ended.
    fn collect<C>(self) -> Collect<Self, C>
    where
        Self: Sized,
        C: Default + Extend<Self::Item>,
    {
        Collect {
            stream: self,
            items: Some(C::default()),
        }
    }
}

impl<S: Stream + ?Sized> StreamExt for S {}

/// A future for the next item of `stream`.
pub fn next<S: Stream + Unpin + ?Sized>(stream: &mut S) -> Next<'_, S> {
    Next { stream }
}

/// The future of [`next`] and [`StreamExt::next`].
#[derive(Debug)]
#[must_use = "futures do nothing unless polled"]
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
    /// True once the stream has ended.
    fn is_terminated(&self) -> bool {
        self.stream.is_terminated()
    }
}

/// The future of [`StreamExt::select_next_some`].
#[derive(Debug)]
#[must_use = "futures do nothing unless polled"]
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
                // The stream has just ended: nothing will wake this task for it any more, so it
                // is woken now to look again and find the branch terminated.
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
#[derive(Debug, Clone)]
#[must_use = "streams do nothing unless polled"]
pub struct Fuse<S> {
    stream: S,
    done: bool,
}

impl<S: Stream> Stream for Fuse<S> {
    type Item = S::Item;

    fn poll_next(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Option<S::Item>> {
        // SAFETY: `stream` is never moved out of the pinned adapter; `done` is not pinned.
        let this = unsafe { self.get_unchecked_mut() };
        if this.done {
            return Poll::Ready(None);
        }
        // SAFETY: see above.
        let item = match unsafe { Pin::new_unchecked(&mut this.stream) }.poll_next(cx) {
            Poll::Ready(item) => item,
            Poll::Pending => return Poll::Pending,
        };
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
#[must_use = "streams do nothing unless polled"]
pub struct Map<S, F> {
    stream: S,
    f: F,
}

// The closure is never pinned: it is only called through `&mut`.
impl<S: Unpin, F> Unpin for Map<S, F> {}

impl<S: core::fmt::Debug, F> core::fmt::Debug for Map<S, F> {
    fn fmt(&self, f: &mut core::fmt::Formatter<'_>) -> core::fmt::Result {
        f.debug_struct("Map")
            .field("stream", &self.stream)
            .finish_non_exhaustive()
    }
}

impl<S: Stream, T, F: FnMut(S::Item) -> T> Stream for Map<S, F> {
    type Item = T;

    fn poll_next(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Option<T>> {
        // SAFETY: `stream` stays in place; the closure is not pinned.
        let this = unsafe { self.get_unchecked_mut() };
        unsafe { Pin::new_unchecked(&mut this.stream) }
            .poll_next(cx)
            .map(|item| item.map(&mut this.f))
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

/// The stream of [`StreamExt::filter`].
#[must_use = "streams do nothing unless polled"]
pub struct Filter<S, F> {
    stream: S,
    predicate: F,
}

impl<S: Unpin, F> Unpin for Filter<S, F> {}

impl<S: core::fmt::Debug, F> core::fmt::Debug for Filter<S, F> {
    fn fmt(&self, f: &mut core::fmt::Formatter<'_>) -> core::fmt::Result {
        f.debug_struct("Filter")
            .field("stream", &self.stream)
            .finish_non_exhaustive()
    }
}

impl<S: Stream, F: FnMut(&S::Item) -> bool> Stream for Filter<S, F> {
    type Item = S::Item;

    fn poll_next(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Option<S::Item>> {
        // SAFETY: `stream` stays in place; the predicate is not pinned.
        let this = unsafe { self.get_unchecked_mut() };
        let mut stream = unsafe { Pin::new_unchecked(&mut this.stream) };
        // Rejected items are skipped in the same poll; a pending source has registered the
        // waker itself.
        loop {
            match stream.as_mut().poll_next(cx) {
                Poll::Ready(Some(item)) if !(this.predicate)(&item) => continue,
                other => return other,
            }
        }
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        (0, self.stream.size_hint().1)
    }
}

impl<S: FusedStream, F: FnMut(&S::Item) -> bool> FusedStream for Filter<S, F> {
    fn is_terminated(&self) -> bool {
        self.stream.is_terminated()
    }
}

/// The stream of [`StreamExt::take`].
#[derive(Debug, Clone)]
#[must_use = "streams do nothing unless polled"]
pub struct Take<S> {
    stream: S,
    remaining: usize,
}

impl<S: Stream> Stream for Take<S> {
    type Item = S::Item;

    fn poll_next(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Option<S::Item>> {
        // SAFETY: `stream` stays in place; the count is not pinned.
        let this = unsafe { self.get_unchecked_mut() };
        if this.remaining == 0 {
            return Poll::Ready(None);
        }
        let item = match unsafe { Pin::new_unchecked(&mut this.stream) }.poll_next(cx) {
            Poll::Ready(item) => item,
            Poll::Pending => return Poll::Pending,
        };
        // An ended source ends the adapter too, so that it is not polled again.
        this.remaining = if item.is_some() {
            this.remaining - 1
        } else {
            0
        };
        Poll::Ready(item)
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        if self.remaining == 0 {
            return (0, Some(0));
        }
        let (lower, upper) = self.stream.size_hint();
        let upper = upper.map_or(self.remaining, |u| u.min(self.remaining));
        (lower.min(self.remaining), Some(upper))
    }
}

impl<S: FusedStream> FusedStream for Take<S> {
    fn is_terminated(&self) -> bool {
        self.remaining == 0 || self.stream.is_terminated()
    }
}

/// The stream of [`StreamExt::chain`].
#[derive(Debug, Clone)]
#[must_use = "streams do nothing unless polled"]
pub struct Chain<A, B> {
    first: A,
    second: B,
    first_done: bool,
}

impl<A: Stream, B: Stream<Item = A::Item>> Stream for Chain<A, B> {
    type Item = A::Item;

    fn poll_next(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Option<A::Item>> {
        // SAFETY: both streams stay in place; the flag is not pinned.
        let this = unsafe { self.get_unchecked_mut() };
        if !this.first_done {
            match unsafe { Pin::new_unchecked(&mut this.first) }.poll_next(cx) {
                Poll::Ready(None) => this.first_done = true,
                other => return other,
            }
        }
        unsafe { Pin::new_unchecked(&mut this.second) }.poll_next(cx)
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        let (lower, upper) = self.second.size_hint();
        if self.first_done {
            return (lower, upper);
        }
        let (first_lower, first_upper) = self.first.size_hint();
        let upper = match (first_upper, upper) {
            (Some(a), Some(b)) => a.checked_add(b),
            _ => None,
        };
        (first_lower.saturating_add(lower), upper)
    }
}

impl<A: FusedStream, B: FusedStream<Item = A::Item>> FusedStream for Chain<A, B> {
    fn is_terminated(&self) -> bool {
        (self.first_done || self.first.is_terminated()) && self.second.is_terminated()
    }
}

/// The future of [`StreamExt::collect`].
#[derive(Debug)]
#[must_use = "futures do nothing unless polled"]
pub struct Collect<S, C> {
    stream: S,
    // `None` once the collection has been handed out.
    items: Option<C>,
}

impl<S: Unpin, C> Unpin for Collect<S, C> {}

impl<S: Stream, C: Default + Extend<S::Item>> Future for Collect<S, C> {
    type Output = C;

    /// Drains every item that is ready; answers the collection once the stream has ended, and
    /// `Pending` if polled again after that.
    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<C> {
        // SAFETY: `stream` stays in place; the collection is not pinned.
        let this = unsafe { self.get_unchecked_mut() };
        let Some(items) = this.items.as_mut() else {
            return Poll::Pending;
        };
        let mut stream = unsafe { Pin::new_unchecked(&mut this.stream) };
        loop {
            match stream.as_mut().poll_next(cx) {
                Poll::Ready(Some(item)) => items.extend(Some(item)),
                Poll::Ready(None) => return Poll::Ready(this.items.take().unwrap_or_default()),
                Poll::Pending => return Poll::Pending,
            }
        }
    }
}

impl<S: Stream, C: Default + Extend<S::Item>> FusedFuture for Collect<S, C> {
    fn is_terminated(&self) -> bool {
        self.items.is_none()
    }
}

/// A stream of the items of an iterator, every one ready at once.
pub fn iter<I: IntoIterator>(items: I) -> Iter<I::IntoIter> {
    Iter {
        iter: items.into_iter(),
        done: false,
    }
}

/// The stream of [`iter`]; it ends when the iterator first answers `None` and is not asked
/// again after that.
#[derive(Debug, Clone)]
#[must_use = "streams do nothing unless polled"]
pub struct Iter<I> {
    iter: I,
    done: bool,
}

impl<I> Unpin for Iter<I> {}

impl<I: Iterator> Stream for Iter<I> {
    type Item = I::Item;

    fn poll_next(self: Pin<&mut Self>, _cx: &mut Context<'_>) -> Poll<Option<I::Item>> {
        let this = self.get_mut();
        if this.done {
            return Poll::Ready(None);
        }
        let item = this.iter.next();
        this.done = item.is_none();
        Poll::Ready(item)
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        if self.done {
            (0, Some(0))
        } else {
            self.iter.size_hint()
        }
    }
}

impl<I: Iterator> FusedStream for Iter<I> {
    fn is_terminated(&self) -> bool {
        self.done
    }
}

/// A stream that has ended before it began.
pub fn empty<T>() -> Empty<T> {
    Empty(PhantomData)
}

/// The stream of [`empty`].
#[derive(Debug, Clone)]
#[must_use = "streams do nothing unless polled"]
pub struct Empty<T>(PhantomData<fn() -> T>);

impl<T> Unpin for Empty<T> {}

impl<T> Stream for Empty<T> {
    type Item = T;

    fn poll_next(self: Pin<&mut Self>, _cx: &mut Context<'_>) -> Poll<Option<T>> {
        Poll::Ready(None)
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        (0, Some(0))
    }
}

impl<T> FusedStream for Empty<T> {
    /// Always true.
    fn is_terminated(&self) -> bool {
        true
    }
}

/// A stream that never yields and never ends.
pub fn pending<T>() -> Pending<T> {
    Pending(PhantomData)
}

/// The stream of [`pending`].
#[derive(Debug, Clone)]
#[must_use = "streams do nothing unless polled"]
pub struct Pending<T>(PhantomData<fn() -> T>);

impl<T> Unpin for Pending<T> {}

impl<T> Stream for Pending<T> {
    type Item = T;

    fn poll_next(self: Pin<&mut Self>, _cx: &mut Context<'_>) -> Poll<Option<T>> {
        Poll::Pending
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        (0, Some(0))
    }
}

impl<T> FusedStream for Pending<T> {
    /// Always true: the stream can never make progress, so a select skips it (as it skips
    /// [`future::pending`](crate::future::pending)).
    fn is_terminated(&self) -> bool {
        true
    }
}

/// A stream that yields clones of `value` forever.
pub fn repeat<T: Clone>(value: T) -> Repeat<T> {
    Repeat { value }
}

/// The stream of [`repeat`].
#[derive(Debug, Clone)]
#[must_use = "streams do nothing unless polled"]
pub struct Repeat<T> {
    value: T,
}

impl<T> Unpin for Repeat<T> {}

impl<T: Clone> Stream for Repeat<T> {
    type Item = T;

    fn poll_next(self: Pin<&mut Self>, _cx: &mut Context<'_>) -> Poll<Option<T>> {
        Poll::Ready(Some(self.value.clone()))
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        (usize::MAX, None)
    }
}

impl<T: Clone> FusedStream for Repeat<T> {
    /// Never true: the stream never ends.
    fn is_terminated(&self) -> bool {
        false
    }
}

/// A stream that calls `f` once per poll and answers what it returns.
pub fn poll_fn<T, F>(f: F) -> PollFn<F>
where
    F: FnMut(&mut Context<'_>) -> Poll<Option<T>>,
{
    PollFn { f }
}

/// The stream of [`poll_fn`]. It cannot tell when it has ended; [`StreamExt::fuse`] it for a
/// select loop.
#[must_use = "streams do nothing unless polled"]
pub struct PollFn<F> {
    f: F,
}

impl<F> Unpin for PollFn<F> {}

impl<F> core::fmt::Debug for PollFn<F> {
    fn fmt(&self, f: &mut core::fmt::Formatter<'_>) -> core::fmt::Result {
        f.write_str("PollFn")
    }
}

impl<T, F> Stream for PollFn<F>
where
    F: FnMut(&mut Context<'_>) -> Poll<Option<T>>,
{
    type Item = T;

    fn poll_next(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Option<T>> {
        (self.get_mut().f)(cx)
    }
}
