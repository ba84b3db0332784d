// Printers of an expansion's output records, as one line of source text or one line per token.
#pragma once

#include <span>
#include <string>
#include <vector>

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

// What a printer carries from one slice of records to the next, so that a long output can be
// decoded, printed and written a slice at a time instead of holding every record at once.
struct PrintState {
  struct Group {
    SpanRef span = kCallSite;
    Delimiter delim = Delimiter::None;
  };
  std::vector<Group> open;           // the output's own groups not yet closed
  std::vector<uint32_t> tree_index;  // tree number -> buffer index, built on the first Tree
  bool first = true;                 // nothing printed yet
  bool glued = false;                // the previous token is a joint punctuation character
};

// The two printers over one slice of the records, appending to `out`. False as the whole-output
// printers are, except that groups still open are the next slice's to close: the output is whole
// when `state.open` is empty after its last slice.
[[nodiscard]] bool print_source_part(std::span<const OutRecord> records, const TokenBuffer& input,
                                     PrintState& state, std::string& out);
[[nodiscard]] bool print_tokens_part(std::span<const OutRecord> records, const TokenBuffer& input,
                                     SpanNamer names, PrintState& state, std::string& out);

}  // namespace vantrel
