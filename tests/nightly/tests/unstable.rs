//! Syntax of unstable features inside the macros' input: the macros write it back unchanged and
//! the nightly compiler, with the feature enabled, builds what it means.

#![feature(try_blocks, box_patterns, gen_blocks)]

use vantrel::future::{ready, FutureExt};
use vantrel::{join, select, select_biased};

#[vantrel_test::test]
async fn a_try_block_in_a_select_body() {
    let mut a = ready(Some(2u8)).fuse();
    let got: Option<u8> = select! {
        x = a => try { x? + 1 },
        complete => None,
    };
    assert_eq!(got, Some(3));
    let none: Option<u8> = select_biased! {
        x = ready(None::<u8>).fuse() => try { x? + 1 },
        complete => None,
    };
    assert_eq!(none, None);
}

#[vantrel_test::test]
async fn box_patterns_and_gen_blocks_in_join() {
    let (a, b) = join!(
        async { match Box::new(Some(4u8)) { box Some(x) => x, box None => 0 } },
        async { gen { yield 1u8; yield 2; }.into_iter().sum::<u8>() },
    );
    assert_eq!((a, b), (4, 3));
}

/// The test attribute over a signature and a body forwarded by a `macro_rules!` wrapper: the
/// fragments a test's signature and body can hold.
macro_rules! async_test {
    ($(#[$m:meta])* $v:vis $name:ident -> $r:ty, $l:lifetime, $e:ty where $body:block) => {
        $(#[$m])* #[vantrel_test::test] $v async fn $name() -> $r
        where
            $l: $l,
        {
            let _: Option<&$l $e> = None;
            $body
        }
    };
}

async_test! {
    #[allow(dead_code)]
    pub(crate) a_forwarded_signature_and_body -> Result<(), &'static str>, 'static, u8 where {
        let (v,) = join!(ready(3u8));
        if v == 3 { Ok(()) } else { Err("join") }
    }
}
