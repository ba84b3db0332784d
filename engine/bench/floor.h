// The engine's floor: the least work any expansion does, decoding the input buffer and encoding
// every one of its tokens back as an output record.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vantrel::bench {

// Decodes `input` (wire.h) and returns one output record per token entry, each with the token's
// own span; empty when the input does not decode.
[[nodiscard]] std::vector<uint8_t> floor_roundtrip(std::span<const uint8_t> input);

}  // namespace vantrel::bench
