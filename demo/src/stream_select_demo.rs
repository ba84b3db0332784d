//! The stream select section of the demo: three streams merged into one, and a merge of a channel
//! that has to wait for its items with a stream that has them at once.

use std::time::Duration;

use vantrel::channel::mpsc;
use vantrel::stream::{iter, next, Stream};
use vantrel::time::sleep;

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

    // A ticker on another thread, three ticks 5 ms apart, through a channel.
    let (tx, slow) = mpsc::channel(1);
    let ticker = std::thread::spawn(move || {
        vantrel::block_on(async {
            for tick in 1..=3 {
                sleep(Duration::from_millis(5)).await;
                tx.send(format!("tick {tick}"))
                    .await
                    .expect("the merge ended early");
            }
        })
    });
    let quick = iter(["ready", "at", "once"].map(String::from));
    let labels = vantrel::block_on(async {
        let mut merged = vantrel::stream_select!(slow, quick);
        let mut labels = Vec::new();
        while let Some(label) = next(&mut merged).await {
            labels.push(label);
        }
        labels
    });
    ticker.join().expect("the ticker thread");
    println!(
        "  A slow ticker merged with a ready stream gave: {}.",
        labels.join(", ")
    );
    println!(
        "While the ticker was still waiting, the merge took the words that were ready; it waited \
         only when no stream had an item, and it ended after the ticker's last tick, when the \
         ticker dropped its sender."
    );
}
