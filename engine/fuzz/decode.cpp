// Fuzz target: arbitrary bytes handed to the C boundary as an input buffer, for every macro.
//
// A buffer that does not decode must be refused with a defect that says so; one that decodes
// must be answered like any other input. Which of the two applies is decided independently by
// the decoder itself, so a boundary that accepted a malformed buffer (or refused a good one)
// shows up as a disagreement.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "token/wire_records.h"
#include "vantrel/engine.h"

namespace {

constexpr std::string_view kMalformed = "the macro engine received a malformed token buffer: ";
// Every macro id, and one past the last, which must be refused as unknown.
constexpr uint32_t kMacroIds = 7;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  vantrel::TokenBuffer buffer;
  vantrel::Text error;
  const bool decodes = vantrel::decode_input(bytes, buffer, error);

  for (uint32_t macro = 0; macro < kMacroIds; ++macro) {
    const vantrel::fuzz::Answer answer(macro, bytes);
    if (!decodes) {
      if (answer.out.status != VANTREL_DEFECT) vantrel::fuzz::violated("malformed buffer accepted");
      if (answer.text() != std::string(kMalformed) + error) {
        vantrel::fuzz::violated(answer.text());
      }
      continue;
    }
    vantrel::fuzz::check_answer(answer, buffer);
    // A buffer that decodes, for a macro that exists and with its number of streams, is an
    // input like any other: only a defect of the engine could refuse it.
    const size_t streams = macro == VANTREL_TEST ? 2 : 1;
    if (macro < kMacroIds - 1 && buffer.streams.size() == streams &&
        answer.out.status != VANTREL_OK) {
      vantrel::fuzz::violated(answer.text());
    }
  }
  return 0;
}
