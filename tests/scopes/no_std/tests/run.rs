//! The no_std crate's expansions run with the expected results.

// Built with `--features conformance`, the same tests run against the conformance runtime.
#[cfg(feature = "conformance")]
extern crate vantrel_conformance_support as vantrel;

use vantrel::block_on;

#[test]
fn every_macro_gives_its_result() {
    assert_eq!(block_on(scope_no_std::joined()), 3);
    assert_eq!(block_on(scope_no_std::try_joined(false)), Ok((1, 2)));
    assert_eq!(block_on(scope_no_std::try_joined(true)), Err(7));
    assert_eq!(block_on(scope_no_std::selected()), (11, 20, 3));
    assert_eq!(scope_no_std::defaulted(), 5);
    assert_eq!(block_on(scope_no_std::merged()), 6);
}
