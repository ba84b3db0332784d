// The records of wire.h's formats as the tools, tests and fuzzers read and write them: the input
// encoder and the output decoder, which the crate does not compile
// (support/token/wire_records.cpp).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "token/wire.h"

namespace vantrel {

// Encodes a buffer's streams back to input bytes (for the expander tool, tests and fuzzers).
[[nodiscard]] std::vector<uint8_t> encode_input(const TokenBuffer& buf);

// One decoded output record, for readers of the output (the expander tool and tests).
struct OutRecord {
  OutTag tag = OutTag::Close;
  SpanRef span = kCallSite;
  bool raw = false;
  char ch = 0;
  Spacing spacing = Spacing::Alone;
  Delimiter delim = Delimiter::None;
  uint64_t value = 0;     // Integer value, or Tree number
  std::string_view text;  // Ident, Literal, String
};

// Decodes output bytes; false on malformed bytes.
[[nodiscard]] bool decode_output(std::span<const uint8_t> bytes, std::vector<OutRecord>& out);

// Where a reader of output bytes stands between slices: the next record and the groups open.
struct OutCursor {
  size_t pos = 0;
  size_t depth = 0;
};

// Decodes at most `max` records from `at` on into `out` (cleared first), so that a long output is
// read a slice at a time; false on malformed bytes. All is read when `at.pos` reaches the end,
// and the groups balance when `at.depth` is 0 then.
[[nodiscard]] bool decode_output_part(std::span<const uint8_t> bytes, OutCursor& at, size_t max,
                                      std::vector<OutRecord>& out);

}  // namespace vantrel
