//! Task types: the context a future is polled with, and a waker that does nothing.

pub use core::task::{Context, Poll, RawWaker, RawWakerVTable, Waker};

/// A waker whose wake-ups do nothing, for polling a future once without a task behind it.
pub fn noop_waker_ref() -> &'static Waker {
    &NOOP_WAKER
}

/// An owned handle to the waker of [`noop_waker_ref`].
pub fn noop_waker() -> Waker {
    NOOP_WAKER.clone()
}

static NOOP_WAKER: Waker = {
    // SAFETY: every function of the vtable ignores its data pointer, which is never read.
    unsafe { Waker::from_raw(NOOP_RAW) }
};

const NOOP_RAW: RawWaker = RawWaker::new(core::ptr::null(), &NOOP_VTABLE);

const NOOP_VTABLE: RawWakerVTable = RawWakerVTable::new(|_| NOOP_RAW, |_| {}, |_| {}, |_| {});
