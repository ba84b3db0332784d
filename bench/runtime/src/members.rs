//! The members that every measured combinator drives: a future and a stream that stay pending
//! for a set number of polls and never allocate, so that one poll of a combinator costs its own
//! bookkeeping plus one cheap poll per member it visits. Their polls are never inlined: like a
//! real future's, they are opaque to the optimiser, which could otherwise fold the whole
//! scenario of one combinator but not of the other and so measure the optimiser, not the code.

use std::pin::Pin;
use std::task::{Context, Poll};

use vantrel::future::{FusedFuture, Future};
use vantrel::stream::Stream;

/// Pending for `left` polls, then ready with `value`; fused, so a select skips it once done.
pub struct Countdown {
    left: u32,
    value: u32,
    done: bool,
}

pub fn countdown(left: u32, value: u32) -> Countdown {
    Countdown {
        left,
        value,
        done: false,
    }
}

impl Future for Countdown {
    type Output = u32;

    #[inline(never)]
    fn poll(self: Pin<&mut Self>, _cx: &mut Context<'_>) -> Poll<u32> {
        let this = self.get_mut();
        if this.done {
            return Poll::Pending;
        }
        if this.left > 0 {
            this.left -= 1;
            return Poll::Pending;
        }
        this.done = true;
        Poll::Ready(this.value)
    }
}

impl FusedFuture for Countdown {
    #[inline(never)]
    fn is_terminated(&self) -> bool {
        self.done
    }
}

/// A [`Countdown`] whose output is a success, for `try_join!`.
pub struct TryCountdown(Countdown);

pub fn try_countdown(left: u32, value: u32) -> TryCountdown {
    TryCountdown(countdown(left, value))
}

impl Future for TryCountdown {
    type Output = Result<u32, u32>;

    #[inline(never)]
    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Result<u32, u32>> {
        Pin::new(&mut self.get_mut().0).poll(cx).map(Ok)
    }
}

/// Pending for `left` polls, then ended: a merged stream of these visits every member on every
/// poll and ends once all have ended.
pub struct Ticker {
    left: u32,
}

/// `_member` only lets a macro invocation write one distinct argument per member.
pub fn ticker(left: u32, _member: u32) -> Ticker {
    Ticker { left }
}

impl Stream for Ticker {
    type Item = u32;

    #[inline(never)]
    fn poll_next(self: Pin<&mut Self>, _cx: &mut Context<'_>) -> Poll<Option<u32>> {
        let this = self.get_mut();
        if this.left > 0 {
            this.left -= 1;
            return Poll::Pending;
        }
        Poll::Ready(None)
    }
}
