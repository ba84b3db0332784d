// One invocation from decoded input to output records: the table of the macros and the dispatch
// to each macro's expander.
#pragma once

#include <cstdint>

#include "token/slice.h"
#include "token/text_view.h"
#include "token/token.h"

namespace vantrel {

namespace quote {
struct Expansion;  // quote/expansion.h
}  // namespace quote

// A function-like macro takes one input stream; an attribute two (its arguments, then the item).
enum class MacroKind : uint8_t { FunctionLike, Attribute };

// One row of the macro table: the name the compiler knows the macro by, its identifier at the
// C boundary (engine.h), and its expander. The bridge (src/lib.rs) declares the same macros
// with the same identifiers, in this order; a unit test holds the two together.
struct Macro {
  TextView name;
  uint32_t id;
  MacroKind kind;
  quote::Expansion (*expander)(const TokenBuffer& input);
};

[[nodiscard]] Slice<Macro> macros();

// The row named `name`, or null.
[[nodiscard]] const Macro* find_macro(TextView name);

// Expands the invocation of macro `macro_id` whose input streams are in `input`: the expansion,
// or the error report of the expander's error. Throws Defect on a defect of the engine
// (including a buffer with the wrong number of streams for the macro).
[[nodiscard]] Vec<uint8_t> expand(uint32_t macro_id, const TokenBuffer& input);

}  // namespace vantrel
