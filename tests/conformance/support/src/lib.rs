//! The conformance runtime, together with the helpers the macro suites use beyond the interface
//! table (`fuse`, `ready`, streams, `next`, `select_next_some`, `block_on`, seeding the random
//! order), at the paths where `vantrel` has them. A suite built with its `conformance` feature
//! binds the name `vantrel` to this crate, so the same test sources run against both runtimes.
//!
//! The macros are the conformance runtime's own: their expansions reach only that crate through
//! `__vantrel_crate`, never the helpers here.

mod executor;
pub mod future;
pub mod stream;

pub use executor::block_on;
pub use vantrel_conformance::{
    async_await, join, select, select_biased, stream_select, task, try_join, Err, None, Ok, Option,
    Pin, Some,
};

#[doc(hidden)]
pub use vantrel_conformance::__private;

/// Makes the random order of `select!` and `stream_select!` on this thread a function of `seed`.
pub fn seed_random_order(seed: u64) {
    vantrel_conformance_random::seed(seed);
}
