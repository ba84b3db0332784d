// The stream select macro: streams merged into one that polls them in a new random order.
#include "stream_select.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "quote/quote.h"
#include "quote/tree.h"
#include "stream_select_templates.h"
#include "syntax/parser.h"

namespace vantrel::stream_select {

namespace {

// The parsed input: the stream expressions in input order.
struct StreamSelect {
  Vec<syntax::Expr> streams;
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

// The user's expressions, one per stream in input order.
using Streams = Vec<quote::Arg>;

void write_node(quote::Out& out, const void* context, uint64_t packed) {
  const Streams& streams = *static_cast<const Streams*>(context);
  const Node n = unpack(packed);
  if (n.leaf()) {
    out.emit(templates::kStreamSelectGroup,
             {quote::numbered("merged_group", n.size()),
              quote::Seq{std::span<const quote::Arg>(streams.data() + n.first, n.size())}});
    return;
  }
  const Vec<quote::Arg> children = quote::nested_children(n, write_node, &streams);
  out.emit(templates::kStreamSelectNode,
           {quote::numbered("MergedNode", n.children()), quote::Seq{children}});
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
  Streams streams;
  streams.reserve(select->streams.size());
  for (const syntax::Expr& e : select->streams) streams.emplace_back(e.range);
  const Node root{0, streams.size()};
  out.emit(templates::kStreamSelect,
           {quote::Index{streams.size()}, quote::Nested{write_node, &streams, pack(root)}});
  return {std::move(out).finish(), std::nullopt};
}

}  // namespace vantrel::stream_select
