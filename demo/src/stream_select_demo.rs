//! The stream select section of the demo: three streams merged into one, and a merge of a stream
//! that has to wait for its items with one that has them at once.

use std::pin::Pin;
use std::task::{Context, Poll};

use vantrel::stream::{iter, next, Stream};

/// Runs the section and prints what each merge did.
pub fn run() {
    println!();
    println!("== stream_select! ==");

    let mut merged = vantrel::stream_select!(
        iter(["apple", "banana", "cherry"]),
        iter(["red", "green"]),
        iter(["one", "two", "three", "four"]),
    );
    println!(
        "Three streams of words were merged into one; its size hint {:?} adds up theirs.",
        merged.size_hint()
    );
    let words = vantrel::block_on(async {
        let mut words = Vec::new();
        while let Some(word) = next(&mut merged).await {
            words.push(word);
        }
        words
    });
    println!("  The merged stream gave: {}.", words.join(", "));
    println!(
        "Each poll tries the streams in a new random order, so the fruits, colours and numbers \
         come interleaved (differently on every run), while each stream keeps its own order. The \
         merge ended once all three had ended."
    );

    let slow = Ticker::new("tick", 3);
    let quick = iter(["ready", "at", "once"].map(String::from));
    let labels = vantrel::block_on(async {
        let mut merged = vantrel::stream_select!(slow, quick);
        let mut labels = Vec::new();
        while let Some(label) = next(&mut merged).await {
            labels.push(label);
        }
        labels
    });
    println!(
        "  A slow ticker merged with a ready stream gave: {}.",
        labels.join(", ")
    );
    println!(
        "While the ticker was still waiting, the merge took the words that were ready; it waited \
         only when no stream had an item, and it ended after the ticker's last tick."
    );
}

/// A stream that waits one poll before each of its `count` items (waking its task so that the
/// executor polls again), then ends.
struct Ticker {
    label: &'static str,
    count: u32,
    ticks: u32,
    waited: bool,
}

impl Ticker {
    fn new(label: &'static str, count: u32) -> Self {
        Ticker {
            label,
            count,
            ticks: 0,
            waited: false,
        }
    }
}

impl Stream for Ticker {
    type Item = String;

    fn poll_next(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Option<String>> {
        let this = self.get_mut();
        if this.ticks == this.count {
            return Poll::Ready(None);
        }
        if !this.waited {
            this.waited = true;
            cx.waker().wake_by_ref();
            return Poll::Pending;
        }
        this.waited = false;
        this.ticks += 1;
        Poll::Ready(Some(format!("{} {}", this.label, this.ticks)))
    }
}
