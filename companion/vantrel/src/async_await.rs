//! Helpers that macro expansions call: a fast in-place shuffle and compile-time trait checks.

use core::cell::Cell;
use std::collections::hash_map::RandomState;
use std::hash::{BuildHasher, Hasher};

/// Puts the elements of `items` into a uniformly random order, in place, anew on every call.
pub fn shuffle<T>(items: &mut [T]) {
    // Fisher-Yates: position i takes a random element of the positions not yet fixed.
    for i in (1..items.len()).rev() {
        items.swap(i, below(i + 1));
    }
}

/// Compiles only when `T` is a future that reports its completion.
pub fn assert_fused_future<T: crate::future::FusedFuture + crate::future::Future + ?Sized>(_: &T) {}

/// Compiles only when `T` may be moved after being pinned.
pub fn assert_unpin<T: BorrowedFuture + ?Sized>(_: &T) {}

/// `Unpin`, under the name that a select's borrowed future is checked by, so that the error
/// says how to pin it.
#[diagnostic::on_unimplemented(
    message = "`{Self}` cannot be unpinned, so `select!` cannot borrow it: pin it first with `let f = core::pin::pin!(f);`",
    label = "this future must stay where it is pinned",
    note = "a future named by a path is borrowed by `select!` and must be `Unpin`; `core::pin::pin!` gives a pinned reference that is `Unpin` and can be borrowed in its place"
)]
pub trait BorrowedFuture {}

impl<T: Unpin + ?Sized> BorrowedFuture for T {}

thread_local! {
    // One generator per thread, so shuffling never synchronises with other threads.
    static STATE: Cell<u64> = Cell::new(os_seed());
}

/// Seeds this thread's random order of `select!` and `stream_select!`.
///
/// From this call on, the branches of every `select!` and the streams of every `stream_select!`
/// polled on this thread are visited in an order determined by `seed` alone: a run that failed
/// once can be replayed by seeding its thread with the same value. Other threads are not
/// affected. Without a call, each thread starts from a seed drawn from the operating system.
///
/// ```
/// fn order() -> Vec<u32> {
///     let mut firsts = Vec::new();
///     for _ in 0..16 {
///         let mut a = vantrel::future::ready(0);
///         let mut b = vantrel::future::ready(1);
///         let first = vantrel::block_on(async {
///             vantrel::select! { x = a => x, x = b => x }
///         });
///         firsts.push(first);
///     }
///     firsts
/// }
///
/// vantrel::seed_random_order(42);
/// let first_run = order();
/// vantrel::seed_random_order(42);
/// assert_eq!(order(), first_run);
/// ```
pub fn seed_random_order(seed: u64) {
    STATE.with(|state| state.set(scramble(seed)));
}

/// A seed from the hasher keys that the standard library draws from the operating system.
fn os_seed() -> u64 {
    let mut hasher = RandomState::new().build_hasher();
    hasher.write_u64(0x9e37_79b9_7f4a_7c15);
    scramble(hasher.finish())
}

/// Spreads the bits of any seed (small numbers included) over the state; xorshift must not start
/// from zero, so one in 2^64 seeds is replaced.
fn scramble(seed: u64) -> u64 {
    // The finaliser of splitmix64.
    let mut z = seed.wrapping_add(0x9e37_79b9_7f4a_7c15);
    z = (z ^ (z >> 30)).wrapping_mul(0xbf58_476d_1ce4_e5b9);
    z = (z ^ (z >> 27)).wrapping_mul(0x94d0_49bb_1331_11eb);
    (z ^ (z >> 31)) | 1
}

/// The next output of a xorshift64* generator: full period over non-zero states, and the
/// multiplication gives high bits of good quality, which `below` uses.
fn next_u64() -> u64 {
    STATE.with(|state| {
        let mut x = state.get();
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
        state.set(x);
        x.wrapping_mul(0x2545_f491_4f6c_dd1d)
    })
}

/// A random number in `0..n`, from the high bits by multiplication (n is far below 2^64, so the
/// bias is negligible).
fn below(n: usize) -> usize {
    ((u128::from(next_u64()) * n as u128) >> 64) as usize
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn shuffle_keeps_the_elements() {
        let mut items: Vec<u32> = (0..100).collect();
        shuffle(&mut items);
        let mut sorted = items.clone();
        sorted.sort_unstable();
        assert_eq!(sorted, (0..100).collect::<Vec<_>>());
        shuffle(&mut [0u8; 0]);
        shuffle(&mut [7u8]);
    }

    #[test]
    fn every_position_is_equally_likely() {
        // 4 elements, 24000 shuffles: each element lands in each position about 6000 times.
        // The bound is over 10 standard deviations (sd ~ 67): a failure means bias, not bad luck.
        let mut counts = [[0u32; 4]; 4];
        for _ in 0..24_000 {
            let mut items = [0usize, 1, 2, 3];
            shuffle(&mut items);
            for (position, &item) in items.iter().enumerate() {
                counts[item][position] += 1;
            }
        }
        for row in counts {
            for count in row {
                assert!((5_300..6_700).contains(&count), "{counts:?}");
            }
        }
    }

    #[test]
    fn a_seed_replays_the_same_orders_on_its_thread_only() {
        let orders = || {
            (0..50)
                .map(|_| {
                    let mut items = [0u8, 1, 2, 3, 4];
                    shuffle(&mut items);
                    items
                })
                .collect::<Vec<_>>()
        };
        for seed in [0, 1, u64::MAX] {
            seed_random_order(seed);
            let first = orders();
            seed_random_order(seed);
            assert_eq!(orders(), first, "seed {seed}");
            // Another thread keeps its own generator: seeding there changes nothing here.
            seed_random_order(seed);
            std::thread::spawn(|| seed_random_order(99)).join().unwrap();
            assert_eq!(orders(), first, "seed {seed} after another thread's seed");
        }
        seed_random_order(1);
        let one = orders();
        seed_random_order(2);
        assert_ne!(orders(), one);
    }

    #[test]
    fn every_order_of_three_occurs() {
        let mut seen = std::collections::HashSet::new();
        for _ in 0..1_000 {
            let mut items = [1, 2, 3];
            shuffle(&mut items);
            seen.insert(items);
        }
        assert_eq!(seen.len(), 6);
    }
}
