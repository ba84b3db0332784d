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
        ("hand usize value 2", 2, hand_usize_value_2),
        ("hand u8 value 2", 2, hand_u8_value_2),
        ("hand usize index 2", 2, hand_usize_index_2),
        ("hand u8 index 2", 2, hand_u8_index_2),
        ("hand usize value 8", 8, hand_usize_value_8),
        ("hand u8 value 8", 8, hand_u8_value_8),
        ("hand usize index 8", 8, hand_usize_index_8),
        ("hand u8 index 8", 8, hand_u8_index_8),
    ]
}

/// One select case: `ITERATIONS` iterations of the select `$f`.
macro_rules! select_case {
    ($name:literal, $f:expr) => {
        Case {
            name: $name,
            size: ITERATIONS,
            run: |n| iterate(n, $f),
        }
    };
}

pub fn selects() -> Vec<Vec<Case>> {
    vec![
        vec![
            select_case!("select!, 2 branches", vantrel_2),
            select_case!("select_biased! (no shuffle), 2", biased_2),
            select_case!("the shuffle of [usize; 2] alone", shuffle_only::<2>),
            select_case!("by hand, [usize; 2] walked by value", hand_usize_value_2),
            select_case!("by hand, [u8; 2] by value", hand_u8_value_2),
            select_case!("by hand, [usize; 2] by index", hand_usize_index_2),
            select_case!("by hand, [u8; 2] by index", hand_u8_index_2),
        ],
        vec![
            select_case!("select!, 8 branches", vantrel_8),
            select_case!("select_biased! (no shuffle), 8", biased_8),
            select_case!("the shuffle of [u8; 8] alone", shuffle_bytes_only::<8>),
            select_case!("the shuffle of [usize; 8] alone", shuffle_only::<8>),
            select_case!("by hand, [usize; 8] walked by value", hand_usize_value_8),
            select_case!("by hand, [u8; 8] by value", hand_u8_value_8),
            select_case!("by hand, [usize; 8] by index", hand_usize_index_8),
            select_case!("by hand, [u8; 8] by index", hand_u8_index_8),
        ],
    ]
}

pub fn stream_selects() -> Vec<Vec<Case>> {
    Vec::new()
}

/// The select expansion written by hand (its poll closure borrowing the futures, as the expansion
/// did before it took them), with the order's element type and the way the order is
/// walked as knobs: `by_value` walks the array moved into the loop, `by_index` reads it in place.
macro_rules! hand_select {
    ($i:ident, $order_ty:ty, $walk:ident, [$($n:tt)*]) => {
        poll_ready(async move {
            let mut futures = ($(core::pin::pin!(ready($i + $n)),)*);
            let value = vantrel::future::poll_fn(|cx: &mut core::task::Context<'_>| {
                let mut order: [$order_ty; [$($n),*].len()] = [$($n),*];
                shuffle(&mut order);
                let mut any_pending = false;
                hand_select!(@walk $walk, order, k, {
                    match k {
                        $($n => if !vantrel::future::FusedFuture::is_terminated(&futures.$n) {
                            match core::future::Future::poll(futures.$n.as_mut(), cx) {
                                core::task::Poll::Ready(v) => return core::task::Poll::Ready(Some(v - $i)),
                                core::task::Poll::Pending => any_pending = true,
                            }
                        },)*
                        _ => {}
                    }
                });
                if any_pending { core::task::Poll::Pending } else { core::task::Poll::Ready(None) }
            })
            .await;
            value.unwrap()
        })
    };
    (@walk by_value, $order:ident, $k:ident, $body:block) => {
        for $k in $order $body
    };
    (@walk by_index, $order:ident, $k:ident, $body:block) => {
        for at in 0..$order.len() { let $k = $order[at]; $body }
    };
}

macro_rules! hand_variants {
    ($($name:ident: $n:tt, $ty:ty, $walk:ident;)*) => {
        $(#[inline(never)]
        fn $name(i: u32) -> u32 {
            with_members!($n, hand_select!(i, $ty, $walk,))
        })*
    };
}

hand_variants! {
    hand_usize_value_2: 2, usize, by_value;
    hand_u8_value_2: 2, u8, by_value;
    hand_usize_index_2: 2, usize, by_index;
    hand_u8_index_2: 2, u8, by_index;
    hand_usize_value_8: 8, usize, by_value;
    hand_u8_value_8: 8, u8, by_value;
    hand_usize_index_8: 8, usize, by_index;
    hand_u8_index_8: 8, u8, by_index;
}
