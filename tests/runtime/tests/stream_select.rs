//! The merged stream of `stream_select!`: a fresh random visiting order on every poll, an early
//! return at the first item, streams retired once they end (never polled again), and the
//! combined size hint.

// Built with `--features conformance`, the same tests run against the conformance runtime.
#[cfg(feature = "conformance")]
extern crate vantrel_conformance_support as vantrel;

use std::cell::{Cell, RefCell};
use std::pin::Pin;
use std::rc::Rc;
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Arc;
use std::task::{Context, Poll, Wake, Waker};

use vantrel::stream::{self, FusedStream, Stream, StreamExt};

/// What a probe answers to every poll.
#[derive(Clone, Copy, Debug)]
enum Behaviour {
    /// Always has the item ready.
    Ready(u32),
    /// Never has an item; wakes the task it was polled for, as a stream waiting on an event would
    /// once the event comes.
    Pending,
    /// Ends at its first poll.
    End,
}

/// A stream that answers by its behaviour and counts its polls. It is not fused: polled after it
/// has ended, it panics, so a test that polls an ended stream fails.
#[derive(Debug)]
struct Probe {
    behaviour: Behaviour,
    polls: Rc<Cell<usize>>,
    ended: bool,
    hint: (usize, Option<usize>),
}

impl Probe {
    fn new(behaviour: Behaviour) -> (Probe, Rc<Cell<usize>>) {
        Probe::hinted(behaviour, (0, None))
    }

    fn hinted(behaviour: Behaviour, hint: (usize, Option<usize>)) -> (Probe, Rc<Cell<usize>>) {
        let polls = Rc::new(Cell::new(0));
        let probe = Probe {
            behaviour,
            polls: polls.clone(),
            ended: false,
            hint,
        };
        (probe, polls)
    }
}

impl Stream for Probe {
    type Item = u32;

    fn poll_next(mut self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Option<u32>> {
        assert!(
            !self.ended,
            "a {:?} stream was polled after its end",
            self.behaviour
        );
        self.polls.set(self.polls.get() + 1);
        match self.behaviour {
            Behaviour::Ready(item) => Poll::Ready(Some(item)),
            Behaviour::Pending => {
                cx.waker().wake_by_ref();
                Poll::Pending
            }
            Behaviour::End => {
                self.ended = true;
                Poll::Ready(None)
            }
        }
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        self.hint
    }
}

/// A waker that counts its wake-ups.
struct CountingWaker(AtomicUsize);

impl Wake for CountingWaker {
    fn wake(self: Arc<Self>) {
        self.wake_by_ref();
    }
    fn wake_by_ref(self: &Arc<Self>) {
        self.0.fetch_add(1, Ordering::SeqCst);
    }
}

fn poll_once<S: Stream + Unpin>(stream: &mut S) -> Poll<Option<S::Item>> {
    let mut cx = Context::from_waker(vantrel::task::noop_waker_ref());
    Pin::new(stream).poll_next(&mut cx)
}

fn polls(counters: &[&Rc<Cell<usize>>]) -> Vec<usize> {
    counters.iter().map(|c| c.get()).collect()
}

#[test]
fn ready_streams_interleave_in_a_random_order() {
    // Every stream always has an item, so each call returns the item of the stream it happens to
    // visit first. With a uniform shuffle that is each stream with probability 1/3, independently
    // from call to call. The bounds below lie more than seven standard deviations from the means,
    // so a correct merge fails them with a probability below 1e-11; a fixed or rotating order
    // fails them every time.
    const CALLS: usize = 3000;
    let (a, a_polls) = Probe::new(Behaviour::Ready(0));
    let (b, b_polls) = Probe::new(Behaviour::Ready(1));
    let (c, c_polls) = Probe::new(Behaviour::Ready(2));
    let mut merged = vantrel::stream_select!(a, b, c);

    let mut items = Vec::with_capacity(CALLS);
    for call in 0..CALLS {
        match poll_once(&mut merged) {
            Poll::Ready(Some(item)) => items.push(item as usize),
            other => panic!("call {call} answered {other:?}"),
        }
        // The first stream visited has an item, so no other stream is polled in that call.
        assert_eq!(
            a_polls.get() + b_polls.get() + c_polls.get(),
            call + 1,
            "call {call} polled more than one stream"
        );
    }

    let mut per_stream = [0usize; 3];
    let mut pairs = [[0usize; 3]; 3];
    for (k, &item) in items.iter().enumerate() {
        per_stream[item] += 1;
        if k > 0 {
            pairs[items[k - 1]][item] += 1;
        }
    }
    assert_eq!(polls(&[&a_polls, &b_polls, &c_polls]), per_stream.to_vec());
    for (stream, &count) in per_stream.iter().enumerate() {
        assert!(
            (800..=1200).contains(&count),
            "stream {stream} gave {count} of {CALLS} items"
        );
    }
    // Each of the nine successions (0 then 0, 0 then 1, ...) expects 333 occurrences; an order
    // that carries over from one call to the next would starve some of them.
    for (first, row) in pairs.iter().enumerate() {
        for (second, &count) in row.iter().enumerate() {
            assert!(count >= 200, "{second} followed {first} only {count} times");
        }
    }
}

#[test]
fn pending_streams_are_polled_with_the_callers_context_and_each_stream_at_most_once() {
    let (ready, ready_polls) = Probe::new(Behaviour::Ready(7));
    let (waiting, waiting_polls) = Probe::new(Behaviour::Pending);
    let mut merged = vantrel::stream_select!(waiting, ready);
    let waker_state = Arc::new(CountingWaker(AtomicUsize::new(0)));
    let waker = Waker::from(waker_state.clone());
    let mut cx = Context::from_waker(&waker);

    for call in 1..=200 {
        let before = waiting_polls.get();
        assert_eq!(
            Pin::new(&mut merged).poll_next(&mut cx),
            Poll::Ready(Some(7))
        );
        assert_eq!(ready_polls.get(), call);
        // The pending stream is polled only when the shuffle put it first.
        assert!(waiting_polls.get() - before <= 1);
    }
    let waiting_first = waiting_polls.get();
    assert!(
        (40..=160).contains(&waiting_first),
        "the pending stream came first in {waiting_first} of 200 calls"
    );
    // The pending stream woke the very waker the caller passed, every time it was polled.
    assert_eq!(waker_state.0.load(Ordering::SeqCst), waiting_first);
}

#[test]
fn a_stream_that_ends_while_another_is_pending_is_retired() {
    let (ended, ended_polls) = Probe::new(Behaviour::End);
    let (waiting, waiting_polls) = Probe::new(Behaviour::Pending);
    let mut merged = vantrel::stream_select!(ended, waiting);

    assert_eq!(poll_once(&mut merged), Poll::Pending);
    assert_eq!(polls(&[&ended_polls, &waiting_polls]), [1, 1]);
    let shown = format!("{merged:?}");
    assert!(
        shown.starts_with("StreamSelect(None, Some(Probe {"),
        "{shown}"
    );

    for call in 2..=50 {
        assert_eq!(poll_once(&mut merged), Poll::Pending);
        assert_eq!(polls(&[&ended_polls, &waiting_polls]), [1, call]);
    }
}

#[test]
fn a_stream_that_ends_before_another_yields_is_never_polled_again() {
    // The ended stream panics if it is polled again. In the call in which it is visited first it
    // ends, and the ready stream then yields in that same call; its slot must be emptied before
    // the item is returned, or a later call polls it again.
    let (ended, ended_polls) = Probe::new(Behaviour::End);
    let (ready, ready_polls) = Probe::new(Behaviour::Ready(3));
    let (late, late_polls) = Probe::new(Behaviour::End);
    let mut merged = vantrel::stream_select!(ended, ready, late);

    // Each call visits a given ended stream before the ready one with probability 1/2 at least,
    // so after 200 calls both have ended unless the shuffle is broken (probability 2^-199).
    for _ in 0..200 {
        assert_eq!(poll_once(&mut merged), Poll::Ready(Some(3)));
    }
    assert_eq!(
        polls(&[&ended_polls, &ready_polls, &late_polls]),
        [1, 200, 1]
    );
    let shown = format!("{merged:?}");
    assert!(
        shown.starts_with("StreamSelect(None, Some(Probe {"),
        "{shown}"
    );
    assert!(shown.ends_with("}), None)"), "{shown}");
}

#[test]
fn the_merged_stream_ends_when_all_streams_end_in_one_pass() {
    let (a, a_polls) = Probe::hinted(Behaviour::End, (1, Some(1)));
    let (b, b_polls) = Probe::hinted(Behaviour::End, (2, Some(2)));
    let mut merged = vantrel::stream_select!(a, b);
    assert_eq!(merged.size_hint(), (3, Some(3)));

    assert_eq!(poll_once(&mut merged), Poll::Ready(None));
    assert_eq!(polls(&[&a_polls, &b_polls]), [1, 1]);
    assert_eq!(format!("{merged:?}"), "StreamSelect(None, None)");
    assert_eq!(merged.size_hint(), (0, Some(0)));
    // Later calls find only empty slots: they poll nothing and still answer the end.
    for _ in 0..10 {
        assert_eq!(poll_once(&mut merged), Poll::Ready(None));
    }
    assert_eq!(polls(&[&a_polls, &b_polls]), [1, 1]);
}

#[test]
fn size_hints_add_up_without_overflow() {
    const MAX: usize = usize::MAX;
    // (hints of the three streams, combined hint)
    type Hint = (usize, Option<usize>);
    let cases: [([Hint; 3], Hint); 7] = [
        ([(2, Some(3)), (2, Some(3)), (0, Some(0))], (4, Some(6))),
        ([(2, Some(3)), (1, None), (4, Some(4))], (7, None)),
        ([(0, None), (0, Some(1)), (0, Some(1))], (0, None)),
        // Bounds whose sum does not fit: the lower one saturates, the upper one is unknown.
        ([(MAX, Some(MAX)), (1, Some(1)), (0, Some(0))], (MAX, None)),
        (
            [(MAX - 1, Some(MAX - 1)), (0, Some(0)), (1, Some(1))],
            (MAX, Some(MAX)),
        ),
        ([(MAX, None), (MAX, None), (MAX, None)], (MAX, None)),
        // Once unknown, the upper bound stays unknown even when later sums would fit again.
        ([(0, Some(MAX)), (0, Some(1)), (0, Some(0))], (0, None)),
    ];
    for (hints, expected) in cases {
        let [a, b, c] = hints.map(|hint| Probe::hinted(Behaviour::Pending, hint).0);
        let merged = vantrel::stream_select!(a, b, c);
        assert_eq!(merged.size_hint(), expected, "hints {hints:?}");
    }

    // A retired stream adds nothing.
    let (ended, _) = Probe::hinted(Behaviour::End, (5, Some(5)));
    let (waiting, _) = Probe::hinted(Behaviour::Pending, (2, Some(3)));
    let mut merged = vantrel::stream_select!(ended, waiting);
    assert_eq!(merged.size_hint(), (7, Some(8)));
    assert_eq!(poll_once(&mut merged), Poll::Pending);
    assert_eq!(merged.size_hint(), (2, Some(3)));
}

#[test]
fn arguments_are_evaluated_once_in_order_and_streams_of_many_types_merge() {
    fn noted<T>(order: &RefCell<Vec<u32>>, id: u32, value: T) -> T {
        order.borrow_mut().push(id);
        value
    }
    let order = RefCell::new(Vec::new());
    // Twelve streams of three types with one item type, a struct literal among them, and a
    // trailing comma.
    let mut merged = vantrel::stream_select!(
        noted(&order, 0, vantrel::stream::iter(0u32..10)),
        noted(&order, 1, vantrel::stream::iter(10..20)),
        noted(&order, 2, vantrel::stream::iter(20..30)),
        noted(&order, 3, vantrel::stream::iter(30..40)),
        noted(&order, 4, vantrel::stream::iter(40..50)),
        noted(&order, 5, vantrel::stream::iter(50..60)),
        noted(&order, 6, vantrel::stream::iter(60..70)),
        noted(&order, 7, vantrel::stream::iter(70..80)),
        noted(&order, 8, vantrel::stream::iter(80..90)),
        noted(&order, 9, vantrel::stream::iter(90..100)),
        vantrel::stream::iter(noted(&order, 10, (100..110).collect::<Vec<_>>())),
        Probe {
            behaviour: Behaviour::End,
            polls: Rc::default(),
            ended: false,
            hint: (0, Some(0)),
        },
    );
    assert_eq!(*order.borrow(), (0..=10).collect::<Vec<_>>());
    assert_eq!(merged.size_hint(), (110, Some(110)));

    let mut items = Vec::new();
    while let Poll::Ready(Some(item)) = poll_once(&mut merged) {
        items.push(item);
    }
    assert_eq!(poll_once(&mut merged), Poll::Ready(None));
    assert_eq!(merged.size_hint(), (0, Some(0)));
    // Each stream's items keep their order within the merged stream ...
    for stream in 0..11 {
        let own: Vec<_> = items.iter().copied().filter(|i| i / 10 == stream).collect();
        assert_eq!(own, (stream * 10..stream * 10 + 10).collect::<Vec<_>>());
    }
    // ... while the streams themselves are interleaved, not drained one after another.
    assert_ne!(items, (0..110).collect::<Vec<_>>());
}

/// The merged stream is not fused: `.fuse()` makes its `next()` a future `select!` takes as it
/// is, and the loop ends by `complete` once every member has ended and the end has been seen once.
#[test]
fn a_merged_stream_ends_a_select_loop_by_complete() {
    let ((sum, ends), _) = vantrel_runtime_tests::run(
        async {
            let mut merged = vantrel::stream_select!(stream::iter([1, 2]), stream::iter([4])).fuse();
            let (mut sum, mut ends) = (0, 0);
            loop {
                vantrel::select! {
                    x = merged.next() => match x {
                        Some(v) => sum += v,
                        None => ends += 1,
                    },
                    complete => break,
                }
            }
            assert!(merged.is_terminated());
            (sum, ends)
        },
        10,
    );
    assert_eq!((sum, ends), (7, 1));
}

/// `stream_select!` over one stream per listed token, taken in order from `streams`.
macro_rules! merge_from {
    ($streams:expr; $($slot:tt)*) => {{
        let mut streams = ::std::iter::IntoIterator::into_iter($streams);
        vantrel::stream_select!($({
            let _ = stringify!($slot);
            streams.next().unwrap()
        }),*)
    }};
}

/// Seventy streams make a tree of groups, yet each pass visits them in one shuffle of all
/// seventy slots, the ended one's included: under one seed the stream that yields is, call after
/// call, the first of a shuffle of 0..70 that is not the ended stream.
#[test]
fn many_streams_are_visited_in_one_shuffle_of_all_slots() {
    const N: usize = 70;
    const ENDS: usize = 5;
    let (probes, counters): (Vec<_>, Vec<_>) = (0..N)
        .map(|i| {
            let behaviour = if i == ENDS {
                Behaviour::End
            } else {
                Behaviour::Ready(u32::try_from(i).unwrap())
            };
            Probe::new(behaviour)
        })
        .unzip();
    let mut merged = merge_from!(probes;
        0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33
        34 35 36 37 38 39 40 41 42 43 44 45 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63
        64 65 66 67 68 69);

    vantrel::seed_random_order(7);
    let items: Vec<usize> = (0..500)
        .map(|_| match poll_once(&mut merged) {
            Poll::Ready(Some(item)) => item as usize,
            other => panic!("answered {other:?}"),
        })
        .collect();

    vantrel::seed_random_order(7);
    let mut ended_stream_visited = false;
    let expected: Vec<usize> = (0..500)
        .map(|_| {
            let mut order: [usize; N] = std::array::from_fn(|i| i);
            vantrel::async_await::shuffle(&mut order);
            ended_stream_visited |= order[0] == ENDS;
            order.into_iter().find(|&i| i != ENDS).unwrap()
        })
        .collect();
    assert_eq!(items, expected);
    // The seed makes the ended stream come first in some call: it is polled then and never again.
    assert!(ended_stream_visited);
    assert_eq!(counters[ENDS].get(), 1);
    let shown = format!("{merged:?}");
    assert_eq!(shown.matches("Some(Probe {").count(), N - 1, "{shown}");
    assert!(
        shown.contains("hint: (0, None) }), None, Some(Probe { behaviour: Ready(6),"),
        "{shown}"
    );
}

/// A stream that stays pending, or ends at its first poll, with a size hint of its own.
#[derive(Debug)]
struct Tag(
    #[expect(dead_code, reason = "the number tells the streams apart in `Debug`")] usize,
    bool,
    (usize, Option<usize>),
);

impl Stream for Tag {
    type Item = usize;

    fn poll_next(self: Pin<&mut Self>, _: &mut Context<'_>) -> Poll<Option<usize>> {
        if self.1 {
            Poll::Ready(None)
        } else {
            Poll::Pending
        }
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        self.2
    }
}

/// Twelve streams are a node over a group of eight and one of four: `Debug` still shows the one
/// tuple struct of twelve fields that `derive(Debug)` gives, and the size hints add up across
/// the groups, saturating or unknown where the sum does not fit.
#[test]
fn debug_and_size_hint_take_every_slot_in_order_across_groups() {
    let tags = |ends: fn(usize) -> bool, hint: fn(usize) -> (usize, Option<usize>)| {
        (0..12).map(move |i| Tag(i, ends(i), hint(i)))
    };
    let mut merged = merge_from!(tags(|i| i % 5 == 0, |i| (i, Some(i))); 0 1 2 3 4 5 6 7 8 9 10 11);
    assert_eq!(merged.size_hint(), (66, Some(66)));
    assert_eq!(poll_once(&mut merged), Poll::Pending);
    // Streams 0, 5 and 10 ended in that pass and their slots are empty.
    assert_eq!(merged.size_hint(), (51, Some(51)));
    let t = |i: usize| Some(Tag(i, false, (i, Some(i))));
    let expected = (
        None::<Tag>,
        t(1),
        t(2),
        t(3),
        t(4),
        None::<Tag>,
        t(6),
        t(7),
        t(8),
        t(9),
        None::<Tag>,
        t(11),
    );
    assert_eq!(format!("{merged:?}"), format!("StreamSelect{expected:?}"));
    assert_eq!(format!("{merged:#?}"), format!("StreamSelect{expected:#?}"));

    let first_and_last = |i: usize| match i {
        0 => (usize::MAX, Some(usize::MAX)),
        11 => (1, Some(1)),
        _ => (0, Some(0)),
    };
    let merged = merge_from!(tags(|_| false, first_and_last); 0 1 2 3 4 5 6 7 8 9 10 11);
    assert_eq!(merged.size_hint(), (usize::MAX, None));
    let unknown_in_second_group = |i: usize| if i == 9 { (2, None) } else { (1, Some(1)) };
    let merged = merge_from!(tags(|_| false, unknown_in_second_group); 0 1 2 3 4 5 6 7 8 9 10 11);
    assert_eq!(merged.size_hint(), (13, None));
}

/// A stream that records its polls and its drop, and ends at its first poll when it is told to.
struct Logged {
    id: usize,
    ends: bool,
    log: Rc<RefCell<Vec<String>>>,
}

impl Stream for Logged {
    type Item = ();

    fn poll_next(self: Pin<&mut Self>, _: &mut Context<'_>) -> Poll<Option<()>> {
        self.log.borrow_mut().push(format!("poll {}", self.id));
        if self.ends {
            Poll::Ready(None)
        } else {
            Poll::Pending
        }
    }
}

impl Drop for Logged {
    fn drop(&mut self) {
        self.log.borrow_mut().push(format!("drop {}", self.id));
    }
}

/// The streams that end in a pass are dropped once every stream of the pass has been polled,
/// in argument order; the merged stream drops the others in argument order too.
#[test]
fn ended_streams_are_dropped_after_the_pass_in_argument_order() {
    let log = Rc::new(RefCell::new(Vec::new()));
    let ends = [10, 2, 7];
    let streams = (0..12).map(|id| Logged {
        id,
        ends: ends.contains(&id),
        log: log.clone(),
    });
    let mut merged = merge_from!(streams; 0 1 2 3 4 5 6 7 8 9 10 11);
    assert_eq!(poll_once(&mut merged), Poll::Pending);
    let pass = log.take();
    let (polls, drops) = pass.split_at(12);
    assert!(
        polls.iter().all(|entry| entry.starts_with("poll ")),
        "{pass:?}"
    );
    assert_eq!(drops, ["drop 2", "drop 7", "drop 10"]);

    assert_eq!(poll_once(&mut merged), Poll::Pending);
    assert_eq!(
        log.take().len(),
        9,
        "only the nine running streams are polled"
    );
    drop(merged);
    let remaining: Vec<String> = [0, 1, 3, 4, 5, 6, 8, 9, 11]
        .iter()
        .map(|id| format!("drop {id}"))
        .collect();
    assert_eq!(log.take(), remaining);
}
