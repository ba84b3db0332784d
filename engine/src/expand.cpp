// One invocation from decoded input to output records: the dispatch to each macro's expander.
#include "expand.h"

#include <string>

#include "executor.h"
#include "join.h"
#include "quote/quote.h"
#include "select.h"
#include "stream_select.h"
#include "token/diag.h"
#include "vantrel/engine.h"

namespace vantrel {

namespace {

const TokenBuffer& single_stream(const TokenBuffer& input) {
  if (input.streams.size() != 1) throw Defect{"this macro takes one input stream"};
  return input;
}

// The stream select expander answers a parse error as a value; the entry makes the report.
std::vector<uint8_t> stream_select_entry(const TokenBuffer& input) {
  StreamSelectResult result = stream_select::stream_select(input);
  if (!result.error) return std::move(result.output);
  quote::Out out(input);
  quote::error_report(out, *result.error);
  return std::move(out).finish();
}

}  // namespace

std::vector<uint8_t> expand(uint32_t macro_id, const TokenBuffer& input) {
  switch (macro_id) {
    case VANTREL_JOIN:
      return join::join(single_stream(input));
    case VANTREL_TRY_JOIN:
      return join::try_join(single_stream(input));
    case VANTREL_SELECT:
      return select::select(single_stream(input));
    case VANTREL_SELECT_BIASED:
      return select::select_biased(single_stream(input));
    case VANTREL_TEST:
      if (input.streams.size() != 2) throw Defect{"the test attribute takes two input streams"};
      return executor::test(input);
    case VANTREL_STREAM_SELECT:
      return stream_select_entry(single_stream(input));
    default:
      throw Defect{"unknown macro " + std::to_string(macro_id)};
  }
}

}  // namespace vantrel
