// Fuzz target: token streams built from a vocabulary of Rust tokens, through all six expanders.
//
// Text input spends most mutations on input that does not lex; here every byte past the first
// is one token from a fixed table (keywords, names, literals, operators, group delimiters), so
// every input is a token stream the compiler could send and the mutations go to the grammars.
// The first byte picks the macro (modulo 6); for the test attribute the first `Next stream`
// token ends the arguments. Closing delimiters that close no group are dropped and groups left
// open are closed at the end.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "token/token.h"
#include "token/wire_records.h"
#include "vantrel/engine.h"

namespace {

using vantrel::Delimiter;

enum class Kind : uint8_t { Word, RawWord, Literal, Op, Open, Close, NextStream };

struct Vocab {
  Kind kind;
  std::string_view text;  // Word, Literal: the text; Op: its characters, joint but the last
  Delimiter delim = Delimiter::None;
};

constexpr Vocab kVocab[] = {
    // Keywords and names the grammars look at.
    {Kind::Word, "let"},
    {Kind::Word, "if"},
    {Kind::Word, "else"},
    {Kind::Word, "match"},
    {Kind::Word, "async"},
    {Kind::Word, "fn"},
    {Kind::Word, "move"},
    {Kind::Word, "mut"},
    {Kind::Word, "ref"},
    {Kind::Word, "loop"},
    {Kind::Word, "while"},
    {Kind::Word, "for"},
    {Kind::Word, "in"},
    {Kind::Word, "return"},
    {Kind::Word, "break"},
    {Kind::Word, "continue"},
    {Kind::Word, "as"},
    {Kind::Word, "unsafe"},
    {Kind::Word, "const"},
    {Kind::Word, "static"},
    {Kind::Word, "pub"},
    {Kind::Word, "crate"},
    {Kind::Word, "self"},
    {Kind::Word, "Self"},
    {Kind::Word, "super"},
    {Kind::Word, "struct"},
    {Kind::Word, "enum"},
    {Kind::Word, "impl"},
    {Kind::Word, "trait"},
    {Kind::Word, "type"},
    {Kind::Word, "where"},
    {Kind::Word, "dyn"},
    {Kind::Word, "use"},
    {Kind::Word, "mod"},
    {Kind::Word, "extern"},
    {Kind::Word, "await"},
    {Kind::Word, "yield"},
    {Kind::Word, "box"},
    {Kind::Word, "true"},
    {Kind::Word, "false"},
    {Kind::Word, "complete"},
    {Kind::Word, "default"},
    {Kind::Word, "macro_rules"},
    {Kind::Word, "union"},
    {Kind::Word, "try"},
    {Kind::Word, "gen"},
    {Kind::Word, "_"},
    {Kind::Word, "a"},
    {Kind::Word, "b"},
    {Kind::Word, "x"},
    {Kind::Word, "f"},
    {Kind::Word, "Some"},
    {Kind::Word, "None"},
    {Kind::Word, "Ok"},
    {Kind::Word, "S"},
    {Kind::Word, "T"},
    {Kind::Word, "u8"},
    {Kind::Word, "test"},
    {Kind::Word, "doc"},
    {Kind::RawWord, "type"},
    {Kind::RawWord, "a"},
    // Literals.
    {Kind::Literal, "1"},
    {Kind::Literal, "0u8"},
    {Kind::Literal, "1.5"},
    {Kind::Literal, "\"s\""},
    {Kind::Literal, "'c'"},
    {Kind::Literal, "b\"b\""},
    {Kind::Literal, "r#\"r\"#"},
    {Kind::Literal, "1e3"},
    {Kind::Literal, "0x1f_u32"},
    {Kind::Literal, "c\"c\""},
    // Operators.
    {Kind::Op, ","},
    {Kind::Op, ";"},
    {Kind::Op, ":"},
    {Kind::Op, "::"},
    {Kind::Op, "="},
    {Kind::Op, "=>"},
    {Kind::Op, "->"},
    {Kind::Op, "."},
    {Kind::Op, ".."},
    {Kind::Op, "..="},
    {Kind::Op, "..."},
    {Kind::Op, "?"},
    {Kind::Op, "!"},
    {Kind::Op, "#"},
    {Kind::Op, "&"},
    {Kind::Op, "&&"},
    {Kind::Op, "|"},
    {Kind::Op, "||"},
    {Kind::Op, "*"},
    {Kind::Op, "+"},
    {Kind::Op, "-"},
    {Kind::Op, "/"},
    {Kind::Op, "%"},
    {Kind::Op, "^"},
    {Kind::Op, "<"},
    {Kind::Op, ">"},
    {Kind::Op, "<<"},
    {Kind::Op, ">>"},
    {Kind::Op, "<="},
    {Kind::Op, ">="},
    {Kind::Op, "=="},
    {Kind::Op, "!="},
    {Kind::Op, "+="},
    {Kind::Op, "-="},
    {Kind::Op, "@"},
    {Kind::Op, "'"},
    {Kind::Op, "$"},
    {Kind::Op, "~"},
    {Kind::Op, "<-"},
    {Kind::Op, "::<"},
    {Kind::Op, "'a"},
    {Kind::Op, "'_"},
    // Groups.
    {Kind::Open, "", Delimiter::Parenthesis},
    {Kind::Close, "", Delimiter::Parenthesis},
    {Kind::Open, "", Delimiter::Brace},
    {Kind::Close, "", Delimiter::Brace},
    {Kind::Open, "", Delimiter::Bracket},
    {Kind::Close, "", Delimiter::Bracket},
    {Kind::Open, "", Delimiter::None},
    {Kind::Close, "", Delimiter::None},
    {Kind::NextStream, ""},
};

constexpr size_t kVocabSize = sizeof kVocab / sizeof kVocab[0];
constexpr uint32_t kMacroCount = 6;

// An operator's characters; a lifetime is a joint quote and an identifier.
void push_op(vantrel::TokenBufferBuilder& b, std::string_view op) {
  if (op.size() > 1 && op[0] == '\'') {
    b.punct('\'', vantrel::Spacing::Joint);
    b.ident(op.substr(1), false);
    return;
  }
  for (size_t i = 0; i < op.size(); ++i) {
    b.punct(op[i], i + 1 < op.size() ? vantrel::Spacing::Joint : vantrel::Spacing::Alone);
  }
}

void close_all(vantrel::TokenBufferBuilder& b, std::vector<Delimiter>& open) {
  while (!open.empty()) {
    if (!b.close_group(open.back())) vantrel::fuzz::violated("builder refused a close");
    open.pop_back();
  }
  if (!b.end_stream()) vantrel::fuzz::violated("builder refused the end of a stream");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t macro = data[0] % kMacroCount;
  const size_t streams = macro == VANTREL_TEST ? 2 : 1;

  vantrel::TokenBuffer buffer;
  vantrel::TokenBufferBuilder b(buffer);
  std::vector<Delimiter> open;
  b.begin_stream();
  size_t stream = 1;
  for (size_t i = 1; i < size; ++i) {
    const Vocab& v = kVocab[data[i] % kVocabSize];
    switch (v.kind) {
      case Kind::Word:
      case Kind::RawWord:
        b.ident(v.text, v.kind == Kind::RawWord);
        break;
      case Kind::Literal:
        b.literal(v.text);
        break;
      case Kind::Op:
        push_op(b, v.text);
        break;
      case Kind::Open:
        b.open_group(v.delim);
        open.push_back(v.delim);
        break;
      case Kind::Close:
        if (!open.empty() && open.back() == v.delim) {
          if (!b.close_group(v.delim)) vantrel::fuzz::violated("builder refused a close");
          open.pop_back();
        }
        break;
      case Kind::NextStream:
        if (stream < streams) {
          close_all(b, open);
          b.begin_stream();
          ++stream;
        }
        break;
    }
  }
  close_all(b, open);
  for (; stream < streams; ++stream) {
    b.begin_stream();
    close_all(b, open);
  }

  const std::vector<uint8_t> input = vantrel::encode_input(buffer);
  const vantrel::fuzz::Answer answer(macro, input);
  if (answer.out.status != VANTREL_OK) vantrel::fuzz::violated(answer.text());
  vantrel::fuzz::check_answer(answer, buffer);
  return 0;
}
