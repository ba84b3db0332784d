//! `try_join!` at run time: success values in input order, the first error wins at once, and
//! outputs stay in their adapters, looked at anew in every pass, until all have succeeded.

// Built with `--features conformance`, the same tests run against the conformance runtime.
#[cfg(feature = "conformance")]
extern crate vantrel_conformance_support as vantrel;

use std::cell::Cell;
use std::task::Poll;

use vantrel::future::ready;
use vantrel::try_join;
use vantrel_runtime_tests::{poll_once, run, Order, Probe, Tally, Watched};

#[test]
fn success_values_follow_input_order() {
    for &(a, b, c) in &[(0, 0, 0), (2, 1, 0), (0, 3, 1), (1, 0, 2)] {
        let tallies = [Tally::new(), Tally::new(), Tally::new()];
        let (output, passes) = run(
            async {
                try_join!(
                    Probe::new(a, Ok::<_, String>("a"), &tallies[0]),
                    Probe::new(b, Ok(2u16), &tallies[1]),
                    Probe::new(c, Ok(['c']), &tallies[2]),
                )
            },
            10,
        );
        assert_eq!(
            output,
            Ok(("a", 2u16, ['c'])),
            "pending polls {a}, {b}, {c}"
        );
        assert_eq!(passes, a.max(b).max(c) + 1);
    }
}

#[test]
fn zero_and_one_future() {
    let (output, passes) = run(async { try_join!() }, 1);
    let _: Result<(), ()> = output;
    assert_eq!((output, passes), (Ok(()), 1));
    let tally = Tally::new();
    let (output, _) = run(
        async { try_join!(Probe::new(1, Ok::<u8, ()>(4), &tally)) },
        5,
    );
    assert_eq!(output, Ok((4u8,)));
    let (output, _) = run(
        async { try_join!(Probe::new(1, Err::<u8, _>('e'), &tally)) },
        5,
    );
    assert_eq!(output, Err('e'));
}

#[test]
fn an_error_ends_the_join_and_the_futures_after_it_are_not_polled() {
    // Both would fail on their first poll: the first one's error comes out and the second is
    // never polled at all.
    let tallies = [Tally::new(), Tally::new()];
    let (output, passes) = run(
        async {
            try_join!(
                Probe::new(0, Err::<(), _>("first"), &tallies[0]),
                Probe::new(0, Err::<(), _>("second"), &tallies[1]),
            )
        },
        5,
    );
    assert_eq!((output, passes), (Err("first"), 1));
    assert_eq!((tallies[0].polls(), tallies[1].polls()), (1, 0));
}

#[test]
fn a_later_error_wins_over_a_pending_earlier_future() {
    let order = Order::new();
    let tallies = [Tally::new(), Tally::new(), Tally::new()];
    let (output, passes) = run(
        async {
            try_join!(
                Probe::new(100, Ok::<u8, String>(1), &tallies[0]).traced(&order, 0),
                Probe::new(2, Err::<u8, _>("boom".to_owned()), &tallies[1]).traced(&order, 1),
                Probe::new(0, Ok(3u8), &tallies[2]).traced(&order, 2),
            )
        },
        10,
    );
    assert_eq!(output, Err("boom".to_owned()));
    assert_eq!(passes, 3);
    // Each pass polls in input order; the pass that meets the error stops right there, before
    // the third adapter, whose future completed in pass 1 and is not polled again anyway.
    assert_eq!(order.polled(), "0120101");
    assert_eq!(tallies[0].polls(), 3);
}

#[test]
fn a_success_stays_in_its_adapter_and_is_looked_at_in_every_later_pass() {
    let looks = [Cell::new(0), Cell::new(0)];
    let taken = [Cell::new(false), Cell::new(false)];
    let tallies = [Tally::new(), Tally::new()];
    let mut fut = Box::pin(async {
        try_join!(
            Probe::new(
                0,
                Watched::new(Ok::<_, ()>('a'), &looks[0], &taken[0]),
                &tallies[0]
            ),
            Probe::new(
                3,
                Watched::new(Ok::<_, ()>('b'), &looks[1], &taken[1]),
                &tallies[1]
            ),
        )
    });
    for pass in 1..=3 {
        assert_eq!(poll_once(fut.as_mut()), Poll::Pending);
        // The first output is examined in place once per pass and never taken early.
        assert_eq!(looks[0].get(), pass);
        assert!(!taken[0].get() && !taken[1].get());
        assert_eq!(looks[1].get(), 0);
    }
    assert_eq!(poll_once(fut.as_mut()), Poll::Ready(Ok(('a', 'b'))));
    assert_eq!((looks[0].get(), looks[1].get()), (4, 1));
    assert!(taken[0].get() && taken[1].get());
    // The completed future itself is not polled again: its adapter answers for it.
    assert_eq!((tallies[0].polls(), tallies[1].polls()), (1, 4));
}

#[test]
fn an_error_leaves_the_completed_successes_untaken() {
    let looks = Cell::new(0);
    let taken = [Cell::new(false), Cell::new(false)];
    let tallies = [Tally::new(), Tally::new()];
    let (output, _) = run(
        async {
            try_join!(
                Probe::new(
                    0,
                    Watched::new(Ok::<u8, u8>(1), &looks, &taken[0]),
                    &tallies[0]
                ),
                Probe::new(
                    1,
                    Watched::new(Err::<u8, u8>(9), &looks, &taken[1]),
                    &tallies[1]
                ),
            )
        },
        5,
    );
    assert_eq!(output, Err(9));
    assert!(
        !taken[0].get(),
        "a success was taken although the join failed"
    );
    assert!(taken[1].get());
}

#[test]
fn the_error_returns_from_the_join_only_not_from_the_enclosing_function() {
    async fn work() -> (Result<(u8, u8), &'static str>, bool) {
        let result = try_join!(ready(Ok(1)), ready(Err("no")));
        // Reached: the early return of the expansion leaves its own poll function only.
        (result, true)
    }
    let (output, _) = run(work(), 2);
    assert_eq!(output, (Err("no"), true));

    async fn with_question_mark() -> Result<u32, String> {
        let (a, b) = try_join!(ready(Ok::<u32, String>(20)), async { Ok(22u32) })?;
        Ok(a + b)
    }
    assert_eq!(vantrel::block_on(with_question_mark()), Ok(42));
}

#[test]
fn expressions_forwarded_by_a_users_macro() {
    macro_rules! all {
        ($($e:expr),* $(,)?) => {
            vantrel::try_join!($($e),*)
        };
    }
    let tally = Tally::new();
    let (output, _) = run(
        async { all!(ready(Ok::<_, ()>(1 + 1)), Probe::new(1, Ok(true), &tally),) },
        5,
    );
    assert_eq!(output, Ok((2, true)));
    let (output, _) = run(async { all!(ready(Err::<(), _>(7 * 6))) }, 1);
    assert_eq!(output, Err(42));
}

#[test]
fn two_invocations_in_one_function_do_not_interfere() {
    let (output, _) = run(
        async {
            let first = try_join!(ready(Ok::<_, ()>(1)), ready(Ok(2)));
            let second = try_join!(ready(Err::<u8, _>(3)), ready(Ok(4)));
            (first, second)
        },
        2,
    );
    assert_eq!(output, (Ok((1, 2)), Err(3)));
}
