// One user-facing error: its text and the range of input it covers.
#pragma once

#include "token/text.h"
#include "token/token.h"

namespace vantrel {

struct Diag {
  Text message;
  SpanRef start = kCallSite;
  SpanRef end = kCallSite;
};

// An error of the engine itself (never of user input): an expander or template bug. It is thrown
// inside the engine and caught at the C boundary, which turns it into a failed expansion.
struct Defect {
  Text message;
};

}  // namespace vantrel
