use std::time::Duration;

use vantrel::channel::mpsc;
use vantrel::stream::{self, StreamExt};
use vantrel::time::sleep;

fn main() {
    let (tx, mut jobs) = mpsc::channel(4);
    let worker = std::thread::spawn(move || {
        vantrel::block_on(async {
            for job in 1..=3 {
                sleep(Duration::from_millis(10)).await;
                tx.send(job).await.expect("the receiver is gone");
            }
        }) // `tx` is dropped here, which ends `jobs`.
    });
    let mut names = stream::iter(["a", "b"]).fuse();
    let mut first_tick = sleep(Duration::from_millis(5));
    vantrel::block_on(async {
        loop {
            vantrel::select! {
                job = jobs.select_next_some() => println!("job {job}"),
                name = names.select_next_some() => println!("name {name}"),
                () = first_tick => println!("5 ms have passed"),
                complete => break,
            }
        }
    });
    worker.join().unwrap();
}

#[cfg(test)]
mod tests {
    #[vantrel_test::test]
    async fn times_out() {
        let never = vantrel::future::pending::<()>();
        let late = vantrel::time::timeout(std::time::Duration::from_millis(1), never).await;
        assert!(late.is_err());
    }
}
