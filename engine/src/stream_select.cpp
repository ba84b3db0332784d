// The stream select macro: streams merged into one that polls them in a new random order.
#include "stream_select.h"

#include <optional>
#include <vector>

#include "quote/quote.h"
#include "stream_select_templates.h"
#include "syntax/parser.h"

namespace vantrel::stream_select {

namespace {

// The parsed input: the stream expressions in input order.
struct StreamSelect {
  std::vector<syntax::Expr> streams;
};

// StreamSelect = ExprList          e.g. `a, b.fuse(), Ticks { n: 3 },`
std::optional<StreamSelect> parse_stream_select(syntax::Parser& p) {
  StreamSelect select;
  if (!syntax::parse_expr_list(p, &select.streams)) return std::nullopt;
  return select;
}

// The sequences of the template in stream_select.tmpl, one member per stream: its type
// parameter (also its enum variant), the binding of its slot, its finished flag, the index of its
// field, and its expression; the template's count is their length.
struct StreamNames {
  std::vector<quote::Arg> ty, slot, done, field, stream;
};

StreamNames name_streams(const std::vector<syntax::Expr>& streams) {
  StreamNames names;
  for (std::vector<quote::Arg>* v :
       {&names.ty, &names.slot, &names.done, &names.field, &names.stream}) {
    v->reserve(streams.size());
  }
  for (size_t i = 0; i < streams.size(); ++i) {
    names.ty.emplace_back(quote::numbered("_", i));
    names.slot.emplace_back(quote::numbered("__", i));
    names.done.emplace_back(quote::numbered("___", i));
    names.field.emplace_back(quote::Index{i});
    names.stream.emplace_back(streams[i].range);
  }
  return names;
}

}  // namespace

quote::Expansion stream_select(const TokenBuffer& input) {
  syntax::Parser p(input, input.streams[0]);
  std::optional<StreamSelect> select = parse_stream_select(p);
  if (!select) return {{}, p.error};
  quote::Out out(input);
  // Too few streams is answered with a plain compile error as the expansion itself, reported at
  // the invocation; the parsed argument, if any, is dropped.
  if (select->streams.size() < 2) {
    out.emit(templates::kStreamSelectTooFew,
             {quote::Str{syntax::message_text(syntax::MacroMessage::TooFewStreams)}});
    return {std::move(out).finish(), std::nullopt};
  }
  const StreamNames n = name_streams(select->streams);
  out.emit(templates::kStreamSelect,
           {quote::Seq{n.ty}, quote::Seq{n.slot}, quote::Seq{n.done}, quote::Seq{n.field},
            quote::Seq{n.stream}, quote::Index{select->streams.size()}});
  return {std::move(out).finish(), std::nullopt};
}

}  // namespace vantrel::stream_select
