// The select macros: waiting for the first of several futures to finish, polling the branches in
// a fresh random order on each call (`select`) or in input order (`select_biased`).
#include "select.h"

#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "messages.h"
#include "quote/quote.h"
#include "quote/tree.h"
#include "select_templates.h"
#include "syntax/parser.h"
#include "token/optional.h"

namespace vantrel::select {

namespace {

// The custom keyword `complete`: one identifier spelled exactly so (a raw `r#complete` is an
// ordinary identifier and so starts a branch pattern).
namespace kw {

struct complete {
  SpanRef span = kCallSite;
};

bool peek_complete(const syntax::Parser& p) {
  return syntax::peek_keyword(p, syntax::Keyword::Complete);
}

Optional<complete> parse_complete(syntax::Parser& p) {
  if (!peek_complete(p)) return syntax::fail_expected_keyword(p, syntax::Keyword::Complete);
  const complete keyword{p.buf.span(p.pos())};
  p.bump();
  return keyword;
}

}  // namespace kw

// The parsed input. The `complete` and `default` cases take no place in the two branch lists, so
// branch numbers count branch cases only.
struct Select {
  Optional<syntax::Expr> complete_body;
  Optional<syntax::Expr> default_body;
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
Optional<CaseKind> parse_case_head(syntax::Parser& p, const Select& select) {
  if (kw::peek_complete(p)) {
    if (select.complete_body) return fail_here(p, MacroMessage::MultipleComplete);
    if (!kw::parse_complete(p)) return kNone;
    return CaseKind{.form = CaseKind::Form::CompleteCase};
  }
  if (syntax::peek_keyword(p, syntax::Keyword::Default)) {
    if (select.default_body) return fail_here(p, MacroMessage::MultipleDefault);
    p.bump();
    return CaseKind{.form = CaseKind::Form::DefaultCase};
  }
  Optional<syntax::Pat> pattern = syntax::parse_pat_top(p);
  if (!pattern) return kNone;
  if (!syntax::eat_punct(p, syntax::Punct::Eq))
    return syntax::fail_expected_punct(p, syntax::Punct::Eq);
  Optional<syntax::Expr> future = syntax::parse_expr(p);
  if (!future) return kNone;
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
Optional<Select> parse_select(syntax::Parser& p) {
  Select select;
  while (!p.at_end()) {
    Optional<CaseKind> head = parse_case_head(p, select);
    if (!head) return kNone;
    if (!syntax::eat_punct(p, syntax::Punct::FatArrow))
      return syntax::fail_expected_punct(p, syntax::Punct::FatArrow);
    Optional<syntax::Expr> body = syntax::parse_expr(p, {.stmt_mode = true});
    if (!body) return kNone;
    if (body->kind == syntax::ExprKind::Block || p.at_end()) {
      (void)syntax::eat_punct(p, syntax::Punct::Comma);
    } else if (!syntax::eat_punct(p, syntax::Punct::Comma)) {
      return syntax::fail_expected_punct(p, syntax::Punct::Comma);
    }
    store_case(select, *head, *body);
  }
  return select;
}

// The branches' records, one per branch case in input order: the local (and, among the first
// eight, the variant) named after its number, and how the branch reaches its future.
// A future named by a path stays where it is and is borrowed, so its type must allow pinning it
// through a plain mutable borrow: the checks make the compiler say so at the user's path. Any
// other future is moved into the select. Up to eight branches, the uses of each local that
// check its type (the poll, `located` through `future_end`, and a path future's pin,
// `future_start` through `located_end`) resolve as the expansion's own names do but lie where the
// user wrote the future, from its first tree to its last, so that the compiler reports a future
// of the wrong type there, once.
Vec<templates::SelectBranch> prepare_branches(const TokenBuffer& input, const Select& select) {
  const size_t count = select.branch_future_exprs.size();
  Vec<templates::SelectBranch> branches;
  branches.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const syntax::Expr& future = select.branch_future_exprs[i];
    const bool path = future.kind == syntax::ExprKind::Path;
    const SpanRef first = input.span(future.range.begin);
    const SpanRef last = input.last_tree_span(future.range);
    const SpanRef pattern = input.span(select.branch_handlers[i].first.range.begin);
    branches.push_back({.name = quote::numbered("_", i),
                        .located = quote::numbered("_", i, located_span(first)),
                        .located_end = quote::numbered("_", i, located_span(last)),
                        .future = future.range,
                        .borrowed = path,
                        .borrow_at = path ? first : kCallSite,
                        .future_start = located_span(first),
                        .future_end = located_span(last),
                        .index = i,
                        .pattern = select.branch_handlers[i].first.range,
                        .pattern_at = pattern,
                        .pattern_located = located_span(pattern),
                        .call_site = kCallSite,
                        .handler = select.branch_handlers[i].second.range});
  }
  return branches;
}

// The tree of result enums, groups and nodes (quote/tree.h): a node holds the branches
// [first, last).
using Node = quote::TreeNode;
using quote::kFanOut;
using templates::SelectNode;

// The tree's records: every node but the root in `nodes`, children before their parent, so that
// a parent's children are consecutive and stay where they are; the variant names are the first
// branches' names (`_0`, `_1`, ...). What the tree is made of is noted on the way: the numbers of
// members of the groups (the leaves), of children of the nodes, and of variants of the enums
// (every node's but the root's, whose enum is the result enum).
struct TreeBuilder {
  std::span<const templates::SelectBranch> branches;
  Vec<quote::Ident> variants;
  Vec<SelectNode> nodes;
  std::array<bool, kFanOut + 1> enum_sizes{};
  std::array<bool, kFanOut + 1> group_sizes{};
  std::array<bool, kFanOut + 1> node_sizes{};

  SelectNode build(Node n) {
    const bool root = n.first == 0 && n.last == branches.size();
    // The enum a node's value has: the top one is the result enum, every other `__PrivNode` and
    // its number of children.
    const quote::Ident node =
        root ? quote::Ident{"__PrivResult"} : quote::numbered("__PrivNode", n.children());
    if (!root) enum_sizes[n.children()] = true;
    const quote::List<quote::Ident> names(variants.data(), n.children());
    if (n.leaf()) {
      group_sizes[n.size()] = true;
      return {.leaf = true,
              .root = root,
              .holder = quote::numbered("__SelectGroup", n.size()),
              .node = node,
              .variant = names,
              .child = quote::List<SelectNode>(),
              .branch = branches.subspan(n.first, n.size())};
    }
    node_sizes[n.children()] = true;
    Vec<SelectNode> children;
    children.reserve(n.children());
    for (size_t j = 0; j < n.children(); ++j) children.push_back(build(n.child(j)));
    const size_t at = nodes.size();
    nodes.insert(nodes.end(), children.begin(), children.end());
    return {.leaf = false,
            .root = root,
            .holder = quote::numbered("__SelectNode", n.children()),
            .node = node,
            .variant = names,
            .child = quote::List<SelectNode>(nodes.data() + at, children.size()),
            .branch = quote::List<templates::SelectBranch>()};
  }
};

// The members of a group or node of `m`, appended to `out`: the names of each member's future
// and constructor as type parameters, arguments and fields. Field 2k is the constructor and
// 2k + 1 the future of member m - 1 - k, so the struct declares the last member first.
void add_members(size_t m, Vec<templates::SelectMember>& out) {
  for (size_t i = 0; i < m; ++i) {
    const size_t stored = m - 1 - i;
    out.push_back({.member = quote::numbered("__F", i),
                   .wrap = quote::numbered("__C", i),
                   .fut = quote::numbered("__f", i),
                   .ctor = quote::numbered("__c", i),
                   .index = i,
                   .fut_field = 2 * stored + 1,
                   .ctor_field = 2 * stored,
                   .stored_member = quote::numbered("__F", stored),
                   .stored_wrap = quote::numbered("__C", stored),
                   .stored_fut = quote::numbered("__f", stored),
                   .stored_ctor = quote::numbered("__c", stored)});
  }
}

quote::Expansion select_inner(const TokenBuffer& input, bool random) {
  syntax::Parser p(input, input.streams[0]);
  const Optional<Select> select = parse_select(p);
  if (!select) return {{}, p.error};

  const Vec<templates::SelectBranch> branches = prepare_branches(input, *select);
  const size_t count = branches.size();
  const Node top{0, count};
  TreeBuilder tree{.branches = branches, .variants = {}, .nodes = {}};
  for (size_t i = 0; i < std::min(count, kFanOut); ++i) {
    tree.variants.push_back(branches[i].name.value);
  }
  tree.nodes.reserve(quote::node_count(count));
  const SelectNode root = tree.build(top);

  // Beyond eight branches, the declarations the tree needs: one enum per number of variants that
  // a node below the root has, one group type per number of branches that a leaf has, one node
  // type per number of children that an inner node has.
  const bool grouped = !top.leaf();
  Vec<templates::SelectNodeEnum> node_enums;
  Vec<templates::SelectDecl> decls;
  Vec<templates::SelectMember> members;
  if (grouped) {
    members.reserve(kFanOut * (kFanOut + 1) / 2);  // so that no decl's members move
    for (size_t m = 1; m <= kFanOut; ++m) {
      if (tree.enum_sizes[m]) {
        node_enums.push_back({.node = quote::numbered("__PrivNode", m),
                              .variant = quote::List<quote::Ident>(tree.variants.data(), m)});
      }
      if (!tree.group_sizes[m] && !tree.node_sizes[m]) continue;
      const size_t at = members.size();
      add_members(m, members);
      const quote::List<templates::SelectMember> of(members.data() + at, m);
      if (tree.group_sizes[m]) {
        decls.push_back({.group = true,
                         .name = quote::numbered("__SelectGroup", m),
                         .count = m,
                         .members = of});
      }
      if (tree.node_sizes[m]) {
        decls.push_back({.group = false,
                         .name = quote::numbered("__SelectNode", m),
                         .count = m,
                         .members = of});
      }
    }
  }
  const auto body_of = [](const Optional<syntax::Expr>& e) {
    return quote::maybe(e ? Optional<Range>(e->range) : kNone);
  };
  const quote::Maybe<Range> complete = body_of(select->complete_body);

  quote::Out out(input);
  out.emit(
      templates::kSelect,
      templates::Select{.branch = branches,
                        .count = count,
                        .random = random,
                        .byte_order = quote::numbers_fit_a_byte(count),
                        .complete = complete,
                        .default_ = body_of(select->default_body),
                        .root = quote::List<quote::Ident>(tree.variants.data(), top.children()),
                        .grouped = grouped,
                        .node_enum = node_enums,
                        .decl = decls,
                        .tree = root,
                        .arms = templates::SelectArms{.tree = root, .complete = complete}});
  return {std::move(out).finish(), kNone};
}

}  // namespace

quote::Expansion select(const TokenBuffer& input) { return select_inner(input, true); }
quote::Expansion select_biased(const TokenBuffer& input) { return select_inner(input, false); }

}  // namespace vantrel::select
