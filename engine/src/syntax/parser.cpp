// Parser state, scopes and token tests shared by every grammar rule.
#include "syntax/parser.h"

namespace vantrel::syntax {

namespace {

// Strict and reserved words of the 2018 and 2021 editions, sorted for binary search. `_` is in the
// list because it is no identifier either, although the token model spells it as one.
constexpr TextView kReservedWords[] = {
    "Self",   "_",        "abstract", "as",      "async",    "await", "become", "box",    "break",
    "const",  "continue", "crate",    "do",      "dyn",      "else",  "enum",   "extern", "false",
    "final",  "fn",       "for",      "if",      "impl",     "in",    "let",    "loop",   "macro",
    "match",  "mod",      "move",     "mut",     "override", "priv",  "pub",    "ref",    "return",
    "self",   "static",   "struct",   "super",   "trait",    "true",  "try",    "type",   "typeof",
    "unsafe", "unsized",  "use",      "virtual", "where",    "while", "yield"};

// The operators of more than one character that the compiler's lexer glues from joined
// punctuation; a longer one extends a shorter one character by character.
constexpr TextView kGluedOps[] = {
    "<=", "==", "!=", ">=",  "&&",  "||", "<<",  ">>",  "+=", "-=", "*=", "/=", "%=",
    "^=", "&=", "|=", "<<=", ">>=", "..", "...", "..=", "::", "->", "<-", "=>"};

[[nodiscard]] bool is_glued_op(TextView text) {
  for (TextView op : kGluedOps) {
    if (op == text) return true;
  }
  return false;
}

}  // namespace

TextView glued_punct(const Parser& p, uint32_t ahead) {
  const uint32_t first = p.index_ahead(ahead);
  if (first >= p.cur.end || p.buf[first].kind != TokenKind::Punct) return {};
  // At most three characters: no operator of the lexer is longer.
  char text[3] = {p.buf[first].ch, 0, 0};
  size_t len = 1;
  for (uint32_t i = first; len < 3 && p.buf[i].spacing == Spacing::Joint; ++i) {
    if (i + 1 >= p.cur.end || p.buf[i + 1].kind != TokenKind::Punct) break;
    text[len] = p.buf[i + 1].ch;
    if (!is_glued_op(TextView(text, len + 1))) break;
    ++len;
  }
  // The text lives in the table (or is one character of the buffer), never in this frame.
  if (len == 1) return {&p.buf[first].ch, 1};
  for (TextView op : kGluedOps) {
    if (op == TextView(text, len)) return op;
  }
  return {};
}

bool peek_whole_punct(const Parser& p, Punct op, uint32_t ahead) {
  return glued_punct(p, ahead) == text(op);
}

const Token* Parser::peek(uint32_t n) const {
  const uint32_t i = index_ahead(n);
  // `index_ahead` stops at `cur.end`, so this one comparison covers both running past the scope
  // and an empty scope.
  return i < cur.end ? &buf[i] : nullptr;
}

uint32_t Parser::index_ahead(uint32_t n) const {
  uint32_t i = cur.pos;
  // Steps go by whole trees, not tokens: at `(a, b) -> T` one step lands on the `-`.
  for (; n > 0 && i < cur.end; --n) i = buf.next_tree(i);
  return i < cur.end ? i : cur.end;
}

// The count goes up even when the limit is passed, because the destructor always takes one off.
// Depth 512 is still accepted and 513 sets the error.
DepthGuard::DepthGuard(Parser& p) : p_(p), ok_(++p.depth <= kMaxDepth) {
  if (!ok_) fail_here(p, Message::TooDeep);
}

Cursor enter_group(Parser& p) {
  const Cursor outer = p.cur;
  const Token& open = p.buf[p.cur.pos];
  p.cur.pos = p.cur.pos + 1;
  // The end is exclusive and sits on the closing token, so rules inside never see the delimiter.
  // With `(a)` at index 4 the scope becomes 5 to 6; an empty group is at its end at once.
  p.cur.end = open.partner;
  p.cur.end_span = tree_span(open.tree, SpanPart::Close);
  p.cur.delim = open.delim;
  p.cur.top_level = false;
  return outer;
}

bool leave_group(Parser& p, const Cursor& outer) {
  if (p.failed()) return false;
  if (!p.at_end()) return fail_leftover(p);
  // `outer` still points at the opening token, so the bump that follows steps over the whole
  // group. On the failure paths above, the cursor stays inside the group.
  p.cur = outer;
  p.bump();
  return true;
}

bool peek_punct_text(const Parser& p, TextView op, uint32_t ahead) {
  uint32_t i = p.index_ahead(ahead);
  for (size_t k = 0; k < op.size(); ++k, ++i) {
    if (i >= p.cur.end) return false;
    const Token& t = p.buf[i];
    if (!t.is_punct(op[k])) return false;
    if (k + 1 < op.size() && t.spacing != Spacing::Joint) return false;
  }
  return true;
}

bool peek_punct(const Parser& p, Punct op, uint32_t ahead) {
  return peek_punct_text(p, text(op), ahead);
}

bool eat_punct(Parser& p, Punct op) {
  if (!peek_punct(p, op)) return false;
  p.cur.pos += static_cast<uint32_t>(text(op).size());
  return true;
}

bool peek_keyword_text(const Parser& p, TextView kw, uint32_t ahead) {
  const Token* t = p.peek(ahead);
  return t != nullptr && t->is_keyword(kw);
}

bool peek_keyword(const Parser& p, Keyword kw, uint32_t ahead) {
  return peek_keyword_text(p, text(kw), ahead);
}

bool eat_keyword(Parser& p, Keyword kw) {
  if (!peek_keyword(p, kw)) return false;
  p.bump();
  return true;
}

bool peek_single_colon(const Parser& p, uint32_t ahead) {
  return peek_punct(p, Punct::Colon, ahead) && !peek_punct(p, Punct::PathSep, ahead);
}

bool peek_group(const Parser& p, Delimiter d, uint32_t ahead) {
  const Token* t = p.peek(ahead);
  return t != nullptr && t->is_open(d);
}

// The words of kReservedWords by first character ('S' to 'y'), so that a lookup compares a
// handful of words at most and most identifiers are ruled out by their first character alone.
struct WordBuckets {
  uint8_t begin[128] = {};
  uint8_t end[128] = {};
};

constexpr WordBuckets make_buckets() {
  WordBuckets b;
  for (size_t i = (sizeof kReservedWords / sizeof kReservedWords[0]); i-- > 0;) {
    const auto c = static_cast<unsigned char>(kReservedWords[i][0]);
    b.begin[c] = static_cast<uint8_t>(i);
    if (b.end[c] == 0) b.end[c] = static_cast<uint8_t>(i + 1);
  }
  return b;
}

constexpr WordBuckets kWordBuckets = make_buckets();

bool is_reserved_word(TextView text) {
  if (text.empty() || text.size() > 8) return false;
  const auto c = static_cast<unsigned char>(text[0]);
  if (c >= 128) return false;
  for (uint8_t i = kWordBuckets.begin[c]; i < kWordBuckets.end[c]; ++i) {
    if (kReservedWords[i] == text) return true;
  }
  return false;
}

bool peek_ident(const Parser& p, uint32_t ahead) {
  const Token* t = p.peek(ahead);
  // Contextual words such as `union`, `auto`, `safe` and `gen` are not in the table and so still
  // pass as names.
  return t != nullptr && t->is_ident() && (t->raw || !is_reserved_word(t->text));
}

bool expect_ident(Parser& p) {
  if (!peek_ident(p)) return fail(p, Expected::Ident);
  p.bump();
  return true;
}

bool peek_lifetime(const Parser& p, uint32_t ahead) {
  const uint32_t i = p.index_ahead(ahead);
  if (i + 1 >= p.cur.end) return false;
  const Token& t = p.buf[i];
  if (t.is_open(Delimiter::None)) {
    // A partner three places on means exactly two tokens inside, the quote and the name.
    return t.partner == i + 3 && p.buf[i + 1].is_punct('\'') && p.buf[i + 2].is_ident();
  }
  return t.is_punct('\'') && p.buf[i + 1].is_ident();
}

uint32_t lifetime_trees(const Parser& p, uint32_t ahead) {
  // Call this only after `peek_lifetime` succeeded, since the index is not checked against the
  // scope's end.
  return p.buf[p.index_ahead(ahead)].kind == TokenKind::Open ? 1 : 2;
}

void bump_lifetime(Parser& p) { p.cur.pos = p.index_ahead(lifetime_trees(p, 0)); }

bool peek_block(const Parser& p, uint32_t ahead) {
  uint32_t i = p.index_ahead(ahead);
  if (i >= p.cur.end) return false;
  // Each forwarding macro may wrap the block once more: look through every layer.
  while (p.buf[i].is_open(Delimiter::None)) {
    const uint32_t inner = i + 1;
    // Rejects an empty invisible group, and one holding more than a single tree.
    if (inner == p.buf[i].partner || p.buf.next_tree(inner) != p.buf[i].partner) return false;
    i = inner;
  }
  return p.buf[i].is_open(Delimiter::Brace);
}

}  // namespace vantrel::syntax
