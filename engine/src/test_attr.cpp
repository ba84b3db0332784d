// The async test attribute: an `async fn` made into a blocking test run on the test executor.
#include "test_attr.h"

#include "messages.h"
#include "quote/quote.h"
#include "syntax/parser.h"
#include "test_attr_templates.h"
#include "token/optional.h"

namespace vantrel::test_attr {

namespace {

// Where the wrapper's two generated paths point: the first and the last token tree of the body's
// last statement, so that a type error in the body's value is reported inside the user's code.
struct WrapperSpans {
  SpanRef path = kCallSite;
  SpanRef call = kCallSite;
};

WrapperSpans wrapper_spans(const TokenBuffer& input, const syntax::Block& body) {
  if (body.stmts.empty()) return {};
  const Range last = body.stmts.back().range;
  return {input.span(last.begin), input.last_tree_span(last)};
}

// The statements of the body: everything inside its braces after the inner attributes, which
// move to the head of the function's new body instead.
Range statements_of(const TokenBuffer& input, const syntax::Block& body) {
  const uint32_t begin = body.inner_attrs.empty() ? body.group + 1 : body.inner_attrs.back().end;
  return {begin, input[body.group].partner};
}

// The end of the signature: after the where clause, the return type or the parameters. The
// body need not follow at the same level (a `$body:block` fragment stays in an invisible group).
uint32_t signature_end(const TokenBuffer& input, const syntax::FnSig& sig) {
  if (sig.where_clause) return sig.where_clause->end;
  if (sig.ret) return sig.ret->end;
  return input.next_tree(sig.params);
}

// The item must be an `fn` with a body; the parser has checked that nothing follows it.
Optional<syntax::FnItem> parse_test_fn(syntax::Parser& p) {
  Optional<syntax::FnItem> item = syntax::parse_fn_item(p);
  if (!item) return kNone;
  if (!item->body) {
    // `fn f();` parsed as far as its `;`: a test needs the braces in its place.
    p.cur.pos = item->range.end - 1;
    return syntax::fail_expected_group(p, Delimiter::Brace);
  }
  return item;
}

}  // namespace

// #[test_internal] async fn t() -> R { a(); b }
//   => #[::core::prelude::v1::test] fn t() -> R {
//        ::vantrel_test::__private::block_on(async { a(); b }) }
quote::Expansion test(const TokenBuffer& input) {
  const Range args = input.streams[0];
  if (!args.empty()) return {{}, diagnose(input, args, MacroMessage::TestArgument)};

  syntax::Parser p(input, input.streams[1]);
  const Optional<syntax::FnItem> item = parse_test_fn(p);
  if (!item) return {{}, p.error};
  const syntax::FnSig& sig = item->sig;
  if (!sig.async_tok) {
    return {{}, diagnose(input, Range{sig.fn_tok, sig.fn_tok + 1}, MacroMessage::TestNotAsync)};
  }
  // Taking `async` away would leave a `const fn` that calls the executor, and hide the error
  // rustc gives the item as written: it is given here, at `const`, in rustc's words.
  if (sig.const_tok) {
    return {
        {},
        diagnose(input, Range{*sig.const_tok, *sig.const_tok + 1}, MacroMessage::TestConstAsync)};
  }

  const syntax::Block& body = *item->body;
  const WrapperSpans spans = wrapper_spans(input, body);
  // The signature is written back around its `async`, so every other token keeps its place.
  const uint32_t sig_begin = sig.const_tok.value_or(*sig.async_tok);
  quote::Out out(input);
  out.emit(templates::kTest,
           templates::Test{.attrs = quote::List<Range>(item->attrs),
                           .vis = item->vis,
                           .before_async = Range{sig_begin, *sig.async_tok},
                           .after_async = Range{*sig.async_tok + 1, signature_end(input, sig)},
                           .inner = quote::List<Range>(body.inner_attrs),
                           .statements = statements_of(input, body),
                           .braces = input.span(body.group),
                           .path = spans.path,
                           .call = spans.call});
  return {std::move(out).finish(), kNone};
}

}  // namespace vantrel::test_attr
