//! Input as rustc delivers it: every kind of `macro_rules!` fragment forwarded to every macro that
//! can take it (rustc wraps most of them in invisible groups), a forwarded path future borrowed
//! in a loop, and if-let guards in each macro's input.

// Built with `--features conformance`, the same tests run against the conformance runtime.
#[cfg(feature = "conformance")]
extern crate vantrel_conformance_support as vantrel;

use std::future::Future;
use std::task::{Context, Poll};

use vantrel::future::{ready, FutureExt};
use vantrel::stream::{self, Stream};
use vantrel::{join, select, select_biased, stream_select, try_join};
use vantrel_runtime_tests::run;

/// The future itself, for `join!`.
fn same<F: Future<Output = u8>>(future: F) -> F {
    future
}

/// The future's value as a success, for `try_join!`.
async fn ok<F: Future<Output = u8>>(future: F) -> Result<u8, ()> {
    Ok(future.await)
}

/// A stream of the future's one value, for `stream_select!`.
fn once<F: Future<Output = u8>>(future: F) -> impl Stream<Item = u8> {
    let mut future = Some(Box::pin(future));
    stream::poll_fn(move |cx: &mut Context<'_>| match future.as_mut() {
        None => Poll::Ready(None),
        Some(f) => match f.as_mut().poll(cx) {
            Poll::Ready(v) => {
                future = None;
                Poll::Ready(Some(v))
            }
            Poll::Pending => Poll::Pending,
        },
    })
}

/// Hands one fragment of every kind to `$mac`, each in one of its arguments, each argument a
/// future (made a future, result or stream by `$wrap`) whose value is its position, 1 to 14.
macro_rules! every_kind {
    ($mac:ident, $wrap:path;
     $e:expr, $b:block, $s:stmt, $x:ident, $p:pat, $pp:pat_param, $t:ty, $path:path,
     $label:lifetime, $st:lifetime, $lit:literal, $it:item, $m:meta, $v:vis, $tt:tt) => {
        $mac!(
            $wrap($e),
            $wrap(async $b),
            $wrap(async { $s $x }),
            $wrap(async { match Some(4u8) { $p => 4, _ => 0 } }),
            $wrap(async { match 5u8 { $pp => 5, _ => 0 } }),
            $wrap(async { let v: $t = 6; v }),
            $wrap($path(7)),
            $wrap(async { $label: loop { break $label 8 } }),
            $wrap(async { let r: &$st u8 = &9; *r }),
            $wrap(async { match -1i8 { $lit..=5 => 10, _ => 0 } }),
            $wrap(async { $it eleven() }),
            $wrap(async { #[$m] fn twelve() -> u8 { 12 } twelve() }),
            $wrap(async { $v fn thirteen() -> u8 { 13 } thirteen() }),
            $wrap(ready($tt)),
        )
    };
}

macro_rules! every_kind_for {
    ($mac:ident, $wrap:path) => {
        every_kind!($mac, $wrap;
            ready(1u8), { 2 }, let x = 3, x, Some(4) | None, 5, u8, ready,
            'outer, 'static, -1, fn eleven() -> u8 { 11 }, inline, pub(crate), 14)
    };
}

const EVERY_VALUE: [u8; 14] = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14];

#[test]
fn every_fragment_kind_reaches_join_and_try_join() {
    let ((a, b, c, d, e, f, g, h, i, j, k, l, m, n), _) =
        run(async { every_kind_for!(join, same) }, 10);
    assert_eq!([a, b, c, d, e, f, g, h, i, j, k, l, m, n], EVERY_VALUE);

    let (result, _) = run(async { every_kind_for!(try_join, ok) }, 10);
    let (a, b, c, d, e, f, g, h, i, j, k, l, m, n) = result.unwrap();
    assert_eq!([a, b, c, d, e, f, g, h, i, j, k, l, m, n], EVERY_VALUE);
}

#[test]
fn every_fragment_kind_reaches_stream_select() {
    let mut merged = every_kind_for!(stream_select, once);
    let mut items = Vec::new();
    run(
        async {
            while let Some(v) = stream::next(&mut merged).await {
                items.push(v);
            }
        },
        100,
    );
    items.sort();
    assert_eq!(items, EVERY_VALUE);
}

/// The fragments a select takes in its own grammar: patterns, futures (as expressions and as
/// paths, both borrowed), handler bodies (a block needs no comma after it) and the fragments
/// inside them. Every branch runs once: the values 1, 2, 4, 8 and 16 add up to 31.
macro_rules! select_kinds {
    ($mac:ident; $p:pat, $pp:pat_param, $f:expr, $path:path, $b:block, $s:stmt, $x:ident,
     $lit:literal, $label:lifetime, $t:ty) => {{
        let mut total = 0u32;
        let mut fut = ready(4u8).fuse();
        let mut a = ready(Some(1u8)).fuse();
        let mut b = ready((0u8,)).fuse();
        loop {
            total += $mac! {
                $p = a => $b
                $pp = b => { $s; u32::from($x) }
                n = fut => match n as i8 { $lit..=5 => u32::from(n), _ => 0 },
                n = $path => { $label: loop { break $label u32::from(n) } }
                n = $f => { let v: $t = n.into(); v }
                complete => break,
            };
        }
        total
    }};
}

// rustc reads the `;` after a forwarded `let` as an empty statement of its own.
#[allow(redundant_semicolons)]
#[test]
fn every_fragment_kind_reaches_select_and_select_biased() {
    let (random, _) = run(
        async {
            let mut by_path = ready(8u8).fuse();
            let mut by_expr = ready(16u8).fuse();
            select_kinds!(select; Some(_) | None, (_,), by_expr, by_path, { 1 }, let y = 2u8, y, -4,
                'inner, u32)
        },
        10,
    );
    assert_eq!(random, 31);
    let (biased, _) = run(
        async {
            let mut by_path = ready(8u8).fuse();
            let mut by_expr = ready(16u8).fuse();
            select_kinds!(select_biased; Some(_) | None, (_,), by_expr, by_path, { 1 }, let y = 2u8, y,
                -4, 'inner, u32)
        },
        10,
    );
    assert_eq!(biased, 31);
}

/// A path future forwarded as `$f:expr` or `$f:path` is borrowed, as the same select written
/// out would borrow it: the loop may select from it again.
macro_rules! select_expr {
    ($f:expr) => {
        select! { x = $f => x, complete => 0 }
    };
}

macro_rules! select_path {
    ($f:path) => {
        select_biased! { x = $f => x, complete => 0 }
    };
}

#[test]
fn a_forwarded_path_future_is_borrowed_in_a_loop() {
    let (got, _) = run(
        async {
            let mut a = ready(1u8).fuse();
            let mut b = ready(2u8).fuse();
            let mut got = Vec::new();
            for _ in 0..3 {
                got.push(select_expr!(a));
                got.push(select_path!(b));
            }
            got
        },
        10,
    );
    assert_eq!(got, [1, 2, 0, 0, 0, 0]);
}

/// The block of a forwarded `$b:block` after `loop`, `if`, `else` and `while`, inside a macro's
/// input.
macro_rules! loops {
    ($n:ident, $b:block, $c:block, $d:block, $w:block) => {
        join!(async { loop $b }, async { if true $c else $d }, async { if false $c else $d }, async {
            let mut $n = 0u8;
            while $n < 3 $w
            $n
        })
    };
}

#[test]
fn forwarded_blocks_follow_every_keyword() {
    let (values, _) = run(
        async { loops!(n, { break 7u8 }, { 5u8 }, { 6u8 }, { n += 1; }) },
        10,
    );
    assert_eq!(values, (7, 5, 6, 3));
}

fn pair(v: u8) -> Option<u8> {
    v.checked_sub(1)
}

fn guarded(v: Option<u8>) -> u8 {
    match v {
        Some(a) if let Some(b) = pair(a) && b > 0 => a + b,
        Some(_) => 1,
        None => 0,
    }
}

#[test]
fn if_let_guards_in_each_macro() {
    let ((a, b), _) = run(
        async {
            join!(
                async { match Some(3u8) { Some(a) if let Some(b) = pair(a) => a + b, _ => 0 } },
                ready(guarded(Some(1))),
            )
        },
        10,
    );
    assert_eq!((a, b), (5, 1));

    let (r, _) = run(
        async {
            try_join!(async {
                match Some(2u8) {
                    Some(a) if let Some(b) = pair(a) && b > 0 => Ok::<u8, ()>(a + b),
                    _ => Err(()),
                }
            })
        },
        10,
    );
    assert_eq!(r, Ok((3,)));

    let (v, _) = run(
        async {
            let mut f = ready(Some(4u8)).fuse();
            select! {
                x = f => match x { Some(a) if let Some(b) = pair(a) => a + b, _ => 0 },
                complete => 0,
            }
        },
        10,
    );
    assert_eq!(v, 7);

    let (v, _) = run(
        async {
            select_biased! {
                x = ready(Some(5u8)).fuse() => match x {
                    Some(a) if let Some(b) = pair(a) => a + b,
                    _ => 0,
                },
                complete => 0,
            }
        },
        10,
    );
    assert_eq!(v, 9);

    let mut merged = stream_select!(
        stream::iter([match Some(6u8) { Some(a) if let Some(b) = pair(a) => a + b, _ => 0 }]),
        stream::iter([guarded(None)]),
    );
    let (mut items, _) = run(
        async {
            let mut items = Vec::new();
            while let Some(v) = stream::next(&mut merged).await {
                items.push(v);
            }
            items
        },
        10,
    );
    items.sort();
    assert_eq!(items, [0, 11]);
}
