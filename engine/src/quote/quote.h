// The output builder: templates written as Rust text, compiled at build time, and emitted with
// interpolated values into the output records of wire.h.
//
//   constexpr auto kBind = quote::tmpl<"let mut $0 = __vantrel_crate::future::maybe_done($1);">();
//   out.emit(kBind, {name, expr.range});
//
// A template is lexed as Rust: words become identifiers, punctuation is split into operators
// longest-first (`::` `=>` `->` `+=` `&=` `>>` and the lifetime `'_`; all but the last character
// Joint, every other character Alone), brackets open and close groups (a group may open in one
// template and close in a later one), digits are unsuffixed integers, "..." is a string literal
// passed to the compiler's tokenizer as written, and `$N` (N a digit) interpolates argument N.
// Tokens a template creates carry the call-site span, or the span given to `emit_spanned`.
// Expansion time grows with the size of the output, so a template is also encoded at build time
// as the records it makes with the call-site span: emitting it copies those bytes and writes its
// arguments between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "token/diag.h"
#include "token/token.h"

namespace vantrel::quote {

enum class OpKind : uint8_t { Ident, Punct, Literal, Integer, Open, Close, Arg };

struct Op {
  OpKind kind = OpKind::Punct;
  char ch = 0;
  Spacing spacing = Spacing::Alone;
  Delimiter delim = Delimiter::None;
  uint8_t arg = 0;
  uint16_t offset = 0;  // text of an Ident or Literal in the template source
  uint16_t length = 0;
  uint32_t value = 0;  // Integer
};

// Where an interpolated argument goes in a template's encoded records.
struct Hole {
  uint32_t offset = 0;  // bytes of the encoding that come before the argument
  uint8_t arg = 0;
};

// A compiled template: its ops, and the source their texts point into, for a fragment with a
// span of its own; and the same tokens already encoded as output records with the call-site span,
// cut at the arguments, which is how nearly every template is emitted.
struct TemplateView {
  std::string_view source;
  std::span<const Op> ops;
  std::span<const uint8_t> bytes;
  std::span<const Hole> holes;
  int32_t min_depth = 0;  // lowest group depth reached, relative to the start (never above 0)
  int32_t net_depth = 0;  // groups opened minus groups closed
};

// The arrays have one spare element, so that a template without bytes or holes still has arrays.
template <size_t N, size_t B, size_t H>
struct Template {
  std::string_view source;
  Op ops[N + 1] = {};
  uint8_t bytes[B + 1] = {};
  Hole holes[H + 1] = {};
  int32_t min_depth = 0;
  int32_t net_depth = 0;
  constexpr operator TemplateView() const {  // NOLINT(google-explicit-constructor)
    return {source,
            std::span<const Op>(ops, N),
            std::span<const uint8_t>(bytes, B),
            std::span<const Hole>(holes, H),
            min_depth,
            net_depth};
  }
};

// The text of a template as a template argument, so that its size is known at build time.
template <size_t L>
struct Text {
  char data[L] = {};
  consteval Text(const char (&s)[L]) {  // NOLINT(google-explicit-constructor)
    for (size_t i = 0; i < L; ++i) data[i] = s[i];
  }
  [[nodiscard]] constexpr std::string_view view() const { return {data, L - 1}; }
};

namespace detail {

// Output record tags (wire.h's OutTag).
inline constexpr uint8_t kTagIdent = 0;
inline constexpr uint8_t kTagPunct = 1;
inline constexpr uint8_t kTagLiteral = 2;
inline constexpr uint8_t kTagInteger = 4;
inline constexpr uint8_t kTagOpen = 5;
inline constexpr uint8_t kTagClose = 6;

constexpr bool is_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
constexpr bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_punct_char(char c) {
  return std::string_view("!#$%&'*+,-./:;<=>?@^|~").find(c) != std::string_view::npos;
}
constexpr bool pairs(char a, char b) {
  return (a == ':' && b == ':') || (a == '=' && b == '>') || (a == '-' && b == '>') ||
         (a == '+' && b == '=') || (a == '&' && b == '=') || (a == '>' && b == '>');
}

// Where lexing a template puts its ops: only counts them (null arrays) when measuring, writes
// them, their encoded records and the argument holes when filling. One plain type, so that each
// template instantiates nothing but its own result type.
struct Sink {
  Op* ops = nullptr;
  uint8_t* bytes = nullptr;
  Hole* holes = nullptr;
  std::string_view source;
  size_t op_count = 0;
  size_t byte_count = 0;
  size_t hole_count = 0;
  int32_t depth = 0;
  int32_t min_depth = 0;

  constexpr void u8(uint8_t v) {
    if (bytes != nullptr) bytes[byte_count] = v;
    ++byte_count;
  }
  constexpr void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
  }
  constexpr void u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
  }
  constexpr void text(std::string_view t) {
    u32(static_cast<uint32_t>(t.size()));
    for (char c : t) u8(static_cast<uint8_t>(c));
  }

  // Records one op: the output record it makes with the call-site span (wire.h; the tag values
  // are wire.h's OutTag, which this header leaves out to stay light, and quote.cpp checks they
  // agree), or the hole an argument fills.
  constexpr void push(const Op& op) {
    if (ops != nullptr) ops[op_count] = op;
    ++op_count;
    switch (op.kind) {
      case OpKind::Ident:
        u8(kTagIdent);
        u32(kCallSite);
        u8(0);
        text(source.substr(op.offset, op.length));
        return;
      case OpKind::Punct:
        u8(kTagPunct);
        u32(kCallSite);
        u8(static_cast<uint8_t>(op.ch));
        u8(static_cast<uint8_t>(op.spacing));
        return;
      case OpKind::Literal:
        u8(kTagLiteral);
        u32(kCallSite);
        text(source.substr(op.offset, op.length));
        return;
      case OpKind::Integer:
        u8(kTagInteger);
        u32(kCallSite);
        u64(op.value);
        return;
      case OpKind::Open:
        ++depth;
        u8(kTagOpen);
        u32(kCallSite);
        u8(static_cast<uint8_t>(op.delim));
        return;
      case OpKind::Close:
        if (--depth < min_depth) min_depth = depth;
        u8(kTagClose);
        return;
      case OpKind::Arg:
        if (holes != nullptr) holes[hole_count] = {static_cast<uint32_t>(byte_count), op.arg};
        ++hole_count;
        return;
    }
  }
};

// Lexes a template into `sink`; a malformed template fails to compile (the throw is not a
// constant expression).
consteval void lex(Sink& sink) {
  const std::string_view s = sink.source;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == ' ' || c == '\n') {
      ++i;
    } else if (c == '$') {
      if (i + 1 >= s.size() || !is_digit(s[i + 1])) throw "`$` must be followed by a digit";
      sink.push({.kind = OpKind::Arg, .arg = static_cast<uint8_t>(s[i + 1] - '0')});
      i += 2;
    } else if (is_ident_start(c)) {
      size_t j = i;
      while (j < s.size() && is_ident_char(s[j])) ++j;
      sink.push({.kind = OpKind::Ident,
                 .offset = static_cast<uint16_t>(i),
                 .length = static_cast<uint16_t>(j - i)});
      i = j;
    } else if (is_digit(c)) {
      uint32_t v = 0;
      while (i < s.size() && is_digit(s[i])) v = v * 10 + static_cast<uint32_t>(s[i++] - '0');
      if (i < s.size() && is_ident_start(s[i])) throw "integer suffixes are not supported";
      sink.push({.kind = OpKind::Integer, .value = v});
    } else if (c == '"') {
      size_t j = i + 1;
      while (j < s.size() && s[j] != '"') j += s[j] == '\\' ? 2 : 1;
      if (j >= s.size()) throw "unterminated string literal";
      sink.push({.kind = OpKind::Literal,
                 .offset = static_cast<uint16_t>(i),
                 .length = static_cast<uint16_t>(j + 1 - i)});
      i = j + 1;
    } else if (c == '(' || c == '[' || c == '{') {
      sink.push({.kind = OpKind::Open,
                 .delim = c == '('   ? Delimiter::Parenthesis
                          : c == '[' ? Delimiter::Bracket
                                     : Delimiter::Brace});
      ++i;
    } else if (c == ')' || c == ']' || c == '}') {
      sink.push({.kind = OpKind::Close});
      ++i;
    } else if (c == '\'' && i + 1 < s.size() && is_ident_start(s[i + 1])) {
      // A lifetime: the quote is Joint to the identifier after it.
      sink.push({.kind = OpKind::Punct, .ch = c, .spacing = Spacing::Joint});
      ++i;
    } else if (is_punct_char(c)) {
      if (i + 1 < s.size() && pairs(c, s[i + 1])) {
        sink.push({.kind = OpKind::Punct, .ch = c, .spacing = Spacing::Joint});
        sink.push({.kind = OpKind::Punct, .ch = s[i + 1]});
        i += 2;
      } else {
        sink.push({.kind = OpKind::Punct, .ch = c});
        ++i;
      }
    } else {
      throw "character not allowed in a template";
    }
  }
  // Groups may span templates; the builder checks the balance of the whole output.
}

// The sizes of a template's three arrays, from a measuring pass.
consteval Sink measure(std::string_view source) {
  Sink sink;
  sink.source = source;
  lex(sink);
  return sink;
}

}  // namespace detail

// Compiles a template at build time: `constexpr auto k = tmpl<"...">();`.
template <Text S>
consteval auto tmpl() {
  constexpr detail::Sink n = detail::measure(S.view());
  Template<n.op_count, n.byte_count, n.hole_count> t;
  t.source = S.view();
  detail::Sink sink{t.ops, t.bytes, t.holes, t.source};
  detail::lex(sink);
  t.min_depth = sink.min_depth;
  t.net_depth = sink.depth;
  return t;
}

// A generated identifier: a fixed text, or a prefix followed by a decimal number (`_fut3`).
struct Ident {
  std::string_view text;
  int64_t number = -1;  // -1: no number
  SpanRef span = kCallSite;
};

// An identifier numbered in the order of the input elements it stands for. The prefix must make
// a valid identifier with any number; a bad one is a defect.
[[nodiscard]] Ident numbered(std::string_view prefix, uint64_t n, SpanRef span = kCallSite);

// Tokens built earlier by another Out, spliced in without an enclosing group.
struct Tokens {
  std::span<const uint8_t> bytes;
};

// An unsuffixed integer literal (a tuple index), with the call-site span.
struct Index {
  uint64_t value = 0;
};

// A string literal holding `value` (escaped where a literal cannot hold it plainly).
struct Str {
  std::string_view value;
  SpanRef span = kCallSite;
};

// One interpolated value. Input ranges (syntax written back) and single input tokens are written
// as references to the input's own token trees, so they keep their spans and contents exactly.
struct Arg {
  enum class Kind : uint8_t { Ident, Range, Tokens, Index, Str } kind;
  Ident ident{};
  Range range{};
  Tokens tokens{};
  Index index{};
  Str str{};
  Arg(Ident v) : kind(Kind::Ident), ident(v) {}     // NOLINT(google-explicit-constructor)
  Arg(Range v) : kind(Kind::Range), range(v) {}     // NOLINT(google-explicit-constructor)
  Arg(Tokens v) : kind(Kind::Tokens), tokens(v) {}  // NOLINT(google-explicit-constructor)
  Arg(Index v) : kind(Kind::Index), index(v) {}     // NOLINT(google-explicit-constructor)
  Arg(Str v) : kind(Kind::Str), str(v) {}           // NOLINT(google-explicit-constructor)
};

// The output of an expansion being built: the records of wire.h.
class Out {
 public:
  // `input` is the invocation's token buffer, whose trees Range arguments name.
  explicit Out(const TokenBuffer& input) : input_(&input) {}

  void emit(TemplateView t, std::initializer_list<Arg> args = {}) { emit_at(kCallSite, t, args); }
  // A spanned fragment: the tokens the template creates carry `span`; arguments keep theirs.
  void emit_spanned(SpanRef span, TemplateView t, std::initializer_list<Arg> args = {}) {
    emit_at(span, t, args);
  }
  void append(const Arg& value);
  // Appends `item(i)` for i in [0, n), with `separator` between two members only.
  template <class F>
  void separated(size_t n, TemplateView separator, F&& item) {
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) emit(separator);
      item(i);
    }
  }

  // The finished records; a group left open is a defect.
  [[nodiscard]] std::vector<uint8_t> finish() &&;
  [[nodiscard]] Tokens tokens() const { return {bytes_}; }
  [[nodiscard]] const TokenBuffer& input() const { return *input_; }

 private:
  void emit_at(SpanRef span, TemplateView t, std::initializer_list<Arg> args);
  void emit_ops(SpanRef span, TemplateView t, std::initializer_list<Arg> args);
  void ident(std::string_view text, int64_t number, SpanRef span);
  void bytes(std::span<const uint8_t> b);
  void text(std::string_view value);  // a text field: length, then the bytes
  void text_record(uint8_t tag, SpanRef span, std::string_view value);  // wire.h's OutTag
  void append_value(const Arg& value);
  // The next `n` bytes of the output, to be written through the pointer. Records are staged and
  // moved to the output a batch at a time, at the latest when the public call that wrote them
  // returns, so that appending a record costs a few stores and not a call into the vector.
  uint8_t* room(size_t n) {
    if (sizeof stage_ - staged_ < n) return room_outside_stage(n);
    uint8_t* p = stage_ + staged_;
    staged_ += n;
    return p;
  }
  uint8_t* room_outside_stage(size_t n);
  void flush();
  void reserve_for(size_t n);

  const TokenBuffer* input_;
  std::vector<uint8_t> bytes_;
  uint8_t stage_[1024];
  size_t staged_ = 0;
  int64_t depth_ = 0;  // groups opened and not yet closed
};

// The error report that replaces a failed invocation's whole output:
// `::core::compile_error! { "message" }`, the path and `!` at the start span, the braces and the
// string at the end span.
void error_report(Out& out, const Diag& diag);

}  // namespace vantrel::quote
