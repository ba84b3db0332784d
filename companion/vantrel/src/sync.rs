//! Locking for the timer and the channels.

use std::sync::{Mutex, MutexGuard, PoisonError};

/// Locks a mutex. A panic elsewhere while holding it leaves data that is still consistent here:
/// every critical section of the crate is a few plain assignments that cannot panic half-way, and
/// the wakers and user code are always called outside them.
pub(crate) fn lock<T>(mutex: &Mutex<T>) -> MutexGuard<'_, T> {
    mutex.lock().unwrap_or_else(PoisonError::into_inner)
}
