//! Nothing but the tests: see `tests/`.
