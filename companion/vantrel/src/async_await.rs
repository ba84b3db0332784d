//! Helpers that macro expansions call: a fast in-place shuffle and compile-time trait checks.

use core::cell::Cell;
use std::collections::hash_map::RandomState;
use std::hash::{BuildHasher, Hasher};

/// Puts the elements of `items` into a uniformly random order, in place, anew on every call.
// Always inlined where the code is optimised: a select's array has a constant length, which
// unrolls the short path into a few multiplications and swaps, where left to itself the compiler
// keeps the general loop out of line. Unoptimised, inlining would only copy the loop into every
// select.
#[cfg_attr(debug_assertions, inline)]
#[cfg_attr(not(debug_assertions), inline(always))]
pub fn shuffle<T>(items: &mut [T]) {
    let len = items.len();
    if len < 2 {
        return;
    }
    if len > ONE_DRAW {
        shuffle_long(items);
        return;
    }
    // A select shuffles its branches on every poll, so this is the path that counts: one draw
    // for the whole order, no division, and, since a select's array has a constant length, a
    // loop the compiler unrolls. The draw's value times len! is read as a number of len! digits
    // in mixed radix; digit i, in 0..len - i, is Fisher-Yates's choice for position i. The front
    // takes the first digit, one multiplication away from the draw, so a select can start on
    // its first branch while the rest of the order is still being worked out. The draw itself
    // was made by the shuffle before, so it is a load, not a multiplication, away.
    let mut generator = current_generator();
    let word = generator.ahead;
    generator.ahead = next_u64(&mut generator.state);
    STATE.set(generator);
    // Up to eight elements half the draw is enough (8! is below 2^16, so a draw is made again
    // about once in 100,000 shuffles), and its products fit in one machine word.
    let favoured = if len <= 8 {
        rejected::<32>(permute::<T, 32>(items, word >> 32), FACTORIALS[len])
    } else {
        rejected::<64>(permute::<T, 64>(items, word), FACTORIALS[len])
    };
    if favoured {
        // A few draws favour some orders (2^BITS mod len! of them); shuffling the result
        // again with fresh draws makes it uniform whatever this draw did.
        shuffle_long(items);
    }
}

/// The longest slice shuffled from one 64-bit draw: 12! fits in 29 bits, so the draw rarely
/// has to be made again (a chance below 2^-35); the longer slices draw per position.
const ONE_DRAW: usize = 12;

/// `n!` for each `n` up to `ONE_DRAW`.
const FACTORIALS: [u64; ONE_DRAW + 1] = {
    let mut factorials = [1u64; ONE_DRAW + 1];
    let mut n = 1;
    while n <= ONE_DRAW {
        factorials[n] = factorials[n - 1] * n as u64;
        n += 1;
    }
    factorials
};

/// Fisher-Yates from the front over the digits of `word`, a draw of `BITS` bits: multiplying
/// by the number of positions left gives the choice in the high part and the remaining draw in
/// the low part. Taken together this is the high part of `word * len!`, so the choices are
/// exactly uniform unless `rejected` says otherwise of the leftover low part, which is returned.
#[inline(always)]
fn permute<T, const BITS: u32>(items: &mut [T], mut word: u64) -> u64 {
    let len = items.len();
    let mask = (1u128 << BITS) - 1;
    for i in 0..len - 1 {
        let product = u128::from(word) * (len - i) as u128;
        items.swap(i, i + (product >> BITS) as usize);
        word = (product & mask) as u64;
    }
    word
}

/// Whether a draw whose leftover is `leftover` is one of the `2^BITS mod product` draws that
/// would make some orders more likely than others (Lemire's test, done once for the whole
/// order). The remainder is computed only when `leftover < product`, so the division is off the
/// common path; with a constant `product`, as in a select, it is a constant.
#[inline(always)]
fn rejected<const BITS: u32>(leftover: u64, product: u64) -> bool {
    let range = 1u128 << BITS;
    leftover < product
        && u128::from(leftover) < (range - u128::from(product)) % u128::from(product)
}

/// The shuffle of longer slices: Fisher-Yates from the front with a bounded draw per position.
#[inline(never)]
fn shuffle_long<T>(items: &mut [T]) {
    let len = items.len();
    // The generator's state is read and written once per shuffle, not once per draw. A 64-bit
    // output serves two draws while the bounds fit in 32 bits. The word drawn ahead for the
    // short shuffles stays for the next of them.
    let mut generator = current_generator();
    let mut state = generator.state;
    let mut i = 0;
    while i + 1 < len {
        let word = next_u64(&mut state);
        let Ok(bound) = u32::try_from(len - i) else {
            let j;
            (j, state) = below_wide(word, len - i, state);
            items.swap(i, i + j);
            i += 1;
            continue;
        };
        let j = match below(word as u32, bound) {
            Some(j) => j,
            None => {
                let (j, next) = redraw(bound, state);
                state = next;
                j
            }
        };
        items.swap(i, i + j);
        i += 1;
        if i + 1 < len {
            let j = match below((word >> 32) as u32, bound - 1) {
                Some(j) => j,
                None => {
                    let (j, next) = redraw(bound - 1, state);
                    state = next;
                    j
                }
            };
            items.swap(i, i + j);
            i += 1;
        }
    }
    generator.state = state;
    STATE.set(generator);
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
    // Initialised by a constant, so that an access is a plain load with no check of a lazy
    // initialiser; the seed from the operating system is drawn at the first shuffle instead.
    static STATE: Cell<Generator> = const { Cell::new(Generator { state: 0, ahead: 0 }) };
}

/// A thread's generator: its state and its next output, drawn ahead. All zero before it is
/// seeded, which a seeded generator never is.
#[derive(Clone, Copy)]
struct Generator {
    state: u64,
    ahead: u64,
}

impl Generator {
    fn seeded(mut state: u64) -> Self {
        let ahead = next_u64(&mut state);
        // The one state whose next output is zero as well would read as unseeded: it draws a
        // one instead, the same for every thread seeded with it.
        let ahead = if state == 0 && ahead == 0 { 1 } else { ahead };
        Generator { state, ahead }
    }
}

/// This thread's generator, seeded from the operating system if it never was.
#[inline]
fn current_generator() -> Generator {
    let generator = STATE.get();
    if generator.state != 0 || generator.ahead != 0 {
        generator
    } else {
        Generator::seeded(os_seed())
    }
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
    STATE.set(Generator::seeded(scramble(seed)));
}

/// A seed from the hasher keys that the standard library draws from the operating system.
#[cold]
#[inline(never)]
fn os_seed() -> u64 {
    let mut hasher = RandomState::new().build_hasher();
    hasher.write_u64(0x9e37_79b9_7f4a_7c15);
    scramble(hasher.finish())
}

/// Spreads the bits of any seed (small numbers included) over the state.
fn scramble(seed: u64) -> u64 {
    // The finaliser of splitmix64.
    let mut z = seed.wrapping_add(0x9e37_79b9_7f4a_7c15);
    z = (z ^ (z >> 30)).wrapping_mul(0xbf58_476d_1ce4_e5b9);
    z = (z ^ (z >> 27)).wrapping_mul(0x94d0_49bb_1331_11eb);
    z ^ (z >> 31)
}

/// The next output of wyrand: the state only advances by a constant, so successive outputs do not
/// wait on each other's multiplication, and every state (zero included) is valid; its period is
/// 2^64. Inlined into the user's crate with `shuffle`, which is generic and so compiled there.
#[inline]
fn next_u64(state: &mut u64) -> u64 {
    *state = state.wrapping_add(0xa076_1d64_78bd_642f);
    let product = u128::from(*state) * u128::from(*state ^ 0xe703_7ed1_a0b4_28db);
    (product >> 64) as u64 ^ product as u64
}

/// A number in `0..bound` from the random `x`, or `None` when that `x` is one of the few that
/// would favour some results and a new one must be drawn: the high half of `x * bound`, with
/// Lemire's rejection, so the numbers are exactly uniform. The remainder that sets the rejection
/// threshold is computed only when a rejection is possible at all (a chance of `bound` in 2^32),
/// so a shuffle of a few elements does no division.
#[inline]
fn below(x: u32, bound: u32) -> Option<usize> {
    let product = u64::from(x) * u64::from(bound);
    let low = product as u32;
    if low < bound && low < bound.wrapping_neg() % bound {
        return None;
    }
    Some((product >> 32) as usize)
}

/// `below` from new draws until one is accepted; returns the number and the state. Out of line
/// and rare, and given the state by value, so that the common path keeps it in a register.
#[cold]
#[inline(never)]
fn redraw(bound: u32, mut state: u64) -> (usize, u64) {
    loop {
        if let Some(j) = below(next_u64(&mut state) as u32, bound) {
            return (j, state);
        }
    }
}

/// `below` for bounds of 2^32 and more, with 64-bit draws; returns the number and the state.
#[cold]
#[inline(never)]
fn below_wide(mut x: u64, bound: usize, mut state: u64) -> (usize, u64) {
    let bound = bound as u64;
    let threshold = bound.wrapping_neg() % bound;
    loop {
        let product = u128::from(x) * u128::from(bound);
        if product as u64 >= threshold {
            return ((product >> 64) as usize, state);
        }
        x = next_u64(&mut state);
    }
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

    /// The chi-square statistic of observed counts against equal expected counts.
    fn chi_square(counts: &[u32]) -> f64 {
        let total: u32 = counts.iter().sum();
        let expected = f64::from(total) / counts.len() as f64;
        counts
            .iter()
            .map(|&c| (f64::from(c) - expected).powi(2) / expected)
            .sum()
    }

    #[test]
    fn every_permutation_is_equally_likely() {
        // Both paths, the one draw of short slices and the draw per position of long ones (each
        // length takes its bounds from whole and half words differently there), at lengths 2 to
        // 5: over 1000 shuffles per permutation, the chi-square statistic of a uniform shuffle
        // has mean (k - 1) for k permutations and stays below the bound with a probability above
        // 1 - 1e-9 (k = 120: mean 119, sd 15.4; k = 24: mean 23, sd 6.8). A shuffle that favours
        // some permutations by a few percent, or never reaches one, exceeds it. Seeded, so the
        // outcome is repeatable.
        let paths: [(&str, fn(&mut [u8])); 2] = [("one draw", shuffle), ("long", shuffle_long)];
        for (path, shuffle) in paths {
            for (len, permutations, bound) in
                [(2, 2, 40.0), (3, 6, 45.0), (4, 24, 90.0), (5, 120, 240.0)]
            {
                seed_random_order(len as u64);
                let mut counts = std::collections::HashMap::new();
                for _ in 0..1000 * permutations {
                    let mut items: Vec<u8> = (0..len).collect();
                    shuffle(&mut items);
                    *counts.entry(items).or_insert(0u32) += 1;
                }
                assert_eq!(
                    counts.len(),
                    permutations as usize,
                    "{path}, length {len}: {counts:?}"
                );
                let counts: Vec<u32> = counts.into_values().collect();
                let statistic = chi_square(&counts);
                assert!(statistic < bound, "{path}, length {len}: chi-square {statistic}");
            }
        }
    }

    #[test]
    fn every_position_is_equally_likely_with_the_whole_draw() {
        // Nine to twelve elements use all 64 bits of the draw: each element lands in each
        // position with probability 1/len. Over 60,000 shuffles a count has mean 60,000 / len
        // (at most 6,667) and sd below 79; the bound is over 10 sd.
        for len in [9usize, 12] {
            seed_random_order(len as u64);
            let mut counts = vec![vec![0u32; len]; len];
            for _ in 0..60_000 {
                let mut items: Vec<usize> = (0..len).collect();
                shuffle(&mut items);
                for (position, &item) in items.iter().enumerate() {
                    counts[item][position] += 1;
                }
            }
            let mean = 60_000 / len as u32;
            for row in &counts {
                for &count in row {
                    assert!(count.abs_diff(mean) < 800, "length {len}: {counts:?}");
                }
            }
        }
    }

    #[test]
    fn one_draw_gives_every_order_exactly_equally_often() {
        // The one-draw shuffle with 12-bit draws instead of 64-bit ones, over every draw: the
        // accepted draws must give each of the len! orders the same number of times, and exactly
        // 2^12 mod len! draws must be turned down. Without the test of the leftover, orders
        // would come out 3 or 4 times, 5 or 6 times, ... instead of equally often.
        for len in 2..=6u8 {
            let permutations = FACTORIALS[usize::from(len)];
            let mut counts = std::collections::HashMap::new();
            let mut turned_down = 0;
            for word in 0..1u64 << 12 {
                let mut items: Vec<u8> = (0..len).collect();
                let leftover = permute::<u8, 12>(&mut items, word);
                if rejected::<12>(leftover, permutations) {
                    turned_down += 1;
                    continue;
                }
                *counts.entry(items).or_insert(0u64) += 1;
            }
            assert_eq!(turned_down, (1 << 12) % permutations, "length {len}");
            assert_eq!(counts.len() as u64, permutations, "length {len}");
            let each = ((1 << 12) - turned_down) / permutations;
            assert!(counts.values().all(|&n| n == each), "length {len}: {counts:?}");
        }
    }

    #[test]
    fn bounded_draws_stay_exactly_uniform_where_plain_multiplication_would_not() {
        // With a bound of three quarters of the draw's range, the high half of `x * bound` alone
        // gives a third of the results two inputs each, all of one residue modulo 3: that residue
        // would come out half the time instead of a third. The redraws must remove it.
        let mut state = scramble(11);
        let mut by_residue = [[0u32; 3]; 2];
        for _ in 0..30_000 {
            let x = next_u64(&mut state);
            let j = match below(x as u32, 3 << 30) {
                Some(j) => j,
                None => {
                    let (j, next) = redraw(3 << 30, state);
                    state = next;
                    j
                }
            };
            by_residue[0][j % 3] += 1;
            let x = next_u64(&mut state);
            let (j, next) = below_wide(x, 3 << 62, state);
            state = next;
            by_residue[1][j % 3] += 1;
        }
        for counts in by_residue {
            // df 2: the statistic exceeds 45 with a probability of about 1e-10.
            assert!(chi_square(&counts) < 45.0, "{by_residue:?}");
        }
    }
}
