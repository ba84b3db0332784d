// The select macros: waiting for the first of several futures to finish, polling the branches in
// a fresh random order on each call (`select`) or in input order (`select_biased`).
#include "select.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "quote/quote.h"
#include "syntax/parser.h"

namespace vantrel::select {

namespace {

using quote::tmpl;

// The custom keyword `complete`: one identifier spelled exactly so (a raw `r#complete` is an
// ordinary identifier and so starts a branch pattern).
namespace kw {

struct complete {
  SpanRef span = kCallSite;
};

bool peek_complete(const syntax::Parser& p) { return syntax::peek_keyword(p, "complete"); }

std::optional<complete> parse_complete(syntax::Parser& p) {
  if (!peek_complete(p)) return syntax::fail_expected_keyword(p, "complete");
  const complete keyword{p.buf.span(p.pos())};
  p.bump();
  return keyword;
}

}  // namespace kw

// The parsed input. The `complete` and `default` cases take no place in the two branch lists, so
// branch numbers count branch cases only.
struct Select {
  std::optional<syntax::Expr> complete_body;
  std::optional<syntax::Expr> default_body;
  std::vector<syntax::Expr> branch_future_exprs;
  std::vector<std::pair<syntax::Pat, syntax::Expr>> branch_handlers;
};

// The head of the case being parsed: what stands before its `=>`.
struct CaseKind {
  enum class Form : uint8_t { CompleteCase, DefaultCase, BranchCase };
  Form form = Form::BranchCase;
  syntax::Pat pattern{};  // BranchCase only
  syntax::Expr future{};  // BranchCase only
};

constexpr std::string_view kMultipleComplete = "multiple `complete` cases found, only one allowed";
constexpr std::string_view kMultipleDefault = "multiple `default` cases found, only one allowed";

// Head = "complete" | "default" | Pat "=" Expr          e.g. `Some(x) = rx.next()`
// The first token alone decides a `complete` or `default` head, before any pattern is tried; a
// repeated one is reported at itself, before its `=>` and body are looked at.
std::optional<CaseKind> parse_case_head(syntax::Parser& p, const Select& select) {
  if (kw::peek_complete(p)) {
    if (select.complete_body) return syntax::fail_here(p, kMultipleComplete);
    if (!kw::parse_complete(p)) return std::nullopt;
    return CaseKind{.form = CaseKind::Form::CompleteCase};
  }
  if (syntax::peek_keyword(p, "default")) {
    if (select.default_body) return syntax::fail_here(p, kMultipleDefault);
    p.bump();
    return CaseKind{.form = CaseKind::Form::DefaultCase};
  }
  std::optional<syntax::Pat> pattern = syntax::parse_pat_top(p);
  if (!pattern) return std::nullopt;
  if (!syntax::eat_punct(p, "=")) return syntax::fail_expected_punct(p, "=");
  std::optional<syntax::Expr> future = syntax::parse_expr(p);
  if (!future) return std::nullopt;
  return CaseKind{.form = CaseKind::Form::BranchCase, .pattern = *pattern, .future = *future};
}

void store_case(Select& select, const CaseKind& head, const syntax::Expr& body) {
  switch (head.form) {
    case CaseKind::Form::CompleteCase:
      select.complete_body = body;
      return;
    case CaseKind::Form::DefaultCase:
      select.default_body = body;
      return;
    case CaseKind::Form::BranchCase:
      select.branch_future_exprs.push_back(head.future);
      select.branch_handlers.emplace_back(head.pattern, body);
      return;
  }
}

// Select = (Head "=>" Expr ","?)*          e.g. `a = f => 1, b = g => { 2 } complete => 3`
// The body ends where a match arm's body would, but the comma after it may be left out only after
// a plain block (not after `if`, `match`, `loop` or `unsafe { }`, unlike in a match) or at the end
// of the input.
std::optional<Select> parse_select(syntax::Parser& p) {
  Select select;
  while (!p.at_end()) {
    std::optional<CaseKind> head = parse_case_head(p, select);
    if (!head) return std::nullopt;
    if (!syntax::eat_punct(p, "=>")) return syntax::fail_expected_punct(p, "=>");
    std::optional<syntax::Expr> body = syntax::parse_expr(p, {.stmt_mode = true});
    if (!body) return std::nullopt;
    if (body->kind == syntax::ExprKind::Block || p.at_end()) {
      (void)syntax::eat_punct(p, ",");
    } else if (!syntax::eat_punct(p, ",")) {
      return syntax::fail_expected_punct(p, ",");
    }
    store_case(select, *head, *body);
  }
  return select;
}

// The result enum: one generic parameter and one variant per branch, plus `Complete` when the
// input has that case. It is written as the parser's printer normalises an enum item: no generic
// list without a branch, otherwise a comma after every parameter, the last one included.
struct ResultEnum {
  std::vector<quote::Ident> branch_names;
  quote::Out declaration;
};

ResultEnum declare_result_enum(const TokenBuffer& input, quote::Ident name, size_t variant_count,
                               bool complete, SpanRef span) {
  static constexpr auto kHead = tmpl<"enum $0">();
  static constexpr auto kGenericsOpen = tmpl<"<">();
  static constexpr auto kParam = tmpl<"$0,">();
  static constexpr auto kGenericsClose = tmpl<">">();
  static constexpr auto kBodyOpen = tmpl<"{">();
  static constexpr auto kVariant = tmpl<"$0($0),">();
  static constexpr auto kComplete = tmpl<"Complete">();
  static constexpr auto kBodyClose = tmpl<"}">();
  ResultEnum result{{}, quote::Out(input)};
  result.branch_names.reserve(variant_count);
  for (size_t i = 0; i < variant_count; ++i) {
    result.branch_names.push_back(quote::numbered("_", i, span));
  }
  quote::Out& out = result.declaration;
  out.emit(kHead, {name});
  if (variant_count > 0) {
    out.emit(kGenericsOpen);
    for (const quote::Ident& b : result.branch_names) out.emit(kParam, {b});
    out.emit(kGenericsClose);
  }
  out.emit(kBodyOpen);
  for (const quote::Ident& b : result.branch_names) out.emit(kVariant, {b});
  if (complete) out.emit(kComplete);
  out.emit(kBodyClose);
  return result;
}

// How the rest of the expansion reaches each branch's future.
struct PreparedBranches {
  quote::Out bindings;            // every branch's binding statements, in branch order
  std::vector<quote::Arg> paths;  // one path expression per branch
};

// A future named by a path stays where it is and is borrowed, so its type must allow pinning it
// through a plain mutable borrow: the two checks make the compiler say so at the user's path.
// Any other future is moved into a local named after its branch.
PreparedBranches prepare_branches(const TokenBuffer& input,
                                  const std::vector<syntax::Expr>& futures,
                                  const std::vector<quote::Ident>& names) {
  static constexpr auto kCheck = tmpl<
      "__vantrel_crate::async_await::assert_fused_future(&$0);"
      "__vantrel_crate::async_await::assert_unpin(&$0);">();
  static constexpr auto kMove = tmpl<"let mut $0 = $1;">();
  PreparedBranches prepared{quote::Out(input), {}};
  prepared.paths.reserve(futures.size());
  for (size_t i = 0; i < futures.size(); ++i) {
    const syntax::Expr& future = futures[i];
    if (future.kind == syntax::ExprKind::Path) {
      prepared.bindings.emit(kCheck, {future.range});
      prepared.paths.emplace_back(future.range);
    } else {
      prepared.bindings.emit(kMove, {names[i], future.range});
      prepared.paths.emplace_back(names[i]);
    }
  }
  return prepared;
}

// The expansion, in the order it is written out.
//
// Type checking stays linear in the number of branches because the poll function's result type is
// known before any branch builds a `__PrivResult` value: `__select_witness` names that type from
// the futures' output types, and `__select_tie` hands it to the closure as its declared result.
// Left to inference, every construction of the N-parameter enum opens N unknowns that the compiler
// revisits for every other branch, which grows far faster than N. The witness borrows every path
// future mutably, as polling does, so one future named by two branches is a borrow error there.
constexpr auto kOpen = tmpl<"{ $0">();
constexpr auto kWitnessOpen = tmpl<"fn __select_witness<">();
constexpr auto kWitnessParam = tmpl<"$0: __vantrel_crate::future::Future,">();
constexpr auto kWitnessArgs = tmpl<">(">();
constexpr auto kWitnessArg = tmpl<"_: &mut $0,">();
constexpr auto kWitnessResult = tmpl<") -> ::core::marker::PhantomData<__PrivResult">();
constexpr auto kWitnessTypesOpen = tmpl<"<">();
constexpr auto kWitnessType = tmpl<"$0::Output,">();
constexpr auto kWitnessTypesClose = tmpl<">">();
constexpr auto kWitnessClose = tmpl<"> { ::core::marker::PhantomData }">();
constexpr auto kTie = tmpl<
    "fn __select_tie<T, F: ::core::ops::FnMut(&mut __vantrel_crate::task::Context<'_>)"
    "  -> __vantrel_crate::task::Poll<T>>(_: ::core::marker::PhantomData<T>, f: F) -> F { f }"
    "let __select_result = { $0">();
// Without a branch there is no witness: the result type is then left to the exhausted value, as
// the compiler has nothing else to go by.
constexpr auto kPollFnOpen = tmpl<"let mut __poll_fn = __select_tie(">();
constexpr auto kWitnessCallOpen = tmpl<"__select_witness(">();
constexpr auto kPathArg = tmpl<"&mut $0,">();
constexpr auto kWitnessCallClose = tmpl<")">();
constexpr auto kNoWitness = tmpl<"::core::marker::PhantomData">();
constexpr auto kPollFnHead = tmpl<
    ", |__cx: &mut __vantrel_crate::task::Context<'_>| {"
    "let mut __any_polled = false;">();
// The array holds the branch numbers, $0 of kArrayOpen their count.
constexpr auto kArrayOpen = tmpl<"let mut __select_arr: [::core::primitive::usize; $0] = [">();
constexpr auto kComma = tmpl<",">();
constexpr auto kNumber = tmpl<"$0">();
constexpr auto kArrayClose = tmpl<"];">();
constexpr auto kShuffle = tmpl<"__vantrel_crate::async_await::shuffle(&mut __select_arr);">();
// The loop polls the branch of each number it draws. The first ready branch ends the call; a
// pending one keeps the select alive; a terminated one is skipped without being polled. $0 of
// kPoller is the branch number, $1 its name, $2 its path.
constexpr auto kLoopOpen = tmpl<"for poller in &mut __select_arr { match *poller {">();
constexpr auto kPoller = tmpl<
    "$0 => {"
    "  let mut $2 = unsafe { __vantrel_crate::Pin::new_unchecked(&mut $2) };"
    "  if !__vantrel_crate::future::FusedFuture::is_terminated(&$2) {"
    "    match __vantrel_crate::future::FutureExt::poll_unpin(&mut $2, __cx,) {"
    "      __vantrel_crate::task::Poll::Ready(x) =>"
    "        return __vantrel_crate::task::Poll::Ready(__PrivResult::$1(x)),"
    "      __vantrel_crate::task::Poll::Pending => { __any_polled = true; }"
    "    }"
    "  }"
    "}">();
constexpr auto kLoop = tmpl<"_ => {} } } if !__any_polled {">();
constexpr auto kExhaustedComplete =
    tmpl<"__vantrel_crate::task::Poll::Ready(__PrivResult::Complete)">();
// The backslash before the line break drops the break and the blanks after it from the value, so
// the message reads "...completed,but no ...".
constexpr auto kExhaustedPanic = tmpl<
    "::core::panic!(\"all futures in select! were completed,\\\n"
    "                    but no `complete =>` handler was provided\")">();
constexpr auto kPollFnClose = tmpl<"} else { __vantrel_crate::task::Poll::Pending } });">();
constexpr auto kAwait = tmpl<"__vantrel_crate::future::poll_fn(__poll_fn).await };">();
constexpr auto kPollOnce = tmpl<
    "__poll_fn(&mut __vantrel_crate::task::Context::from_waker("
    "  __vantrel_crate::task::noop_waker_ref())) };">();
constexpr auto kMatchOpen = tmpl<"match __select_result {">();
// The ready value is bound to the name of the block's own result, so no new name stands around the
// handler bodies.
constexpr auto kReadyOpen =
    tmpl<"__vantrel_crate::task::Poll::Ready(__select_result) => match __select_result {">();
constexpr auto kArm = tmpl<"__PrivResult::$0($1) => $2,">();
constexpr auto kCompleteArm = tmpl<"__PrivResult::Complete => { $0 },">();
constexpr auto kDefaultArm = tmpl<"}, _ => $0">();
constexpr auto kClose = tmpl<"} }">();

std::vector<uint8_t> select_inner(const TokenBuffer& input, bool random) {
  quote::Out out(input);
  syntax::Parser p(input, input.streams[0]);
  const std::optional<Select> select = parse_select(p);
  if (!select) {
    quote::error_report(out, *p.error);
    return std::move(out).finish();
  }

  const quote::Ident result_name{"__PrivResult"};
  const ResultEnum result_enum =
      declare_result_enum(input, result_name, select->branch_future_exprs.size(),
                          select->complete_body.has_value(), kCallSite);
  const std::vector<quote::Ident>& names = result_enum.branch_names;
  const PreparedBranches branches = prepare_branches(input, select->branch_future_exprs, names);

  out.emit(kOpen, {result_enum.declaration.tokens()});
  if (!names.empty()) {
    out.emit(kWitnessOpen);
    for (const quote::Ident& name : names) out.emit(kWitnessParam, {name});
    out.emit(kWitnessArgs);
    for (const quote::Ident& name : names) out.emit(kWitnessArg, {name});
    out.emit(kWitnessResult);
    out.emit(kWitnessTypesOpen);
    for (const quote::Ident& name : names) out.emit(kWitnessType, {name});
    out.emit(kWitnessTypesClose);
    out.emit(kWitnessClose);
  }
  out.emit(kTie, {branches.bindings.tokens()});
  out.emit(kPollFnOpen);
  if (names.empty()) {
    out.emit(kNoWitness);
  } else {
    out.emit(kWitnessCallOpen);
    for (const quote::Arg& path : branches.paths) out.emit(kPathArg, {path});
    out.emit(kWitnessCallClose);
  }
  out.emit(kPollFnHead);
  out.emit(kArrayOpen, {quote::Index{names.size()}});
  out.separated(names.size(), kComma, [&](size_t i) { out.emit(kNumber, {quote::Index{i}}); });
  out.emit(kArrayClose);
  if (random) out.emit(kShuffle);
  out.emit(kLoopOpen);
  for (size_t i = 0; i < names.size(); ++i) {
    out.emit(kPoller, {quote::Index{i}, names[i], branches.paths[i]});
  }
  out.emit(kLoop);
  out.emit(select->complete_body ? quote::TemplateView(kExhaustedComplete)
                                 : quote::TemplateView(kExhaustedPanic));
  out.emit(kPollFnClose);

  const bool has_default = select->default_body.has_value();
  out.emit(has_default ? quote::TemplateView(kPollOnce) : quote::TemplateView(kAwait));
  out.emit(kMatchOpen);
  if (has_default) out.emit(kReadyOpen);
  for (size_t i = 0; i < names.size(); ++i) {
    const auto& [pattern, body] = select->branch_handlers[i];
    out.emit(kArm, {names[i], pattern.range, body.range});
  }
  if (select->complete_body) out.emit(kCompleteArm, {select->complete_body->range});
  if (has_default) out.emit(kDefaultArm, {select->default_body->range});
  out.emit(kClose);
  return std::move(out).finish();
}

}  // namespace

std::vector<uint8_t> select(const TokenBuffer& input) { return select_inner(input, true); }
std::vector<uint8_t> select_biased(const TokenBuffer& input) { return select_inner(input, false); }

}  // namespace vantrel::select
