// The join macros: awaiting a list of futures together, each pinned in place in the caller's
// async block and all driven by one poll function.
#include "join.h"

#include <optional>

#include "join_templates.h"
#include "quote/quote.h"
#include "syntax/parser.h"

namespace vantrel::join {

namespace {

// The parsed input: the future expressions in input order.
struct Join {
  Vec<syntax::Expr> expressions;
};

// The names the futures are bound to (`_fut0`, ...) and their expressions, the two sequences
// of the templates in join.tmpl.
struct FutureBindings {
  Vec<quote::Arg> names;
  Vec<quote::Arg> expressions;
};

// Join = ExprList          e.g. `a, b.fuse(), async { 1 },`
std::optional<Join> parse_join(syntax::Parser& p) {
  Join join;
  if (!syntax::parse_expr_list(p, &join.expressions)) return std::nullopt;
  return join;
}

FutureBindings bind_futures(const Vec<syntax::Expr>& exprs, SpanRef span) {
  FutureBindings bindings;
  bindings.names.reserve(exprs.size());
  bindings.expressions.reserve(exprs.size());
  for (size_t k = 0; k < exprs.size(); ++k) {
    bindings.names.emplace_back(quote::numbered("_fut", k, span));
    bindings.expressions.emplace_back(exprs[k].range);
  }
  return bindings;
}

quote::Expansion expand_join(const TokenBuffer& input, const quote::Template& shape) {
  syntax::Parser p(input, input.streams[0]);
  std::optional<Join> join = parse_join(p);
  if (!join) return {{}, p.error};
  const FutureBindings futures = bind_futures(join->expressions, kCallSite);
  quote::Out out(input);
  out.emit(shape, {quote::Seq{futures.names}, quote::Seq{futures.expressions}});
  return {std::move(out).finish(), std::nullopt};
}

}  // namespace

quote::Expansion join(const TokenBuffer& input) { return expand_join(input, templates::kJoin); }

quote::Expansion try_join(const TokenBuffer& input) {
  return expand_join(input, templates::kTryJoin);
}

}  // namespace vantrel::join
