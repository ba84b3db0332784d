// What an expander answers: the output records, or the error whose report (made by the dispatch,
// expand.cpp) replaces the whole output.
#pragma once

#include <cstdint>

#include "token/diag.h"
#include "token/optional.h"

namespace vantrel::quote {

struct Expansion {
  Vec<uint8_t> output;
  Optional<Diag> error;
};

}  // namespace vantrel::quote
