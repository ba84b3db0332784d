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

}  // namespace vantrel
