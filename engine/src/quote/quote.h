// The output builder: compiled templates (template.h) emitted with their arguments into the
// output records of wire.h.
//
//   #include "join_templates.h"      // made from join.tmpl by the template compiler
//   quote::Out out(input);
//   out.emit(templates::kJoin, templates::Join{.fut = names, .expr = futures});
//
// Each template takes the struct of its own fields, so the compiler checks the arguments. Input
// ranges (syntax written back) are written as references to the input's own token trees, so they
// keep their spans and contents exactly; every token a template creates carries the call-site
// span, or the span of the `$@name(...)` region around it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quote/expansion.h"
#include "quote/template.h"
#include "token/diag.h"
#include "token/optional.h"
#include "token/slice.h"
#include "token/text_view.h"
#include "token/token.h"

namespace vantrel::quote {

// An identifier numbered in the order of the input elements it stands for. The prefix must make
// a valid identifier with any number; a bad one is a defect.
[[nodiscard]] Ident numbered(TextView prefix, uint64_t n, SpanRef span = kCallSite);

// A range that may be missing, as an optional argument.
[[nodiscard]] inline Maybe<Range> maybe(const Optional<Range>& r) {
  return r ? Maybe<Range>{*r, true} : Maybe<Range>{};
}

// The output of an expansion being built: the records of wire.h.
class Out {
 public:
  // `input` is the invocation's token buffer, whose trees Range arguments name.
  explicit Out(const TokenBuffer& input) : input_(&input) {}

  // Emits template `shape` with its arguments. Sequences of different lengths in one repetition
  // are defects.
  template <class Args>
  void emit(Shape<Args> shape, const Args& args) {
    emit_untyped(*shape.t, &args);
  }

  // The finished records.
  [[nodiscard]] Vec<uint8_t> finish() &&;

 private:
  struct Frame;
  struct Place;
  void emit_untyped(const Template& t, const void* args);
  void run(Frame& frame, size_t first, size_t last);
  static Place field_of(const Frame& frame, const Step& s);
  static Place member(const Frame& frame, const Step& s);
  void value(const Field& f, const void* at, SpanRef span);
  void copy(Slice<uint8_t> records, SpanRef span);
  void ident(TextView text, int64_t number, SpanRef span);
  void bytes(Slice<uint8_t> b);
  void text(TextView value);  // a text field: length, then the bytes
  void text_record(uint8_t tag, SpanRef span, TextView value);  // wire.h's OutTag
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
