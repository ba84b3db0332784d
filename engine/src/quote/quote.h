// The output builder: compiled templates (template.h) emitted with their arguments into the
// output records of wire.h.
//
//   #include "join_templates.h"      // made from join.tmpl by the template compiler
//   quote::Out out(input);
//   out.emit(templates::kJoin, {quote::Seq(names), quote::Seq(futures)});
//
// Arguments follow the template's parameter list in order. Input ranges (syntax written back)
// are written as references to the input's own token trees, so they keep their spans and
// contents exactly; every token a template creates carries the call-site span, or the span of
// the `$@name(...)` region around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "quote/expansion.h"
#include "quote/template.h"
#include "token/diag.h"
#include "token/token.h"

namespace vantrel::quote {

// A generated identifier: a fixed text, or a prefix followed by a decimal number (`_fut3`).
struct Ident {
  std::string_view text;
  int64_t number = -1;  // -1: no number
  SpanRef span = kCallSite;
};

// An identifier numbered in the order of the input elements it stands for. The prefix must make
// a valid identifier with any number; a bad one is a defect.
[[nodiscard]] Ident numbered(std::string_view prefix, uint64_t n, SpanRef span = kCallSite);

// An unsuffixed integer literal (a tuple index), with the call-site span.
struct Index {
  uint64_t value = 0;
};

// A string literal holding `value` (escaped where a literal cannot hold it plainly).
struct Str {
  std::string_view value;
  SpanRef span = kCallSite;
};

// The span of a `$@name(...)` region.
struct At {
  SpanRef span = kCallSite;
};

struct Arg;

// The members of a repetition, one per round. The vector must outlive the emission.
struct Seq {
  std::span<const Arg> members;
};

// An argument that is not there: `$?name(...)` skips, `$!name(...)` emits.
struct Absent {};

class Out;

// An argument that another emission writes in its place: `write(out, context, index)` emits
// into the same output, typically a template of its own whose arguments are again nested, so that
// a tree of any depth is built top-down with one template per kind of node. The context must
// outlive the emission; the created tokens carry the call-site span, as in a template of their
// own.
struct Nested {
  void (*write)(Out& out, const void* context, uint64_t index) = nullptr;
  const void* context = nullptr;
  uint64_t index = 0;
};

// One interpolated value.
struct Arg {
  enum class Kind : uint8_t { Ident, Range, Index, Str, At, Seq, Absent, Nested } kind;
  SpanRef span = kCallSite;  // Ident, Str, At
  int64_t number = -1;       // Ident's number; Index's value
  Range range{};             // Range
  std::string_view text{};   // Ident's text, Str's value
  std::span<const Arg> members{};
  void (*write)(Out&, const void*, uint64_t) = nullptr;  // Nested
  const void* context = nullptr;                         // Nested
  Arg(Ident v)                                           // NOLINT(google-explicit-constructor)
      : kind(Kind::Ident), span(v.span), number(v.number), text(v.text) {}
  Arg(Range v) : kind(Kind::Range), range(v) {}  // NOLINT(google-explicit-constructor)
  Arg(Index v)                                   // NOLINT(google-explicit-constructor)
      : kind(Kind::Index), number(static_cast<int64_t>(v.value)) {}
  Arg(Str v)
      : kind(Kind::Str), span(v.span), text(v.value) {}  // NOLINT(google-explicit-constructor)
  Arg(At v) : kind(Kind::At), span(v.span) {}            // NOLINT(google-explicit-constructor)
  Arg(Seq v) : kind(Kind::Seq), members(v.members) {}    // NOLINT(google-explicit-constructor)
  Arg(Absent /*unused*/) : kind(Kind::Absent) {}         // NOLINT(google-explicit-constructor)
  Arg(Nested v)                                          // NOLINT(google-explicit-constructor)
      : kind(Kind::Nested),
        number(static_cast<int64_t>(v.index)),
        write(v.write),
        context(v.context) {}
};

// A range that may be missing, and a condition, as arguments for `$?name(...)`.
[[nodiscard]] inline Arg maybe(const std::optional<Range>& r) {
  return r ? Arg(*r) : Arg(Absent{});
}
[[nodiscard]] inline Arg flag(bool on) { return on ? Arg(Range{}) : Arg(Absent{}); }

// The output of an expansion being built: the records of wire.h.
class Out {
 public:
  // `input` is the invocation's token buffer, whose trees Range arguments name.
  explicit Out(const TokenBuffer& input) : input_(&input) {}

  // Emits template `t` with one argument per parameter. Arguments that do not fit the
  // parameters, and sequences of different lengths in one repetition, are defects.
  void emit(const Template& t, std::initializer_list<Arg> args);

  // The finished records.
  [[nodiscard]] Vec<uint8_t> finish() &&;

 private:
  struct Frame;
  void run(const Template& t, const Frame& frame, size_t first, size_t last);
  void value(const Arg& arg);
  void copy(std::span<const uint8_t> records, SpanRef span);
  void ident(std::string_view text, int64_t number, SpanRef span);
  void bytes(std::span<const uint8_t> b);
  void text(std::string_view value);  // a text field: length, then the bytes
  void text_record(uint8_t tag, SpanRef span, std::string_view value);  // wire.h's OutTag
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
  Vec<uint8_t> bytes_;
  uint8_t stage_[1024];
  size_t staged_ = 0;
};

// The error report that replaces a failed invocation's whole output:
// `::core::compile_error! { "message" }`, the path and `!` at the start span, the braces and the
// string at the end span.
[[nodiscard]] Vec<uint8_t> error_report(const TokenBuffer& input, const Diag& diag);

}  // namespace vantrel::quote
