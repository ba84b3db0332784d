// The async test attribute: an async test function made into a blocking one.
#pragma once

#include <cstdint>
#include <vector>

#include "token/token.h"

namespace vantrel::executor {

// `test_internal`: stream 0 holds the attribute's arguments, stream 1 the annotated item.
[[nodiscard]] std::vector<uint8_t> test(const TokenBuffer& input);

}  // namespace vantrel::executor
