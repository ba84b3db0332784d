//! Locking for the timer and the channels, and the panics of the user code they run.

use std::any::Any;
use std::panic;
use std::sync::{Mutex, MutexGuard, PoisonError};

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
