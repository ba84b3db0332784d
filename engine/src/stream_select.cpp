// The stream select macro: streams merged into one that polls them in a new random order.
#include "stream_select.h"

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
// leaf is a group of streams. `nodes` holds every node's record, children before their parent,
// so that a parent's children are consecutive and stay where they are.
using Node = quote::TreeNode;
using templates::StreamSelectTree;

StreamSelectTree build_tree(Node n, std::span<const Range> streams,
                            std::vector<StreamSelectTree>& nodes) {
  if (n.leaf()) {
    return {.leaf = true,
            .function = quote::numbered("merged_group", n.size()),
            .stream = std::span<const Range>(streams.data() + n.first, n.size()),
            .child = quote::List<StreamSelectTree>()};
  }
  std::vector<StreamSelectTree> children;
  children.reserve(n.children());
  for (size_t j = 0; j < n.children(); ++j)
    children.push_back(build_tree(n.child(j), streams, nodes));
  const size_t at = nodes.size();
  nodes.insert(nodes.end(), children.begin(), children.end());
  return {.leaf = false,
          .function = quote::numbered("MergedNode", n.children()),
          .stream = quote::List<Range>(),
          .child = quote::List<StreamSelectTree>(nodes.data() + at, children.size())};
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
             templates::StreamSelectTooFew{
                 .message = quote::Str{syntax::message_text(syntax::MacroMessage::TooFewStreams)}});
    return {std::move(out).finish(), std::nullopt};
  }
  std::vector<Range> streams;
  streams.reserve(select->streams.size());
  for (const syntax::Expr& e : select->streams) streams.push_back(e.range);
  // Every node but the root, which is held here; reserved for all of them so that none moves.
  std::vector<StreamSelectTree> nodes;
  nodes.reserve(quote::node_count(streams.size()));
  const StreamSelectTree root = build_tree(Node{0, streams.size()}, streams, nodes);
  out.emit(templates::kStreamSelect,
           templates::StreamSelect{.count = streams.size(), .streams = root});
  return {std::move(out).finish(), std::nullopt};
}

}  // namespace vantrel::stream_select
