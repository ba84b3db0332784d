//! `join!` at run time: outputs in input order, every future polled in every pass, and the
//! shapes of input the macro must accept.

// Built with `--features conformance`, the same tests run against the conformance runtime.
#[cfg(feature = "conformance")]
extern crate vantrel_conformance_support as vantrel;

use std::task::Poll;

use vantrel::future::ready;
use vantrel::join;
use vantrel_runtime_tests::{poll_once, run, Order, Probe, Tally};

#[test]
fn outputs_follow_input_order_whatever_the_completion_order() {
    // Pending polls before each of three futures completes: every order of completion, ties
    // included.
    let cases: &[[u32; 3]] = &[
        [0, 0, 0],
        [0, 1, 2],
        [2, 1, 0],
        [1, 2, 0],
        [2, 0, 1],
        [3, 3, 0],
        [0, 5, 5],
    ];
    for &[a, b, c] in cases {
        let tallies = [Tally::new(), Tally::new(), Tally::new()];
        let (output, passes) = run(
            async {
                join!(
                    Probe::new(a, "first", &tallies[0]),
                    Probe::new(b, 2u8, &tallies[1]),
                    Probe::new(c, [3.0f32], &tallies[2]),
                )
            },
            20,
        );
        assert_eq!(
            output,
            ("first", 2u8, [3.0f32]),
            "pending polls {a}, {b}, {c}"
        );
        assert_eq!(passes, a.max(b).max(c) + 1, "pending polls {a}, {b}, {c}");
        // Each future is polled until it completes and never after: the adapter answers for it.
        let polls: Vec<u32> = tallies.iter().map(Tally::polls).collect();
        assert_eq!(polls, [a + 1, b + 1, c + 1], "pending polls {a}, {b}, {c}");
    }
}

#[test]
fn every_pending_future_is_polled_in_every_pass_in_input_order() {
    let order = Order::new();
    let tallies = [Tally::new(), Tally::new(), Tally::new()];
    let (output, _) = run(
        async {
            join!(
                Probe::new(2, 'a', &tallies[0]).traced(&order, 0),
                Probe::new(0, 'b', &tallies[1]).traced(&order, 1),
                Probe::new(1, 'c', &tallies[2]).traced(&order, 2),
            )
        },
        10,
    );
    assert_eq!(output, ('a', 'b', 'c'));
    // Pass 1 polls all three; the first future still pending does not stop the others. Pass 2
    // skips the second future (its adapter is done); pass 3 polls only the first.
    assert_eq!(order.polled(), "012020");
}

#[test]
fn the_join_is_pending_while_any_future_is() {
    let tallies = [Tally::new(), Tally::new()];
    let mut fut =
        Box::pin(async { join!(Probe::new(0, 1, &tallies[0]), Probe::new(2, 2, &tallies[1])) });
    assert_eq!(poll_once(fut.as_mut()), Poll::Pending);
    assert_eq!(poll_once(fut.as_mut()), Poll::Pending);
    assert_eq!(poll_once(fut.as_mut()), Poll::Ready((1, 2)));
    assert_eq!((tallies[0].polls(), tallies[1].polls()), (1, 3));
}

#[test]
fn zero_and_one_future() {
    let ((), passes) = run(async { join!() }, 1);
    assert_eq!(passes, 1);
    let tally = Tally::new();
    let (output, passes) = run(async { join!(Probe::new(1, 5u64, &tally)) }, 5);
    assert_eq!(output, (5u64,));
    assert_eq!(passes, 2);
}

#[test]
#[allow(clippy::let_and_return)]
fn accepts_any_expression_and_a_trailing_comma() {
    struct Point {
        x: i32,
        y: i32,
    }
    fn pair(a: i32, b: i32) -> impl std::future::Future<Output = i32> {
        ready(a + b)
    }
    let (output, _) = run(
        async {
            join!(
                pair(1, 2),
                ready([1, 2, 3]),
                async { Point { x: 4, y: 5 } },
                ready(Point { x: 6, y: 7 }),
                async move {
                    if true {
                        8
                    } else {
                        9
                    }
                },
                {
                    let f = ready(10);
                    f
                },
            )
        },
        5,
    );
    let (sum, array, p, q, branch, block) = output;
    assert_eq!((sum, array, branch, block), (3, [1, 2, 3], 8, 10));
    assert_eq!((p.x, p.y, q.x, q.y), (4, 5, 6, 7));
}

#[test]
#[allow(clippy::never_loop)]
fn every_kind_of_token_crosses_to_the_engine_and_back() {
    let r#match = ready(1);
    let été = ready("accent");
    let (output, _) = run(
        async {
            join!(
                r#match,
                été,
                ready(r#"raw "quoted""#),
                ready((
                    b'x',
                    b"bytes",
                    c"c",
                    '\u{1F600}',
                    1_000u64,
                    2.5e1f64,
                    0x_ff_u8
                )),
                ready(-1i8 as i16 >> 1 << 2),
                async {
                    'outer: loop {
                        break 'outer [1, 2];
                    }
                },
            )
        },
        2,
    );
    let (a, b, c, (d, e, f, g, h, i, j), k, l) = output;
    assert_eq!((a, b, c), (1, "accent", "raw \"quoted\""));
    assert_eq!(
        (d, e, f.to_bytes(), g, h, i, j),
        (b'x', b"bytes", &b"c"[..], '😀', 1000, 25.0, 255)
    );
    assert_eq!((k, l), (-4, [1, 2]));
}

#[test]
fn expressions_forwarded_by_a_users_macro() {
    // `$e:expr` fragments reach the macro wrapped in invisible groups.
    macro_rules! both {
        ($a:expr, $b:expr) => {
            vantrel::join!($a, $b)
        };
    }
    macro_rules! all {
        ($($e:expr),* $(,)?) => {
            vantrel::join!($($e),*)
        };
    }
    let (output, _) = run(async { both!(ready(1 + 1), ready("two")) }, 2);
    assert_eq!(output, (2, "two"));
    let tally = Tally::new();
    let (output, _) = run(
        async { all!(Probe::new(2, 'x', &tally), ready(1u8), async { 2 * 3 },) },
        5,
    );
    assert_eq!(output, ('x', 1u8, 6));
    let ((), _) = run(async { all!() }, 1);
}

#[test]
fn two_invocations_in_one_function_do_not_interfere() {
    let tallies = [Tally::new(), Tally::new(), Tally::new()];
    let (output, _) = run(
        async {
            let first = join!(Probe::new(1, 1, &tallies[0]), ready(2));
            let second = join!(ready(3), Probe::new(2, 4, &tallies[1]));
            let nested = join!(
                async { join!(ready(5), Probe::new(1, 6, &tallies[2])) },
                ready(7)
            );
            (first, second, nested)
        },
        10,
    );
    assert_eq!(output, ((1, 2), (3, 4), ((5, 6), 7)));
}

#[test]
fn each_expression_is_evaluated_once_in_order_before_any_poll() {
    let order = Order::new();
    let tally = Tally::new();
    let make = |id: u8| {
        order.note(id);
        Probe::new(0, id, &tally).traced(&order, id + 5)
    };
    let (output, _) = run(async { join!(make(0), make(1), make(2)) }, 2);
    assert_eq!(output, (0, 1, 2));
    // Creation of all three (0, 1, 2) comes before their first polls (5, 6, 7).
    assert_eq!(order.polled(), "012567");
}

#[test]
fn runs_on_the_blocking_executor_with_futures_woken_from_other_threads() {
    use std::sync::{Arc, Mutex};
    use std::task::Waker;

    /// Ready once another thread has set its flag; that thread wakes it.
    struct Remote {
        state: Arc<Mutex<(bool, Option<Waker>)>>,
    }
    impl std::future::Future for Remote {
        type Output = &'static str;
        fn poll(
            self: std::pin::Pin<&mut Self>,
            cx: &mut std::task::Context<'_>,
        ) -> Poll<&'static str> {
            let mut state = self.state.lock().unwrap();
            if state.0 {
                return Poll::Ready("remote");
            }
            state.1 = Some(cx.waker().clone());
            Poll::Pending
        }
    }

    let state = Arc::new(Mutex::new((false, None::<Waker>)));
    let remote = Remote {
        state: state.clone(),
    };
    let setter = std::thread::spawn(move || {
        std::thread::sleep(std::time::Duration::from_millis(20));
        let mut s = state.lock().unwrap();
        s.0 = true;
        if let Some(waker) = s.1.take() {
            waker.wake();
        }
    });
    let tally = Tally::new();
    let output = vantrel::block_on(async { join!(remote, Probe::new(3, 9, &tally)) });
    setter.join().unwrap();
    assert_eq!(output, ("remote", 9));
}
