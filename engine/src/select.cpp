// The select macros: waiting for the first of several futures to finish, polling the branches in
// a fresh random order on each call (`select`) or in input order (`select_biased`).
#include "select.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "quote/quote.h"
#include "quote/tree.h"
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
  Vec<syntax::Expr> branch_future_exprs;
  Vec<std::pair<syntax::Pat, syntax::Expr>> branch_handlers;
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

// The branches' arguments, one per branch case in input order: the local (and, among the first
// eight, the variant) named after its number, and how the branch reaches its future.
// A future named by a path stays where it is and is borrowed, so its type must allow pinning it
// through a plain mutable borrow: the two checks make the compiler say so at the user's path. Any
// other future is moved into the select.
struct Branches {
  Vec<quote::Arg> names;
  Vec<quote::Arg> borrowed;   // the path, or absent
  Vec<quote::Arg> borrow_at;  // the span of the path's first token, or absent
  Vec<quote::Arg> moved;      // the expression, or absent
  Vec<quote::Arg> patterns;
  Vec<quote::Arg> handlers;
};

Branches prepare_branches(const TokenBuffer& input, const Select& select) {
  const size_t count = select.branch_future_exprs.size();
  Branches b;
  for (Vec<quote::Arg>* v :
       {&b.names, &b.borrowed, &b.borrow_at, &b.moved, &b.patterns, &b.handlers}) {
    v->reserve(count);
  }
  for (size_t i = 0; i < count; ++i) {
    const syntax::Expr& future = select.branch_future_exprs[i];
    const bool path = future.kind == syntax::ExprKind::Path;
    b.names.emplace_back(quote::numbered("_", i));
    b.borrowed.push_back(path ? quote::Arg(future.range) : quote::Arg(quote::Absent{}));
    b.borrow_at.push_back(path ? quote::Arg(quote::At{input.span(future.range.begin)})
                               : quote::Arg(quote::Absent{}));
    b.moved.push_back(path ? quote::Arg(quote::Absent{}) : quote::Arg(future.range));
    b.patterns.emplace_back(select.branch_handlers[i].first.range);
    b.handlers.emplace_back(select.branch_handlers[i].second.range);
  }
  return b;
}

// The tree of result enums (quote/tree.h): a node holds the branches [first, last).
using Node = quote::TreeNode;
using quote::kFanOut;
using quote::pack;
using quote::unpack;

// What the node templates are emitted from.
struct Tree {
  const Branches* b;
  size_t count;
};

// The enum a node's value has: the top one is the result enum, every other `__PrivNode` and its
// number of children.
quote::Arg node_enum(Node n, size_t count) {
  if (n.first == 0 && n.last == count) return quote::Ident{"__PrivResult"};
  return quote::numbered("__PrivNode", n.children());
}

// The variant names of a node's first `n` children: `_0`, `_1`, ...
std::span<const quote::Arg> variants(const Tree& t, size_t n) { return {t.b->names.data(), n}; }

void write_node_enums(quote::Out& out, const void* context, uint64_t /*unused*/) {
  const Tree& t = *static_cast<const Tree*>(context);
  // One enum per number of children that an inner node has; the top node's is the result enum.
  std::array<bool, kFanOut + 1> used{};
  const auto visit = [&](auto&& self, Node n) -> void {
    if (n.first != 0 || n.last != t.count) used[n.children()] = true;
    if (n.leaf()) return;
    for (size_t j = 0; j < n.children(); ++j) self(self, n.child(j));
  };
  visit(visit, Node{0, t.count});
  for (size_t m = 1; m <= kFanOut; ++m) {
    if (used[m]) {
      out.emit(templates::kSelectNodeEnum,
               {quote::numbered("__PrivNode", m), quote::Seq{variants(t, m)}});
    }
  }
}

// The tree of the branches' futures, in input order: a group for a leaf, a node over its
// children otherwise, each named by its number of members.
void write_tree(quote::Out& out, const void* context, uint64_t packed) {
  const Tree& t = *static_cast<const Tree*>(context);
  const Node n = unpack(packed);
  if (n.leaf()) {
    const auto slice = [&](const Vec<quote::Arg>& v) {
      return quote::Seq{std::span<const quote::Arg>(v.data() + n.first, n.size())};
    };
    out.emit(templates::kSelectGroup, {quote::numbered("select_group", n.size()),
                                       node_enum(n, t.count), quote::Seq{variants(t, n.size())},
                                       slice(t.b->names), slice(t.b->borrowed), slice(t.b->moved)});
    return;
  }
  const Vec<quote::Arg> children = quote::nested_children(n, write_tree, &t);
  out.emit(templates::kSelectTreeNode,
           {quote::numbered("select_node", n.children()), node_enum(n, t.count),
            quote::Seq{variants(t, n.children())}, quote::Seq{children}});
}

// The handlers' arms, in input order.
void write_results(quote::Out& out, const void* context, uint64_t packed) {
  const Tree& t = *static_cast<const Tree*>(context);
  const Node n = unpack(packed);
  if (n.leaf()) {
    const std::span<const quote::Arg> patterns(t.b->patterns.data() + n.first, n.size());
    const std::span<const quote::Arg> handlers(t.b->handlers.data() + n.first, n.size());
    out.emit(templates::kSelectResultLeaf,
             {node_enum(n, t.count), quote::Seq{variants(t, n.size())}, quote::Seq{patterns},
              quote::Seq{handlers}});
    return;
  }
  const Vec<quote::Arg> children = quote::nested_children(n, write_results, &t);
  out.emit(templates::kSelectResultNode,
           {node_enum(n, t.count), quote::Seq{variants(t, n.children())}, quote::Seq{children}});
}

quote::Expansion select_inner(const TokenBuffer& input, bool random) {
  syntax::Parser p(input, input.streams[0]);
  const std::optional<Select> select = parse_select(p);
  if (!select) return {{}, p.error};

  const Branches b = prepare_branches(input, *select);
  const Tree tree{&b, b.names.size()};
  const Node root{0, tree.count};
  const auto body_of = [](const std::optional<syntax::Expr>& e) {
    return quote::maybe(e ? std::optional<Range>(e->range) : std::nullopt);
  };

  quote::Out out(input);
  out.emit(templates::kSelect,
           {quote::Seq{b.names}, quote::Seq{b.borrowed}, quote::Seq{b.borrow_at},
            quote::Index{tree.count}, quote::flag(random), body_of(select->complete_body),
            body_of(select->default_body), quote::Seq{variants(tree, root.children())},
            quote::Nested{write_node_enums, &tree, 0}, quote::Nested{write_tree, &tree, pack(root)},
            quote::Nested{write_results, &tree, pack(root)}});
  return {std::move(out).finish(), std::nullopt};
}

}  // namespace

quote::Expansion select(const TokenBuffer& input) { return select_inner(input, true); }
quote::Expansion select_biased(const TokenBuffer& input) { return select_inner(input, false); }

}  // namespace vantrel::select
