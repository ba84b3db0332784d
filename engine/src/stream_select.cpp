// The stream select macro: streams merged into one that polls them in a new random order.
#include "stream_select.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quote/quote.h"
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

// The tree that holds the streams. A node holds the streams [first, last); up to kFanOut of them
// it is a group of streams, otherwise its children hold consecutive runs of the largest power of
// kFanOut below its size (the last run what is left), so a node never has more than kFanOut
// children and the tree is log8(N) deep, with few distinct node sizes.
constexpr size_t kFanOut = 8;

struct Node {
  size_t first = 0;
  size_t last = 0;
  [[nodiscard]] size_t size() const { return last - first; }
  [[nodiscard]] bool group() const { return size() <= kFanOut; }
  [[nodiscard]] size_t child_size() const {
    size_t run = kFanOut;
    while (run * kFanOut < size()) run *= kFanOut;
    return run;
  }
  [[nodiscard]] size_t children() const { return (size() + child_size() - 1) / child_size(); }
  [[nodiscard]] Node child(size_t j) const {
    const size_t from = first + j * child_size();
    return {from, std::min(from + child_size(), last)};
  }
};

// A node travels through a nested argument as one number: its first and last stream.
uint64_t pack(Node n) { return (static_cast<uint64_t>(n.first) << 32) | n.last; }
Node unpack(uint64_t v) {
  return {static_cast<size_t>(v >> 32), static_cast<size_t>(v & 0xffffffffU)};
}

// The user's expressions, one per stream in input order.
using Streams = std::vector<quote::Arg>;

void write_node(quote::Out& out, const void* context, uint64_t packed) {
  const Streams& streams = *static_cast<const Streams*>(context);
  const Node n = unpack(packed);
  if (n.group()) {
    out.emit(templates::kStreamSelectGroup,
             {quote::numbered("merged_group", n.size()),
              quote::Seq{std::span<const quote::Arg>(streams.data() + n.first, n.size())}});
    return;
  }
  std::vector<quote::Arg> children;
  children.reserve(n.children());
  for (size_t j = 0; j < n.children(); ++j) {
    children.emplace_back(quote::Nested{write_node, &streams, pack(n.child(j))});
  }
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
