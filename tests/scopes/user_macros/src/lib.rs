//! User macros named `panic` and `compile_error` in scope at every invocation (the tests are in
//! `tests/`).
