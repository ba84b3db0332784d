//! A per-thread xorshift generator. The conformance runtime's `shuffle` draws from it and the
//! test support seeds it; it lives in a crate of its own because neither may own it: the runtime
//! must offer nothing beyond the interface table, and the support crate depends on the runtime.

use std::cell::Cell;
use std::collections::hash_map::RandomState;
use std::hash::{BuildHasher, Hasher};

thread_local! {
    // Each thread starts from a different state, so that orders differ between runs unless a
    // test seeds them.
    static STATE: Cell<u64> = Cell::new(nonzero(RandomState::new().build_hasher().finish()));
}

/// Xorshift never leaves zero, so zero is mapped to a fixed odd constant.
fn nonzero(seed: u64) -> u64 {
    if seed == 0 {
        0x9e37_79b9_7f4a_7c15
    } else {
        seed
    }
}

/// Makes the numbers drawn on this thread from now on a function of `seed` alone.
pub fn seed(seed: u64) {
    STATE.with(|state| state.set(nonzero(seed)));
}

/// A number below `bound` (which must not be zero), drawn from this thread's generator.
pub fn below(bound: usize) -> usize {
    assert!(bound > 0, "no number lies below zero");
    let next = STATE.with(|state| {
        let mut x = state.get();
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        state.set(x);
        x
    });
    // The modulo bias is far below what an order test can see for the sizes a select has.
    (next % bound as u64) as usize
}
