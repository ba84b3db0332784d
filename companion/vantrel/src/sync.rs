//! Locking for the timer and the channels, and the panics of the user code they run.

use std::any::Any;
use std::panic;
use std::sync::{Mutex, MutexGuard, PoisonError};
use std::task::Waker;

/// Locks a mutex. A panic elsewhere while holding it leaves data that is still consistent here:
/// every critical section of the crate is a few plain assignments that cannot panic half-way, and
/// the wakers and user code are always called outside them.
pub(crate) fn lock<T>(mutex: &Mutex<T>) -> MutexGuard<'_, T> {
    mutex.lock().unwrap_or_else(PoisonError::into_inner)
}

/// A panic of user code (a waker, a value's drop), caught so that the runtime could finish what
/// others depend on before passing it on.
pub(crate) type Caught = Box<dyn Any + Send + 'static>;

/// Passes on the first panic caught, unless the thread is unwinding already: a second panic
/// would abort the process, and the first one is reported anyway.
pub(crate) fn resume(caught: Option<Caught>) {
    if let Some(payload) = caught {
        if !std::thread::panicking() {
            panic::resume_unwind(payload);
        }
    }
}

/// What leaving a task's waker in a slot, under the slot's lock, came to.
pub(crate) enum Registered {
    /// The slot holds a waker that wakes the same task: nothing to do.
    Already,
    /// A clone of the waker is needed first: release the lock, clone it into `fresh` (a clone runs
    /// the task's code) and try again.
    NeedsClone,
    /// The clone is in the slot; the waker it replaced is to be dropped once the lock is released.
    Replaced(Option<Waker>),
}

/// Leaves `waker` in `slot` without cloning or dropping a waker under the lock: `fresh` is the
/// clone made outside it on an earlier try.
pub(crate) fn register(
    slot: &mut Option<Waker>,
    waker: &Waker,
    fresh: &mut Option<Waker>,
) -> Registered {
    if slot.as_ref().is_some_and(|old| old.will_wake(waker)) {
        return Registered::Already;
    }
    match fresh.take() {
        None => Registered::NeedsClone,
        Some(new) => Registered::Replaced(slot.replace(new)),
    }
}
