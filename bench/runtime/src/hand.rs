//! The hand-written equivalents: the state machines that the macros generate, written once over
//! arrays without the macros, as a user would write them.

use std::pin::Pin;
use std::task::{Context, Poll};

use vantrel::async_await::shuffle;
use vantrel::future::{maybe_done, poll_fn, FusedFuture, Future, MaybeDone};
use vantrel::stream::Stream;

/// `join!` by hand: an array of `MaybeDone` polled in a loop, every member on every poll.
pub async fn join<F: Future + Unpin, const N: usize>(futures: [F; N]) -> [F::Output; N] {
    let mut futures: [MaybeDone<F>; N] = futures.map(maybe_done);
    poll_fn(|cx: &mut Context<'_>| {
        let mut all_done = true;
        for f in futures.iter_mut() {
            all_done &= Pin::new(f).poll(cx).is_ready();
        }
        if !all_done {
            return Poll::Pending;
        }
        Poll::Ready(std::array::from_fn(|i| {
            Pin::new(&mut futures[i]).take_output().unwrap()
        }))
    })
    .await
}

/// `try_join!` by hand: the same loop, stopping at the first error.
pub async fn try_join<T, E, F, const N: usize>(futures: [F; N]) -> Result<[T; N], E>
where
    F: Future<Output = Result<T, E>> + Unpin,
{
    let mut futures: [MaybeDone<F>; N] = futures.map(maybe_done);
    poll_fn(|cx: &mut Context<'_>| {
        let mut all_done = true;
        for f in futures.iter_mut() {
            if Pin::new(&mut *f).poll(cx).is_pending() {
                all_done = false;
            } else if Pin::new(&mut *f).output_mut().unwrap().is_err() {
                return Poll::Ready(Err(Pin::new(f).take_output().unwrap().err().unwrap()));
            }
        }
        if !all_done {
            return Poll::Pending;
        }
        Poll::Ready(Ok(std::array::from_fn(|i| {
            Pin::new(&mut futures[i])
                .take_output()
                .unwrap()
                .ok()
                .unwrap()
        })))
    })
    .await
}

/// The members' numbers in input order, as bytes, as the expansions keep them up to 256 members.
fn byte_order<const N: usize>() -> [u8; N] {
    const { assert!(N <= 256, "the numbers of more members do not fit in a byte") };
    std::array::from_fn(|i| i as u8)
}

/// `select!` (RANDOM) and `select_biased!` by hand: the fused futures of an array visited in a
/// fresh random order, or in array order, until the first ready one.
pub async fn select<F, const N: usize, const RANDOM: bool>(mut futures: [F; N]) -> F::Output
where
    F: Future + FusedFuture + Unpin,
{
    poll_fn(|cx: &mut Context<'_>| {
        let mut order = byte_order::<N>();
        if RANDOM {
            shuffle(&mut order);
        }
        let mut any_polled = false;
        for &i in &order {
            let f = &mut futures[usize::from(i)];
            if f.is_terminated() {
                continue;
            }
            match Pin::new(f).poll(cx) {
                Poll::Ready(output) => return Poll::Ready(output),
                Poll::Pending => any_polled = true,
            }
        }
        assert!(any_polled, "all futures completed and no branch is left");
        Poll::Pending
    })
    .await
}

/// `stream_select!` by hand: slots of streams visited in a fresh random order; a stream that
/// ends is dropped from its slot, and the merged stream ends when every slot is empty.
pub struct Merged<S, const N: usize> {
    slots: [Option<S>; N],
}

pub fn merge<S, const N: usize>(streams: [S; N]) -> Merged<S, N> {
    Merged {
        slots: streams.map(Some),
    }
}

impl<S: Stream + Unpin, const N: usize> Stream for Merged<S, N> {
    type Item = S::Item;

    fn poll_next(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Option<S::Item>> {
        let this = self.get_mut();
        let mut order = byte_order::<N>();
        shuffle(&mut order);
        let mut ended = [false; N];
        let mut any_pending = false;
        let mut item = None;
        for &i in &order {
            let Some(stream) = this.slots[usize::from(i)].as_mut() else {
                continue;
            };
            match Pin::new(stream).poll_next(cx) {
                Poll::Ready(Some(x)) => {
                    item = Some(x);
                    break;
                }
                Poll::Pending => any_pending = true,
                Poll::Ready(None) => ended[usize::from(i)] = true,
            }
        }
        for (slot, ended) in this.slots.iter_mut().zip(ended) {
            if ended {
                *slot = None;
            }
        }
        match item {
            Some(x) => Poll::Ready(Some(x)),
            None if any_pending => Poll::Pending,
            None => Poll::Ready(None),
        }
    }
}
