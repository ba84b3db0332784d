//! The vantrel async runtime: futures and streams, a blocking executor, and the `join!`,
//! `try_join!`, `select!`, `select_biased!` and `stream_select!` macros whose expansions run on
//! the items of this crate.

pub mod async_await;
mod executor;
pub mod future;
pub mod stream;
pub mod task;

pub use core::option::Option::{self, None, Some};
pub use core::pin::Pin;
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
/// the enclosing `async` block keeps them, nothing is allocated.
#[macro_export]
macro_rules! join {
    ($($tokens:tt)*) => {{
        use $crate as __vantrel_crate;
        $crate::__private::join_internal! { $($tokens)* }
    }};
}

/// Awaits futures whose outputs are `Result`s, concurrently: evaluates to `Ok` of the tuple of
/// their success values, or to the first error as soon as a future yields one (the other futures
/// are then no longer polled). All the futures must share one error type.
#[macro_export]
macro_rules! try_join {
    ($($tokens:tt)*) => {{
        use $crate as __vantrel_crate;
        $crate::__private::try_join_internal! { $($tokens)* }
    }};
}

/// Waits for the first of several futures to finish and runs that branch, visiting the branches
/// in a new random order on every poll. Takes `pattern = future => body` branches and optional
/// `complete => body` and `default => body` cases.
#[macro_export]
macro_rules! select {
    ($($tokens:tt)*) => {{
        use $crate as __vantrel_crate;
        $crate::__private::select_internal! { $($tokens)* }
    }};
}

/// Like [`select!`], but visits the branches in the order they are written, so the first ready
/// branch in the source wins.
#[macro_export]
macro_rules! select_biased {
    ($($tokens:tt)*) => {{
        use $crate as __vantrel_crate;
        $crate::__private::select_biased_internal! { $($tokens)* }
    }};
}

/// Merges two or more streams of the same item type into one stream that polls them in a new
/// random order on every poll and ends when all of them have ended.
#[macro_export]
macro_rules! stream_select {
    ($($tokens:tt)*) => {{
        use $crate as __vantrel_crate;
        $crate::__private::stream_select_internal! { $($tokens)* }
    }};
}
