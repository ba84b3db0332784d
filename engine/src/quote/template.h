// A compiled template: plain data written by the template compiler (tools/template_compiler.cpp)
// into the `*_templates.h` tables beside each expander, so that building the engine compiles
// arrays and no template lexing.
//
// The template's tokens are encoded ahead of time as the output records they make with the
// call-site span (wire.h); the steps say which of those bytes to copy and where the arguments,
// repetitions, conditions and spanned regions go. Step kinds, with the template text that
// makes them:
//
//   Copy      records [begin, end) of `bytes`, with the span in force (the call site, or the span
//             of an enclosing `$@name(...)`)
//   Value     `$name`: argument `param` (inside a repetition, its member for this round)
//   Repeat    `$( ... ) SEP *` or `$( ... )*`: the next `body` steps once per member of the
//             sequences they name, records [begin, end) (the separator) between two rounds
//   IfPresent `$?name( ... )`: the next `body` steps when argument `param` is present (a
//             sequence: not empty; inside a repetition, this round's member is present)
//   IfAbsent  `$!name( ... )`: the same when it is absent
//   Spanned   `$@name( ... )`: the next `body` steps, the tokens they create carrying the span
//             that argument `param` gives
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vantrel::quote {

enum class StepKind : uint8_t { Copy, Value, Repeat, IfPresent, IfAbsent, Spanned };

struct Step {
  StepKind kind = StepKind::Copy;
  uint8_t param = 0;
  uint32_t body = 0;  // Repeat, IfPresent, IfAbsent, Spanned: the steps that follow and belong
  uint32_t begin = 0;
  uint32_t end = 0;
};

// What a template takes for each parameter: one value, a value that may be absent, or a
// sequence (a repetition's members).
enum class ParamKind : uint8_t { One, Optional, Sequence };

// The bytes are held as characters, so that a table writes them as one string literal, which
// compiles far faster than a list of numbers.
struct Template {
  std::span<const Step> steps;
  std::string_view bytes;
  std::span<const ParamKind> params;
};

}  // namespace vantrel::quote
