// The select macros: waiting for the first of several futures.
#pragma once

#include <cstdint>
#include <vector>

#include "token/token.h"

namespace vantrel::select {

// `select_internal` (branches visited in a random order) and `select_biased_internal` (in input
// order): the expansion of stream 0, or its error report.
[[nodiscard]] std::vector<uint8_t> select(const TokenBuffer& input);
[[nodiscard]] std::vector<uint8_t> select_biased(const TokenBuffer& input);

}  // namespace vantrel::select
