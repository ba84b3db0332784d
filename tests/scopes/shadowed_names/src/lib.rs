//! User items named like the names the expansions use, in scope at every invocation and used in
//! the macros' arguments and bodies (the tests are in `tests/`).
