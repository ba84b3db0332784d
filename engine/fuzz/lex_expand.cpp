// Fuzz target: Rust source text through the lexer, then one of the six expanders.
//
// The first byte picks the macro (its value modulo 6, in the order of enum vantrel_macro); the
// rest is the source text. For the test attribute a NUL byte splits the text into the
// attribute's arguments and the item (no NUL: no arguments). Text that does not lex is dropped:
// the compiler would never hand it to a macro. Whatever lexes is input the compiler can send,
// so the engine must answer it with tokens, never with a defect.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "token/lexer.h"
#include "token/wire_records.h"
#include "vantrel/engine.h"

namespace {

constexpr uint32_t kMacroCount = 6;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t macro = data[0] % kMacroCount;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  vantrel::LexedSource src;
  vantrel::LexError err;
  if (macro == VANTREL_TEST) {
    const size_t split = text.find('\0');
    const std::string_view args = split == std::string_view::npos ? "" : text.substr(0, split);
    const std::string_view item = split == std::string_view::npos ? text : text.substr(split + 1);
    if (!vantrel::lex(args, src, err) || !vantrel::lex_more(item, src, err)) return 0;
  } else if (!vantrel::lex(text, src, err)) {
    return 0;
  }

  const std::vector<uint8_t> input = vantrel::encode_input(src.buffer);
  const vantrel::fuzz::Answer answer(macro, input);
  if (answer.out.status != VANTREL_OK) vantrel::fuzz::violated(answer.text());
  vantrel::fuzz::check_answer(answer, src.buffer);
  return 0;
}
