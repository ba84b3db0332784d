//! `#[vantrel_test::test]` on tests that a `macro_rules!` wrapper writes from forwarded fragments:
//! the name as `$i:ident`, the return type as `$t:ty`, the body as `$b:block` and the attributes
//! as `$a:meta`. The compiler hands the attribute each of these but the name inside an invisible
//! group, which the attribute must see through and write back as it came.
//!
//! As in `test_attr.rs`, the test that must fail is `#[ignore]`d and run again by a check.
#![deny(unused_variables)]

// Built with `--features conformance`, the same tests run against the conformance crates.
#[cfg(feature = "conformance")]
extern crate vantrel_conformance_test as vantrel_test;

use std::time::Duration;

use vantrel_async_tests::{list_ignored, run_ignored, ThreadWoken};

/// An async test from its pieces, with or without a return type.
macro_rules! async_test {
    ($(#[$a:meta])* $i:ident -> $t:ty $b:block) => {
        #[vantrel_test::test]
        $(#[$a])*
        async fn $i() -> $t $b
    };
    ($(#[$a:meta])* $i:ident $b:block) => {
        #[vantrel_test::test]
        $(#[$a])*
        async fn $i() $b
    };
}

async_test! {
    // Without the forwarded allow, the crate's deny would reject `unused`.
    #[allow(unused_variables)]
    forwarded_body_runs_to_completion {
        let unused = 0;
        let polls = ThreadWoken::after(Duration::from_millis(10)).await;
        let answer = async { 21 }.await * 2;
        assert_eq!((polls, answer), (2, 42));
    }
}

async_test! {
    forwarded_ok_result_passes -> Result<(), String> {
        let n: u8 = async { "7" }.await.parse().map_err(|e| format!("{e}"))?;
        assert_eq!(n, 7);
        Ok(())
    }
}

async_test! {
    #[ignore = "must fail: run by forwarded_err_result_fails_the_test"]
    forwarded_err_result -> Result<(), String> {
        let n = ThreadWoken::during_poll().await;
        Err(format!("the forwarded body answered Err after {n} polls"))
    }
}

#[test]
fn forwarded_err_result_fails_the_test() {
    let rerun = run_ignored("forwarded_err_result");
    assert!(!rerun.passed, "{}", rerun.stdout);
    for expected in [
        "test forwarded_err_result ... FAILED",
        "the forwarded body answered Err after 2 polls",
    ] {
        assert!(rerun.stdout.contains(expected), "{}", rerun.stdout);
    }
}

async_test! {
    // Two forwarded attributes, both kept, in order.
    #[should_panic(expected = "boom after 2 polls")]
    #[allow(unused_variables)]
    forwarded_should_panic_catches_the_body_panic {
        let unused = 0;
        let n = ThreadWoken::during_poll().await;
        panic!("boom after {n} polls");
    }
}

#[test]
fn forwarded_ignore_keeps_the_test_out_of_the_default_run() {
    let listed = list_ignored();
    assert!(listed.contains("forwarded_err_result: test"), "{listed}");
    assert!(!listed.contains("forwarded_ok_result_passes"), "{listed}");
}
