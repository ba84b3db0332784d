// The stream select macro: streams merged into one that polls them in a new random order.
#include "stream_select.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quote/quote.h"
#include "quote/tree.h"
#include "stream_select_templates.h"
#include "syntax/parser.h"

namespace vantrel::stream_select {

namespace {

// The parsed input: the stream expressions in input order.
struct StreamSelect {
  std::vector<syntax::Expr> streams;
};

// StreamSelect = ExprList          e.g. `a, b.fuse(), Ticks { n: 3 },`
std::optional<StreamSelect> parse_stream_select(syntax::Parser& p) {
  StreamSelect select;
  if (!syntax::parse_expr_list(p, &select.streams)) return std::nullopt;
  return select;
}

// The tree that holds the streams (quote/tree.h): a node holds the streams [first, last), and a
// leaf is a group of streams.
using Node = quote::TreeNode;
using quote::pack;
using quote::unpack;

// The user's expressions, one per stream in input order, and the tree they are emitted from.
struct Tree {
  std::vector<quote::Arg> locals;   // the locals that hold the streams
  std::vector<quote::Arg> streams;  // the user's expressions
};

// The declarations the tree needs: one group type per number of streams a leaf has, one node
// type per number of children an inner node has, each with its members' names.
void write_decls(quote::Out& out, const void* context, uint64_t /*unused*/) {
  const Tree& t = *static_cast<const Tree*>(context);
  std::array<bool, quote::kFanOut + 1> groups{};
  std::array<bool, quote::kFanOut + 1> nodes{};
  const auto visit = [&](auto&& self, Node n) -> void {
    if (n.leaf()) {
      groups[n.size()] = true;
      return;
    }
    nodes[n.children()] = true;
    for (size_t j = 0; j < n.children(); ++j) self(self, n.child(j));
  };
  visit(visit, Node{0, t.streams.size()});
  for (size_t m = 1; m <= quote::kFanOut; ++m) {
    if (!groups[m] && !nodes[m]) continue;
    std::vector<quote::Arg> member;
    std::vector<quote::Arg> arg;
    std::vector<quote::Arg> index;
    for (size_t i = 0; i < m; ++i) {
      member.emplace_back(quote::numbered("__S", i));
      arg.emplace_back(quote::numbered("__s", i));
      index.emplace_back(quote::Index{i});
    }
    const quote::Seq rest{std::span<const quote::Arg>(member.data() + 1, m - 1)};
    if (groups[m]) {
      out.emit(templates::kStreamSelectGroupDecl,
               {quote::numbered("__MergedGroup", m), quote::Index{m}, quote::Seq{member}, member[0],
                rest, quote::Seq{arg}, quote::Seq{index}});
    }
    if (nodes[m]) {
      out.emit(templates::kStreamSelectNodeDecl,
               {quote::numbered("__MergedNode", m), quote::Seq{member}, member[0], rest,
                quote::Seq{arg}, quote::Seq{index}});
    }
  }
}

void write_node(quote::Out& out, const void* context, uint64_t packed) {
  const Tree& t = *static_cast<const Tree*>(context);
  const Node n = unpack(packed);
  if (n.leaf()) {
    out.emit(templates::kStreamSelectGroup,
             {quote::numbered("__MergedGroup", n.size()),
              quote::Seq{std::span<const quote::Arg>(t.locals.data() + n.first, n.size())}});
    return;
  }
  const std::vector<quote::Arg> children = quote::nested_children(n, write_node, &t);
  out.emit(templates::kStreamSelectNode,
           {quote::numbered("__MergedNode", n.children()), quote::Seq{children}});
}

}  // namespace

quote::Expansion stream_select(const TokenBuffer& input) {
  syntax::Parser p(input, input.streams[0]);
  std::optional<StreamSelect> select = parse_stream_select(p);
  if (!select) return {{}, p.error};
  quote::Out out(input);
  // Too few streams is answered with a plain compile error as the expansion itself, reported at
  // the invocation; the parsed argument, if any, is dropped.
  if (select->streams.size() < 2) {
    out.emit(templates::kStreamSelectTooFew,
             {quote::Str{syntax::message_text(syntax::MacroMessage::TooFewStreams)}});
    return {std::move(out).finish(), std::nullopt};
  }
  Tree tree;
  std::vector<quote::Arg> indices;
  tree.locals.reserve(select->streams.size());
  tree.streams.reserve(select->streams.size());
  indices.reserve(select->streams.size());
  for (const syntax::Expr& e : select->streams) {
    const size_t i = tree.streams.size();
    indices.emplace_back(quote::Index{i});
    tree.locals.emplace_back(quote::numbered("__stream", i, input.span(e.range.begin)));
    tree.streams.emplace_back(e.range);
  }
  const Node root{0, tree.streams.size()};
  out.emit(templates::kStreamSelect,
           {quote::Index{tree.streams.size()}, quote::Seq{indices}, quote::Seq{tree.locals},
            quote::Seq{tree.streams}, quote::Nested{write_decls, &tree, 0},
            quote::Nested{write_node, &tree, pack(root)}});
  return {std::move(out).finish(), std::nullopt};
}

}  // namespace vantrel::stream_select
