// The async test attribute (not yet built: every invocation reports so).
#include "executor.h"

#include "quote/quote.h"

namespace vantrel::executor {

std::vector<uint8_t> test(const TokenBuffer& input) {
  quote::Out out(input);
  quote::error_report(out, Diag{"the async test attribute is not available yet", kCallSite,
                                kCallSite});
  return std::move(out).finish();
}

}  // namespace vantrel::executor
