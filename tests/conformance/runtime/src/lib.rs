//! A runtime that offers the macros' expansions exactly the items of the interface table
//! (`tests/conformance/table.txt`) and nothing else: no adapters, no executor, no diagnostic
//! texts on its traits. The macro suites run against it as well as against `vantrel`, so that an
//! expansion which leans on an item or a property only `vantrel` happens to have fails here.
//! Helpers the tests need (`fuse`, streams, `block_on`) live in `vantrel-conformance-support`,
//! out of reach of `__vantrel_crate`.
#![no_std]

pub use core::option::Option;
pub use core::option::Option::{None, Some};
pub use core::pin::Pin;
pub use core::result::Result::{Err, Ok};

/// The internal macros behind the wrappers below.
#[doc(hidden)]
pub mod __private {
    pub use vantrel_macro::{
        join_internal, select_biased_internal, select_internal, stream_select_internal,
        try_join_internal,
    };
}

pub mod future {
    //! The future trait, its fused variant, and the two adapters the expansions build on.

    use core::pin::Pin;
    use core::task::{Context, Poll};

    pub use core::future::Future;

    /// A future that can tell when it must not be polled again.
    ///
    /// A pinned mutable reference to a fused future is one, a plain mutable reference is not:
    ///
    /// ```
    /// # use core::{pin::Pin, task::{Context, Poll}};
    /// use vantrel_conformance::future::{FusedFuture, Future};
    /// struct Done;
    /// impl Future for Done {
    ///     type Output = ();
    ///     fn poll(self: Pin<&mut Self>, _: &mut Context<'_>) -> Poll<()> { Poll::Pending }
    /// }
    /// impl FusedFuture for Done {
    ///     fn is_terminated(&self) -> bool { true }
    /// }
    /// assert!(Pin::new(&mut Done).is_terminated());
    /// ```
    ///
    /// ```compile_fail
    /// # use core::{pin::Pin, task::{Context, Poll}};
    /// use vantrel_conformance::future::{FusedFuture, Future};
    /// struct Done;
    /// impl Future for Done {
    ///     type Output = ();
    ///     fn poll(self: Pin<&mut Self>, _: &mut Context<'_>) -> Poll<()> { Poll::Pending }
    /// }
    /// impl FusedFuture for Done {
    ///     fn is_terminated(&self) -> bool { true }
    /// }
    /// assert!(FusedFuture::is_terminated(&&mut Done));
    /// ```
    pub trait FusedFuture: Future {
        /// True once the future has completed (or otherwise must not be polled).
        fn is_terminated(&self) -> bool;
    }

    // Only the pinned reborrow is covered: an expansion that asks this of `&mut F` relies on
    // more than the interface promises.
    impl<F: FusedFuture + ?Sized> FusedFuture for Pin<&mut F> {
        fn is_terminated(&self) -> bool {
            F::is_terminated(self)
        }
    }

    /// Polling of `Unpin` futures without pinning them by hand.
    pub trait FutureExt: Future {
        /// Polls the future once.
        fn poll_unpin(&mut self, cx: &mut Context<'_>) -> Poll<Self::Output>
        where
            Self: Unpin,
        {
            Pin::new(self).poll(cx)
        }
    }

    impl<F: Future + ?Sized> FutureExt for F {}

    /// A future that holds its output once it has completed, until the output is taken.
    pub enum MaybeDone<F: Future> {
        Pending(F),
        Done(F::Output),
        Taken,
    }

    /// Wraps `future` so that its output stays inside after completion.
    pub fn maybe_done<F: Future>(future: F) -> MaybeDone<F> {
        MaybeDone::Pending(future)
    }

    impl<F: Future> MaybeDone<F> {
        /// The output, once: `None` before completion and after it has been taken.
        pub fn take_output(self: Pin<&mut Self>) -> Option<F::Output> {
            // SAFETY: a completed or taken adapter holds no future, so nothing pinned moves.
            let this = unsafe { self.get_unchecked_mut() };
            match this {
                MaybeDone::Done(_) => match core::mem::replace(this, MaybeDone::Taken) {
                    MaybeDone::Done(output) => Some(output),
                    _ => unreachable!(),
                },
                _ => None,
            }
        }

        /// The output in place, until it is taken.
        pub fn output_mut(self: Pin<&mut Self>) -> Option<&mut F::Output> {
            // SAFETY: the output is not pinned; the future is not touched.
            match unsafe { self.get_unchecked_mut() } {
                MaybeDone::Done(output) => Some(output),
                _ => None,
            }
        }
    }

    impl<F: Future> Future for MaybeDone<F> {
        type Output = ();

        fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<()> {
            // SAFETY: the future is polled where it lies and dropped in place when replaced.
            let this = unsafe { self.get_unchecked_mut() };
            if let MaybeDone::Pending(future) = this {
                // SAFETY: `this` is pinned, so is the future inside it.
                let output = match unsafe { Pin::new_unchecked(future) }.poll(cx) {
                    Poll::Ready(output) => output,
                    Poll::Pending => return Poll::Pending,
                };
                *this = MaybeDone::Done(output);
            }
            Poll::Ready(())
        }
    }

    /// A future whose every poll is one call of a closure.
    pub struct PollFn<F>(F);

    /// Turns `f` into a future.
    pub fn poll_fn<T, F: FnMut(&mut Context<'_>) -> Poll<T>>(f: F) -> PollFn<F> {
        PollFn(f)
    }

    impl<T, F: FnMut(&mut Context<'_>) -> Poll<T>> Future for PollFn<F> {
        type Output = T;

        fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<T> {
            // SAFETY: the closure is never moved out; calling it needs only a mutable reference.
            (unsafe { &mut self.get_unchecked_mut().0 })(cx)
        }
    }
}

pub mod stream {
    //! The stream trait.

    use core::pin::Pin;
    use core::task::{Context, Poll};

    /// A source of values over time: `None` from `poll_next` ends it.
    pub trait Stream {
        type Item;

        fn poll_next(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Option<Self::Item>>;

        /// Bounds on the number of items still to come.
        fn size_hint(&self) -> (usize, Option<usize>) {
            (0, None)
        }
    }

    impl<S: Stream + Unpin + ?Sized> Stream for &mut S {
        type Item = S::Item;

        fn poll_next(mut self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Option<S::Item>> {
            Pin::new(&mut **self).poll_next(cx)
        }

        fn size_hint(&self) -> (usize, Option<usize>) {
            (**self).size_hint()
        }
    }
}

pub mod task {
    //! The task context and poll result, and a waker for polling without an executor.

    pub use core::task::{Context, Poll};

    /// A waker whose wake does nothing.
    pub fn noop_waker_ref() -> &'static core::task::Waker {
        core::task::Waker::noop()
    }
}

pub mod async_await {
    //! What the select expansions call at run time.

    /// Puts `items` into a random order, a new one on each call.
    pub fn shuffle<T, const N: usize>(items: &mut [T; N]) {
        // Fisher-Yates: each position takes one of the items not yet placed.
        for i in (1..N).rev() {
            items.swap(i, vantrel_conformance_random::below(i + 1));
        }
    }

    /// Compiles only for a fused future.
    pub fn assert_fused_future<T: crate::future::FusedFuture + ?Sized>(_: &T) {}

    /// Compiles only for an `Unpin` type.
    ///
    /// ```compile_fail
    /// vantrel_conformance::async_await::assert_unpin(&core::marker::PhantomPinned);
    /// ```
    pub fn assert_unpin<T: Unpin + ?Sized>(_: &T) {}
}

/// `join!` of this runtime: the macro crate's expansion, with this crate as `__vantrel_crate`.
#[macro_export]
macro_rules! join {
    ($($tokens:tt)*) => {{
        use $crate as __vantrel_crate;
        $crate::__private::join_internal! { $($tokens)* }
    }};
}

/// `try_join!` of this runtime.
#[macro_export]
macro_rules! try_join {
    ($($tokens:tt)*) => {{
        use $crate as __vantrel_crate;
        $crate::__private::try_join_internal! { $($tokens)* }
    }};
}

/// `select!` of this runtime.
#[macro_export]
macro_rules! select {
    ($($tokens:tt)*) => {{
        use $crate as __vantrel_crate;
        $crate::__private::select_internal! { $($tokens)* }
    }};
}

/// `select_biased!` of this runtime.
#[macro_export]
macro_rules! select_biased {
    ($($tokens:tt)*) => {{
        use $crate as __vantrel_crate;
        $crate::__private::select_biased_internal! { $($tokens)* }
    }};
}

/// `stream_select!` of this runtime.
#[macro_export]
macro_rules! stream_select {
    ($($tokens:tt)*) => {{
        use $crate as __vantrel_crate;
        $crate::__private::stream_select_internal! { $($tokens)* }
    }};
}
