// One invocation from decoded input to output records: the table of the macros and the dispatch
// to each macro's expander.
#include "expand.h"

#include "join.h"
#include "messages.h"
#include "quote/quote.h"
#include "select.h"
#include "stream_select.h"
#include "stream_select_templates.h"
#include "test_attr.h"
#include "token/diag.h"
#include "vantrel/engine.h"

namespace vantrel {

namespace {

// In the order of the bridge's declarations; the identifiers are the row numbers.
constexpr Macro kMacros[] = {
    {"join_internal", VANTREL_JOIN, MacroKind::FunctionLike, join::join},
    {"try_join_internal", VANTREL_TRY_JOIN, MacroKind::FunctionLike, join::try_join},
    {"select_internal", VANTREL_SELECT, MacroKind::FunctionLike, select::select},
    {"select_biased_internal", VANTREL_SELECT_BIASED, MacroKind::FunctionLike,
     select::select_biased},
    {"test_internal", VANTREL_TEST, MacroKind::Attribute, test_attr::test},
    {"stream_select_internal", VANTREL_STREAM_SELECT, MacroKind::FunctionLike,
     stream_select::stream_select},
};

// Evaluated at compile time: row i must carry identifier i, because expand indexes the table by
// identifier instead of searching it. Swapping two rows stops the build.
constexpr bool ids_are_row_numbers() {
  for (size_t i = 0; i < (sizeof kMacros / sizeof kMacros[0]); ++i) {
    if (kMacros[i].id != i) return false;
  }
  return true;
}
static_assert(ids_are_row_numbers());

}  // namespace

Slice<Macro> macros() { return kMacros; }

// Compares names row by row; the pointer returned is into the static table, so it stays valid and
// is not the caller's to free.
const Macro* find_macro(TextView name) {
  for (const Macro& m : kMacros) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

// Leaves `error` empty, so expand passes these records on as an ordinary expansion and makes no
// error report.
quote::Expansion message_expansion(const TokenBuffer& input, MacroMessage m) {
  quote::Out out(input);
  out.emit(templates::kStreamSelectTooFew,
           templates::StreamSelectTooFew{.message = quote::Str{message_text(m)}});
  return {std::move(out).finish(), kNone};
}

Vec<uint8_t> expand(uint32_t macro_id, const TokenBuffer& input) {
  // Must come before the table is indexed: with six rows, identifier 5 is the last accepted and 6
  // throws.
  if (macro_id >= (sizeof kMacros / sizeof kMacros[0]))
    throw Defect{"unknown macro " + decimal(macro_id)};
  const Macro& m = kMacros[macro_id];
  // Expanders may index their streams unchecked, as the join macros do with stream 0, so the count
  // is settled before the call.
  if (m.kind == MacroKind::Attribute && input.streams.size() != 2) {
    throw Defect{"the test attribute takes two input streams"};
  }
  if (m.kind == MacroKind::FunctionLike && input.streams.size() != 1) {
    throw Defect{"this macro takes one input stream"};
  }
  quote::Expansion e = m.expander(input);
  // A mistake in the invocation is still a normal result: its report is returned, not thrown, and
  // vantrel_expand answers VANTREL_OK.
  if (e.error) return quote::error_report(input, *e.error);
  // A member of a local is not moved implicitly; without the move the bytes would be copied.
  return std::move(e.output);
}

}  // namespace vantrel
