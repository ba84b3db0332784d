//! Run-time behaviour of `select!` and `select_biased!`: which branch wins, fairness, terminated
//! branches, the `complete` and `default` cases, the exhausted panic and name resolution in
//! handler bodies.

// Built with `--features conformance`, the same tests run against the conformance runtime.
#[cfg(feature = "conformance")]
extern crate vantrel_conformance_support as vantrel;

use std::cell::{Cell, RefCell};
use std::marker::PhantomPinned;
use std::future::Future;
use std::panic::{catch_unwind, AssertUnwindSafe};
use std::pin::Pin;
use std::task::{Context, Poll};

use vantrel::future::{ready, FusedFuture};
use vantrel::{select, select_biased};
use vantrel_runtime_tests::run;

const EXHAUSTED: &str =
    "all futures in select! were completed,but no `complete =>` handler was provided";

/// A fused future that is pending for its first `pending` polls and then ready with `value`. It
/// counts its polls and panics when polled after it completed, so a select that polls a
/// terminated branch fails loudly.
struct Fused<'a, T> {
    pending: u32,
    value: Option<T>,
    polls: &'a Cell<u32>,
}

impl<'a, T> Fused<'a, T> {
    fn new(pending: u32, value: T, polls: &'a Cell<u32>) -> Self {
        Fused {
            pending,
            value: Some(value),
            polls,
        }
    }

    /// A future that has already completed.
    fn done(polls: &'a Cell<u32>) -> Self {
        Fused {
            pending: 0,
            value: None,
            polls,
        }
    }
}

impl<T> Unpin for Fused<'_, T> {}

impl<T> Future for Fused<'_, T> {
    type Output = T;

    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<T> {
        let this = self.get_mut();
        this.polls.set(this.polls.get() + 1);
        assert!(this.value.is_some(), "a terminated future was polled");
        if this.pending > 0 {
            this.pending -= 1;
            cx.waker().wake_by_ref();
            return Poll::Pending;
        }
        Poll::Ready(this.value.take().unwrap())
    }
}

impl<T> FusedFuture for Fused<'_, T> {
    fn is_terminated(&self) -> bool {
        self.value.is_none()
    }
}

/// The message of the panic that `f` raises.
fn panic_message(f: impl FnOnce()) -> String {
    let payload = catch_unwind(AssertUnwindSafe(f)).expect_err("expected a panic");
    if let Some(s) = payload.downcast_ref::<&str>() {
        return (*s).to_owned();
    }
    payload
        .downcast_ref::<String>()
        .cloned()
        .expect("a string panic payload")
}

#[test]
fn biased_select_always_takes_the_earliest_ready_branch() {
    for _ in 0..200 {
        let (first, second, third) = (Cell::new(0), Cell::new(0), Cell::new(0));
        let (winner, passes) = run(
            async {
                select_biased! {
                    a = Fused::new(0, 'a', &first) => a,
                    b = Fused::new(0, 'b', &second) => b,
                    c = Fused::new(0, 'c', &third) => c,
                }
            },
            1,
        );
        assert_eq!((winner, passes), ('a', 1));
        // The first ready branch ends the pass: the later ones are not even polled.
        assert_eq!((first.get(), second.get(), third.get()), (1, 0, 0));
    }
    // A pending earlier branch lets a later ready one win, after polling the earlier one once.
    let (first, second) = (Cell::new(0), Cell::new(0));
    let (winner, _) = run(
        async {
            select_biased! {
                a = Fused::new(3, 1, &first) => a,
                b = Fused::new(0, 2, &second) => b * 10,
            }
        },
        1,
    );
    assert_eq!((winner, first.get(), second.get()), (20, 1, 1));
}

#[test]
fn fair_select_gives_every_ready_branch_a_fair_share() {
    // Each run has three ready branches; with a uniform shuffle each branch wins a run with
    // probability 1/3, so its count X over n = 3000 runs has mean 1000. Hoeffding's inequality
    // bounds P(|X - 1000| >= 200) by 2 exp(-2 * 200^2 / 3000) < 5.3e-12; over the three branches
    // the test fails by chance with probability below 1.6e-11.
    const RUNS: u32 = 3000;
    let mut wins = [0u32; 3];
    for _ in 0..RUNS {
        let (winner, _) = run(
            async {
                select! {
                    a = ready(0usize) => a,
                    b = ready(1usize) => b,
                    c = ready(2usize) => c,
                }
            },
            1,
        );
        wins[winner] += 1;
    }
    for count in wins {
        assert!((800..=1200).contains(&count), "wins per branch: {wins:?}");
    }
}

#[test]
fn ready_branches_win_equally_often_wherever_they_stand() {
    // Eight branches of which only some are ready: each ready one must win as often as the
    // others, wherever it stands among the pending ones. An order that starts at a random branch
    // and goes round would give the later of two neighbours 7 wins in 8. Each case has n = 4000
    // runs; a ready branch of k wins with probability 1/k, and Hoeffding's inequality bounds
    // P(|X - n/k| >= 250) by 2 exp(-2 * 250^2 / 4000) < 5.4e-14 per branch.
    const RUNS: u32 = 4000;
    for ready_set in [&[3usize, 4][..], &[0, 7], &[1, 2, 6]] {
        let mut wins = [0u32; 8];
        for _ in 0..RUNS {
            let polls = Cell::new(0);
            // Pending for longer than the one poll a run makes, unless in the ready set.
            let pending = |i: usize| if ready_set.contains(&i) { 0 } else { 2 };
            let (winner, _) = run(
                async {
                    select! {
                        x = Fused::new(pending(0), 0, &polls) => x,
                        x = Fused::new(pending(1), 1, &polls) => x,
                        x = Fused::new(pending(2), 2, &polls) => x,
                        x = Fused::new(pending(3), 3, &polls) => x,
                        x = Fused::new(pending(4), 4, &polls) => x,
                        x = Fused::new(pending(5), 5, &polls) => x,
                        x = Fused::new(pending(6), 6, &polls) => x,
                        x = Fused::new(pending(7), 7, &polls) => x,
                    }
                },
                1,
            );
            wins[winner] += 1;
        }
        let share = RUNS / ready_set.len() as u32;
        for (branch, &count) in wins.iter().enumerate() {
            if ready_set.contains(&branch) {
                assert!(count.abs_diff(share) < 250, "ready {ready_set:?}: wins {wins:?}");
            } else {
                assert_eq!(count, 0, "ready {ready_set:?}: wins {wins:?}");
            }
        }
    }
}

#[test]
fn a_terminated_branch_is_skipped_and_never_polled_again() {
    for biased in [true, false] {
        let (quick, slow) = (Cell::new(0), Cell::new(0));
        let mut a = Fused::new(0, "quick", &quick);
        let mut b = Fused::new(3, "slow", &slow);
        let mut finished = Vec::new();
        let (_, passes) = run(
            async {
                loop {
                    // Futures named by path stay where they are, so each loop turn sees the
                    // state the earlier turns left behind.
                    let name = if biased {
                        select_biased! { x = a => x, y = b => y, complete => break }
                    } else {
                        select! { x = a => x, y = b => y, complete => break }
                    };
                    finished.push(name);
                }
            },
            10,
        );
        assert_eq!(finished.len(), 2, "{finished:?}");
        assert!(finished.contains(&"quick") && finished.contains(&"slow"));
        // `a` completed on its only poll; `b` needed four; the last turn polled neither.
        assert_eq!((quick.get(), slow.get()), (1, 4));
        // In input order `b` is first polled on the pass after `a` won; shuffled, it may be
        // polled on that same pass already.
        assert!(passes == 4 || (!biased && passes == 3), "{passes} passes");
    }
}

#[test]
fn complete_runs_once_every_branch_has_terminated() {
    let (polls_a, polls_b) = (Cell::new(0), Cell::new(0));
    let (value, passes) = run(
        async {
            select! {
                x = Fused::<u8>::done(&polls_a) => u32::from(x),
                complete => 99,
                y = Fused::<u8>::done(&polls_b) => u32::from(y),
            }
        },
        1,
    );
    assert_eq!((value, passes), (99, 1));
    assert_eq!((polls_a.get(), polls_b.get()), (0, 0));

    // A `default` case does not take over from `complete` when everything has finished; the
    // expansion then has no `.await`, so it runs in a plain function.
    let polls = Cell::new(0);
    let value = select_biased! {
        default => "default",
        _ = Fused::<()>::done(&polls) => "branch",
        complete => "complete",
    };
    assert_eq!((value, polls.get()), ("complete", 0));
}

#[test]
fn default_runs_after_a_single_pass_when_a_branch_is_pending() {
    let (slow, done) = (Cell::new(0), Cell::new(0));
    let value = select! {
        x = Fused::new(5, 1, &slow) => x,
        y = Fused::<i32>::done(&done) => y,
        default => -1,
    };
    assert_eq!(value, -1);
    assert_eq!((slow.get(), done.get()), (1, 0));

    // A ready branch still wins over `default`.
    let value = select_biased! { default => -1, x = ready(4) => x * 2 };
    assert_eq!(value, 8);
}

#[test]
fn exhausted_select_without_complete_panics_with_the_fixed_message() {
    let polls = Cell::new(0);
    let message = panic_message(|| {
        run(
            async {
                select_biased! { x = Fused::<u8>::done(&polls) => x }
            },
            1,
        );
    });
    assert_eq!(message, EXHAUSTED);
    assert_eq!(polls.get(), 0);

    // `default` does not cover the case in which every branch has terminated.
    let message = panic_message(|| {
        let _: u8 = select! { x = Fused::<u8>::done(&polls) => x, default => 0 };
    });
    assert_eq!(message, EXHAUSTED);
    // With `complete`, a select of no branch at all is simply complete.
    assert_eq!(
        run(
            async {
                select_biased! { complete => 5, }
            },
            1
        ),
        (5, 1)
    );
}

#[test]
fn block_bodies_need_no_comma_and_irrefutable_patterns_destructure_the_output() {
    let (value, _) = run(
        async {
            select_biased! {
                (a, [b, c]) = ready((1, [2, 3])) => { a + b + c }
                _ = vantrel::future::pending::<()>() => 0,
            }
        },
        1,
    );
    assert_eq!(value, 6);
    let (value, _) = run(
        async {
            select_biased! {
                | Ok(x) | Err(x) = ready(Err::<i32, i32>(7)) => x,
                _ = ready(0) => -1,
            }
        },
        1,
    );
    assert_eq!(value, 7);
}

#[test]
fn result_in_a_handler_body_names_the_users_variable_through_the_wrapper() {
    // With a `default` case the ready value is matched inside the arm that binds it, under the
    // name of the block's own result, so `result` in a body is the user's variable, through the
    // `select!` wrapper and invoked directly alike (once the expansion's own binding, the
    // `__PrivResult<i32>` of 4 bytes).
    let result = [0u8; 3];
    let seen = select_biased! { _ = ready(1i32) => core::mem::size_of_val(&result), default => 0 };
    assert_eq!(seen, 3);

    use vantrel as __vantrel_crate;
    let seen = vantrel::__private::select_biased_internal! {
        _ = ready(1i32) => core::mem::size_of_val(&result), default => 0
    };
    assert_eq!(seen, 3);
}

/// A future that is ready with its value at every poll, named below by paths of several
/// segments. Such a path names a constant, so every use of it is a fresh copy.
#[derive(Clone, Copy)]
struct Always(u8);

impl Future for Always {
    type Output = u8;

    fn poll(self: Pin<&mut Self>, _: &mut Context<'_>) -> Poll<u8> {
        Poll::Ready(self.0)
    }
}

impl FusedFuture for Always {
    fn is_terminated(&self) -> bool {
        false
    }
}

mod named {
    pub const FUT: super::Always = super::Always(1);
}

trait Named {
    const X: Always;
}

struct Two;

impl Named for Two {
    const X: Always = Always(2);
}

macro_rules! select_path {
    ($f:path) => {
        select_biased! { x = $f => x }
    };
}

// Each borrow of a constant borrows a fresh copy of it, which is what these futures are for.
#[allow(const_item_mutation)]
#[test]
fn a_future_named_by_a_path_of_several_segments_is_polled() {
    let (got, _) = run(
        async {
            [
                select_biased! { x = named::FUT => x, y = <Two as Named>::X => y },
                select_biased! { y = <Two as Named>::X => y, x = self::named::FUT => x },
                select! { x = crate::named::FUT => x, complete => 0 },
                select_path!(named::FUT),
                select_path!(self::named::FUT),
            ]
        },
        10,
    );
    assert_eq!(got, [1, 2, 1, 1, 1]);
}

/// A fused future that logs its drop, ready with its number when `ready` is set and pending
/// otherwise.
struct Logged<'a> {
    number: usize,
    ready: bool,
    done: bool,
    log: &'a RefCell<Vec<String>>,
}

fn logged(number: usize, ready: bool, log: &RefCell<Vec<String>>) -> Logged<'_> {
    Logged {
        number,
        ready,
        done: false,
        log,
    }
}

impl Future for Logged<'_> {
    type Output = usize;

    fn poll(self: Pin<&mut Self>, _: &mut Context<'_>) -> Poll<usize> {
        let this = self.get_mut();
        if this.ready {
            this.done = true;
            Poll::Ready(this.number)
        } else {
            Poll::Pending
        }
    }
}

impl FusedFuture for Logged<'_> {
    fn is_terminated(&self) -> bool {
        self.done
    }
}

impl Drop for Logged<'_> {
    fn drop(&mut self) {
        self.log.borrow_mut().push(format!("drop {}", self.number));
    }
}

// Every branch's handler answers its own number, so a winner whose value differs from its
// handler's number went to the wrong arm.
macro_rules! numbered_select {
    ($log:expr, $ready:expr; $($n:literal)*) => {
        select_biased! { $(x = logged($n, $ready == $n, $log) => (x, $n),)* }
    };
}

#[test]
fn many_branches_reach_their_own_handlers() {
    let log = RefCell::new(Vec::new());
    for ready in [0, 1, 7, 8, 9, 63, 64, 65, 69] {
        let (got, _) = run(
            async {
                numbered_select!(&log, ready; 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20
                    21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 42 43 44 45 46
                    47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63 64 65 66 67 68 69)
            },
            1,
        );
        assert_eq!(got, (ready, ready));
    }
    // All ready: the random order picks any, but always through its own arm.
    for _ in 0..50 {
        let (got, _) = run(
            async {
                select! {
                    a = ready(0) => (a, 0), b = ready(1) => (b, 1), c = ready(2) => (c, 2),
                    d = ready(3) => (d, 3), e = ready(4) => (e, 4), f = ready(5) => (f, 5),
                    g = ready(6) => (g, 6), h = ready(7) => (h, 7), i = ready(8) => (i, 8),
                    j = ready(9) => (j, 9), k = ready(10) => (k, 10),
                }
            },
            1,
        );
        assert_eq!(got.0, got.1);
    }
}

// The unfinished and finished futures moved into a select drop when it ends, last branch first,
// before the handler runs; a future named by a path is only borrowed and lives on.
#[test]
fn moved_futures_drop_last_branch_first_before_the_handler() {
    let log = RefCell::new(Vec::new());
    let mut kept = logged(100, false, &log);
    run(
        async {
            select_biased! {
                _ = logged(0, false, &log) => {},
                _ = kept => {},
                _ = logged(2, true, &log) => log.borrow_mut().push("handler".to_owned()),
                _ = logged(3, false, &log) => {},
            }
        },
        1,
    );
    assert_eq!(*log.borrow(), ["drop 3", "drop 2", "drop 0", "handler"]);
    assert!(!kept.is_terminated());

    // The same through the tree of a large select.
    log.borrow_mut().clear();
    let (got, _) = run(
        async {
            numbered_select!(&log, 5; 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19)
        },
        1,
    );
    assert_eq!(got, (5, 5));
    let want: Vec<String> = (0..20).rev().map(|n| format!("drop {n}")).collect();
    assert_eq!(*log.borrow(), want);
    drop(kept);
}

/// A fused future that must not move once polled: it keeps the address of its first poll and
/// checks it on every later one. Pending for its first `pending` polls, then ready with `value`.
struct StaysPut {
    pending: u32,
    value: usize,
    first_at: Option<usize>,
    done: bool,
    _pinned: PhantomPinned,
}

fn stays_put(pending: u32, value: usize) -> StaysPut {
    StaysPut {
        pending,
        value,
        first_at: None,
        done: false,
        _pinned: PhantomPinned,
    }
}

impl Future for StaysPut {
    type Output = usize;

    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<usize> {
        let here = std::ptr::from_ref::<Self>(&self) as usize;
        // SAFETY: nothing is moved out of the pinned future; its fields are plain data.
        let this = unsafe { self.get_unchecked_mut() };
        assert_eq!(*this.first_at.get_or_insert(here), here, "a pinned future moved");
        if this.pending > 0 {
            this.pending -= 1;
            cx.waker().wake_by_ref();
            return Poll::Pending;
        }
        this.done = true;
        Poll::Ready(this.value)
    }
}

impl FusedFuture for StaysPut {
    fn is_terminated(&self) -> bool {
        self.done
    }
}

// A moved future that is not `Unpin` is pinned where the select keeps it, in a small select and
// through the tree of a large one: it is polled at one address until it is ready.
#[test]
fn moved_futures_that_must_not_move_are_polled_where_they_stay() {
    let (got, polls) = run(
        async { select_biased! { a = stays_put(3, 0) => a, b = stays_put(5, 1) => b } },
        10,
    );
    assert_eq!((got, polls), (0, 4));

    let (got, polls) = run(
        async {
            select! {
                a = stays_put(9, 0) => a, b = stays_put(9, 1) => b, c = stays_put(9, 2) => c,
                d = stays_put(9, 3) => d, e = stays_put(9, 4) => e, f = stays_put(9, 5) => f,
                g = stays_put(9, 6) => g, h = stays_put(9, 7) => h, i = stays_put(9, 8) => i,
                j = stays_put(4, 9) => j, k = stays_put(9, 10) => k,
            }
        },
        10,
    );
    assert_eq!((got, polls), (9, 5));
}

macro_rules! ready_select {
    ($($n:literal)*) => {
        select! { $(x = ready($n) => x,)* }
    };
}

// Each poll of a select visits its branches in the order of one shuffle of all their numbers,
// however many there are: with every branch ready, the winner is the first number of that
// shuffle, so a seed replays the winners.
#[test]
fn each_poll_takes_the_first_branch_of_one_shuffle_of_all() {
    for seed in [3, 77] {
        vantrel::seed_random_order(seed);
        let winners: Vec<usize> = (0..40)
            .map(|_| {
                run(
                    async {
                        ready_select!(0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22
                            23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 42 43 44 45 46
                            47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63 64 65 66 67 68 69)
                    },
                    1,
                )
                .0
            })
            .collect();
        vantrel::seed_random_order(seed);
        let firsts: Vec<usize> = (0..40)
            .map(|_| {
                let mut order: [usize; 70] = std::array::from_fn(|i| i);
                vantrel::async_await::shuffle(&mut order);
                order[0]
            })
            .collect();
        assert_eq!(winners, firsts, "seed {seed}");
    }
}

/// A select with no case at all, or with only `default`, compiles; with no branch left to wait
/// for, either panics when it runs, `default` or not.
#[test]
fn a_select_without_branches_compiles_and_panics() {
    let message = |outcome: std::thread::Result<()>| {
        let payload = outcome.expect_err("a select without branches must panic");
        payload
            .downcast_ref::<&str>()
            .map(|s| (*s).to_owned())
            .or_else(|| payload.downcast_ref::<String>().cloned())
            .unwrap_or_default()
    };
    let only_default = std::panic::catch_unwind(|| {
        let _: u8 = vantrel_runtime_tests::run(async { vantrel::select! { default => 7 } }, 1).0;
    });
    let empty = std::panic::catch_unwind(|| {
        vantrel_runtime_tests::run(
            async {
                vantrel::select_biased! {};
            },
            1,
        );
    });
    for text in [message(only_default), message(empty)] {
        assert!(text.starts_with("all futures in select! were completed,but no"), "{text}");
    }
}

/// `ref mut` and `mut` bindings in a branch pattern borrow or own the branch's value mutably, in
/// both macros, with and without `default`, and in a select of more than eight branches.
#[test]
fn ref_mut_and_mut_bindings_in_patterns_work() {
    let value = run(
        async {
            let a = select! { (ref mut v, _) = ready((vec![1], 0)) => { v.push(2); v.len() } };
            let b = select_biased! { mut v = ready(3) => { v += 1; v } };
            let c = select! { (ref mut v,) = ready((5,)) => { *v += 1; *v }, default => 0 };
            let d = select_biased! { (ref mut v,) = ready((7,)) => { *v += 1; *v }, default => 0 };
            (a, b, c, d)
        },
        10,
    )
    .0;
    assert_eq!(value, (2, 4, 6, 8));
    let wide = run(
        async {
            select_biased! {
                (ref mut v,) = ready((1,)) => { *v *= 10; *v },
                (ref mut v,) = ready((2,)) => { *v *= 10; *v },
                (ref mut v,) = ready((3,)) => { *v *= 10; *v },
                (ref mut v,) = ready((4,)) => { *v *= 10; *v },
                (ref mut v,) = ready((5,)) => { *v *= 10; *v },
                (ref mut v,) = ready((6,)) => { *v *= 10; *v },
                (ref mut v,) = ready((7,)) => { *v *= 10; *v },
                (ref mut v,) = ready((8,)) => { *v *= 10; *v },
                mut v = ready(9) => { v *= 10; v },
            }
        },
        10,
    )
    .0;
    assert_eq!(wide, 10);
}

/// The moved futures are gone when a handler runs, so a handler may use mutably what a branch's
/// future borrowed, in a select of up to eight branches and in one of more.
#[test]
fn a_handler_may_use_what_the_futures_borrowed() {
    async fn fill(buf: &mut Vec<u8>, n: u8) -> u8 {
        buf.push(n);
        n
    }
    let (small, wide) = run(
        async {
            use vantrel::future::FutureExt;
            let (mut buf, mut other) = (Vec::new(), Vec::new());
            let small = select_biased! {
                n = fill(&mut buf, 1).fuse() => { buf.push(n); buf.len() },
                n = fill(&mut other, 2).fuse() => { other.push(n); other.len() },
            };
            let mut wide_buf = Vec::new();
            let mut others = Vec::new();
            let wide = select_biased! {
                n = fill(&mut wide_buf, 1).fuse() => { wide_buf.push(n); others.len() + wide_buf.len() },
                n = fill(&mut others, 2).fuse() => n.into(),
                n = ready(3u8) => n.into(), n = ready(4u8) => n.into(), n = ready(5u8) => n.into(),
                n = ready(6u8) => n.into(), n = ready(7u8) => n.into(), n = ready(8u8) => n.into(),
                n = ready(9u8) => n.into(),
            };
            (small, wide)
        },
        10,
    )
    .0;
    assert_eq!((small, wide), (2, 2));
}
