//! The vantrel async runtime: futures and streams with their adapters, timers, channels, a
//! blocking executor, and the [`join!`], [`try_join!`], [`select!`], [`select_biased!`] and
//! [`stream_select!`] macros.
//!
//! A producer, a consumer and a timer, on one thread:
//!
//! ```
//! use std::time::Duration;
//! use vantrel::channel::mpsc;
//! use vantrel::future::FutureExt;
//! use vantrel::stream::StreamExt;
//!
//! let (tx, mut rx) = mpsc::channel(4);
//! let received = vantrel::block_on(async {
//!     let producer = async move {
//!         for n in 1..=3 {
//!             vantrel::time::sleep(Duration::from_millis(1)).await;
//!             tx.send(n).await.unwrap();
//!         }
//!         // `tx` is dropped here, which ends `rx`.
//!     };
//!     let mut producer = core::pin::pin!(producer.fuse());
//!     let mut received = Vec::new();
//!     loop {
//!         vantrel::select! {
//!             () = producer => {}
//!             n = rx.select_next_some() => received.push(n),
//!             complete => break received,
//!         }
//!     }
//! });
//! assert_eq!(received, [1, 2, 3]);
//! ```
//!
//! The macros drive any future of any runtime that is fused and `Unpin`: a foreign future takes
//! part in a `select!` after `.fuse()` (from [`future::FutureExt`]) and, where it is named by a
//! path, [`core::pin::pin!`].
#![warn(missing_docs)]

#[doc(hidden)]
pub mod async_await;
pub mod channel;
mod executor;
pub mod future;
pub mod stream;
mod sync;
pub mod task;
pub mod time;

pub use async_await::seed_random_order;
#[doc(hidden)]
pub use core::option::Option::{self, None, Some};
#[doc(hidden)]
pub use core::pin::Pin;
#[doc(hidden)]
pub use core::result::Result::{self, Err, Ok};
pub use executor::block_on;

/// The procedural macros behind the macros below; their expansions name this crate as
/// `__vantrel_crate`, which the wrappers bring into scope.
#[doc(hidden)]
pub mod __private {
    pub use vantrel_macro::{
        join_internal, select_biased_internal, select_internal, stream_select_internal,
        try_join_internal,
    };
}

/// Awaits all the given futures concurrently and evaluates to the tuple of their outputs, in the
/// order the futures are written. Usable inside `async` code only.
///
/// `join!(a, b)` polls `a` and `b` in every pass until both are done; the futures stay where
/// the enclosing `async` block keeps them, nothing is allocated. Any future may be joined: they
/// need not be fused nor `Unpin`, and each expression is consumed.
///
/// ```
/// use std::time::Duration;
/// use vantrel::time::sleep;
///
/// async fn slow() -> &'static str {
///     sleep(Duration::from_millis(2)).await;
///     "slow"
/// }
///
/// let (a, b, ()) = vantrel::block_on(async {
///     vantrel::join!(slow(), async { 2 }, sleep(Duration::from_millis(1)))
/// });
/// assert_eq!((a, b), ("slow", 2));
/// ```
#[macro_export]
macro_rules! join {
    ($($tokens:tt)*) => {{
        use $crate as __vantrel_crate;
        $crate::__private::join_internal! { $($tokens)* }
    }};
}

/// Awaits futures whose outputs are `Result`s, concurrently: evaluates to `Ok` of the tuple of
/// their success values, or to the first error as soon as a future yields one (the other futures
/// are then no longer polled). All the futures must share one error type. Usable inside `async`
/// code only.
///
/// ```
/// use vantrel::future::{pending, ready};
///
/// vantrel::block_on(async {
///     let all = vantrel::try_join!(ready(Ok::<_, String>(1)), async { Ok("two") });
///     assert_eq!(all, Ok((1, "two")));
///
///     // The error ends the join at once: the pending future is dropped unfinished.
///     let first_error = vantrel::try_join!(
///         pending::<Result<u8, &str>>(),
///         ready(Err::<u8, _>("no")),
///     );
///     assert_eq!(first_error, Err("no"));
/// });
/// ```
#[macro_export]
macro_rules! try_join {
    ($($tokens:tt)*) => {{
        use $crate as __vantrel_crate;
        $crate::__private::try_join_internal! { $($tokens)* }
    }};
}

/// Waits for the first of several futures to finish and runs that branch's body, visiting the
/// branches in a new random order on every poll. Its value is the value of the body that ran.
///
/// ```text
/// select! {
///     pattern = future => body,
///     ...
///     complete => body,   // optional: every branch has finished
///     default => body,    // optional: no branch is ready right now
/// }
/// ```
///
/// The rules:
///
/// - **Futures must be fused** ([`future::FusedFuture`]): `select!` skips a branch whose future
///   has completed, and only a fused future can tell. Add `.fuse()` from
///   [`future::FutureExt`] to any other future, an `async` block or an `async fn` call included.
///   For a stream, use [`stream::StreamExt::select_next_some`] (or `next()`) on a
///   [`stream::FusedStream`]; `.fuse()` from [`stream::StreamExt`] makes any stream one.
/// - **A future named by a path is borrowed, anything else is consumed.** `x = fut => ..`
///   polls `fut` in place: it must be `Unpin` (pin it with [`core::pin::pin!`] if it is not),
///   and it survives the select with its progress, so that a loop can select on it again. Any
///   other expression (`x = fetch().fuse() => ..`) is evaluated anew by every `select!` and
///   dropped when the select ends; it need not be `Unpin`.
/// - **Patterns must be irrefutable**: every output must match. Bind the output and `match` on
///   it in the body instead of writing `Some(x) = ..`.
/// - **`complete`** runs once every branch has finished (is terminated); a select loop ends
///   there. A branch that is still pending, a timer for instance, keeps it waiting: to bound a
///   loop in time, put [`time::timeout`] around the loop rather than a timer branch in it.
/// - **`default`** makes the select wait for nothing: each branch is polled once, and if none
///   is ready the `default` body runs. With `default`, `select!` may be used outside `async`
///   code. The branches are polled with a waker that does nothing, so after `default` nothing
///   wakes the task for them: a task that then returns `Pending` (from a `poll_fn`, say) waits
///   for good, even once a value is there. To wait, select again without `default`, which
///   registers the task's waker, as the `default` example below does.
/// - **It panics** when every branch has finished and there is no `complete` case (`default`
///   alone does not prevent it): there is nothing left to wait for and no body to run.
///
/// A select loop over a stream and a future, ended by `complete`:
///
/// ```
/// use vantrel::future::{ready, FutureExt};
/// use vantrel::stream::{self, StreamExt};
///
/// let mut numbers = stream::iter(1..=3).fuse();
/// let mut answer = ready(42);
/// let mut seen = Vec::new();
/// vantrel::block_on(async {
///     loop {
///         vantrel::select! {
///             n = numbers.select_next_some() => seen.push(n),
///             // `answer` is borrowed: it completes once and is skipped afterwards.
///             a = answer => seen.push(a),
///             complete => break,
///         }
///     }
/// });
/// seen.sort();
/// assert_eq!(seen, [1, 2, 3, 42]);
/// ```
///
/// `async fn` calls and `async` blocks are consumed, so `.fuse()` is all they need; named, they
/// must be pinned:
///
/// ```
/// use vantrel::future::FutureExt;
///
/// async fn fetch() -> u32 {
///     1
/// }
///
/// vantrel::block_on(async {
///     let got = vantrel::select! {
///         n = fetch().fuse() => n,
///         n = async { 2 }.fuse() => n,
///     };
///     assert!(got == 1 || got == 2);
///
///     let mut named = core::pin::pin!(fetch().fuse());
///     let got = vantrel::select! { n = named => n };
///     assert_eq!(got, 1);
/// });
/// ```
///
/// `default` runs when nothing is ready; the pending future keeps its place for the next try:
///
/// ```
/// use std::time::Duration;
/// use vantrel::future::FusedFuture;
///
/// let mut later = vantrel::time::sleep(Duration::from_secs(60));
/// let got = vantrel::select! {
///     () = later => "the timer",
///     default => "nothing yet",
/// };
/// assert_eq!(got, "nothing yet");
/// assert!(!later.is_terminated());
///
/// // Nothing was ready: wait for it with a select that registers the task's waker.
/// let (tx, mut rx) = vantrel::channel::mpsc::channel(1);
/// std::thread::spawn(move || tx.try_send(7).unwrap());
/// let mut soon = vantrel::time::sleep(Duration::from_secs(1));
/// let got = vantrel::block_on(async {
///     use vantrel::stream::StreamExt;
///     vantrel::select! {
///         n = rx.select_next_some() => n,
///         () = soon => 0,
///     }
/// });
/// assert_eq!(got, 7);
/// ```
///
/// Without `complete`, a select whose branches have all finished panics:
///
/// ```should_panic
/// use vantrel::future::{ready, FusedFuture, FutureExt};
///
/// let mut done = ready(1).fuse();
/// vantrel::block_on(async {
///     let first = vantrel::select! { n = done => n };
///     assert!(done.is_terminated());
///     // `done` has completed: nothing is left to wait for.
///     let _second = vantrel::select! { n = done => n };
/// });
/// ```
///
/// Two branches ready at once are chosen at random, anew on every poll; [`seed_random_order`]
/// makes the choice reproducible on a thread. [`select_biased!`] takes them in source order.
#[macro_export]
macro_rules! select {
    ($($tokens:tt)*) => {{
        use $crate as __vantrel_crate;
        $crate::__private::select_internal! { $($tokens)* }
    }};
}

/// Like [`select!`], but visits the branches in the order they are written, so the first ready
/// branch in the source wins. Same rules as [`select!`].
///
/// ```
/// use vantrel::future::ready;
///
/// let mut first = ready("first");
/// let mut second = ready("second");
/// let winner = vantrel::block_on(async {
///     vantrel::select_biased! {
///         x = first => x,
///         x = second => x,
///     }
/// });
/// assert_eq!(winner, "first");
/// ```
#[macro_export]
macro_rules! select_biased {
    ($($tokens:tt)*) => {{
        use $crate as __vantrel_crate;
        $crate::__private::select_biased_internal! { $($tokens)* }
    }};
}

/// Merges two or more streams of the same item type into one stream that polls them in a new
/// random order on every poll and ends when all of them have ended.
///
/// Each argument is consumed; it must be a [`stream::Stream`] and `Unpin` (pin it with
/// [`core::pin::pin!`] or `Box::pin` if it is not). The merged stream is not fused: `.fuse()` it
/// for a select loop.
///
/// ```
/// use vantrel::stream::{self, StreamExt};
///
/// let merged = vantrel::stream_select!(
///     stream::iter([1, 2]),
///     stream::repeat(10).take(2),
///     stream::iter([3]).map(|n| n * 100),
/// );
/// let mut items: Vec<i32> = vantrel::block_on(merged.collect());
/// items.sort();
/// assert_eq!(items, [1, 2, 10, 10, 300]);
/// ```
#[macro_export]
macro_rules! stream_select {
    ($($tokens:tt)*) => {{
        use $crate as __vantrel_crate;
        $crate::__private::stream_select_internal! { $($tokens)* }
    }};
}
