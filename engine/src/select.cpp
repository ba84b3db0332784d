// The select macros: waiting for the first of several futures to finish, polling the branches in
// a fresh random order on each call (`select`) or in input order (`select_biased`).
#include "select.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "quote/quote.h"
#include "select_templates.h"
#include "syntax/parser.h"

namespace vantrel::select {

namespace {

// The custom keyword `complete`: one identifier spelled exactly so (a raw `r#complete` is an
// ordinary identifier and so starts a branch pattern).
namespace kw {

struct complete {
  SpanRef span = kCallSite;
};

bool peek_complete(const syntax::Parser& p) { return syntax::peek_keyword(p, "complete"); }

std::optional<complete> parse_complete(syntax::Parser& p) {
  if (!peek_complete(p)) return syntax::fail_expected_keyword(p, "complete");
  const complete keyword{p.buf.span(p.pos())};
  p.bump();
  return keyword;
}

}  // namespace kw

// The parsed input. The `complete` and `default` cases take no place in the two branch lists, so
// branch numbers count branch cases only.
struct Select {
  std::optional<syntax::Expr> complete_body;
  std::optional<syntax::Expr> default_body;
  std::vector<syntax::Expr> branch_future_exprs;
  std::vector<std::pair<syntax::Pat, syntax::Expr>> branch_handlers;
};

// The head of the case being parsed: what stands before its `=>`.
struct CaseKind {
  enum class Form : uint8_t { CompleteCase, DefaultCase, BranchCase };
  Form form = Form::BranchCase;
  syntax::Pat pattern{};  // BranchCase only
  syntax::Expr future{};  // BranchCase only
};

// Head = "complete" | "default" | Pat "=" Expr          e.g. `Some(x) = rx.next()`
// The first token alone decides a `complete` or `default` head, before any pattern is tried; a
// repeated one is reported at itself, before its `=>` and body are looked at.
std::optional<CaseKind> parse_case_head(syntax::Parser& p, const Select& select) {
  if (kw::peek_complete(p)) {
    if (select.complete_body) return syntax::fail_here(p, syntax::MacroMessage::MultipleComplete);
    if (!kw::parse_complete(p)) return std::nullopt;
    return CaseKind{.form = CaseKind::Form::CompleteCase};
  }
  if (syntax::peek_keyword(p, "default")) {
    if (select.default_body) return syntax::fail_here(p, syntax::MacroMessage::MultipleDefault);
    p.bump();
    return CaseKind{.form = CaseKind::Form::DefaultCase};
  }
  std::optional<syntax::Pat> pattern = syntax::parse_pat_top(p);
  if (!pattern) return std::nullopt;
  if (!syntax::eat_punct(p, "=")) return syntax::fail_expected_punct(p, "=");
  std::optional<syntax::Expr> future = syntax::parse_expr(p);
  if (!future) return std::nullopt;
  return CaseKind{.form = CaseKind::Form::BranchCase, .pattern = *pattern, .future = *future};
}

void store_case(Select& select, const CaseKind& head, const syntax::Expr& body) {
  switch (head.form) {
    case CaseKind::Form::CompleteCase:
      select.complete_body = body;
      return;
    case CaseKind::Form::DefaultCase:
      select.default_body = body;
      return;
    case CaseKind::Form::BranchCase:
      select.branch_future_exprs.push_back(head.future);
      select.branch_handlers.emplace_back(head.pattern, body);
      return;
  }
}

// Select = (Head "=>" Expr ","?)*          e.g. `a = f => 1, b = g => { 2 } complete => 3`
// The body ends where a match arm's body would, but the comma after it may be left out only after
// a plain block (not after `if`, `match`, `loop` or `unsafe { }`, unlike in a match) or at the end
// of the input.
std::optional<Select> parse_select(syntax::Parser& p) {
  Select select;
  while (!p.at_end()) {
    std::optional<CaseKind> head = parse_case_head(p, select);
    if (!head) return std::nullopt;
    if (!syntax::eat_punct(p, "=>")) return syntax::fail_expected_punct(p, "=>");
    std::optional<syntax::Expr> body = syntax::parse_expr(p, {.stmt_mode = true});
    if (!body) return std::nullopt;
    if (body->kind == syntax::ExprKind::Block || p.at_end()) {
      (void)syntax::eat_punct(p, ",");
    } else if (!syntax::eat_punct(p, ",")) {
      return syntax::fail_expected_punct(p, ",");
    }
    store_case(select, *head, *body);
  }
  return select;
}

// The branch names: one per branch case, the result enum's generic parameter and variant, and
// the branch numbers, the branches' places in the poll array.
struct BranchNames {
  std::vector<quote::Arg> names;
  std::vector<quote::Arg> numbers;
};

BranchNames declare_result_enum(size_t variant_count, SpanRef span) {
  BranchNames b;
  b.names.reserve(variant_count);
  b.numbers.reserve(variant_count);
  for (size_t i = 0; i < variant_count; ++i) {
    b.names.emplace_back(quote::numbered("_", i, span));
    b.numbers.emplace_back(quote::Index{i});
  }
  return b;
}

// How each branch reaches its future. A future named by a path stays where it is and is
// borrowed, so its type must allow pinning it through a plain mutable borrow: the two checks make
// the compiler say so at the user's path. Any other future is moved into a local named after its
// branch.
struct PreparedBranches {
  std::vector<quote::Arg> futures;   // the path, or the local
  std::vector<quote::Arg> borrowed;  // the path, or absent
  std::vector<quote::Arg> moved;     // the expression moved into the local, or absent
};

PreparedBranches prepare_branches(const std::vector<syntax::Expr>& futures,
                                  const std::vector<quote::Arg>& names) {
  PreparedBranches prepared;
  prepared.futures.reserve(futures.size());
  prepared.borrowed.reserve(futures.size());
  prepared.moved.reserve(futures.size());
  for (size_t i = 0; i < futures.size(); ++i) {
    const syntax::Expr& future = futures[i];
    const bool path = future.kind == syntax::ExprKind::Path;
    prepared.futures.push_back(path ? quote::Arg(future.range) : names[i]);
    prepared.borrowed.push_back(path ? quote::Arg(future.range) : quote::Arg(quote::Absent{}));
    prepared.moved.push_back(path ? quote::Arg(quote::Absent{}) : quote::Arg(future.range));
  }
  return prepared;
}

quote::Expansion select_inner(const TokenBuffer& input, bool random) {
  syntax::Parser p(input, input.streams[0]);
  const std::optional<Select> select = parse_select(p);
  if (!select) return {{}, p.error};

  const size_t count = select->branch_future_exprs.size();
  const BranchNames b = declare_result_enum(count, kCallSite);
  const PreparedBranches branches = prepare_branches(select->branch_future_exprs, b.names);
  std::vector<quote::Arg> patterns, handlers;
  patterns.reserve(count);
  handlers.reserve(count);
  for (const auto& [pattern, body] : select->branch_handlers) {
    patterns.emplace_back(pattern.range);
    handlers.emplace_back(body.range);
  }
  const auto body_of = [](const std::optional<syntax::Expr>& e) {
    return quote::maybe(e ? std::optional<Range>(e->range) : std::nullopt);
  };

  quote::Out out(input);
  out.emit(templates::kSelect,
           {quote::Seq{b.names}, quote::Seq{b.numbers}, quote::Seq{branches.futures},
            quote::Seq{branches.borrowed}, quote::Seq{branches.moved}, quote::Seq{patterns},
            quote::Seq{handlers}, quote::Index{count}, quote::flag(random),
            body_of(select->complete_body), body_of(select->default_body)});
  return {std::move(out).finish(), std::nullopt};
}

}  // namespace

quote::Expansion select(const TokenBuffer& input) { return select_inner(input, true); }
quote::Expansion select_biased(const TokenBuffer& input) { return select_inner(input, false); }

}  // namespace vantrel::select
