// The join macros: awaiting a list of futures together.
#pragma once

#include "quote/expansion.h"
#include "token/token.h"

namespace vantrel::join {

// `join_internal` and `try_join_internal`: the expansion of stream 0, or its parse error.
[[nodiscard]] quote::Expansion join(const TokenBuffer& input);
[[nodiscard]] quote::Expansion try_join(const TokenBuffer& input);

}  // namespace vantrel::join
