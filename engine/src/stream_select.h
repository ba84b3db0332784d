// The stream select macro: merging streams into one.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "token/diag.h"
#include "token/token.h"

namespace vantrel {

// Either the output records or the parse error; the entry turns the error into its report.
struct StreamSelectResult {
  std::vector<uint8_t> output;
  std::optional<Diag> error;
};

namespace stream_select {

[[nodiscard]] StreamSelectResult stream_select(const TokenBuffer& input);

}  // namespace stream_select
}  // namespace vantrel
