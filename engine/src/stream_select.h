// The stream select macro: merging streams into one.
#pragma once

#include "quote/expansion.h"
#include "token/token.h"

namespace vantrel::stream_select {

// `stream_select_internal`: the expansion of stream 0, or its parse error.
[[nodiscard]] quote::Expansion stream_select(const TokenBuffer& input);

}  // namespace vantrel::stream_select
