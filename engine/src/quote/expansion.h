// What an expander answers: the output records, or the error whose report (made by the dispatch,
// expand.cpp) replaces the whole output.
#pragma once

#include <cstdint>
#include <optional>

#include "token/diag.h"

namespace vantrel::quote {

struct Expansion {
  Vec<uint8_t> output;
  std::optional<Diag> error;
};

}  // namespace vantrel::quote
