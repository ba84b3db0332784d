// The select macros (not yet built: every invocation reports so).
#include "select.h"

#include "quote/quote.h"

namespace vantrel::select {

namespace {
std::vector<uint8_t> unavailable(const TokenBuffer& input) {
  quote::Out out(input);
  quote::error_report(out, Diag{"select is not available yet", kCallSite, kCallSite});
  return std::move(out).finish();
}
}  // namespace

std::vector<uint8_t> select(const TokenBuffer& input) { return unavailable(input); }
std::vector<uint8_t> select_biased(const TokenBuffer& input) { return unavailable(input); }

}  // namespace vantrel::select
