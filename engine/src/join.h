// The join macros: awaiting a list of futures together.
#pragma once

#include <cstdint>
#include <vector>

#include "token/token.h"

namespace vantrel::join {

// `join_internal` and `try_join_internal`: the expansion of stream 0, or its error report.
[[nodiscard]] std::vector<uint8_t> join(const TokenBuffer& input);
[[nodiscard]] std::vector<uint8_t> try_join(const TokenBuffer& input);

}  // namespace vantrel::join
