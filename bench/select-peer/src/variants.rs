//! Hand-written variants of the select and stream select expansions, beside the macros' own, to
//! price a change of an expansion before it is made; and the parts of their cost alone (the
//! shuffle of the order, the biased form that has none).

use std::hint::black_box;

use vantrel::async_await::shuffle;
use vantrel::future::ready;

use crate::cases::{iterate, poll_ready, vantrel_2, vantrel_8, Case, ITERATIONS};
use crate::with_members;

macro_rules! biased_select {
    ($i:ident, [$($n:literal)*]) => {
        poll_ready(async move { vantrel::select_biased! { $(x = ready($i + $n) => x - $i,)* } })
    };
}

#[inline(never)]
fn biased_2(i: u32) -> u32 {
    with_members!(2, biased_select!(i,))
}
#[inline(never)]
fn biased_8(i: u32) -> u32 {
    with_members!(8, biased_select!(i,))
}

/// The shuffle of a select's order alone, as the expansion writes it.
#[inline(never)]
fn shuffle_only<const N: usize>(i: u32) -> u32 {
    let mut order: [usize; N] = std::array::from_fn(|k| k);
    shuffle(&mut order);
    black_box(i);
    order[0] as u32
}

/// The same with the order's elements as bytes, as `[u8; N]` in the expansion would have them.
#[inline(never)]
fn shuffle_bytes_only<const N: usize>(i: u32) -> u32 {
    let mut order: [u8; N] = std::array::from_fn(|k| k as u8);
    shuffle(&mut order);
    black_box(i);
    u32::from(order[0])
}

pub fn checked_selects() -> Vec<(&'static str, usize, fn(u32) -> u32)> {
    vec![
        ("shuffle 2", 2, shuffle_only::<2>),
        ("shuffle 8", 8, shuffle_only::<8>),
    ]
}

pub fn selects() -> Vec<Vec<Case>> {
    vec![
        vec![
            Case {
                name: "select!, 2 branches",
                size: ITERATIONS,
                run: |n| iterate(n, vantrel_2),
            },
            Case {
                name: "select_biased! (no shuffle), 2",
                size: ITERATIONS,
                run: |n| iterate(n, biased_2),
            },
            Case {
                name: "the shuffle of [usize; 2] alone",
                size: ITERATIONS,
                run: |n| iterate(n, shuffle_only::<2>),
            },
        ],
        vec![
            Case {
                name: "select!, 8 branches",
                size: ITERATIONS,
                run: |n| iterate(n, vantrel_8),
            },
            Case {
                name: "select_biased! (no shuffle), 8",
                size: ITERATIONS,
                run: |n| iterate(n, biased_8),
            },
            Case {
                name: "the shuffle of [u8; 8] alone",
                size: ITERATIONS,
                run: |n| iterate(n, shuffle_bytes_only::<8>),
            },
            Case {
                name: "the shuffle of [usize; 8] alone",
                size: ITERATIONS,
                run: |n| iterate(n, shuffle_only::<8>),
            },
        ],
    ]
}

pub fn stream_selects() -> Vec<Vec<Case>> {
    Vec::new()
}
