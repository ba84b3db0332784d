// Printers of an expansion's output records, as one line of source text or one line per token.
#pragma once

#include <span>
#include <string>

#include "token/lexer.h"
#include "token/token.h"
#include "token/wire_records.h"

namespace vantrel {

// Names a span in the token form by appending its name to `out`.
struct SpanNamer {
  const void* context = nullptr;
  void (*append)(const void* context, SpanRef span, std::string& out) = nullptr;
};

// Names spans by the positions of a lexed input: `call` for the call site, `L:C` otherwise (a
// Whole or Open part at the tree's start, a Close part at the group's closing delimiter).
[[nodiscard]] SpanNamer lexed_span_namer(const LexedSource& src);

// Source form: tokens separated by single blanks, except that a joint punctuation character is
// written right before the token after it; groups print their delimiters, an invisible group its
// contents only; `Tree` records print the input tree they name. False when a `Tree` record names
// no tree of `input` or the groups do not balance.
[[nodiscard]] bool print_source(std::span<const OutRecord> records, const TokenBuffer& input,
                                std::string& out);

// Token form, one line per token in pre-order:
//   ident TEXT SPAN | punct CH joint|alone SPAN | literal TEXT SPAN | open DELIM SPAN |
//   close DELIM SPAN
// TEXT has `r#` when raw, DELIM is `(`, `[`, `{` or `none`, and `open` and `close` both name
// the group's opening delimiter and its span. Fails like print_source.
[[nodiscard]] bool print_tokens(std::span<const OutRecord> records, const TokenBuffer& input,
                                SpanNamer names, std::string& out);

}  // namespace vantrel
