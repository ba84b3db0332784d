// The stream select macro: streams merged into one that polls them in a new random order.
#include "stream_select.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "messages.h"
#include "quote/quote.h"
#include "quote/tree.h"
#include "stream_select_templates.h"
#include "syntax/parser.h"
#include "token/optional.h"
#include "token/slice.h"
#include "token/text_view.h"

namespace vantrel::stream_select {

namespace {

// The parsed input: the stream expressions in input order.
struct StreamSelect {
  Vec<syntax::Expr> streams;
};

// StreamSelect = ExprList          e.g. `a, b.fuse(), Ticks { n: 3 },`
Optional<StreamSelect> parse_stream_select(syntax::Parser& p) {
  StreamSelect select;
  if (!syntax::parse_expr_list(p, &select.streams)) return kNone;
  return select;
}

// The tree that holds the streams (quote/tree.h): a node holds the streams [first, last), and a
// leaf is a group of streams. `nodes` holds every node's record but the root's, children before
// their parent, so that a parent's children are consecutive and stay where they are; what the
// tree is made of is noted on the way: the numbers of streams of the groups (the leaves) and of
// children of the nodes.
using Node = quote::TreeNode;
using quote::kFanOut;
using templates::StreamSelectTree;

struct TreeBuilder {
  Slice<templates::StreamSelectArg> streams;
  Vec<StreamSelectTree> nodes;
  std::array<bool, kFanOut + 1> group_sizes{};
  std::array<bool, kFanOut + 1> node_sizes{};

  StreamSelectTree build(Node n) {
    if (n.leaf()) {
      group_sizes[n.size()] = true;
      return {.leaf = true,
              .holder = quote::numbered("__MergedGroup", n.size()),
              .stream = streams.subspan(n.first, n.size()),
              .child = quote::List<StreamSelectTree>()};
    }
    node_sizes[n.children()] = true;
    Vec<StreamSelectTree> children;
    children.reserve(n.children());
    for (size_t j = 0; j < n.children(); ++j) children.push_back(build(n.child(j)));
    const size_t at = nodes.size();
    nodes.insert(nodes.end(), children.begin(), children.end());
    return {.leaf = false,
            .holder = quote::numbered("__MergedNode", n.children()),
            .stream = quote::List<templates::StreamSelectArg>(),
            .child = quote::List<StreamSelectTree>(nodes.data() + at, children.size())};
  }
};

}  // namespace

quote::Expansion stream_select(const TokenBuffer& input) {
  syntax::Parser p(input, input.streams[0]);
  Optional<StreamSelect> select = parse_stream_select(p);
  if (!select) return {{}, p.error};
  // Too few streams is answered with a plain compile error as the expansion itself, reported at
  // the invocation; the parsed argument, if any, is dropped.
  if (select->streams.size() < 2) return message_expansion(input, MacroMessage::TooFewStreams);
  quote::Out out(input);
  const size_t count = select->streams.size();
  Vec<templates::StreamSelectArg> streams;
  streams.reserve(count);
  for (const syntax::Expr& e : select->streams) {
    const size_t i = streams.size();
    streams.push_back({.index = i, .expr = e.range});
  }
  TreeBuilder tree{.streams = streams, .nodes = {}};
  tree.nodes.reserve(quote::node_count(count));
  const StreamSelectTree root = tree.build(Node{0, count});

  // The declarations the tree needs: one group type per number of streams a leaf has, one node
  // type per number of children an inner node has, each with its members' names.
  std::array<quote::Ident, kFanOut> types{};
  for (size_t i = 0; i < kFanOut; ++i) types[i] = quote::numbered("__S", i);
  Vec<templates::StreamSelectMember> members;
  members.reserve(kFanOut);
  for (size_t i = 0; i < kFanOut; ++i) {
    members.push_back({.member = types[i], .arg = quote::numbered("__s", i), .index = i});
  }
  Vec<templates::StreamSelectDecl> decls;
  for (size_t m = 1; m <= kFanOut; ++m) {
    const auto decl = [&](bool group, TextView name) {
      decls.push_back({.group = group,
                       .name = quote::numbered(name, m),
                       .count = m,
                       .members = quote::List<templates::StreamSelectMember>(members.data(), m),
                       .first = types[0],
                       .rest = quote::List<quote::Ident>(types.data() + 1, m - 1)});
    };
    if (tree.group_sizes[m]) decl(true, "__MergedGroup");
    if (tree.node_sizes[m]) decl(false, "__MergedNode");
  }
  out.emit(templates::kStreamSelect,
           templates::StreamSelect{.count = count,
                                   .byte_order = quote::numbers_fit_a_byte(count),
                                   .stream = streams,
                                   .decl = decls,
                                   .tree = root});
  return {std::move(out).finish(), kNone};
}

}  // namespace vantrel::stream_select
