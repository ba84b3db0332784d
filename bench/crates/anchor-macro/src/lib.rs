//! The build-cost anchor: a minimal macro on syn, quote and proc-macro2 with `full` parsing. It
//! parses a comma-separated list of expressions and gives back their tuple.

use proc_macro::TokenStream;
use quote::quote;
use syn::parse::Parser;
use syn::punctuated::Punctuated;
use syn::{Expr, Token};

#[proc_macro]
pub fn tuple(input: TokenStream) -> TokenStream {
    let parser = Punctuated::<Expr, Token![,]>::parse_terminated;
    match parser.parse(input) {
        Ok(exprs) => {
            let exprs = exprs.iter();
            quote!(( #(#exprs,)* )).into()
        }
        Err(e) => e.to_compile_error().into(),
    }
}
