// Token model: building the flat buffer and reading spans off it.
#include "token/token.h"

namespace vantrel {

SpanRef TokenBuffer::last_tree_span(Range r) const {
  uint32_t last = r.begin;
  // Steps over whole trees, so for `a (b c)` the result is the span of the `(` and not of `c`; an
  // empty range yields the span at `r.begin`.
  for (uint32_t i = r.begin; i < r.end; i = next_tree(i)) last = i;
  return span(last);
}

void TokenBufferBuilder::begin_stream() {
  stream_begin_ = static_cast<uint32_t>(out_.tokens.size());
}

Token& TokenBufferBuilder::push(TokenKind kind) {
  Token& t = out_.tokens.emplace_back();
  t.kind = kind;
  // A closing token takes no number of its own: `a (b)` gets 0, 1, 2, and `close_group` then gives
  // the `)` its opener's 1.
  if (kind != TokenKind::Close) t.tree = out_.tree_count++;
  return t;
}

void TokenBufferBuilder::ident(TextView text, bool raw) {
  Token& t = push(TokenKind::Ident);
  t.text = text;
  t.raw = raw;
}

void TokenBufferBuilder::punct(char ch, Spacing spacing) {
  Token& t = push(TokenKind::Punct);
  t.ch = ch;
  t.spacing = spacing;
}

void TokenBufferBuilder::literal(TextView text) {
  Token& t = push(TokenKind::Literal);
  t.text = text;
}

void TokenBufferBuilder::open_group(Delimiter d) {
  stack_.push_back(static_cast<uint32_t>(out_.tokens.size()));
  push(TokenKind::Open).delim = d;
}

bool TokenBufferBuilder::close_group(Delimiter d) {
  if (stack_.empty()) return false;
  const uint32_t open = stack_.back();
  // On a mismatch the group stays open and nothing is pushed.
  if (out_.tokens[open].delim != d) return false;
  stack_.pop_back();
  const auto close = static_cast<uint32_t>(out_.tokens.size());
  Token& t = push(TokenKind::Close);
  // Looked up only after `push`, which may move the tokens as the buffer grows.
  Token& o = out_.tokens[open];
  t.delim = d;
  t.tree = o.tree;
  t.partner = open;
  o.partner = close;
  return true;
}

bool TokenBufferBuilder::end_stream() {
  // With a group still open, no range is recorded.
  if (!stack_.empty()) return false;
  out_.streams.push_back({stream_begin_, static_cast<uint32_t>(out_.tokens.size())});
  return true;
}

}  // namespace vantrel
