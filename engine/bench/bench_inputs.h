// Macro inputs of a chosen size for the engine benchmarks, built as the bridge's wire buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vantrel::bench {

// One benchmarked macro: its C identifier, its input shape and the element counts measured.
struct MacroCase {
  std::string_view name;     // the macro's name without `_internal`
  uint32_t id;               // engine.h's vantrel_macro
  std::string_view element;  // the element the input repeats, as Rust text, for the report
  std::span<const int64_t> counts;
};

// Every macro, in the order of the bridge's declarations table.
[[nodiscard]] std::span<const MacroCase> macro_cases();

// Looks a macro up by `name`; nullptr for an unknown one.
[[nodiscard]] const MacroCase* find_macro(std::string_view name);

// The wire buffer of an invocation with `n` elements (futures, branches, streams or statements),
// and the number of token entries it holds (identifiers, punctuation, literals and both
// delimiters of every group).
struct Input {
  std::vector<uint8_t> bytes;
  size_t tokens = 0;
};

[[nodiscard]] Input make_input(const MacroCase& macro, int64_t n);

}  // namespace vantrel::bench
