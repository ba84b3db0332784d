//! The comparison for the expansion benchmarks: the same macros written the usual way, parsing the
//! input into syn's syntax trees and building the output with quote. Each emits the expansion
//! that vantrel's macro gives for the benchmark's inputs, so the compiler then checks the same
//! code. Only what the benchmarks use is covered: select takes branch cases only.

use proc_macro2::{Span, TokenStream};
use quote::{format_ident, quote};
use syn::parse::{Parse, ParseStream, Parser};
use syn::punctuated::Punctuated;
use syn::{Expr, ItemFn, Pat, Token};

fn exprs(input: proc_macro::TokenStream) -> syn::Result<Vec<Expr>> {
    let list = Punctuated::<Expr, Token![,]>::parse_terminated.parse(input)?;
    Ok(list.into_iter().collect())
}

fn numbered(prefix: &str, n: usize) -> Vec<syn::Ident> {
    (0..n).map(|i| format_ident!("{}{}", prefix, i)).collect()
}

fn finish(result: syn::Result<TokenStream>) -> proc_macro::TokenStream {
    result.unwrap_or_else(syn::Error::into_compile_error).into()
}

#[proc_macro]
pub fn join(input: proc_macro::TokenStream) -> proc_macro::TokenStream {
    finish(exprs(input).map(|futures| {
        let fut = numbered("_fut", futures.len());
        quote! {{
            #(
                let mut #fut = __vantrel_crate::future::maybe_done(#futures);
                let mut #fut = unsafe { __vantrel_crate::Pin::new_unchecked(&mut #fut) };
            )*
            __vantrel_crate::future::poll_fn(move |__cx: &mut __vantrel_crate::task::Context<'_>| {
                let mut __all_done = true;
                #(
                    __all_done &= __vantrel_crate::future::Future::poll(#fut.as_mut(), __cx).is_ready();
                )*
                if __all_done {
                    __vantrel_crate::task::Poll::Ready((#(#fut.as_mut().take_output().unwrap(),)*))
                } else {
                    __vantrel_crate::task::Poll::Pending
                }
            }).await
        }}
    }))
}

#[proc_macro]
pub fn try_join(input: proc_macro::TokenStream) -> proc_macro::TokenStream {
    finish(exprs(input).map(|futures| {
        let fut = numbered("_fut", futures.len());
        quote! {{
            #(
                let mut #fut = __vantrel_crate::future::maybe_done(#futures);
                let mut #fut = unsafe { __vantrel_crate::Pin::new_unchecked(&mut #fut) };
            )*
            #[allow(clippy::diverging_sub_expression)]
            __vantrel_crate::future::poll_fn(move |__cx: &mut __vantrel_crate::task::Context<'_>| {
                let mut __all_done = true;
                #(
                    if __vantrel_crate::future::Future::poll(#fut.as_mut(), __cx).is_pending() {
                        __all_done = false;
                    } else if #fut.as_mut().output_mut().unwrap().is_err() {
                        #[allow(unreachable_code)]
                        return __vantrel_crate::task::Poll::Ready(__vantrel_crate::Err(
                            #fut.as_mut().take_output().unwrap().err().unwrap()
                        ));
                    }
                )*
                if __all_done {
                    __vantrel_crate::task::Poll::Ready(__vantrel_crate::Ok((
                        #(#[allow(unreachable_code)] #fut.as_mut().take_output().unwrap().ok().unwrap(),)*
                    )))
                } else {
                    __vantrel_crate::task::Poll::Pending
                }
            }).await
        }}
    }))
}

/// `pattern = future => body`, with a comma after the body unless it is a block.
struct Branch {
    pat: Pat,
    future: Expr,
    body: Expr,
}

struct Branches(Vec<Branch>);

impl Parse for Branches {
    fn parse(input: ParseStream) -> syn::Result<Self> {
        let mut branches = Vec::new();
        while !input.is_empty() {
            let pat: Pat = input.parse()?;
            input.parse::<Token![=]>()?;
            let future: Expr = input.parse()?;
            input.parse::<Token![=>]>()?;
            let body: Expr = input.parse()?;
            let is_block = matches!(body, Expr::Block(_));
            if input.is_empty() {
            } else if is_block {
                let _ = input.parse::<Option<Token![,]>>()?;
            } else {
                input.parse::<Token![,]>()?;
            }
            branches.push(Branch { pat, future, body });
        }
        Ok(Branches(branches))
    }
}

fn select_inner(input: proc_macro::TokenStream, random: bool) -> proc_macro::TokenStream {
    finish(syn::parse::<Branches>(input).map(|Branches(branches)| {
        let v = numbered("_", branches.len());
        let futures = branches.iter().map(|b| &b.future);
        let pats = branches.iter().map(|b| &b.pat);
        let bodies = branches.iter().map(|b| &b.body);
        let shuffle = random.then(|| quote!(__vantrel_crate::async_await::shuffle(&mut __select_arr);));
        let message = syn::LitStr::new(
            "all futures in select! were completed, but no `complete =>` handler was provided",
            Span::call_site(),
        );
        quote! {{
            enum __PrivResult<#(#v,)*> { #(#v(#v),)* }
            let __select_result = {
                #(let mut #v = #futures;)*
                let mut __poll_fn = |__cx: &mut __vantrel_crate::task::Context<'_>| {
                    let mut __any_polled = false;
                    #(
                        let mut #v = |__cx: &mut __vantrel_crate::task::Context<'_>| {
                            let mut #v = unsafe { __vantrel_crate::Pin::new_unchecked(&mut #v) };
                            if __vantrel_crate::future::FusedFuture::is_terminated(&#v) {
                                __vantrel_crate::None
                            } else {
                                __vantrel_crate::Some(__vantrel_crate::future::FutureExt::poll_unpin(&mut #v, __cx,).map(__PrivResult::#v))
                            }
                        };
                        let #v: &mut dyn FnMut(&mut __vantrel_crate::task::Context<'_>) -> __vantrel_crate::Option<__vantrel_crate::task::Poll<_>> = &mut #v;
                    )*
                    let mut __select_arr = [#(#v),*];
                    #shuffle
                    for poller in &mut __select_arr {
                        let poller: &mut &mut dyn FnMut(&mut __vantrel_crate::task::Context<'_>) -> __vantrel_crate::Option<__vantrel_crate::task::Poll<_>> = poller;
                        match poller(__cx) {
                            __vantrel_crate::Some(x @ __vantrel_crate::task::Poll::Ready(_)) => return x,
                            __vantrel_crate::Some(__vantrel_crate::task::Poll::Pending) => { __any_polled = true; }
                            __vantrel_crate::None => {}
                        }
                    }
                    if !__any_polled { panic!(#message) } else { __vantrel_crate::task::Poll::Pending }
                };
                __vantrel_crate::future::poll_fn(__poll_fn).await
            };
            match __select_result { #(__PrivResult::#v(#pats) => #bodies,)* }
        }}
    }))
}

#[proc_macro]
pub fn select(input: proc_macro::TokenStream) -> proc_macro::TokenStream {
    select_inner(input, true)
}

#[proc_macro]
pub fn select_biased(input: proc_macro::TokenStream) -> proc_macro::TokenStream {
    select_inner(input, false)
}

#[proc_macro]
pub fn stream_select(input: proc_macro::TokenStream) -> proc_macro::TokenStream {
    finish(exprs(input).map(|streams| {
        let n = streams.len();
        let v = numbered("_", n);
        let slot = numbered("__", n);
        let done = numbered("___", n);
        let index = (0..n).map(syn::Index::from);
        let bounds = quote!(#(#v: __vantrel_crate::stream::Stream<Item = ITEM> + ::std::marker::Unpin,)*);
        quote! {{
            #[derive(Debug)]
            struct StreamSelect<#(#v),*>(#(Option<#v>),*);
            enum StreamEnum<#(#v),*> { #(#v(#v),)* None, }
            impl<ITEM, #(#v),*> __vantrel_crate::stream::Stream for StreamEnum<#(#v),*> where #bounds {
                type Item = ITEM;
                fn poll_next(mut self: ::std::pin::Pin<&mut Self>, cx: &mut __vantrel_crate::task::Context<'_>) -> __vantrel_crate::task::Poll<Option<Self::Item>> {
                    match self.get_mut() {
                        #(Self::#v(#v) => ::std::pin::Pin::new(#v).poll_next(cx),)*
                        Self::None => panic!("StreamEnum::None should never be polled!"),
                    }
                }
            }
            impl<ITEM, #(#v),*> __vantrel_crate::stream::Stream for StreamSelect<#(#v),*> where #bounds {
                type Item = ITEM;
                fn poll_next(mut self: ::std::pin::Pin<&mut Self>, cx: &mut __vantrel_crate::task::Context<'_>) -> __vantrel_crate::task::Poll<Option<Self::Item>> {
                    let Self(#(ref mut #slot),*) = self.get_mut();
                    #(let mut #done = false;)*
                    let mut any_pending = false;
                    {
                        let mut stream_array = [#(#slot.as_mut().map(|f| StreamEnum::#v(f)).unwrap_or(StreamEnum::None)),*];
                        __vantrel_crate::async_await::shuffle(&mut stream_array);
                        for mut s in &mut stream_array {
                            if let StreamEnum::None = s {
                                continue;
                            } else {
                                match __vantrel_crate::stream::Stream::poll_next(::std::pin::Pin::new(&mut s), cx) {
                                    r @ __vantrel_crate::task::Poll::Ready(Some(_)) => {
                                        #(if #done { *#slot = None; })*
                                        return r;
                                    },
                                    __vantrel_crate::task::Poll::Pending => { any_pending = true; },
                                    __vantrel_crate::task::Poll::Ready(None) => {
                                        match s {
                                            #(StreamEnum::#v(_) => { #done = true; },)*
                                            StreamEnum::None => panic!("StreamEnum::None should never be polled!"),
                                        }
                                    },
                                }
                            }
                        }
                    }
                    #(if #done { *#slot = None; })*
                    if any_pending { __vantrel_crate::task::Poll::Pending } else { __vantrel_crate::task::Poll::Ready(None) }
                }
                fn size_hint(&self) -> (usize, Option<usize>) {
                    let mut s = (0, Some(0));
                    #(
                        if let Some(new_hint) = self.#index.as_ref().map(|s| s.size_hint()) {
                            s.0 = new_hint.0.saturating_add(s.0);
                            s.1 = s.1.and_then(|a| new_hint.1.and_then(|b| b.checked_add(a)));
                        }
                    )*
                    s
                }
            }
            StreamSelect(#(Some(#streams)),*)
        }}
    }))
}

#[proc_macro_attribute]
pub fn test(args: proc_macro::TokenStream, item: proc_macro::TokenStream) -> proc_macro::TokenStream {
    if !args.is_empty() {
        let args = TokenStream::from(args);
        return syn::Error::new_spanned(args, "the attribute takes no arguments")
            .into_compile_error()
            .into();
    }
    finish(syn::parse::<ItemFn>(item).and_then(|mut f| {
        if f.sig.asyncness.take().is_none() {
            return Err(syn::Error::new_spanned(&f.sig.fn_token, "the test function must be async"));
        }
        let ItemFn { attrs, vis, sig, block } = f;
        Ok(quote! {
            #(#attrs)*
            #[::core::prelude::v1::test]
            #vis #sig {
                ::vantrel_test::__private::block_on(async #block)
            }
        })
    }))
}
