// One invocation from decoded input to output records: the dispatch to each macro's expander.
#pragma once

#include <cstdint>
#include <vector>

#include "token/token.h"

namespace vantrel {

// Expands the invocation of macro `macro_id` (engine.h) whose input streams are in `input`.
// Returns the output records; throws Defect on a defect of the engine (including a buffer with
// the wrong number of streams for the macro).
[[nodiscard]] std::vector<uint8_t> expand(uint32_t macro_id, const TokenBuffer& input);

}  // namespace vantrel
