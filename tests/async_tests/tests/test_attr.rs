//! `#[vantrel_test::test]` on real async tests: bodies run to completion on the blocking
//! executor, results and test attributes keep their meaning, inner attributes stay in force.
//!
//! The tests that must fail are `#[ignore]`d, so a plain `cargo test` passes; the `*_fails`
//! checks run them again one by one and expect the failure. Running this binary with
//! `--ignored` runs them directly and reports them failed, as it should.
#![deny(unused_variables)]

// Built with `--features conformance`, the same tests run against the conformance crates.
#[cfg(feature = "conformance")]
extern crate vantrel_conformance_test as vantrel_test;

use std::time::Duration;

use vantrel_async_tests::{list_ignored, run_ignored, ThreadWoken};

#[vantrel_test::test]
async fn body_runs_to_completion() {
    let answer = async { 21 }.await * 2;
    assert_eq!(answer, 42);
}

#[vantrel_test::test]
async fn awaits_futures_woken_from_other_threads() {
    // Two polls each: the executor sleeps until the wake-up instead of polling in a loop, and a
    // wake-up that comes before it sleeps is not lost.
    assert_eq!(ThreadWoken::after(Duration::from_millis(30)).await, 2);
    assert_eq!(ThreadWoken::during_poll().await, 2);
}

#[vantrel_test::test]
async fn ok_result_passes() -> Result<(), String> {
    let n: u8 = async { "7" }.await.parse().map_err(|e| format!("{e}"))?;
    assert_eq!(n, 7);
    Ok(())
}

#[vantrel_test::test]
#[ignore = "must fail: run by err_result_fails_the_test"]
async fn err_result() -> Result<(), String> {
    async {}.await;
    Err("the body answered Err".to_string())
}

#[test]
fn err_result_fails_the_test() {
    let rerun = run_ignored("err_result");
    assert!(!rerun.passed, "{}", rerun.stdout);
    assert!(
        rerun.stdout.contains("test err_result ... FAILED"),
        "{}",
        rerun.stdout
    );
    assert!(
        rerun.stdout.contains("the body answered Err"),
        "{}",
        rerun.stdout
    );
}

#[vantrel_test::test]
#[should_panic(expected = "boom inside the async body")]
async fn should_panic_catches_the_body_panic() {
    async {}.await;
    panic!("boom inside the async body");
}

#[vantrel_test::test]
#[ignore = "must fail: run by should_panic_fails_without_a_panic"]
#[should_panic]
async fn should_panic_without_panic() {
    async {}.await;
}

#[test]
fn should_panic_fails_without_a_panic() {
    let rerun = run_ignored("should_panic_without_panic");
    assert!(!rerun.passed, "{}", rerun.stdout);
    assert!(
        rerun
            .stdout
            .contains("test should_panic_without_panic - should panic ... FAILED"),
        "{}",
        rerun.stdout
    );
}

#[vantrel_test::test]
#[ignore = "never runs by default"]
async fn ignored_test() {
    panic!("an ignored test ran by default");
}

#[test]
fn ignore_keeps_the_async_tests_out_of_the_default_run() {
    let listed = list_ignored();
    for name in ["err_result", "should_panic_without_panic", "ignored_test"] {
        assert!(
            listed.contains(&format!("{name}: test")),
            "{name} not ignored:\n{listed}"
        );
    }
    assert!(!listed.contains("body_runs_to_completion"), "{listed}");
}

#[vantrel_test::test]
async fn inner_attributes_apply_to_the_whole_body() {
    // Without the allow at the function's head, the crate's deny would reject `unused`.
    #![allow(unused_variables)]
    let unused = async { 1 }.await;
}
