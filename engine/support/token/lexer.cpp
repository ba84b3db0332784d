// Lexer of Rust source text: scanning, literal checks, doc comments and delimiter matching.
#include "token/lexer.h"

#include <cstdio>
#include <limits>

#include "token/rust_punct.h"
#include "token/unicode.h"

namespace vantrel {
namespace {

// Returned by at() past the end of the text. It lies far above U+10FFFF, so it equals no decoded
// character, but it must be ruled out before a table lookup or before it is written out as a
// character.
constexpr char32_t kEof = 0xFFFFFFFF;
// The "no index" value of find_invalid_utf8 and of Problem::at. Index 0 cannot play that part,
// because it is a real position in the first and means the whole literal in the second.
constexpr size_t kNone = std::numeric_limits<size_t>::max();
// The compiler refuses raw strings delimited by more hashes than this.
constexpr size_t kMaxRawHashes = 255;
// The token made from this keeps a view of it, which is why it is a constant with static storage
// and not a temporary string.
constexpr std::string_view kDocIdent = "doc";

// ---------------------------------------------------------------------------------------------
// Characters

bool is_punct_char(char c) { return c != 0 && rust::kPunctChars.find(c) != std::string_view::npos; }

// The set is a short fixed list, not every space in Unicode: a no-break space (0xA0), for example,
// is not in it and ends up as an unknown start of token.
bool is_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == ' ' || c == 0x85 || c == 0x200E || c == 0x200F ||
         c == 0x2028 || c == 0x2029;
}

// The underscore is named apart because XID_Start leaves it out, although Rust lets a name begin
// with it. XID_Continue contains it, so the next function needs no such case.
bool is_id_start(char32_t c) { return c == '_' || (c != kEof && is_xid_start(c)); }
bool is_id_continue(char32_t c) { return c != kEof && is_xid_continue(c); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

// Returns -1 for anything that is not a hexadecimal digit, including `_` and kEof, so callers test
// the sign and deal with separators themselves.
int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// Judges by the lead byte alone and does no checking: a continuation byte such as 0xA9 would count
// as 2. It is right only at a character boundary of text that find_invalid_utf8 has passed.
uint32_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// The code point whose UTF-8 sequence starts at byte `i` of valid UTF-8 text.
char32_t code_at(std::string_view s, size_t i) {
  // Reads up to three bytes after `i` with no length check, relying on the UTF-8 check that run()
  // makes first. For C3 A9 the lead gives 0x03 << 6 = 0xC0 and the second byte gives 0x29,
  // together U+00E9.
  const auto lead = static_cast<unsigned char>(s[i]);
  if (lead < 0x80) return lead;
  const auto b = [&](size_t k) { return static_cast<char32_t>(s[i + k] & 0x3F); };
  if (lead < 0xE0) return ((lead & 0x1F) << 6) | b(1);
  if (lead < 0xF0) return ((lead & 0x0F) << 12) | (b(1) << 6) | b(2);
  return ((lead & 0x07) << 18) | (b(1) << 12) | (b(2) << 6) | b(3);
}

// Index of the first byte that does not start a well-formed UTF-8 sequence, or kNone.
size_t find_invalid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    // Bounds for the second byte only. The narrower ranges below are enough to shut out overlong
    // forms, surrogates and values past U+10FFFF, so later bytes need just the plain 0x80 to 0xBF
    // test.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    // C0 and C1 are absent because they could only start overlong two-byte forms. For a narrowed
    // range, ED A0 80 would be U+D800, and it fails because A0 is above the 9F limit set for ED.
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;  // overlong
      if (b == 0xED) hi = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;  // overlong
      if (b == 0xF4) hi = 0x8F;  // beyond U+10FFFF
    } else {
      return i;
    }
    // Must come before the reads at p[i + 1] and beyond: a sequence cut off by the end of the text
    // is reported at its lead byte.
    if (n - i < len) return i;
    if (p[i + 1] < lo || p[i + 1] > hi) return i;
    for (size_t k = 2; k < len; ++k) {
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return i;
    }
    i += len;
  }
  return kNone;
}

// Expects a real code point. kEof would fall into the four-byte branch and produce garbage, so
// char_name keeps it out.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void append_hex_escape(std::string& out, char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
  out += buf;
}

// A character as the compiler names it in a message: itself when it is printable ASCII.
std::string char_name(char32_t c) {
  std::string s;
  if (c == '\n') return "\\n";
  if (c == '\r') return "\\r";
  if (c == '\t') return "\\t";
  if (c > 0x20 && c < 0x7F) {
    s += static_cast<char>(c);
  } else if (c >= 0x80 && c != kEof && !is_debug_escaped(c)) {
    append_utf8(s, c);
  } else {
    append_hex_escape(s, c == kEof ? 0 : c);
  }
  return s;
}

// A character that starts no token, as the compiler names it: printable ASCII as itself.
std::string token_char_name(char32_t c) {
  std::string s;
  if (c > 0x20 && c < 0x7F) {
    s += static_cast<char>(c);
  } else {
    append_hex_escape(s, c);
  }
  return s;
}

// The string literal a doc comment becomes: the text with every character escaped as
// `char::escape_debug` does, which is how the compiler hands doc comments to a macro. A line
// break written as CR LF is read as a plain line break, as the compiler reads source files.
void append_doc_literal(std::string& out, std::string_view text) {
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    const uint32_t len = utf8_length(static_cast<unsigned char>(text[i]));
    const char32_t c = code_at(text, i);
    switch (c) {
      case '\0':
        out += "\\0";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        // Leaves the switch without writing anything. The line feed is handled on the next round,
        // so CR LF yields a single `\n` escape.
        if (i + 1 < text.size() && text[i + 1] == '\n') break;
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\'':
        out += "\\'";
        break;
      default:
        if (is_debug_escaped(c)) {
          append_hex_escape(out, c);
        } else {
          out.append(text.substr(i, len));
        }
    }
    i += len;
  }
  out += '"';
}

// ---------------------------------------------------------------------------------------------
// Literal contents

enum class Quoted { Char, Byte, Str, ByteStr, CStr, RawStr, RawByteStr, RawCStr };

// In raw kinds a backslash is an ordinary character, so check_body skips all escape handling for
// them.
bool is_raw(Quoted q) {
  return q == Quoted::RawStr || q == Quoted::RawByteStr || q == Quoted::RawCStr;
}
bool is_bytes(Quoted q) {
  return q == Quoted::Byte || q == Quoted::ByteStr || q == Quoted::RawByteStr;
}
// The kinds closed by a single quote, which must hold exactly one character or escape.
bool is_single(Quoted q) { return q == Quoted::Char || q == Quoted::Byte; }

// A fault found in a literal's body, at a byte index of the text (kWholeLiteral: the literal as a
// whole, reported at its start).
constexpr size_t kWholeLiteral = 0;

// A default-made Problem means that no fault was found, because `at` starts as kNone. A fault in a
// body never has index 0, since at least the opening quote comes before the body; this leaves 0
// free for kWholeLiteral.
struct Problem {
  size_t at = kNone;
  std::string message;
  [[nodiscard]] bool found() const { return at != kNone; }
};

Problem problem(size_t at, std::string message) { return {at, std::move(message)}; }

// ---------------------------------------------------------------------------------------------
// The scanner

class Lexer {
 public:
  Lexer(std::string_view src, LexedSource& out, LexError& err)
      : src_(src), out_(out), err_(err), builder_(out.buffer) {}

  bool run();

 private:
  // Code point at byte index `i` (a character boundary of valid UTF-8), kEof past the end.
  [[nodiscard]] char32_t at(size_t i) const { return i < src_.size() ? code_at(src_, i) : kEof; }
  // Stays put at the end of the text, so calls can be chained, as in next(next(i)), without
  // running past it.
  [[nodiscard]] size_t next(size_t i) const {
    if (i >= src_.size()) return i;
    return i + utf8_length(static_cast<unsigned char>(src_[i]));
  }
  // Gives NUL past the end, which looks the same as a NUL in the text; it is used where neither
  // would match. has() keeps the two apart.
  [[nodiscard]] char byte(size_t i) const { return i < src_.size() ? src_[i] : '\0'; }
  [[nodiscard]] bool has(size_t i, char c) const { return i < src_.size() && src_[i] == c; }

  // Position of byte `i`; the calls come in non-decreasing order of `i`, which keeps the count
  // of lines and columns linear in the size of the text.
  SourcePos pos_of(size_t i);
  bool fail(size_t at, std::string_view message);
  bool fail_at(SourcePos pos, std::string_view message);

  size_t skip_shebang(size_t i) const;
  size_t eat_id_continue(size_t i) const {
    while (is_id_continue(at(i))) i = next(i);
    return i;
  }
  // A suffix such as `u8` directly after a literal belongs to the same token. Returns `i`
  // unchanged when no identifier starts there.
  size_t eat_suffix(size_t i) const { return is_id_start(at(i)) ? eat_id_continue(next(i)) : i; }

  // Records the position of one token tree. tree_pos and close_pos are indexed by tree number, so
  // exactly one entry must be added for each tree given to the builder, in the same order; a
  // missing or extra call would shift the positions of all later trees. The close_pos entry is a
  // placeholder that only groups fill in.
  void leaf_at(size_t i) {
    out_.tree_pos.push_back(pos_of(i));
    out_.close_pos.push_back({});
  }
  [[nodiscard]] bool joint_after(size_t i) const;

  bool token();
  bool line_comment();
  bool block_comment();
  void doc_comment(size_t start, bool inner, std::string_view text);
  bool ident_or_prefixed();
  bool raw_ident();
  bool plain_ident();
  bool lifetime_or_char();
  bool number();
  bool quoted(size_t prefix, Quoted kind);
  bool raw_quoted(size_t prefix, Quoted kind);
  bool finish_literal(size_t body_begin, size_t body_end, size_t end, Quoted kind);
  bool open(Delimiter d);
  bool close(Delimiter d, char c);

  // Identifier and literal tokens hold views into this text, so it must outlive the LexedSource.
  std::string_view src_;
  LexedSource& out_;
  LexError& err_;
  TokenBufferBuilder builder_;
  // Tree numbers of the groups still open, innermost last. It changes in step with the builder's
  // own stack, and tells close() which close_pos entry to fill and run() where an unclosed group
  // began.
  std::vector<uint32_t> open_trees_;
  size_t pos_ = 0;  // start of the token being lexed
  // How far pos_of has counted: track_ is the position of the byte at this index.
  size_t track_at_ = 0;
  SourcePos track_{1, 1};
};

// Moves the shared counter forward and never back: asked for an earlier byte, it would return the
// later position it has already reached. Where an earlier place is needed, as for an unclosed
// group, the stored position is used instead.
SourcePos Lexer::pos_of(size_t i) {
  for (; track_at_ < i && track_at_ < src_.size(); ++track_at_) {
    const auto b = static_cast<unsigned char>(src_[track_at_]);
    if (b == '\n') {
      ++track_.line;
      // Columns count characters, not bytes, because continuation bytes are passed over. In `é+`
      // the plus sign is byte 2 but column 2, as the second byte of `é` adds nothing.
      track_.column = 1;
    } else if ((b & 0xC0) != 0x80) {
      ++track_.column;
    }
  }
  return track_;
}

// Returns false in every case, so that callers can report an error and stop with a single return
// statement.
bool Lexer::fail_at(SourcePos pos, std::string_view message) {
  err_.pos = pos;
  err_.message = std::to_string(pos.line) + ":" + std::to_string(pos.column) + ": ";
  err_.message += message;
  return false;
}

bool Lexer::fail(size_t at, std::string_view message) { return fail_at(pos_of(at), message); }

// A first line starting `#!` is an interpreter line, unless what follows it (past blanks and
// comments) opens an inner attribute `#![...]`.
size_t Lexer::skip_shebang(size_t i) const {
  if (!has(i, '#') || !has(i + 1, '!')) return i;
  size_t j = i + 2;
  while (j < src_.size()) {
    const char32_t c = at(j);
    // Line breaks count as blanks too, so the search for `[` may go on over several lines.
    if (is_whitespace(c)) {
      j = next(j);
    } else if (c == '/' && has(j + 1, '/') && !has(j + 2, '!') &&
               !(has(j + 2, '/') && !has(j + 3, '/'))) {
      while (j < src_.size() && src_[j] != '\n') ++j;
    } else if (c == '/' && has(j + 1, '*') && !has(j + 2, '!') &&
               !(has(j + 2, '*') && !has(j + 3, '*') && !has(j + 3, '/'))) {
      size_t depth = 1;
      j += 2;
      while (j < src_.size() && depth > 0) {
        if (src_[j] == '/' && has(j + 1, '*')) {
          ++depth;
          j += 2;
        } else if (src_[j] == '*' && has(j + 1, '/')) {
          --depth;
          j += 2;
        } else {
          ++j;
        }
      }
    } else {
      // Doc comments also stop the search, since the conditions above accept only plain ones. `#!`
      // followed by a doc comment is therefore taken as an interpreter line.
      break;
    }
  }
  if (has(j, '[')) return i;
  size_t end = i;
  while (end < src_.size() && src_[end] != '\n') ++end;
  return end;
}

// A punctuation character is joined to the next one when that one starts another punctuation
// token right away: a quote never does (it starts a lifetime or a character literal), nor does a
// slash that starts a comment.
bool Lexer::joint_after(size_t i) const {
  if (i >= src_.size()) return false;
  const char c = src_[i];
  if (!is_punct_char(c) || c == '\'') return false;
  return !(c == '/' && (has(i + 1, '/') || has(i + 1, '*')));
}

// Lexes the token (or skips the blank or comment) at pos_ and moves past it.
bool Lexer::token() {
  // Each path that returns true must have moved pos_ forward, or the loop in run() would not end.
  // A skipped blank or plain comment adds no tree.
  const char32_t c = at(pos_);
  switch (c) {
    case '(':
      return open(Delimiter::Parenthesis);
    case '[':
      return open(Delimiter::Bracket);
    case '{':
      return open(Delimiter::Brace);
    case ')':
      return close(Delimiter::Parenthesis, ')');
    case ']':
      return close(Delimiter::Bracket, ']');
    case '}':
      return close(Delimiter::Brace, '}');
    case '\'':
      return lifetime_or_char();
    case '"':
      return quoted(1, Quoted::Str);
    case '/':
      if (has(pos_ + 1, '/')) return line_comment();
      if (has(pos_ + 1, '*')) return block_comment();
      // A lone slash falls through to the punctuation case below.
      break;
    default:
      break;
  }
  if (is_whitespace(c)) {
    pos_ = next(pos_);
    return true;
  }
  // The range test comes before the cast to char, which would otherwise cut a wide code point down
  // to a byte that might match a punctuation character.
  if (c < 0x80 && is_punct_char(static_cast<char>(c))) {
    leaf_at(pos_);
    builder_.punct(static_cast<char>(c), joint_after(pos_ + 1) ? Spacing::Joint : Spacing::Alone);
    ++pos_;
    return true;
  }
  if (is_digit(c)) return number();
  if (is_id_start(c)) return ident_or_prefixed();
  return fail(pos_, "unknown start of token: " + token_char_name(c));
}

bool Lexer::run() {
  // This has to come first: code_at and next assume well-formed text and would read wrong or
  // missing bytes without it.
  if (const size_t bad = find_invalid_utf8(src_); bad != kNone) {
    return fail(bad, "stream did not contain valid UTF-8");
  }
  size_t i = 0;
  if (src_.substr(0, 3) == "\xEF\xBB\xBF") {
    // The byte-order mark is not part of the text: columns count from after it.
    i = 3;
    // The counter starts after the mark as well; otherwise the mark would count as one character
    // and shift each column of the first line.
    track_at_ = 3;
  }
  pos_ = skip_shebang(i);
  builder_.begin_stream();

  while (pos_ < src_.size()) {
    if (!token()) return false;
  }
  // The innermost open group is the one reported, at its opening delimiter. That place lies behind
  // the counter of pos_of, hence the stored position and fail_at.
  if (!open_trees_.empty()) {
    const uint32_t tree = open_trees_.back();
    return fail_at(out_.tree_pos[tree], "this file contains an unclosed delimiter");
  }
  if (!builder_.end_stream()) return fail(pos_, "this file contains an unclosed delimiter");
  return true;
}

bool Lexer::open(Delimiter d) {
  // The group's number is the tree count before it is added, so this must be read ahead of
  // open_group.
  open_trees_.push_back(out_.buffer.tree_count);
  leaf_at(pos_);
  builder_.open_group(d);
  ++pos_;
  return true;
}

bool Lexer::close(Delimiter d, char c) {
  const std::string shown = std::string(1, '`') + c + '`';
  if (open_trees_.empty()) return fail(pos_, "unexpected closing delimiter: " + shown);
  // close_group checks the delimiter against the innermost open group, so `(]` fails here, at the
  // closing character.
  if (!builder_.close_group(d)) return fail(pos_, "mismatched closing delimiter: " + shown);
  // A closing delimiter is no tree of its own: it fills the placeholder that its group received
  // when it was opened.
  out_.close_pos[open_trees_.back()] = pos_of(pos_);
  open_trees_.pop_back();
  ++pos_;
  return true;
}

// `//` comments; `///` (not `////`) and `//!` are doc comments.
bool Lexer::line_comment() {
  const size_t start = pos_;
  size_t end = start + 2;
  while (end < src_.size() && src_[end] != '\n') ++end;
  pos_ = end;
  // The fourth character decides: `/// a` is a doc comment while `//// a` is a plain one. In both
  // doc forms the text starts three bytes in.
  const bool outer = has(start + 2, '/') && !has(start + 3, '/');
  const bool inner = has(start + 2, '!');
  if (!outer && !inner) return true;
  size_t text_end = end;
  // Drops the CR of a CR LF line end. It does so only if a line break really follows, so a comment
  // that ends the text with a lone CR is still refused below.
  if (text_end < src_.size() && text_end > start + 3 && src_[text_end - 1] == '\r') --text_end;
  const std::string_view text = src_.substr(start + 3, text_end - (start + 3));
  if (const size_t cr = text.find('\r'); cr != std::string_view::npos) {
    return fail(start + 3 + cr, "bare CR not allowed in doc-comment");
  }
  doc_comment(start, inner, text);
  return true;
}

// `/* */` comments nest; `/**` (not `/***` or `/**/`) and `/*!` open doc comments.
bool Lexer::block_comment() {
  const size_t start = pos_;
  const bool outer = has(start + 2, '*') && !has(start + 3, '*') && !has(start + 3, '/');
  const bool inner = has(start + 2, '!');
  size_t depth = 1;
  size_t i = start + 2;
  while (i < src_.size()) {
    if (src_[i] == '/' && has(i + 1, '*')) {
      ++depth;
      i += 2;
    } else if (src_[i] == '*' && has(i + 1, '/')) {
      i += 2;
      if (--depth == 0) break;
    } else {
      ++i;
    }
  }
  // The loop leaves with depth 0 only through its break, so any other value means that the text
  // ran out inside the comment.
  if (depth != 0) {
    return fail(start,
                outer || inner ? "unterminated block doc-comment" : "unterminated block comment");
  }
  pos_ = i;
  if (!outer && !inner) return true;
  const std::string_view text = src_.substr(start + 3, i - 2 - (start + 3));
  // Unlike a line comment, a block may contain line breaks, so CR LF is let through here and
  // append_doc_literal reduces it to one line break.
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\r' && !(k + 1 < text.size() && text[k + 1] == '\n')) {
      return fail(start + 3 + k, "bare CR not allowed in block doc-comment");
    }
  }
  doc_comment(start, inner, text);
  return true;
}

// A doc comment reaches a macro as the attribute `#[doc = "text"]` (`#![...]` for an inner one),
// every token of it at the comment's position.
void Lexer::doc_comment(size_t start, bool inner, std::string_view text) {
  // The escaped text exists nowhere in the source, so the arena owns it. The string is completed
  // before the token takes a view of it, because growing it later could move its bytes.
  std::string& literal = out_.arena.emplace_back();
  literal.reserve(text.size() + 2);
  append_doc_literal(literal, text);
  const SourcePos pos = pos_of(start);
  // Stands in for leaf_at, with one call before each tree: five trees for an outer comment (`#`,
  // the group, `doc`, `=`, the string) and six for an inner one.
  const auto at_comment = [&] {
    out_.tree_pos.push_back(pos);
    out_.close_pos.push_back({});
  };
  at_comment();
  builder_.punct('#', Spacing::Alone);
  if (inner) {
    at_comment();
    builder_.punct('!', Spacing::Alone);
  }
  // Taken right before the group is added, so it is the group's own tree number. The group closes
  // within this function and therefore never enters open_trees_.
  const uint32_t group = out_.buffer.tree_count;
  at_comment();
  builder_.open_group(Delimiter::Bracket);
  at_comment();
  builder_.ident(kDocIdent, false);
  at_comment();
  builder_.punct('=', Spacing::Alone);
  at_comment();
  builder_.literal(literal);
  (void)builder_.close_group(Delimiter::Bracket);  // the group was opened just above
  out_.close_pos[group] = pos;
}

// Identifiers and the literals introduced by a letter: `r#ident`, `r"…"`, `b'…'`, `b"…"`,
// `br"…"`, `c"…"`, `cr"…"`.
bool Lexer::ident_or_prefixed() {
  const char c = src_[pos_];
  const char c1 = byte(pos_ + 1);
  const char c2 = byte(pos_ + 2);
  if (c == 'r') {
    // Must be tested before the raw string case, which also starts with `r#`. Something like `r#1`
    // is not a name, so it goes on to raw_quoted and gets the error about its delimiter.
    if (c1 == '#' && is_id_start(at(pos_ + 2))) return raw_ident();
    if (c1 == '#' || c1 == '"') return raw_quoted(1, Quoted::RawStr);
  }
  if (c == 'b') {
    if (c1 == '\'') return quoted(2, Quoted::Byte);
    if (c1 == '"') return quoted(2, Quoted::ByteStr);
    if (c1 == 'r' && (c2 == '"' || c2 == '#')) return raw_quoted(2, Quoted::RawByteStr);
  }
  if (c == 'c') {
    if (c1 == '"') return quoted(2, Quoted::CStr);
    if (c1 == 'r' && (c2 == '"' || c2 == '#')) return raw_quoted(2, Quoted::RawCStr);
  }
  // Combinations not matched above also land here: for `c'x'` the name is `c`, the quote follows
  // directly, and plain_ident reports an unknown prefix.
  return plain_ident();
}

// Names that may not be written with `r#`; the same list serves raw identifiers and raw lifetimes.
bool is_reserved_raw(std::string_view name) {
  return name == "_" || name == "crate" || name == "self" || name == "super" || name == "Self";
}

bool Lexer::raw_ident() {
  const size_t start = pos_;
  // The first character was already tested by the caller, so it is stepped over and only the rest
  // is scanned.
  const size_t end = eat_id_continue(next(start + 2));
  const std::string_view name = src_.substr(start + 2, end - start - 2);
  if (is_reserved_raw(name)) {
    return fail(start, "`" + std::string(name) + "` cannot be a raw identifier");
  }
  leaf_at(start);
  builder_.ident(name, true);
  pos_ = end;
  return true;
}

bool Lexer::plain_ident() {
  const size_t start = pos_;
  const size_t end = eat_id_continue(next(start));
  // Only a character that touches the name matters: `ab"x"` is refused, while `ab "x"` gives an
  // identifier and a string.
  const char after = byte(end);
  if (after == '#' || after == '"' || after == '\'') {
    // Reserved for future literal and keyword forms.
    return fail(start, "prefix `" + std::string(src_.substr(start, end - start)) + "` is unknown");
  }
  leaf_at(start);
  builder_.ident(src_.substr(start, end - start), false);
  pos_ = end;
  return true;
}

// `'a` and `'r#a` are lifetimes (a joint quote, then the name, both at the quote's position);
// anything else after a quote is a character literal.
bool Lexer::lifetime_or_char() {
  const size_t start = pos_;
  const size_t p1 = start + 1;
  const char32_t first = at(p1);
  const size_t p2 = next(p1);
  // The character after the first one decides: `'a'` is a character literal, `'a` a lifetime. A
  // digit is let through here so that `'1` gets the message about lifetimes below and not one
  // about an unterminated literal.
  const bool can_be_lifetime = at(p2) != '\'' && (is_id_start(first) || is_digit(first));
  if (!can_be_lifetime) return quoted(1, Quoted::Char);

  bool raw = false;
  size_t name_begin = p1;
  size_t end = 0;
  if (first == 'r' && has(p2, '#') && is_id_start(at(p2 + 1))) {
    raw = true;
    name_begin = p2 + 1;
    end = eat_id_continue(next(name_begin));
  } else {
    end = eat_id_continue(p2);
    if (has(end, '\'')) {
      // `'ab'`: a character literal of several characters, refused below.
      return quoted(1, Quoted::Char);
    }
  }
  const std::string_view name = src_.substr(name_begin, end - name_begin);
  if (raw && (is_reserved_raw(name))) {
    return fail(start, "`" + std::string(name) + "` cannot be a raw lifetime");
  }
  if (!raw && is_digit(first)) return fail(start, "lifetimes cannot start with a number");
  if (!raw && has(end, '#')) {
    return fail(start, "prefix `'" + std::string(name) + "` is unknown");
  }
  leaf_at(start);
  // One lifetime makes two trees, which is why leaf_at is called twice, both times with the start
  // of the quote.
  builder_.punct('\'', Spacing::Joint);
  leaf_at(start);
  builder_.ident(name, raw);
  pos_ = end;
  return true;
}

// Numbers as the compiler splits them: a `.` continues a float only when neither another `.`
// nor an identifier follows it, so `1..2`, `1.foo()` and `x.0.1` keep their dots apart.
bool Lexer::number() {
  const size_t start = pos_;
  int base = 10;
  bool empty_int = false;
  bool is_float = false;
  bool empty_exponent = false;
  size_t i = start + 1;
  // Advances `i` over digits and underscores, and returns whether there was a real digit. `0x_`
  // therefore counts as having no digits, and so does an exponent written `1e_`.
  const auto eat_digits = [&](bool hex) {
    bool any = false;
    while (i < src_.size()) {
      const char d = src_[i];
      if (d == '_') {
        ++i;
      } else if ((d >= '0' && d <= '9') || (hex && hex_value(static_cast<unsigned char>(d)) >= 0)) {
        any = true;
        ++i;
      } else {
        break;
      }
    }
    return any;
  };
  const auto eat_exponent = [&] {
    ++i;  // `e` or `E`
    if (has(i, '+') || has(i, '-')) ++i;
    return eat_digits(false);
  };

  bool integer_done = false;
  if (src_[start] == '0') {
    const char b = byte(i);
    if (b == 'b' || b == 'o' || b == 'x') {
      base = b == 'b' ? 2 : b == 'o' ? 8 : 16;
      ++i;
      // For bases 2 and 8 all decimal digits are taken, so that `0b12` stays one token and its `2`
      // can be reported at its own position further down.
      if (!eat_digits(base == 16)) {
        empty_int = true;
        integer_done = true;
      }
    } else if ((b >= '0' && b <= '9') || b == '_') {
      eat_digits(false);
    } else if (b != '.' && b != 'e' && b != 'E') {
      // A zero followed by anything else is complete: in `0u8` the rest is left for eat_suffix.
      integer_done = true;
    }
  } else {
    eat_digits(false);
  }

  if (!integer_done) {
    const char b = byte(i);
    // In `1.e5` the `e` starts an identifier, so the dot is left out and the literal is just `1`.
    // A dot with nothing usable after it, as in `2.`, still makes a float.
    if (b == '.' && !has(i + 1, '.') && !is_id_start(at(i + 1))) {
      is_float = true;
      ++i;
      if (is_digit(at(i))) {
        eat_digits(false);
        if (has(i, 'e') || has(i, 'E')) empty_exponent = !eat_exponent();
      }
    } else if (b == 'e' || b == 'E') {
      is_float = true;
      empty_exponent = !eat_exponent();
    }
  }
  // Marks the end before the suffix, so the digit check below does not take the `8` of `0b1u8` for
  // a binary digit.
  const size_t digits_end = i;
  const size_t end = eat_suffix(i);

  if (empty_int) return fail(start, "no valid digits found for number");
  // For example `0x1.5` or `0b1e3`. In `0x1e3` the `e` was already consumed as a hexadecimal
  // digit, so that one remains an integer.
  if (is_float && base != 10) {
    const char* name = base == 2 ? "binary" : base == 8 ? "octal" : "hexadecimal";
    return fail(start, std::string(name) + " float literal is not supported");
  }
  if (empty_exponent) return fail(start, "expected at least one digit in exponent");
  if (base == 2 || base == 8) {
    for (size_t k = start + 2; k < digits_end; ++k) {
      const char d = src_[k];
      if (d != '_' && d - '0' >= base) {
        return fail(k, "invalid digit for a base " + std::to_string(base) + " literal");
      }
    }
  }
  leaf_at(start);
  builder_.literal(src_.substr(start, end - start));
  pos_ = end;
  return true;
}

// Quoted literals with escapes: `prefix` characters (the prefix letters and the opening quote)
// precede the body.
bool Lexer::quoted(size_t prefix, Quoted kind) {
  const size_t start = pos_;
  const size_t body = start + prefix;
  size_t i = body;
  bool terminated = false;
  if (is_single(kind)) {
    // Exactly one character between quotes, whatever it is: even `'''` is accepted here and
    // refused by check_body with a precise message. A backslash is excluded because in `'\''` the
    // quote after it belongs to the escape.
    if (at(next(i)) == '\'' && at(i) != '\\') {
      i = next(next(i));
      terminated = true;
    } else {
      while (i < src_.size()) {
        const char c = src_[i];
        if (c == '\'') {
          ++i;
          terminated = true;
          break;
        }
        // A quote that is no literal is reported without running into a comment or past
        // the end of its line.
        if (c == '/' || (c == '\n' && !has(i + 1, '\''))) break;
        // Together with the next line this skips the backslash and the character after it, so an
        // escaped quote does not end the literal.
        if (c == '\\') i = next(i);
        i = next(i);
      }
    }
  } else {
    while (i < src_.size()) {
      const char c = src_[i];
      if (c == '"') {
        ++i;
        terminated = true;
        break;
      }
      // Only these two escapes matter for finding the end: a `\"` must not close the string, and
      // the second backslash of `\\` must not escape a quote after it. Other escapes are left to
      // check_body.
      if (c == '\\' && (has(i + 1, '\\') || has(i + 1, '"'))) ++i;
      ++i;
    }
  }
  if (!terminated) {
    switch (kind) {
      case Quoted::Char:
        return fail(start, "unterminated character literal");
      case Quoted::Byte:
        return fail(start, "unterminated byte constant");
      case Quoted::ByteStr:
        return fail(start, "unterminated double quote byte string");
      case Quoted::CStr:
        return fail(start, "unterminated C string");
      default:
        return fail(start, "unterminated double quote string");
    }
  }
  // `i` is just past the closing quote here, on every path, so `i - 1` is the end of the body.
  return finish_literal(body, i - 1, eat_suffix(i), kind);
}

// Raw literals: `r`, `br` or `cr`, up to 255 `#`, a quote, and the body up to a quote followed
// by as many `#`.
bool Lexer::raw_quoted(size_t prefix, Quoted kind) {
  const size_t start = pos_;
  // Here `prefix` counts only the letters, not the quote as in quoted(), since hashes may stand
  // between them.
  size_t i = start + prefix;
  size_t hashes = 0;
  while (has(i, '#')) {
    ++hashes;
    ++i;
  }
  if (hashes > kMaxRawHashes) {
    return fail(start,
                "too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols");
  }
  if (!has(i, '"')) {
    const char32_t c = at(i);
    return fail(start, "found invalid character; only `#` is allowed in raw string delimitation: " +
                           (c == kEof ? std::string("end of input") : char_name(c)));
  }
  const size_t body = i + 1;
  for (i = body; i < src_.size(); ++i) {
    if (src_[i] != '"') continue;
    size_t k = 0;
    while (k < hashes && has(i + 1 + k, '#')) ++k;
    // A quote with too few hashes is part of the body: in `r##"a"#b"##` the quote after `a` has
    // one hash, so the search goes on to the last quote. With no hashes, the first quote ends the
    // literal.
    if (k == hashes) {
      return finish_literal(body, i, eat_suffix(i + 1 + hashes), kind);
    }
  }
  return fail(start, kind == Quoted::RawByteStr ? "unterminated raw byte string"
                                                : "unterminated raw string");
}

std::string quoted_name(char32_t c) { return "`" + char_name(c) + "`"; }

// Reads one escape that begins at `i`. On success `i` is past it and `value` holds its character;
// on a fault the caller stops, so neither may be relied on. Faults are placed at the backslash,
// except for an unknown escape, which is placed at the character after it.
Problem check_escape(std::string_view src, size_t& i, size_t end, Quoted kind, char32_t& value) {
  const size_t at = i;  // the backslash
  ++i;
  if (i >= end) return problem(at, "unknown character escape: `\\`");
  const char32_t e = code_at(src, i);
  switch (e) {
    case 'n':
      value = '\n';
      ++i;
      return {};
    case 'r':
      value = '\r';
      ++i;
      return {};
    case 't':
      value = '\t';
      ++i;
      return {};
    case '\\':
      value = '\\';
      ++i;
      return {};
    case '\'':
      value = '\'';
      ++i;
      return {};
    case '"':
      value = '"';
      ++i;
      return {};
    case '0':
      value = 0;
      ++i;
      return {};
    case 'x': {
      ++i;
      int digits[2] = {-1, -1};
      for (int k = 0; k < 2; ++k) {
        if (i + k >= end) return problem(at, "numeric character escape is too short");
        digits[k] = hex_value(code_at(src, i + k));
        if (digits[k] < 0) {
          return problem(at, "invalid character in numeric character escape: " +
                                 quoted_name(code_at(src, i + k)));
        }
      }
      i += 2;
      value = static_cast<char32_t>(digits[0] * 16 + digits[1]);
      // `\x7F` is 7 * 16 + 15 = 127 and passes; `\x80` is 128, which only byte strings, byte
      // literals and C strings may hold.
      if (value > 0x7F && (kind == Quoted::Char || kind == Quoted::Str)) {
        return problem(at, "out of range hex escape");
      }
      return {};
    }
    case 'u': {
      ++i;
      if (i >= end || src[i] != '{') return problem(at, "incorrect unicode escape sequence");
      ++i;
      if (i < end && src[i] == '}') return problem(at, "empty unicode escape");
      if (i < end && src[i] == '_') return problem(at, "invalid start of unicode escape: `_`");
      uint32_t digits = 0;
      char32_t v = 0;
      while (true) {
        if (i >= end) return problem(at, "unterminated unicode escape");
        const char32_t c = code_at(src, i);
        if (c == '}') break;
        if (c == '_') {
          ++i;
          continue;
        }
        const int d = hex_value(c);
        if (d < 0) return problem(at, "invalid character in unicode escape: " + quoted_name(c));
        // Six digits at most keep `v` at or below 0xFFFFFF, so it cannot overflow before the range
        // test. Underscores do not count towards the limit.
        if (++digits > 6) return problem(at, "overlong unicode escape");
        v = v * 16 + static_cast<char32_t>(d);
        ++i;
      }
      ++i;  // `}`
      // Tested only after the whole escape is read, so a badly formed one in a byte string is
      // reported for its form first.
      if (is_bytes(kind)) return problem(at, "unicode escape in byte string");
      if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
        return problem(at, "invalid unicode character escape");
      }
      value = v;
      return {};
    }
    default:
      return problem(i, "unknown character escape: " + quoted_name(e));
  }
}

// Checks the body of a quoted literal the way the compiler does before any macro sees it.
Problem check_body(std::string_view src, size_t begin, size_t end, Quoted kind) {
  // Counts characters and escapes; only the single-quoted kinds look at it in the end.
  size_t count = 0;
  size_t i = begin;
  while (i < end) {
    const char32_t c = code_at(src, i);
    const size_t len = utf8_length(static_cast<unsigned char>(src[i]));
    if (c == '\\' && !is_raw(kind)) {
      // Accepts LF as well as CR LF after the backslash. In a character or byte literal this is no
      // continuation, and check_escape refuses it as an unknown escape.
      const bool continuation = (i + 1 < end && src[i + 1] == '\n') ||
                                (i + 2 < end && src[i + 1] == '\r' && src[i + 2] == '\n');
      if (continuation && !is_single(kind)) {
        // A backslash at the end of a line drops the break and the blanks that follow.
        ++i;
        while (i < end && (src[i] == ' ' || src[i] == '\t' || src[i] == '\n' || src[i] == '\r'))
          ++i;
        continue;
      }
      // Kept because check_escape moves `i` on, while a null must be reported where its escape
      // starts.
      const size_t escape = i;
      char32_t value = 0;
      if (Problem p = check_escape(src, i, end, kind, value); p.found()) return p;
      if (kind == Quoted::CStr && value == 0) {
        return problem(escape, "null characters in C string literals are not supported");
      }
      ++count;
      continue;
    }
    if (is_single(kind)) {
      const char* what = kind == Quoted::Char ? "character" : "byte";
      if (c == '\'' || c == '\n' || c == '\r' || c == '\t') {
        return problem(i, std::string(what) + " constant must be escaped: " + quoted_name(c));
      }
    } else if (c == '\r' && !(i + 1 < end && src[i + 1] == '\n')) {
      return problem(
          i, is_raw(kind) ? "bare CR not allowed in raw string" : "bare CR not allowed in string");
    }
    if (c >= 0x80 && is_bytes(kind)) {
      return problem(i, kind == Quoted::Byte ? "non-ASCII character in byte literal"
                        : kind == Quoted::ByteStr
                            ? "non-ASCII character in byte string literal"
                            : "non-ASCII character in raw byte string literal");
    }
    // The raw kind is covered here too, since it has no escapes and can only hold a null written
    // directly.
    if (c == 0 && (kind == Quoted::CStr || kind == Quoted::RawCStr)) {
      return problem(i, "null characters in C string literals are not supported");
    }
    ++count;
    i += len;
  }
  if (is_single(kind) && count == 0) return problem(begin, "empty character literal");
  if (is_single(kind) && count > 1) {
    return problem(kWholeLiteral, "character literal may only contain one codepoint");
  }
  return {};
}

bool Lexer::finish_literal(size_t body_begin, size_t body_end, size_t end, Quoted kind) {
  const size_t start = pos_;
  // Runs before anything is recorded, so a refused literal adds neither a tree nor a position.
  if (Problem p = check_body(src_, body_begin, body_end, kind); p.found()) {
    return fail(p.at == kWholeLiteral ? start : p.at, p.message);
  }
  leaf_at(start);
  // The token gets the source text unchanged, with prefix, quotes and suffix. Escapes were checked
  // but are not decoded.
  builder_.literal(src_.substr(start, end - start));
  pos_ = end;
  return true;
}

bool lex_stream(std::string_view src, LexedSource& out, LexError& err) {
  Lexer lexer(src, out, err);
  return lexer.run();
}

}  // namespace

// Starts afresh: clearing the arena ends the life of the doc comment texts from earlier calls, so
// tokens copied out of the old buffer must not be used afterwards.
bool lex(std::string_view src, LexedSource& out, LexError& err) {
  out.buffer = TokenBuffer{};
  out.tree_pos.clear();
  out.close_pos.clear();
  out.arena.clear();
  return lex_stream(src, out, err);
}

// Adds `src` as a further stream behind what `out` already holds. Tree numbers continue from
// there, while lines and columns start again at 1:1 because each call makes a new Lexer.
bool lex_more(std::string_view src, LexedSource& out, LexError& err) {
  return lex_stream(src, out, err);
}

// Undoes tree_span: the closing part of tree 2 is (3 << 2) | 2 = 14, and 14 >> 2 less 1 is 2
// again. The call site and numbers beyond the recorded trees give a default position.
SourcePos span_pos(const LexedSource& src, SpanRef span) {
  if (span == kCallSite) return {};
  const uint32_t tree = span_tree(span);
  if (tree >= src.tree_pos.size()) return {};
  // Whole, Open and Located all lead to the start of the tree. The Close part is meaningful only
  // for a group, as a leaf's entry keeps its default.
  return span_part(span) == SpanPart::Close ? src.close_pos[tree] : src.tree_pos[tree];
}

}  // namespace vantrel
