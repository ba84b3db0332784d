// The join macros: awaiting a list of futures together, each pinned in place in the caller's
// async block and all driven by one poll function.
#include "join.h"

#include "join_templates.h"
#include "quote/quote.h"
#include "syntax/parser.h"
#include "token/optional.h"

namespace vantrel::join {

namespace {

// The parsed input: the future expressions in input order.
struct Join {
  Vec<syntax::Expr> expressions;
};

// Join = ExprList          e.g. `a, b.fuse(), async { 1 },`
Optional<Join> parse_join(syntax::Parser& p) {
  Join join;
  if (!syntax::parse_expr_list(p, &join.expressions)) return kNone;
  return join;
}

// The two macros take the same arguments: the names the futures are bound to (`_fut0`, ...) and
// their expressions.
template <class Args>
quote::Expansion expand_join(const TokenBuffer& input, quote::Shape<Args> shape) {
  syntax::Parser p(input, input.streams[0]);
  Optional<Join> join = parse_join(p);
  if (!join) return {{}, p.error};
  Vec<quote::Ident> names;
  Vec<Range> expressions;
  names.reserve(join->expressions.size());
  expressions.reserve(join->expressions.size());
  for (size_t k = 0; k < join->expressions.size(); ++k) {
    names.push_back(quote::numbered("_fut", k));
    expressions.push_back(join->expressions[k].range);
  }
  quote::Out out(input);
  out.emit(shape, Args{.fut = names, .expr = expressions});
  return {std::move(out).finish(), kNone};
}

}  // namespace

quote::Expansion join(const TokenBuffer& input) { return expand_join(input, templates::kJoin); }

quote::Expansion try_join(const TokenBuffer& input) {
  return expand_join(input, templates::kTryJoin);
}

}  // namespace vantrel::join
