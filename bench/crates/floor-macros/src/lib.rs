//! Floors for the expansion benchmarks. Each macro receives, as its input, the very tokens that a
//! real macro would produce, so the compiler sees the same expansion while the macro does no work
//! of its own: `identity!` hands the input back untouched (what a macro call costs at all), and
//! `rebuild!` walks the input and makes every token anew through the compiler's API (what
//! producing that output token by token costs, the least a bridge like ours can pay).

use proc_macro::{Group, Ident, Literal, Punct, Span, TokenStream, TokenTree};

#[proc_macro]
pub fn identity(input: TokenStream) -> TokenStream {
    input
}

#[proc_macro]
pub fn rebuild(input: TokenStream) -> TokenStream {
    rebuild_stream(input, Span::call_site())
}

fn rebuild_stream(input: TokenStream, span: Span) -> TokenStream {
    let mut out = Vec::new();
    for tree in input {
        out.push(match tree {
            TokenTree::Group(group) => {
                let mut g = Group::new(group.delimiter(), rebuild_stream(group.stream(), span));
                g.set_span(span);
                TokenTree::Group(g)
            }
            TokenTree::Ident(ident) => {
                let text = ident.to_string();
                TokenTree::Ident(match text.strip_prefix("r#") {
                    Some(raw) => Ident::new_raw(raw, span),
                    None => Ident::new(&text, span),
                })
            }
            TokenTree::Punct(punct) => {
                let mut p = Punct::new(punct.as_char(), punct.spacing());
                p.set_span(span);
                TokenTree::Punct(p)
            }
            TokenTree::Literal(literal) => {
                let mut l: Literal = literal.to_string().parse().expect("a literal");
                l.set_span(span);
                TokenTree::Literal(l)
            }
        });
    }
    out.into_iter().collect()
}
