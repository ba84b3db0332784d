// The async test attribute: an async test function made into a blocking one.
#pragma once

#include "quote/expansion.h"
#include "token/token.h"

namespace vantrel::test_attr {

// `test_internal`: stream 0 holds the attribute's arguments, stream 1 the annotated item. The
// expansion, or the error in the arguments or the item.
[[nodiscard]] quote::Expansion test(const TokenBuffer& input);

}  // namespace vantrel::test_attr
