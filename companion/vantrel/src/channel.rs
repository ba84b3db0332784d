//! Channels between tasks and threads: [`mpsc`], bounded with many senders and one receiver,
//! and [`oneshot`], for a single value.

pub mod mpsc;
pub mod oneshot;
