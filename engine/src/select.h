// The select macros: waiting for the first of several futures.
#pragma once

#include "quote/expansion.h"
#include "token/token.h"

namespace vantrel::select {

// `select_internal` (branches visited in a random order) and `select_biased_internal` (in input
// order): the expansion of stream 0, or its parse error.
[[nodiscard]] quote::Expansion select(const TokenBuffer& input);
[[nodiscard]] quote::Expansion select_biased(const TokenBuffer& input);

}  // namespace vantrel::select
