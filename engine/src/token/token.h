// Token model: the input of an invocation as one flat pre-order buffer of token trees.
#pragma once

#include <cstdint>

#include "token/text_view.h"
#include "token/vec.h"

namespace vantrel {

enum class Delimiter : uint8_t { Parenthesis = 0, Brace = 1, Bracket = 2, None = 3 };
enum class Spacing : uint8_t { Alone = 0, Joint = 1 };
enum class TokenKind : uint8_t { Ident, Punct, Literal, Open, Close };

// A span is a handle the bridge resolves: 0 is the call site, any other value names a part of an
// input token tree by its pre-order index. The engine copies spans and never looks inside them.
// `Located` is the call site placed at a tree: a generated name resolves as the expansion's own
// do, while the compiler reports it at the user's tokens.
using SpanRef = uint32_t;
inline constexpr SpanRef kCallSite = 0;

enum class SpanPart : uint32_t { Whole = 0, Open = 1, Close = 2, Located = 3 };

// The most token trees one invocation's input may hold: every tree's spans must fit a SpanRef.
inline constexpr uint32_t kMaxTrees = (1u << 30) - 1;

constexpr SpanRef tree_span(uint32_t tree, SpanPart part = SpanPart::Whole) {
  return ((tree + 1) << 2) | static_cast<uint32_t>(part);
}
constexpr uint32_t span_tree(SpanRef span) { return (span >> 2) - 1; }
constexpr SpanPart span_part(SpanRef span) { return static_cast<SpanPart>(span & 3); }
// The call site, located where `span` (a tree's span) is.
constexpr SpanRef located_span(SpanRef span) {
  return tree_span(span_tree(span), SpanPart::Located);
}

// One entry of the flat buffer. A group is an Open entry, its contents, and a Close entry; the two
// delimiter entries point at each other, so a whole group is skipped in one step.
struct Token {
  TokenKind kind = TokenKind::Punct;
  Delimiter delim = Delimiter::None;  // Open and Close
  Spacing spacing = Spacing::Alone;   // Punct
  bool raw = false;                   // Ident written `r#text`
  char ch = 0;                        // Punct
  uint32_t tree = 0;     // pre-order index of the token tree; a Close carries its group's index
  uint32_t partner = 0;  // Open: index of its Close; Close: index of its Open
  TextView text;         // Ident (without `r#`) and Literal source text

  [[nodiscard]] bool is_ident() const { return kind == TokenKind::Ident; }
  [[nodiscard]] bool is_punct(char c) const { return kind == TokenKind::Punct && ch == c; }
  [[nodiscard]] bool is_open(Delimiter d) const { return kind == TokenKind::Open && delim == d; }
  // An identifier spelled `word` that is not raw: keywords are tested this way.
  [[nodiscard]] bool is_keyword(TextView word) const {
    return kind == TokenKind::Ident && !raw && text == word;
  }
};

// A half-open range of buffer indices [begin, end) inside one scope; it always starts and ends on
// token-tree boundaries, so writing it back is copying its top-level trees.
struct Range {
  uint32_t begin = 0;
  uint32_t end = 0;
  [[nodiscard]] bool empty() const { return begin == end; }
};

// The decoded input of one invocation. Texts point into storage that outlives the buffer's use
// (the bridge's input bytes, or the source text given to the lexer plus its own arena).
struct TokenBuffer {
  Vec<Token> tokens;
  Vec<Range> streams;  // one per input stream (two for an attribute: arguments, item)
  uint32_t tree_count = 0;

  [[nodiscard]] const Token& operator[](uint32_t i) const { return tokens[i]; }
  // Index of the token tree after the one starting at `i`.
  [[nodiscard]] uint32_t next_tree(uint32_t i) const {
    return tokens[i].kind == TokenKind::Open ? tokens[i].partner + 1 : i + 1;
  }
  // The span of the tree starting at `i`: a leaf's span, or a group's whole span.
  [[nodiscard]] SpanRef span(uint32_t i) const { return tree_span(tokens[i].tree); }
  // The span an error names for the token at `i`: a group's opening delimiter, a Close entry's
  // closing delimiter, a leaf's own span.
  [[nodiscard]] SpanRef point_span(uint32_t i) const {
    const Token& t = tokens[i];
    if (t.kind == TokenKind::Open) return tree_span(t.tree, SpanPart::Open);
    if (t.kind == TokenKind::Close) return tree_span(t.tree, SpanPart::Close);
    return tree_span(t.tree);
  }
  // Span of the last top-level tree of a non-empty range.
  [[nodiscard]] SpanRef last_tree_span(Range r) const;
};

// Appends a leaf or a delimiter entry while building a buffer (decoder and lexer). Open entries
// are pushed with `open_group` and closed with `close_group`, which links the pair.
class TokenBufferBuilder {
 public:
  explicit TokenBufferBuilder(TokenBuffer& out) : out_(out) {}
  void begin_stream();
  void ident(TextView text, bool raw);
  void punct(char ch, Spacing spacing);
  void literal(TextView text);
  void open_group(Delimiter d);
  // False when no group is open or the delimiter differs.
  [[nodiscard]] bool close_group(Delimiter d);
  // False when a group is still open.
  [[nodiscard]] bool end_stream();
  [[nodiscard]] size_t open_depth() const { return stack_.size(); }

 private:
  Token& push(TokenKind kind);
  TokenBuffer& out_;
  Vec<uint32_t> stack_;
  uint32_t stream_begin_ = 0;
};

}  // namespace vantrel
