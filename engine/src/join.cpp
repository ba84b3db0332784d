// The join macros: awaiting a list of futures together, each pinned in place in the caller's
// async block and all driven by one poll function.
#include "join.h"

#include <optional>

#include "quote/quote.h"
#include "syntax/parser.h"

namespace vantrel::join {

namespace {

using quote::tmpl;

// The parsed input: the future expressions in input order.
struct Join {
  std::vector<syntax::Expr> expressions;
};

// The statements that bind and pin every future, and the names they bind.
struct FutureBindings {
  quote::Out statements;
  std::vector<quote::Ident> names;
};

// Join = ExprList          e.g. `a, b.fuse(), async { 1 },`
std::optional<Join> parse_join(syntax::Parser& p) {
  Join join;
  if (!syntax::parse_expr_list(p, &join.expressions)) return std::nullopt;
  return join;
}

FutureBindings bind_futures(const TokenBuffer& input, const std::vector<syntax::Expr>& exprs,
                            SpanRef span) {
  static constexpr auto kBind = tmpl<
      "let mut $0 = __vantrel_crate::future::maybe_done($1);"
      "let mut $0 = unsafe { __vantrel_crate::Pin::new_unchecked(&mut $0) };">();
  FutureBindings bindings{quote::Out(input), {}};
  bindings.names.reserve(exprs.size());
  for (size_t k = 0; k < exprs.size(); ++k) {
    const quote::Ident name = quote::numbered("_fut", k, span);
    bindings.statements.emit(kBind, {name, exprs[k].range});
    bindings.names.push_back(name);
  }
  return bindings;
}

// The pieces in which the two expansions differ; both are laid out the same way:
// head(bindings), poll(name) per future, ready, take(name) per future, tail.
struct Shape {
  quote::TemplateView head, poll, ready, take, tail;
};

std::vector<uint8_t> expand_join(const TokenBuffer& input, const Shape& shape) {
  quote::Out out(input);
  syntax::Parser p(input, input.streams[0]);
  std::optional<Join> join = parse_join(p);
  if (!join) {
    quote::error_report(out, *p.error);
    return std::move(out).finish();
  }
  const FutureBindings futures = bind_futures(input, join->expressions, kCallSite);
  out.emit(shape.head, {futures.statements.tokens()});
  for (const quote::Ident& name : futures.names) out.emit(shape.poll, {name});
  out.emit(shape.ready);
  for (const quote::Ident& name : futures.names) out.emit(shape.take, {name});
  out.emit(shape.tail);
  return std::move(out).finish();
}

constexpr auto kJoinHead = tmpl<
    "{ $0 __vantrel_crate::future::poll_fn("
    "move |__cx: &mut __vantrel_crate::task::Context<'_>| {"
    "let mut __all_done = true;">();
constexpr auto kJoinPoll =
    tmpl<"__all_done &= __vantrel_crate::future::Future::poll($0.as_mut(), __cx).is_ready();">();
constexpr auto kJoinReady = tmpl<"if __all_done { __vantrel_crate::task::Poll::Ready((">();
constexpr auto kJoinTake = tmpl<"$0.as_mut().take_output().unwrap(),">();
constexpr auto kJoinTail = tmpl<")) } else { __vantrel_crate::task::Poll::Pending } }).await }">();

constexpr auto kTryJoinHead = tmpl<
    "{ $0 #[allow(clippy::diverging_sub_expression)] __vantrel_crate::future::poll_fn("
    "move |__cx: &mut __vantrel_crate::task::Context<'_>| {"
    "let mut __all_done = true;">();
constexpr auto kTryJoinPoll = tmpl<
    "if __vantrel_crate::future::Future::poll($0.as_mut(), __cx).is_pending() {"
    "  __all_done = false;"
    "} else if $0.as_mut().output_mut().unwrap().is_err() {"
    "  #[allow(unreachable_code)]"
    "  return __vantrel_crate::task::Poll::Ready("
    "    __vantrel_crate::Err($0.as_mut().take_output().unwrap().err().unwrap()));"
    "}">();
constexpr auto kTryJoinReady =
    tmpl<"if __all_done { __vantrel_crate::task::Poll::Ready(__vantrel_crate::Ok((">();
constexpr auto kTryJoinTake =
    tmpl<"#[allow(unreachable_code)] $0.as_mut().take_output().unwrap().ok().unwrap(),">();
constexpr auto kTryJoinTail =
    tmpl<"))) } else { __vantrel_crate::task::Poll::Pending } }).await }">();

}  // namespace

std::vector<uint8_t> join(const TokenBuffer& input) {
  return expand_join(input, {kJoinHead, kJoinPoll, kJoinReady, kJoinTake, kJoinTail});
}

std::vector<uint8_t> try_join(const TokenBuffer& input) {
  return expand_join(input,
                     {kTryJoinHead, kTryJoinPoll, kTryJoinReady, kTryJoinTake, kTryJoinTail});
}

}  // namespace vantrel::join
