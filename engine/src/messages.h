// The macros' own messages, about the shape of an invocation rather than Rust syntax: their
// catalogue and the constructors the expanders give them with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "syntax/error.h"
#include "token/diag.h"
#include "token/text_view.h"
#include "token/token.h"

namespace vantrel {

namespace quote {
struct Expansion;  // quote/expansion.h
}  // namespace quote

// Worded as the macros have always worded them, so some start with a capital or end with a
// period; users and their tests match on them.
enum class MacroMessage : uint8_t {
  MultipleComplete,
  MultipleDefault,
  TooFewStreams,
  TestArgument,
  TestNotAsync,
  TestConstAsync,
};

using MacroMessageText = syntax::TextRow<MacroMessage>;

inline constexpr MacroMessageText kMacroMessageTexts[] = {
    {MacroMessage::MultipleComplete, "multiple `complete` cases found, only one allowed"},
    {MacroMessage::MultipleDefault, "multiple `default` cases found, only one allowed"},
    {MacroMessage::TooFewStreams, "stream select macro needs at least two arguments."},
    {MacroMessage::TestArgument, "invalid argument"},
    {MacroMessage::TestNotAsync, "Only async functions are supported"},
    {MacroMessage::TestConstAsync, "functions cannot be both `const` and `async`"},
};

static_assert(syntax::rows_in_order(kMacroMessageTexts),
              "kMacroMessageTexts follows the order of MacroMessage");
static_assert((sizeof kMacroMessageTexts / sizeof kMacroMessageTexts[0]) ==
                  static_cast<size_t>(MacroMessage::TestConstAsync) + 1,
              "every MacroMessage has its row");

[[nodiscard]] constexpr TextView message_text(MacroMessage m) {
  return kMacroMessageTexts[static_cast<size_t>(m)].text;
}

// A macro's message at the next token, or at the end of the scope, during a parse.
inline syntax::Failed fail_here(syntax::Parser& p, MacroMessage m) {
  return syntax::fail_whole_here(p, message_text(m));
}

// The same over a range of tokens, for a check made outside any parse (the call site for an
// empty range).
[[nodiscard]] inline Diag diagnose(const TokenBuffer& buf, Range r, MacroMessage m) {
  return syntax::diagnose_whole(buf, r, message_text(m));
}

// A message that is the whole expansion rather than its error report: `::core::compile_error!`
// with the message in parentheses, every token at the call site. Stream select answers too few
// streams so, as it always has; the report of a failed invocation has another shape.
[[nodiscard]] quote::Expansion message_expansion(const TokenBuffer& input, MacroMessage m);

}  // namespace vantrel
