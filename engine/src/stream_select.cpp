// The stream select macro: streams merged into one that polls them in a new random order.
#include "stream_select.h"

#include <optional>
#include <span>
#include <vector>

#include "quote/quote.h"
#include "syntax/parser.h"

namespace vantrel::stream_select {

namespace {

using quote::tmpl;

// The parsed input: the stream expressions in input order.
struct StreamSelect {
  std::vector<syntax::Expr> streams;
};

// The generated names of one stream: its type parameter (also its enum variant), the binding of
// its slot, its finished flag, and the index of its field.
struct StreamNames {
  quote::Ident ty;
  quote::Ident slot;
  quote::Ident done;
  quote::Index idx;
};

// StreamSelect = ExprList          e.g. `a, b.fuse(), Ticks { n: 3 },`
std::optional<StreamSelect> parse_stream_select(syntax::Parser& p) {
  StreamSelect select;
  if (!syntax::parse_expr_list(p, &select.streams)) return std::nullopt;
  return select;
}

std::vector<StreamNames> name_streams(size_t n) {
  std::vector<StreamNames> names;
  names.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    names.push_back({quote::numbered("_", i), quote::numbered("__", i), quote::numbered("___", i),
                     quote::Index{i}});
  }
  return names;
}

// Appends `item` once per stream, in stream order, with $0 the type name, $1 the slot, $2 the
// finished flag and $3 the field index; `separator` stands between two members only.
void each_stream(quote::Out& out, std::span<const StreamNames> names, quote::TemplateView item,
                 quote::TemplateView separator = {}) {
  out.separated(names.size(), separator, [&](size_t i) {
    const StreamNames& n = names[i];
    out.emit(item, {n.ty, n.slot, n.done, n.idx});
  });
}

// A fragment built once and spliced wherever it recurs.
quote::Out fragment(const TokenBuffer& input, std::span<const StreamNames> names,
                    quote::TemplateView item, quote::TemplateView separator = {}) {
  quote::Out out(input);
  each_stream(out, names, item, separator);
  return out;
}

constexpr auto kComma = tmpl<",">();
constexpr auto kTooFew =
    tmpl<"::core::compile_error!(\"stream select macro needs at least two arguments.\")">();

// Fragments that recur: the list of type parameters, the where-clause predicates, and the
// statements that empty the slots of the streams that ended in a pass.
constexpr auto kTypeName = tmpl<"$0">();
constexpr auto kBound =
    tmpl<"$0: __vantrel_crate::stream::Stream<Item = ITEM> + ::core::marker::Unpin,">();
constexpr auto kClearFinished = tmpl<"if $2 { *$1 = ::core::option::Option::None; }">();

constexpr auto kPollSig = tmpl<
    "fn poll_next(mut self: ::core::pin::Pin<&mut Self>,"
    " cx: &mut __vantrel_crate::task::Context<'_>)"
    " -> __vantrel_crate::task::Poll<::core::option::Option<Self::Item>>">();

// The two local types, declared in an inner block. $0 is the list of type parameters.
constexpr auto kStructHead = tmpl<"{ ({ #[derive(::core::fmt::Debug)] struct StreamSelect<$0>(">();
constexpr auto kSlotType = tmpl<"::core::option::Option<$0>">();
constexpr auto kEnumHead = tmpl<"); enum StreamEnum<$0> {">();
constexpr auto kVariant = tmpl<"$0($0)">();
constexpr auto kEnumTail = tmpl<", None, }">();

// Each stream's entry forwards to the stream it holds. $0 is the list of type parameters, $1 the
// predicates.
constexpr auto kEnumImplHead = tmpl<
    "impl<ITEM, $0> __vantrel_crate::stream::Stream for StreamEnum<$0> where $1 {"
    "type Item = ITEM;">();
constexpr auto kEnumPollHead = tmpl<"{ match self.get_mut() {">();
constexpr auto kEnumPollArm = tmpl<"Self::$0($0) => ::core::pin::Pin::new($0).poll_next(cx)">();
constexpr auto kEnumPollTail =
    tmpl<", Self::None => ::core::panic!(\"StreamEnum::None should never be polled!\"), } } }">();

// The merged stream. $0 is the list of type parameters, $1 the predicates.
constexpr auto kSelectImplHead = tmpl<
    "impl<ITEM, $0> __vantrel_crate::stream::Stream for StreamSelect<$0> where $1 {"
    "type Item = ITEM;">();
constexpr auto kPollBindHead = tmpl<"{ let Self(">();
constexpr auto kPollBind = tmpl<"ref mut $1">();
constexpr auto kPollBindTail = tmpl<") = self.get_mut();">();
constexpr auto kPollFlag = tmpl<"let mut $2 = false;">();
// The array's type is written out, $0 the list of member types and $1 their count, so that each
// entry meets a known type as it is checked; an entry wraps its slot by the variant itself, not by
// a closure. Left to inference across the whole array, or with a closure per entry, type checking
// grows much faster than the number of streams.
constexpr auto kPollArrayHead =
    tmpl<"let mut any_pending = false; { let mut stream_array: [StreamEnum<$0>; $1] = [">();
constexpr auto kMemberType = tmpl<"&mut $0">();
constexpr auto kPollEntry = tmpl<"$1.as_mut().map(StreamEnum::$0).unwrap_or(StreamEnum::None)">();
// The loop borrows the array instead of consuming it: the array's by-value iterator would keep
// every slot borrowed until the loop ends, and the slots of streams that ended earlier in this
// pass must be emptied before an item is returned, so no stream is polled after its end.
// $0 is the statements that empty those slots.
constexpr auto kPollLoop = tmpl<
    "]; __vantrel_crate::async_await::shuffle(&mut stream_array);"
    "for mut s in &mut stream_array {"
    "  if let StreamEnum::None = s { continue; }"
    "  match __vantrel_crate::stream::Stream::poll_next(::core::pin::Pin::new(&mut s), cx) {"
    "    r @ __vantrel_crate::task::Poll::Ready(::core::option::Option::Some(_)) => { $0 return r; "
    "},"
    "    __vantrel_crate::task::Poll::Pending => { any_pending = true; },"
    "    __vantrel_crate::task::Poll::Ready(::core::option::Option::None) => { match s {">();
constexpr auto kPollEnded = tmpl<"StreamEnum::$0(_) => { $2 = true; }">();
constexpr auto kPollLoopTail = tmpl<
    ", StreamEnum::None => ::core::panic!(\"StreamEnum::None should never be polled!\"), } }, } } "
    "}">();
constexpr auto kPollTail = tmpl<
    "if any_pending { __vantrel_crate::task::Poll::Pending }"
    " else { __vantrel_crate::task::Poll::Ready(::core::option::Option::None) } }">();

// The sums never overflow: the lower bound saturates and an upper bound that does not fit becomes
// unknown. Each addition is a method of the member's bound, whose type is known to be `usize`;
// the running pair's type is inferred from the return type only, too late for a method call. No
// closure: each one makes the compiler search the obligations of every member.
constexpr auto kSizeHintHead = tmpl<
    "fn size_hint(&self) -> (::core::primitive::usize,"
    " ::core::option::Option<::core::primitive::usize>) {"
    " let mut s = (0, ::core::option::Option::Some(0));">();
constexpr auto kSizeHintAdd = tmpl<
    "if let ::core::option::Option::Some(member) = &self.$3 {"
    "  let new_hint = __vantrel_crate::stream::Stream::size_hint(member);"
    "  s.0 = new_hint.0.saturating_add(s.0);"
    "  s.1 = match (s.1, new_hint.1) {"
    "    (::core::option::Option::Some(a), ::core::option::Option::Some(b)) => b.checked_add(a),"
    "    _ => ::core::option::Option::None,"
    "  };"
    "}">();
constexpr auto kSizeHintTail = tmpl<"s } }">();

// The inner block's value is the constructor of `StreamSelect`, called outside it, so that the
// arguments are evaluated where no generated item is in scope: every slot holds its argument.
// $0 is the argument expression.
constexpr auto kValueHead = tmpl<"StreamSelect })(">();
constexpr auto kValueSlot = tmpl<"::core::option::Option::Some($0)">();
constexpr auto kValueTail = tmpl<") }">();

std::vector<uint8_t> expand_stream_select(const TokenBuffer& input,
                                          const std::vector<syntax::Expr>& streams) {
  const std::vector<StreamNames> names = name_streams(streams.size());
  const quote::Out ty_list = fragment(input, names, kTypeName, kComma);
  const quote::Out bounds = fragment(input, names, kBound);
  const quote::Out clear_finished = fragment(input, names, kClearFinished);

  quote::Out out(input);
  out.emit(kStructHead, {ty_list.tokens()});
  each_stream(out, names, kSlotType, kComma);
  out.emit(kEnumHead, {ty_list.tokens()});
  each_stream(out, names, kVariant, kComma);
  out.emit(kEnumTail);

  out.emit(kEnumImplHead, {ty_list.tokens(), bounds.tokens()});
  out.emit(kPollSig);
  out.emit(kEnumPollHead);
  each_stream(out, names, kEnumPollArm, kComma);
  out.emit(kEnumPollTail);

  out.emit(kSelectImplHead, {ty_list.tokens(), bounds.tokens()});
  out.emit(kPollSig);
  out.emit(kPollBindHead);
  each_stream(out, names, kPollBind, kComma);
  out.emit(kPollBindTail);
  each_stream(out, names, kPollFlag);
  const quote::Out member_types = fragment(input, names, kMemberType, kComma);
  out.emit(kPollArrayHead, {member_types.tokens(), quote::Index{names.size()}});
  each_stream(out, names, kPollEntry, kComma);
  out.emit(kPollLoop, {clear_finished.tokens()});
  each_stream(out, names, kPollEnded, kComma);
  out.emit(kPollLoopTail);
  out.append(clear_finished.tokens());
  out.emit(kPollTail);
  out.emit(kSizeHintHead);
  each_stream(out, names, kSizeHintAdd);
  out.emit(kSizeHintTail);

  out.emit(kValueHead);
  out.separated(streams.size(), kComma,
                [&](size_t i) { out.emit(kValueSlot, {streams[i].range}); });
  out.emit(kValueTail);
  return std::move(out).finish();
}

}  // namespace

StreamSelectResult stream_select(const TokenBuffer& input) {
  syntax::Parser p(input, input.streams[0]);
  std::optional<StreamSelect> select = parse_stream_select(p);
  if (!select) return {{}, p.error};
  // Too few streams is answered with a plain compile error as the expansion itself, reported at
  // the invocation; the parsed argument, if any, is dropped.
  if (select->streams.size() < 2) {
    quote::Out out(input);
    out.emit(kTooFew);
    return {std::move(out).finish(), std::nullopt};
  }
  return {expand_stream_select(input, select->streams), std::nullopt};
}

}  // namespace vantrel::stream_select
