// Expressions: where each context stops, how it classifies what it parsed, the statement boundary
// rule, deep nesting, and where errors point.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "syntax/parser.h"
#include "test_util.h"

namespace vantrel {
namespace {

using syntax::ExprCtx;
using syntax::ExprKind;
using syntax::Parser;
using test::Outcome;
using test::repeat;

// The context column of the tables below. `expr_ctx` turns a value into the parser's two flags:
// `Cond` sets just `no_struct`, `Stmt` just `stmt_mode`, and `Plain` neither. The same text under
// two values can leave different tokens behind: `0.. {}` leaves `{}` under `Cond` and nothing
// under `Plain`.
enum class Ctx {
  Plain,  // ordinary expression position
  Cond,   // a condition: no struct literals
  Stmt,   // statement or match-arm body: a block-like expression ends at its `}`
};

ExprCtx expr_ctx(Ctx ctx) {
  switch (ctx) {
    case Ctx::Plain:
      return {};
    case Ctx::Cond:
      // Designated initializers must follow the order in which the members are declared, so
      // `no_struct` comes before `stmt_mode` here and below.
      return {.no_struct = true, .stmt_mode = false};
    case Ctx::Stmt:
      return {.no_struct = false, .stmt_mode = true};
  }
  // All three contexts return inside the switch, so this is reached just by a value outside the
  // enum. It gives the function a result on that path too, the same as `Plain`.
  return {};
}

// Spells the kind as text so that a table row can hold it as a plain string and a mismatch prints
// readably. The final `?` matches no row, so a kind missing from the switch fails its test.
std::string kind_name(ExprKind kind) {
  switch (kind) {
    case ExprKind::Path:
      return "path";
    case ExprKind::Block:
      return "block";
    case ExprKind::BlockLike:
      return "block-like";
    case ExprKind::Other:
      return "other";
  }
  return "?";
}

// What one expression parse made of a one-line input: the text it left for its caller and the
// kind, or its error and where the error points.
Outcome parse(Ctx ctx, std::string_view text) {
  const LexedSource src = test::lex_text(text);
  Parser p(src.buffer, src.buffer.streams[0]);
  const uint32_t start = p.pos();
  const Optional<syntax::Expr> expr = syntax::parse_expr(p, expr_ctx(ctx));
  if (!expr) return test::failed(src, p);
  EXPECT_EQ(expr->range.begin, start) << text;
  EXPECT_EQ(expr->range.end, p.pos()) << text;
  return {test::rest_of(src, text, p), kind_name(expr->kind), "", ""};
}

// Runs `parse` on the rows. A row holds the context, the input, the text that must be left over
// and the kind; an empty third column means that the expression took the whole input.
void expect_accepts(std::initializer_list<test::Accepts<Ctx>> cases) {
  test::expect_accepts(parse, cases);
}
// The counterpart for input that must fail. A row holds the context, the input, the exact message
// and where it points: `line:column` counted from 1, or `call` when the input ran out at the top
// level.
void expect_rejects(std::initializer_list<test::Rejects<Ctx>> cases) {
  test::expect_rejects(parse, cases);
}

// An expression stops before the first token that cannot continue it, and consumes nothing more.
TEST(Expr, StopsBeforeWhatCannotContinueIt) {
  // Stopping early is a success, not an error: `a b` gives the path `a` and leaves `b` for the
  // caller to judge. Operators of several characters must be read whole: the `-` of `->` is no
  // subtraction and the `=` of `=>` no assignment, while `<<=` is a single assignment operator. `x
  // as u32 > y` compares after the cast; with `<` the type would go on into generic arguments, as
  // the rejected `x as usize < y` shows.
  expect_accepts({
      {Ctx::Plain, "a + b, c", ", c", "other"},
      {Ctx::Plain, "a b", "b", "path"},
      {Ctx::Plain, "a => b", "=> b", "path"},
      {Ctx::Plain, "a -> b", "-> b", "path"},
      {Ctx::Plain, "f(x, y), z", ", z", "other"},
      {Ctx::Plain, "[1, 2]; 3", "; 3", "other"},
      {Ctx::Plain, "x = a + b * c", "", "other"},
      {Ctx::Plain, "a += 1; b", "; b", "other"},
      {Ctx::Plain, "a <<= 1 >> 2", "", "other"},
      {Ctx::Plain, "a == b && c != d || !e", "", "other"},
      {Ctx::Plain, "a <= b", "", "other"},
      {Ctx::Plain, "a < -b", "", "other"},
      {Ctx::Plain, "#[cfg(x)] a + b", "", "other"},
      {Ctx::Plain, "a: u8", ": u8", "path"},
      {Ctx::Plain, "x as u8 as u32 + 1", "", "other"},
      {Ctx::Plain, "x as u32 > y", "", "other"},
  });
}

// Unary operators bind tighter than `as`, which binds tighter than `*`; `&&x` is two borrows.
TEST(Expr, UnaryCastAndBinaryPrecedence) {
  // `raw` counts as a keyword just when `const` or `mut` and an operand follow, so `&raw` by
  // itself borrows a path called `raw`. An operand may carry its own attribute, as in `- #[a] x`,
  // so the parser has to look for attributes after a prefix operator as well as at the start.
  expect_accepts({
      {Ctx::Plain, "-x as u32", "", "other"},
      {Ctx::Plain, "a + b * c as u32", "", "other"},
      {Ctx::Plain, "&mut *x", "", "other"},
      {Ctx::Plain, "&&x", "", "other"},
      {Ctx::Plain, "&raw const x", "", "other"},
      {Ctx::Plain, "&raw mut x", "", "other"},
      {Ctx::Plain, "&raw", "", "other"},
      {Ctx::Plain, "!-*x", "", "other"},
      {Ctx::Plain, "-1", "", "other"},
      {Ctx::Plain, "*a = 1", "", "other"},
      {Ctx::Plain, "- #[a] x", "", "other"},
  });
}

// A prefix operator takes a range as its operand, as rustc does: the range runs to the end of
// what a range's end may hold, and the rest is the caller's.
TEST(Expr, PrefixOperatorBeforeARange) {
  expect_accepts({
      {Ctx::Plain, "*&..", "", "other"},
      {Ctx::Plain, "! ..", "", "other"},
      {Ctx::Plain, "& ..", "", "other"},
      {Ctx::Plain, "- ..", "", "other"},
      {Ctx::Plain, "& mut ..", "", "other"},
      {Ctx::Plain, "! ..= x", "", "other"},
      {Ctx::Plain, "-..a + b, c", ", c", "other"},
      {Ctx::Plain, "&..a = b", "", "other"},
      {Ctx::Cond, "&0.. {}", "{}", "other"},
      // rustc's parser takes the path keywords as field names, a later pass refuses them.
      {Ctx::Plain, "0 .self.super", "", "other"},
  });
  expect_rejects({
      {Ctx::Plain, "- ..=", "unexpected end of input, expected an expression", "call"},
  });
}

TEST(Expr, Ranges) {
  // Either end may be missing, so after `..` the parser must decide whether an operand follows: in
  // `a.., b` the comma says no. The end operand takes operators that bind tighter than the range,
  // so `..b == c` is a range up to `b == c`. Assignment binds looser, and since the range cannot
  // be its left side, `a..b = c` stops with `= c` left over.
  expect_accepts({
      {Ctx::Plain, "..", "", "other"},
      {Ctx::Plain, "a..", "", "other"},
      {Ctx::Plain, "..b", "", "other"},
      {Ctx::Plain, "start..end", "", "other"},
      {Ctx::Plain, "..=end", "", "other"},
      {Ctx::Plain, "a..=b", "", "other"},
      {Ctx::Plain, "a.., b", ", b", "other"},
      {Ctx::Plain, "a + 1..b || c", "", "other"},
      {Ctx::Plain, "x = a..b", "", "other"},
      // A range is never a left operand.
      {Ctx::Plain, "a..b = c", "= c", "other"},
      {Ctx::Plain, "..b == c", "", "other"},
      {Ctx::Plain, "a + ..b", "", "other"},
      // In a condition `a..` followed by `{` does not take the block.
      {Ctx::Cond, "0.. {}", "{}", "other"},
      {Ctx::Plain, "0.. {}", "", "other"},
  });
}

// The kinds the macros tell apart: a bare path, a plain block, a statement-ending construct.
TEST(Expr, Kinds) {
  // Attributes and labels do not change the kind: `#[a] 'a: { x }` is still a block and `'outer:
  // loop {}` still block-like. Parentheses, a borrow or a postfix step do, so `(fut)` and
  // `{}.len()` are `other`. Ending in a brace is not enough either: `async {}` and `|| {}` are
  // `other`, which decides how they behave in statement mode.
  expect_accepts({
      {Ctx::Plain, "fut", "", "path"},
      {Ctx::Plain, "a::b", "", "path"},
      {Ctx::Plain, "<T as Tr>::X", "", "path"},
      {Ctx::Plain, "x::<T>", "", "path"},
      {Ctx::Plain, "self", "", "path"},
      {Ctx::Plain, "Self::X", "", "path"},
      {Ctx::Plain, "crate::x", "", "path"},
      {Ctx::Plain, "r#type", "", "path"},
      {Ctx::Plain, "#[cfg(x)] a", "", "path"},
      {Ctx::Plain, "(fut)", "", "other"},
      {Ctx::Plain, "&fut", "", "other"},
      {Ctx::Plain, "m!(fut)", "", "other"},
      {Ctx::Plain, "fut.poll()", "", "other"},
      {Ctx::Plain, "fut?", "", "other"},
      {Ctx::Plain, "{}", "", "block"},
      {Ctx::Plain, "#[a] {}", "", "block"},
      {Ctx::Plain, "'a: {}", "", "block"},
      {Ctx::Plain, "#[a] 'a: { x }", "", "block"},
      {Ctx::Plain, "{}.len()", "", "other"},
      {Ctx::Plain, "unsafe { *ptr }", "", "block-like"},
      {Ctx::Plain, "const { size_of::<T>() }", "", "block-like"},
      {Ctx::Plain, "if a { b } else { c }", "", "block-like"},
      {Ctx::Plain, "match x {}", "", "block-like"},
      {Ctx::Plain, "loop { break 1; }", "", "block-like"},
      {Ctx::Plain, "while a {}", "", "block-like"},
      {Ctx::Plain, "for x in y {}", "", "block-like"},
      {Ctx::Plain, "'outer: loop {}", "", "block-like"},
      {Ctx::Plain, "async {}", "", "other"},
      {Ctx::Plain, "async move { f().await }", "", "other"},
      {Ctx::Plain, "|| {}", "", "other"},
      {Ctx::Plain, "true", "", "other"},
      {Ctx::Plain, "b\"bytes\"", "", "other"},
      {Ctx::Plain, "_", "", "other"},
  });
}

// In statement mode a block-like start ends at its `}` unless `.` (not `..`) or `?` follows; then
// postfix and binary operators go on. Closures and async blocks are not block-like.
TEST(Expr, StatementModeBoundary) {
  // The last two rows repeat statement-mode inputs in plain mode to show the difference: `{ a } -
  // 1` is a block with `- 1` left over as a statement, but one subtraction elsewhere. The rule
  // looks at how the expression starts, so `a - { b } - 1` and `x = if a { b } else { c } - 1` run
  // on to the end. Once `?` or `.` has followed the brace the boundary is gone, and `match x {}? +
  // 1` takes the addition too.
  expect_accepts({
      {Ctx::Stmt, "{ a } - 1", "- 1", "block"},
      {Ctx::Stmt, "#[a] {} - 1", "- 1", "block"},
      {Ctx::Stmt, "'a: {} * b", "* b", "block"},
      {Ctx::Stmt, "if a { b } else { c }.len()", "", "other"},
      {Ctx::Stmt, "if a { b } else { c }.len() + 1", "", "other"},
      {Ctx::Stmt, "match x {} ?", "", "other"},
      {Ctx::Stmt, "match x {}? + 1", "", "other"},
      {Ctx::Stmt, "{ a }.b(c)[0] - 1", "", "other"},
      {Ctx::Stmt, "unsafe {} (x)", "(x)", "block-like"},
      {Ctx::Stmt, "loop {} [0]", "[0]", "block-like"},
      {Ctx::Stmt, "{} ..x", "..x", "block"},
      {Ctx::Stmt, "while a {} as u8", "as u8", "block-like"},
      {Ctx::Stmt, "async {} + 1", "", "other"},
      {Ctx::Stmt, "|| {} - 1", "", "other"},
      {Ctx::Stmt, "m! {} - 1", "", "other"},
      {Ctx::Stmt, "a - { b } - 1", "", "other"},
      {Ctx::Stmt, "x = if a { b } else { c } - 1", "", "other"},
      {Ctx::Plain, "{ a } - 1", "", "other"},
      {Ctx::Plain, "match x {} (a)", "", "other"},
  });
}

// A `{` after a path ends a condition; inside delimiters struct literals are allowed again.
TEST(Expr, StructLiteralsAndConditions) {
  // The restriction must reach operands and bodies at the same level: the right side of `==`, a
  // closure body and the value of `break` all leave `{}` for the caller. Parentheses, brackets,
  // call arguments and block bodies lift it, so in `(S {}) {}` the first braces are a literal and
  // the second stay unread. `S { a, .. } = s` has `..` with no base after it, the form used on the
  // left of a destructuring assignment.
  expect_accepts({
      {Ctx::Plain, "Point { x, ..p }", "", "other"},
      {Ctx::Plain, "S { x, y: 2, ..base }", "", "other"},
      {Ctx::Plain, "S { #[cfg(a)] x: 1, 0: y, z }", "", "other"},
      {Ctx::Plain, "Tuple { 0: x, 1: y, }", "", "other"},
      {Ctx::Plain, "S {}", "", "other"},
      {Ctx::Plain, "S { a, .. } = s", "", "other"},
      {Ctx::Cond, "x {}", "{}", "path"},
      {Ctx::Cond, "x == S {}", "{}", "other"},
      {Ctx::Cond, "a.b {}", "{}", "other"},
      {Ctx::Cond, "(S {}) {}", "{}", "other"},
      {Ctx::Cond, "[S {}] {}", "{}", "other"},
      {Ctx::Cond, "f(S { a }) {}", "{}", "other"},
      {Ctx::Cond, "|x| x {}", "{}", "other"},
      {Ctx::Cond, "break {}", "{}", "other"},
      {Ctx::Plain, "if x == y { S { a } } else { S {} }", "", "block-like"},
  });
}

TEST(Expr, PostfixChains) {
  expect_accepts({
      {Ctx::Plain, "x.iter().map(f)?[0].await", "", "other"},
      {Ctx::Plain, "v.collect::<Vec<_>>()", "", "other"},
      {Ctx::Plain, "v.iter().map(|x| x * 2).collect::<Vec<_>>()", "", "other"},
      {Ctx::Plain, "x.0", "", "other"},
      {Ctx::Plain, "x.0.1", "", "other"},
      {Ctx::Plain, "x.0.1.2", "", "other"},
      // Any number without a suffix is a field after the dot, as rustc's parser reads it.
      {Ctx::Plain, "x.1e3.y()", "", "other"},
      {Ctx::Plain, "self.0x1f + 1", "", "other"},
      {Ctx::Plain, "x.1_0.0e3, y", ", y", "other"},
      {Ctx::Plain, "m.2. push(0)", "", "other"},
      {Ctx::Plain, "x.r#type", "", "other"},
      {Ctx::Plain, "x.len", "", "other"},
      {Ctx::Plain, "f(a, b)", "", "other"},
      {Ctx::Plain, "f(a, b,)()", "", "other"},
      {Ctx::Plain, "a[i + 1][j]", "", "other"},
      {Ctx::Plain, "fut.await?.0", "", "other"},
      {Ctx::Plain, "a.b..c", "", "other"},
      {Ctx::Plain, "1.0.max(x)", "", "other"},
  });
}

TEST(Expr, GroupsMacrosAndClosures) {
  // `!` after a path starts a macro call unless it is part of `!=`. `||` means an empty parameter
  // list where an expression may begin but the logical operator after an operand, so `|| || 1` is
  // a closure returning a closure while `|x| x || y` has one closure with an `||` body. A type in
  // the parameter list must stop at the closing `|`.
  expect_accepts({
      {Ctx::Plain, "(a, b)", "", "other"},
      {Ctx::Plain, "(a)", "", "other"},
      {Ctx::Plain, "()", "", "other"},
      {Ctx::Plain, "(a, b,)", "", "other"},
      {Ctx::Plain, "(#[a] x, #[b] y)", "", "other"},
      {Ctx::Plain, "(_, x) = pair", "", "other"},
      {Ctx::Plain, "[0u8; 4]", "", "other"},
      {Ctx::Plain, "[a, b]", "", "other"},
      {Ctx::Plain, "[]", "", "other"},
      {Ctx::Plain, "{ let x = 1; x }", "", "block"},
      {Ctx::Plain, "a::b", "", "path"},
      {Ctx::Plain, "vec![1, 2]", "", "other"},
      {Ctx::Plain, "format!(\"{}\", a), b", ", b", "other"},
      {Ctx::Plain, "m! { a }", "", "other"},
      {Ctx::Plain, "a != b", "", "other"},
      {Ctx::Plain, "|a, b: u8| a + b, c", ", c", "other"},
      {Ctx::Plain, "|mut acc: u32| acc", "", "other"},
      {Ctx::Plain, "|&x, (a, b), #[a] _: T| x", "", "other"},
      {Ctx::Plain, "move |x| x + 1", "", "other"},
      {Ctx::Plain, "|| -> u8 { 1 }", "", "other"},
      {Ctx::Plain, "|x| -> Box<dyn Fn() + Send> { f(x) }", "", "other"},
      {Ctx::Plain, "|x| x || y", "", "other"},
      {Ctx::Plain, "|a| |b| a + b", "", "other"},
      {Ctx::Plain, "|| || 1", "", "other"},
      {Ctx::Plain, "async |x| x", "", "other"},
      {Ctx::Plain, "async move |x| x", "", "other"},
      {Ctx::Plain, "async || {}", "", "other"},
  });
}

TEST(Expr, ControlFlow) {
  expect_accepts({
      {Ctx::Plain, "if let Some(x) = a && x > 0 { x } else if b { 1 } else { 0 }", "",
       "block-like"},
      {Ctx::Plain, "if let Some(x) = it.next() {}", "", "block-like"},
      {Ctx::Plain, "if let Some(x) = a && let Some(y) = b && x == y {}", "", "block-like"},
      {Ctx::Plain, "if let A | B = x {}", "", "block-like"},
      {Ctx::Plain, "if let x = a == b {}", "", "block-like"},
      {Ctx::Plain, "if { a } {}", "", "block-like"},
      // `gen {` in a condition is a 2024 generator block when the body's braces follow its
      // operator, else the 2021 identifier and the body.
      {Ctx::Plain, "while gen {} - 1 {}", "", "block-like"},
      {Ctx::Plain, "while gen { } as S, y", ", y", "other"},
      {Ctx::Plain, "while gen {} + 1; y", "; y", "other"},
      {Ctx::Plain, "if gen {} == x { 1 } else { 2 }", "", "block-like"},
      // When the 2024 reading finds no body, the condition is read again the 2021 way.
      {Ctx::Plain, "if gen {}.f(), y", ", y", "other"},
      {Ctx::Plain, "for x in gen {} > match y {}", "", "other"},
      {Ctx::Plain, "(while gen {} & {} ..)", "", "other"},
      {Ctx::Plain, "S { a: match match gen {} {} }", "", "other"},
      {Ctx::Plain, "while let Some(x) = it.next() {}", "", "block-like"},
      {Ctx::Plain, "for await x in s {}", "", "block-like"},
      {Ctx::Plain, "for (i, x) in v.iter().enumerate() {}", "", "block-like"},
      {Ctx::Plain, "for A | B in v {}", "", "block-like"},
      {Ctx::Plain, "match x { 0 => a, _ => {} }", "", "block-like"},
      {Ctx::Plain, "match x { Some(x) if x > 0 => x, _ => 0 }", "", "block-like"},
      {Ctx::Plain, "match x { #![a] #[b] _ => {} _ => if a {} else {} 1 => 2 }", "", "block-like"},
      {Ctx::Plain, "match x { _ => {}, _ => (), }", "", "block-like"},
      {Ctx::Plain, "match x { _ if S { a } == b => 1 }", "", "block-like"},
      {Ctx::Plain, "'outer: while a { 'inner: for x in y { continue 'outer; } }", "", "block-like"},
      {Ctx::Plain, "break 'outer value", "", "other"},
      // rustc wants parentheses around a labeled loop as the value.
      {Ctx::Plain, "break 'a: loop {}", ": loop {}", "other"},
      {Ctx::Plain, "break", "", "other"},
      {Ctx::Plain, "break, x", ", x", "other"},
      {Ctx::Plain, "continue 'outer", "", "other"},
      {Ctx::Plain, "return Err(e)", "", "other"},
      {Ctx::Plain, "return; x", "; x", "other"},
      {Ctx::Plain, "return a + b, c", ", c", "other"},
      // A loop over a qualified path's constant: after `for`, `<` opens a closure's binder only
      // when what follows it can be nothing else.
      {Ctx::Plain, "for <u8 as Tr>::C in v {}", "", "block-like"},
      {Ctx::Plain, "for <() >::x in () {}", "", "block-like"},
      {Ctx::Plain, "for<'a> |x: &'a u8| x", "", "other"},
      {Ctx::Plain, "for<> || 1", "", "other"},
      {Ctx::Plain, "for<'a, 'b> || 1", "", "other"},
      // A jump before a comparison has no value: `!=` and `<=` begin none.
      {Ctx::Plain, "break != x", "", "other"},
      {Ctx::Plain, "return != x", "", "other"},
      {Ctx::Plain, "return <= x", "", "other"},
      {Ctx::Plain, "yield <= x", "", "other"},
      {Ctx::Plain, "return -= x", "", "other"},
      {Ctx::Plain, "return ! x", "", "other"},
      {Ctx::Plain, "return <T>::x", "", "other"},
      {Ctx::Plain, "return && x", "", "other"},
      // A jump's value is an expression of its own, where the condition's struct rule does not
      // reach; only `break` leaves a `{` to the condition.
      {Ctx::Plain, "match do yeet { ; } { }", "", "block-like"},
      {Ctx::Plain, "if return x {} {}", "", "block-like"},
      {Ctx::Plain, "if yield S { a } {}", "", "block-like"},
      {Ctx::Plain, "while become f {} {}", "", "block-like"},
      {Ctx::Plain, "while break {}", "", "block-like"},
      {Ctx::Plain, "if break x {} {}", "", "block-like"},
      {Ctx::Cond, "return {} {}", "{}", "other"},
      {Ctx::Cond, "break {}", "{}", "other"},
      // `gen` in a condition: the 2021 identifier before a block that is the body, the 2024
      // generator block where only a generator can go on.
      {Ctx::Plain, "for x in gen { } { }", "", "block-like"},
      {Ctx::Plain, "for x in gen { yield 1 }.rev() {}", "", "block-like"},
      {Ctx::Plain, "if gen {} == x {}", "", "block-like"},
      {Ctx::Plain, "if gen {} else {}", "", "block-like"},
      {Ctx::Stmt, "while gen {} - 1", "- 1", "block-like"},
      {Ctx::Stmt, "while gen {} (x)", "(x)", "block-like"},
      {Ctx::Plain, "gen { x: 1 }", "", "other"},
  });
}

TEST(Expr, Errors) {
  expect_rejects({
      {Ctx::Plain, ", a", "expected an expression", "1:1"},
      {Ctx::Plain, "", "unexpected end of input, expected an expression", "call"},
      {Ctx::Plain, "a +", "unexpected end of input, expected an expression", "call"},
      // A `#` where an attribute may stand is one missing its brackets.
      {Ctx::Plain, "# x", "expected square brackets", "1:3"},
      {Ctx::Plain, "#", "unexpected end of input, expected square brackets", "call"},
      {Ctx::Plain, "a + #(x)", "expected square brackets", "1:6"},
      {Ctx::Plain, "a + #! x", "expected square brackets", "1:8"},
      {Ctx::Plain, "a < b < c", "comparison operators cannot be chained", "1:7"},
      {Ctx::Plain, "a == b != c", "comparison operators cannot be chained", "1:8"},
      {Ctx::Plain, "a < b + c > d", "comparison operators cannot be chained", "1:11"},
      {Ctx::Plain, "x as usize < y", "expected `>`", "call"},
      {Ctx::Plain, "let x = 1", "expected an expression", "1:1"},
      {Ctx::Plain, "(let x = 1)", "expected an expression", "1:2"},
      {Ctx::Plain, "if a || let x = 1 {}", "expected an expression", "1:9"},
      {Ctx::Plain, "if let x = a || b {}",
       "`||` operators are not supported in let chain conditions", "1:14"},
      {Ctx::Plain, "if let x == a {}", "expected an expression", "1:11"},
      {Ctx::Plain, "f(a b)", "unexpected token, expected `)`", "1:5"},
      {Ctx::Plain, "[a b]", "unexpected token, expected `]`", "1:4"},
      {Ctx::Plain, "[a; b, c]", "unexpected token, expected `]`", "1:6"},
      {Ctx::Plain, "S { a b }", "unexpected token, expected `}`", "1:7"},
      {Ctx::Plain, "S { 0 }", "expected `:`", "1:7"},
      {Ctx::Plain, "S { fn: 1 }", "expected identifier", "1:5"},
      {Ctx::Plain, "S { ..a, }", "unexpected token, expected `}`", "1:8"},
      {Ctx::Plain, "a...b", "unexpected token: `...`", "1:2"},
      {Ctx::Plain, "...b", "unexpected token: `...`", "1:1"},
      {Ctx::Plain, "..=", "unexpected end of input, expected an expression", "call"},
      {Ctx::Plain, "x.", "unexpected end of input, expected identifier", "call"},
      {Ctx::Plain, "x.fn", "expected identifier", "1:3"},
      {Ctx::Plain, "x.1e-5", "expected identifier", "1:3"},
      {Ctx::Plain, "x.f::<T>", "unexpected end of input, expected parentheses", "call"},
      {Ctx::Plain, "x.a::<T>::b()", "expected a method name", "1:3"},
      {Ctx::Plain, "x.a::b()", "expected a method name", "1:3"},
      {Ctx::Plain, "'a: x", "expected one of: `loop`, `while`, `for`, curly braces", "1:5"},
      {Ctx::Plain, "'a x", "expected `:`", "1:4"},
      {Ctx::Plain, "'a: unsafe {}", "expected one of: `loop`, `while`, `for`, curly braces", "1:5"},
      {Ctx::Plain, "async x", "expected one of: curly braces, `move`, `|`", "1:7"},
      {Ctx::Plain, "async move x", "expected curly braces or `|`", "1:12"},
      {Ctx::Plain, "move x", "expected `|`", "1:6"},
      {Ctx::Plain, "|a b| a", "expected `|`", "1:4"},
      {Ctx::Plain, "|a", "expected `|`", "call"},
      {Ctx::Plain, "|| -> u8 x", "expected curly braces", "1:10"},
      {Ctx::Plain, "unsafe x", "expected curly braces", "1:8"},
      {Ctx::Plain, "if a b", "expected curly braces", "1:6"},
      {Ctx::Plain, "if a {} else x", "expected `if` or curly braces", "1:14"},
      {Ctx::Plain, "if a {} else", "unexpected end of input, expected `if` or curly braces",
       "call"},
      {Ctx::Plain, "match x { a => b c => d }", "expected `,`", "1:18"},
      {Ctx::Plain, "match x { a b }", "expected `=>`", "1:13"},
      {Ctx::Plain, "match x { a => }", "unexpected end of input, expected an expression", "1:16"},
      {Ctx::Plain, "match x", "unexpected end of input, expected curly braces", "call"},
      {Ctx::Plain, "for x y {}", "expected `in`", "1:7"},
      {Ctx::Plain, "for await in s {}", "expected a pattern", "1:5"},
      {Ctx::Plain, "x.0u8", "expected identifier", "1:3"},
      {Ctx::Plain, "x.1e3f32", "expected identifier", "1:3"},
      // Without a guard only the last arm may go without a body.
      {Ctx::Plain, "match v { a, b => 1 }", "expected `=>`", "1:12"},
      {Ctx::Plain, "move (a, b)", "unexpected token, expected `)`", "1:8"},
      {Ctx::Plain, "m.2.", "unexpected end of input, expected identifier", "call"},
      // The scrutinee takes no struct literal, so the braces are the arms.
      {Ctx::Plain, "match S { a b } {}", "expected `=>`", "1:13"},
      {Ctx::Plain, "while {}", "unexpected end of input, expected curly braces", "call"},
      {Ctx::Plain, "if return x {}", "unexpected end of input, expected curly braces", "call"},
      {Ctx::Plain, "for <'a> x in v {}", "expected `|`", "1:10"},
      // rustc reads `<T>` after `for` as a binder too.
      {Ctx::Plain, "for <T>::C in v {}", "expected `|`", "1:8"},
      // A postfix after a cast is refused where it stands, not applied to what encloses the
      // cast (a closure, a jump's value).
      {Ctx::Plain, "x as u8.len()", "cast cannot be followed by a postfix operator", "1:8"},
      {Ctx::Plain, "|| x as u8.len()", "cast cannot be followed by a postfix operator", "1:11"},
      {Ctx::Plain, "return x as T?", "cast cannot be followed by a postfix operator", "1:14"},
      {Ctx::Plain, "break x as [u8; 2][0]", "cast cannot be followed by a postfix operator",
       "1:19"},
      {Ctx::Plain, "x as fn() (1)", "cast cannot be followed by a postfix operator", "1:11"},
  });
}

// If-let guards and the forms of unstable features: rustc's parser takes them and leaves the
// feature gate to a later pass, so they are parsed, with their exact boundaries, and written back.
TEST(Expr, GuardsAndUnstableForms) {
  expect_accepts({
      {Ctx::Plain, "match v { Some(a) if let Some(b) = y => a + b, _ => 0 }", "", "block-like"},
      {Ctx::Plain, "match v { Some(a) if let Ok(b) = f(a) && b > 0 && let c = b => c, _ => 0 }", "",
       "block-like"},
      {Ctx::Plain, "match v { a if S { x: 1 } == a => 1, _ => 0 }", "", "block-like"},
      {Ctx::Plain, "match v { Ok(x) => x, Err(!) }", "", "block-like"},
      {Ctx::Plain, "match v { Err(!) if c, Ok(x) => x }", "", "block-like"},
      {Ctx::Plain, "match \"s\" { Some }", "", "block-like"},
      {Ctx::Plain, "match v { a if c, b => 1 }", "", "block-like"},
      {Ctx::Plain, "match { } { x }", "", "block-like"},
      {Ctx::Plain, "move (a) + 1, b", ", b", "other"},
      {Ctx::Plain, "move || a, b", ", b", "other"},
      {Ctx::Stmt, "try { a? + b? } - 1", "- 1", "block-like"},
      {Ctx::Plain, "try { a? }.map(f), x", ", x", "other"},
      {Ctx::Plain, "try bikeshed Result<u8, E> { 1 }", "", "block-like"},
      {Ctx::Plain, "box x.f() as T, y", ", y", "other"},
      {Ctx::Plain, "box Node { next }", "", "other"},
      {Ctx::Plain, "yield x * 2, y", ", y", "other"},
      {Ctx::Plain, "yield, y", ", y", "other"},
      {Ctx::Plain, "become f(n - 1)", "", "other"},
      {Ctx::Plain, "do yeet \"no\"", "", "other"},
      {Ctx::Plain, "do yeet", "", "other"},
      {Ctx::Stmt, "gen { yield 1; } - 1", "", "other"},
      {Ctx::Plain, "gen move { yield x; }", "", "other"},
      {Ctx::Plain, "async gen { yield 1; }", "", "other"},
      {Ctx::Plain, "async gen move { yield 1; }", "", "other"},
      {Ctx::Cond, "gen {}", "{}", "path"},
      {Ctx::Plain, "gen", "", "path"},
      {Ctx::Plain, "gen { x: 1, y }", "", "other"},  // a struct literal before the 2024 edition
      {Ctx::Plain, "static || { yield 1; }", "", "other"},
      {Ctx::Plain, "static move |x| x", "", "other"},
      {Ctx::Plain, "static async move || 1", "", "other"},
      {Ctx::Plain, "const || 1, x", ", x", "other"},
      {Ctx::Plain, "const move |x| x", "", "other"},
      {Ctx::Plain, "for<'a> |x: &'a u8| -> &'a u8 { x }", "", "other"},
      {Ctx::Plain, "use || x.clone()", "", "other"},
      {Ctx::Plain, "async use || x", "", "other"},
      {Ctx::Plain, "x.use.len()", "", "other"},
      {Ctx::Plain, "x.yield", "", "other"},
      {Ctx::Plain, "x.match { _ => 1 }.max(2)", "", "other"},
      {Ctx::Plain, "&pin mut x", "", "other"},
      {Ctx::Plain, "&pin const x", "", "other"},
      {Ctx::Plain, "&pin", "", "other"},
      {Ctx::Plain, "builtin # offset_of(S, a.b.0) + 1", "", "other"},
      {Ctx::Plain, "builtin", "", "path"},
      {Ctx::Plain, "builtin #[a] x", "#[a] x", "path"},
  });
  expect_rejects({
      {Ctx::Plain, "match x { _ if let => 1 }", "expected a pattern", "1:20"},
      {Ctx::Plain, "match v { Some(a), _ => 1 }", "expected `=>`", "1:18"},
      {Ctx::Plain, "match v { m!(!), _ => 1 }", "expected `=>`", "1:16"},
      {Ctx::Plain, "match x { _ if a || let y = x => 1 }", "expected an expression", "1:21"},
      {Ctx::Plain, "try x", "expected curly braces", "1:5"},
      {Ctx::Plain, "try bikeshed { 1 }", "expected curly braces", "1:5"},
      {Ctx::Plain, "box", "unexpected end of input, expected an expression", "call"},
      {Ctx::Plain, "become", "unexpected end of input, expected an expression", "call"},
      {Ctx::Plain, "do x", "expected an expression", "1:1"},
      {Ctx::Plain, "gen move x", "expected curly braces", "1:10"},
      {Ctx::Plain, "gen { let x = ; }", "expected an expression", "1:15"},
      {Ctx::Plain, "async gen x", "expected one of: curly braces, `move`, `|`", "1:7"},
      {Ctx::Plain, "async gen move x", "expected curly braces", "1:16"},
      {Ctx::Plain, "static x", "expected `|`", "1:8"},
      {Ctx::Plain, "for<'a> x", "expected `|`", "1:9"},
      {Ctx::Plain, "builtin # (x)", "expected identifier", "1:11"},
      {Ctx::Plain, "builtin # offset_of", "unexpected end of input, expected parentheses", "call"},
      {Ctx::Plain, "x.match 1", "expected curly braces", "1:9"},
  });
}

// `at_expr_start` agrees with what the expression parser can begin with.
TEST(Expr, FirstTokens) {
  // `starts` speaks of the beginning of the input alone. `if`, `||` and `match` are true although
  // none of them is a complete expression, and the empty input is false.
  struct Case {
    std::string_view input;
    bool starts;
  };
  // The element type is spelled out because a range-based `for` cannot deduce it from a list of
  // nested braces.
  for (const Case& c : std::initializer_list<Case>{
           {"a", true},      {"1", true},           {"()", true},     {"[]", true},
           {"{}", true},     {"|x| x", true},       {"||", true},     {"!a", true},
           {"-1", true},     {"*p", true},          {"&x", true},     {"&&x", true},
           {"..", true},     {"..=b", true},        {"::a", true},    {"<T>::a", true},
           {"#[a] x", true}, {"'a: loop {}", true}, {"if", true},     {"match", true},
           {"self", true},   {"Self", true},        {"true", true},   {"_", true},
           {"async", true},  {"move", true},        {"return", true}, {"unsafe", true},
           {",", false},     {";", false},          {"=>", false},    {"=", false},
           {".", false},     {"let", false},        {"fn", false},    {"struct", false},
           {"box", true},    {"yield", true},       {"try", true},    {"become", true},
           {"static", true}, {"do", true},          {"?", false},     {"", false},
       }) {
    const LexedSource src = test::lex_text(c.input);
    // Declared const, so the check has to answer without moving the parser.
    const Parser p(src.buffer, src.buffer.streams[0]);
    EXPECT_EQ(syntax::at_expr_start(p), c.starts) << c.input;
  }
}

// Rewrites `$(...)` into an invisible group, the way a `macro_rules!` macro forwards a fragment.
TokenBuffer with_invisible_groups(const TokenBuffer& in) {
  TokenBuffer out;
  TokenBufferBuilder b(out);
  b.begin_stream();
  // A stack with one entry for each group still open, true if that group was written as `$(`. A
  // closing `)` looks the same in both cases, so this is what tells them apart.
  std::vector<bool> invisible;
  // A flat walk over the tokens, the opening and closing ones included, so nested groups need no
  // recursion and the 100,000-deep inputs further down can be converted as well.
  for (uint32_t i = in.streams[0].begin; i < in.streams[0].end; ++i) {
    const Token& t = in[i];
    switch (t.kind) {
      case TokenKind::Ident:
        b.ident(t.text, t.raw);
        break;
      case TokenKind::Literal:
        b.literal(t.text);
        break;
      case TokenKind::Punct:
        // A `$` that is not followed by `(` is copied as ordinary punctuation. Nothing is written
        // for the `$` of a group: it marks the group and disappears.
        if (t.ch == '$' && in[i + 1].is_open(Delimiter::Parenthesis)) {
          invisible.push_back(true);
          b.open_group(Delimiter::None);
          // Steps over the `(` as well. Otherwise the next round would open a second, visible
          // group and push another entry, and the closing tokens would no longer match.
          ++i;
        } else {
          b.punct(t.ch, t.spacing);
        }
        break;
      case TokenKind::Open:
        invisible.push_back(false);
        b.open_group(t.delim);
        break;
      case TokenKind::Close: {
        // Takes the innermost open group. For `$(f(x))` the stack is true, false: the first `)`
        // pops false and stays a parenthesis, the second pops true and closes the invisible group.
        const bool none = invisible.back();
        invisible.pop_back();
        EXPECT_TRUE(b.close_group(none ? Delimiter::None : t.delim));
        break;
      }
    }
  }
  EXPECT_TRUE(b.end_stream());
  return out;
}

// A fragment that a user's `macro_rules!` forwarded is one operand whose inside must be a whole
// expression; it is never a bare path, but a forwarded path may still name a macro or a struct,
// and a forwarded block still ends a statement.
TEST(Expr, InvisibleGroupsAreOneOperand) {
  struct Case {
    Ctx ctx;
    std::string_view input;
    uint32_t rest;  // top-level trees left over
    std::string_view kind;
  };
  for (const Case& c : std::initializer_list<Case>{
           {Ctx::Plain, "$(a + b) * 2", 0, "other"},
           {Ctx::Plain, "$(fut)", 0, "path"},
           {Ctx::Plain, "$(a::b)", 0, "path"},
           {Ctx::Plain, "$($(fut))", 0, "path"},
           {Ctx::Plain, "$(fut).f", 0, "other"},
           {Ctx::Plain, "$(a::b)!(x)", 0, "other"},
           {Ctx::Plain, "$(S) { a: 1 }", 0, "other"},
           {Ctx::Cond, "$(x) {}", 1, "path"},
           {Ctx::Plain, "$(1).max(2), x", 2, "other"},
           {Ctx::Plain, "-$(1)", 0, "other"},
           {Ctx::Stmt, "$({ a }) - 1", 2, "block"},
           {Ctx::Stmt, "$($({ a })) - 1", 2, "block"},
           {Ctx::Stmt, "$(if a {}) - 1", 2, "block-like"},
           {Ctx::Stmt, "$(a) - 1", 0, "other"},
       }) {
    const LexedSource src = test::lex_text(c.input);
    const TokenBuffer buf = with_invisible_groups(src.buffer);
    Parser p(buf, buf.streams[0]);
    const Optional<syntax::Expr> expr = syntax::parse_expr(p, expr_ctx(c.ctx));
    ASSERT_TRUE(expr) << c.input << ": " << p.error->message;
    uint32_t rest = 0;
    for (uint32_t i = p.pos(); i < p.cur.end; i = buf.next_tree(i)) ++rest;
    EXPECT_EQ(rest, c.rest) << c.input;
    EXPECT_EQ(kind_name(expr->kind), c.kind) << c.input;
  }

  const LexedSource src = test::lex_text("$(a b)");
  const TokenBuffer buf = with_invisible_groups(src.buffer);
  Parser p(buf, buf.streams[0]);
  EXPECT_FALSE(syntax::parse_expr(p));
  EXPECT_EQ(p.error->message, "unexpected token");
}

// Every kind of fragment a `macro_rules!` wrapper forwards, wherever the grammar can meet it
// (`$(..)` is the invisible group): each stands as one element of the kind it holds.
TEST(Fragments, StandWhereTheirKindStands) {
  // Chooses the parser entry point for a row, since some fragments can stand just inside a block
  // or an item.
  enum class Rule { Expr, Block, Item };
  struct Case {
    Rule rule;
    std::string_view input;
  };
  // Some rows cover less obvious shapes: `$(-1)` is a literal fragment holding two tokens, `$()` a
  // visibility that matched nothing, and `$($({ 1 }))` a block forwarded twice. A forwarded `let`
  // needs no `;` after it, so both `{ $(let x = 5); x }` and `{ $(let x = 5) x }` parse.
  for (const Case& c : std::initializer_list<Case>{
           // `$l:lifetime`
           {Rule::Expr, "$('a): loop { break $('a) 1 }"},
           {Rule::Expr, "$('a): { break $('a) 1 }"},
           {Rule::Expr, "'a: while x { continue $('a); }"},
           {Rule::Block, "{ let x: &$('a) u8 = &1; }"},
           {Rule::Item, "fn g<$('a), 'b: $('a)>(x: &$('a) u8) where 'b: $('a), $('a): 'b {}"},
           {Rule::Item, "fn g(&$('a) mut self, x: impl Tr + use<$('a)>) {}"},
           {Rule::Item, "impl<$('a)> S<$('a)> {}"},
           {Rule::Item, "struct S<$('a), T: $('a)>(&$('a) T, for<$('b)> fn(&$('b) u8));"},
           // `$s:stmt`
           {Rule::Block, "{ $(let x = 5); x }"},
           {Rule::Block, "{ $(let x = 5) x }"},
           {Rule::Block, "{ $(super let x = &5); $(let Some(y) = v else { return }); }"},
           {Rule::Block, "{ $(fn g() {}) g(); $(x); $(println!(\"x\")); $(x) }"},
           // `$b:block`
           {Rule::Expr, "loop $({ break 1 })"},
           {Rule::Expr, "if c $({ 1 }) else if d $({ 2 }) else $({ 3 })"},
           {Rule::Expr, "while c $({}) "},
           {Rule::Expr, "for x in y $({})"},
           {Rule::Expr, "unsafe $({ f() }) + const $({ 1 })"},
           {Rule::Expr, "async move $({}).await"},
           {Rule::Expr, "|| -> u8 $($({ 1 }))"},
           {Rule::Expr, "try $({ 1 })"},
           {Rule::Block, "{ let Some(x) = y else $({ return }); }"},
           {Rule::Item, "fn f() $({ 1 })"},
           // `$l:literal`
           {Rule::Expr, "match 1i8 { $(-1)..=5 => 1, $(6)..$(9) => 2, ..=$(-9) => 3, _ => 0 }"},
           {Rule::Item, "extern $(\"C\") fn f(x: [u8; $(4)]) -> A<$(-1)> {}"},
           // `$p:path`, `$x:pat`, `$x:pat_param`
           {Rule::Expr, "match v { $(Some)(x) => x, $(a::B) { x } => x, $(C) => 0 }"},
           {Rule::Expr, "match v { $(Some(_)) | $(None) => 1, $(x @ 1..=2) if x > 1 => 2 }"},
           {Rule::Expr, "$(a::b)(1) + $(S) { a: 1 }.a + $(m)!(x)"},
           // `$e:expr`, `$t:ty`, `$i:item`, `$m:meta`, `$v:vis`
           {Rule::Expr, "$(a + b) * $(f(x)).0 as $(Vec<u8>)"},
           {Rule::Block, "{ $(#[a] struct S;) #[$(inline)] fn f() {} $(pub) fn g() {} }"},
           {Rule::Item, "impl $(Tr) for $(Vec<u8>) { $(fn f() {}) $() fn g() {} }"},
       }) {
    const LexedSource src = test::lex_text(c.input);
    const TokenBuffer buf = with_invisible_groups(src.buffer);
    Parser p(buf, buf.streams[0]);
    // The three entry points are reduced to whether they returned a value, so one pair of checks
    // below serves them all.
    bool ok = false;
    switch (c.rule) {
      case Rule::Expr:
        ok = syntax::parse_expr(p).has_value();
        break;
      case Rule::Block:
        ok = syntax::parse_block(p).has_value();
        break;
      case Rule::Item:
        ok = syntax::parse_item(p).has_value();
        break;
    }
    ASSERT_TRUE(ok) << c.input << ": " << p.error->message;
    // Success alone is not enough, because a parse may stop early without an error. Reaching the
    // end shows that the fragment was taken as part of the construct and not left behind.
    EXPECT_TRUE(p.at_end()) << c.input;
  }

  // A nearby mistake keeps its message.
  struct Error {
    std::string_view input;
    std::string_view message;
  };
  // These differ from accepted rows by little. `$(Some)(x)` is a path fragment that the
  // parentheses may extend, while `$(Some(x))` is already a whole pattern, so `(y)` cannot follow.
  // A forwarded `let` is a finished statement: `+ 1` after it would have to start a new one, and
  // so would `= 5` after `$(let x)`.
  for (const Error& c : std::initializer_list<Error>{
           {"$('a) loop {}", "expected `:`"},
           {"loop $(x)", "expected curly braces"},
           {"if c {} else $(x)", "expected `if` or curly braces"},
           {"match v { $(Some(x))(y) => 1 }", "expected `=>`"},
           {"{ $(let x = 5) + 1 }", "expected an expression"},
           {"{ $(let x) = 5; }", "expected an expression"},
       }) {
    const LexedSource src = test::lex_text(c.input);
    const TokenBuffer buf = with_invisible_groups(src.buffer);
    Parser p(buf, buf.streams[0]);
    // `parse_expr` serves for all of these, as the rows written in braces are block expressions.
    EXPECT_FALSE(syntax::parse_expr(p)) << c.input;
    // Checked before the message is read, since the next line dereferences the error.
    ASSERT_TRUE(p.error) << c.input;
    EXPECT_EQ(p.error->message, c.message) << c.input;
  }
}

// Wraps the parser call as a plain function returning whether it succeeded, the form both depth
// tests hand to `expect_too_deep`.
bool expr_rule(Parser& p) { return syntax::parse_expr(p).has_value(); }

// Input nested 100,000 deep ends in the depth error, never in a stack overflow.
TEST(Expr, DeepNestingIsAnErrorNotACrash) {
  constexpr size_t kDeep = 100000;
  // Each row drives the recursion through a different construct, so a new recursive rule needs its
  // own row. Nesting does not require brackets: prefix operators, the right side of `=`, closure
  // bodies, `return` values and range ends also put one expression inside another. Some rows have
  // no innermost operand at all, because the depth limit must be hit before the parser could miss
  // it.
  for (const std::string& input : {
           repeat("(", kDeep) + "x" + repeat(")", kDeep),
           repeat("[", kDeep) + "x" + repeat("]", kDeep),
           repeat("{", kDeep) + repeat("}", kDeep),
           repeat("f(", kDeep) + repeat(")", kDeep),
           repeat("-", kDeep) + "x",
           repeat("!", kDeep) + "x",
           repeat("&", kDeep) + "x",
           repeat("a = ", kDeep) + "b",
           repeat("|x| ", kDeep) + "x",
           repeat("return ", kDeep),
           repeat(".. ", kDeep),
           repeat("if a { ", kDeep) + repeat("}", kDeep),
           repeat("match x { _ => ", kDeep) + repeat("}", kDeep),
           repeat("S { a: ", kDeep) + repeat("}", kDeep),
           repeat("'a: loop { ", kDeep) + repeat("}", kDeep),
           repeat("|| -> T { ", kDeep) + repeat("}", kDeep),
       }) {
    // The lexed temporary lives until the call has returned, so its buffer can be passed directly.
    // The label is cut to 20 characters to keep a failure message from printing the whole input.
    test::expect_too_deep(test::lex_text(input).buffer, expr_rule, input.substr(0, 20));
  }
}

// Forwarded fragments nested 100,000 deep (a fragment forwarded through as many wrappers) end in
// the depth error too.
TEST(Fragments, DeepNestingIsAnErrorNotACrash) {
  constexpr size_t kDeep = 100000;
  // The rows put the nested groups where an expression, a loop body, a pattern, a type and a
  // statement are expected. Looking through the layers to learn what a group holds has to respect
  // the depth limit in all five places.
  for (const std::string& input : {
           repeat("$(", kDeep) + "x" + repeat(")", kDeep),
           "loop " + repeat("$(", kDeep) + "{}" + repeat(")", kDeep),
           "match x { " + repeat("$(", kDeep) + "a" + repeat(")", kDeep) + " => 1 }",
           "x as " + repeat("$(", kDeep) + "u8" + repeat(")", kDeep),
           "{ " + repeat("$(", kDeep) + "let x = 1" + repeat(")", kDeep) + " }",
       }) {
    const LexedSource src = test::lex_text(input);
    test::expect_too_deep(with_invisible_groups(src.buffer), expr_rule, input.substr(0, 20));
  }
}

// Long flat chains are loops, not nesting: they parse whatever their length.
TEST(Expr, LongChainsAreNotNesting) {
  constexpr size_t kLong = 100000;
  for (const std::string& input : {
           "a" + repeat(" + a", kLong),
           "a" + repeat(".b()", kLong),
           "a" + repeat("?", kLong),
           "a" + repeat(" as T", kLong),
           "if a {}" + repeat(" else if a {}", kLong) + " else {}",
           // Each condition is read a second time the 2021 way, and the ones inside it are read
           // that way at once when met again: neither many of them nor nesting multiplies it.
           "{" + repeat("let x = if gen {}.f();", kLong) + "}",
           repeat("if gen {}.f(", 16) + "x" + repeat(")", 16),
       }) {
    const LexedSource src = test::lex_text(input);
    Parser p(src.buffer, src.buffer.streams[0]);
    EXPECT_TRUE(syntax::parse_expr(p)) << input.substr(0, 20) << ": " << p.error->message;
    EXPECT_TRUE(p.at_end()) << input.substr(0, 20);
  }
}

// Every binary operator but `&&`, `||`, the ranges and the assignments binds tighter than a
// comparison, so `a < b OP c < d` chains two comparisons, which is an error; those four take
// whole comparisons as their operands. The parser builds no tree: this is where an operator's
// place among the others shows.
TEST(Expr, OperatorsTighterAndLooserThanComparisons) {
  expect_rejects({
      {Ctx::Plain, "a < b * c < d", "comparison operators cannot be chained", "1:11"},
      {Ctx::Plain, "a < b / c < d", "comparison operators cannot be chained", "1:11"},
      {Ctx::Plain, "a < b % c < d", "comparison operators cannot be chained", "1:11"},
      {Ctx::Plain, "a < b - c < d", "comparison operators cannot be chained", "1:11"},
      {Ctx::Plain, "a < b << c < d", "comparison operators cannot be chained", "1:12"},
      {Ctx::Plain, "a < b >> c < d", "comparison operators cannot be chained", "1:12"},
      {Ctx::Plain, "a < b & c < d", "comparison operators cannot be chained", "1:11"},
      {Ctx::Plain, "a < b ^ c < d", "comparison operators cannot be chained", "1:11"},
      {Ctx::Plain, "a < b | c < d", "comparison operators cannot be chained", "1:11"},
      {Ctx::Plain, "a == b * c | d == e", "comparison operators cannot be chained", "1:16"},
  });
  expect_accepts({
      {Ctx::Plain, "a < b && c < d", "", "other"},
      {Ctx::Plain, "a < b || c < d", "", "other"},
      {Ctx::Plain, "a < b..c < d", "", "other"},
      {Ctx::Plain, "a < b..=c < d", "", "other"},
      {Ctx::Plain, "a < b = c < d", "", "other"},
      {Ctx::Plain, "a < b |= c < d", "", "other"},
      {Ctx::Plain, "a * b | c == d ^ e & f", "", "other"},
  });
}

// A `let` scrutinee takes every operator tighter than `&&`, and a `let` stands only in the chain
// of `&&` at the top of a condition: in `a || b && let ..` it is under `||`.
TEST(Expr, LetScrutineeAndChains) {
  expect_accepts({
      {Ctx::Plain, "if let x = a as u8 {}", "", "block-like"},
      {Ctx::Plain, "if let x = a | b {}", "", "block-like"},
      {Ctx::Plain, "if let x = a == b {}", "", "block-like"},
      {Ctx::Plain, "if a && b && let x = y {}", "", "block-like"},
      {Ctx::Plain, "while let x = a * b && let y = x {}", "", "block-like"},
  });
  expect_rejects({
      {Ctx::Plain, "if a || b && let x = y {}", "expected an expression", "1:14"},
      {Ctx::Plain, "if a && b || let x = y {}", "expected an expression", "1:14"},
  });
}

// A range's end and the value of `return` are there when the next token can begin an
// expression, glued operators included: `<<` opens a qualified path inside a qualified path,
// `||` a closure, `&&` two borrows, `::` a global path. Otherwise the rest is the caller's.
TEST(Expr, RangeEndAndJumpValueFirstTokens) {
  expect_accepts({
      {Ctx::Plain, "a..<<A as B>::C as D>::E", "", "other"},
      {Ctx::Plain, "return <<A as B>::C as D>::E", "", "other"},
      {Ctx::Plain, "a..::std::u8::MAX", "", "other"},
      {Ctx::Plain, "a..|| x", "", "other"},
      {Ctx::Plain, "a..&&x", "", "other"},
      {Ctx::Plain, "a..#[c] x", "", "other"},
      {Ctx::Plain, "a..'b: {}", "", "other"},
      {Ctx::Plain, "a.. == b", "== b", "other"},
      {Ctx::Plain, "a.. => b", "=> b", "other"},
  });
}

// The reserved words are no identifiers, whether the grammar gives them a use or not.
TEST(Expr, ReservedWordsAreNoPaths) {
  expect_rejects({
      {Ctx::Plain, "abstract", "expected an expression", "1:1"},
      {Ctx::Plain, "as", "expected an expression", "1:1"},
      {Ctx::Plain, "dyn", "expected an expression", "1:1"},
      {Ctx::Plain, "else", "expected an expression", "1:1"},
      {Ctx::Plain, "enum", "expected an expression", "1:1"},
      {Ctx::Plain, "extern", "expected an expression", "1:1"},
      {Ctx::Plain, "final", "expected an expression", "1:1"},
      {Ctx::Plain, "fn", "expected an expression", "1:1"},
      {Ctx::Plain, "impl", "expected an expression", "1:1"},
      {Ctx::Plain, "in", "expected an expression", "1:1"},
      {Ctx::Plain, "macro", "expected an expression", "1:1"},
      {Ctx::Plain, "mod", "expected an expression", "1:1"},
      {Ctx::Plain, "override", "expected an expression", "1:1"},
      {Ctx::Plain, "priv", "expected an expression", "1:1"},
      {Ctx::Plain, "pub", "expected an expression", "1:1"},
      {Ctx::Plain, "ref", "expected an expression", "1:1"},
      {Ctx::Plain, "struct", "expected an expression", "1:1"},
      {Ctx::Plain, "trait", "expected an expression", "1:1"},
      {Ctx::Plain, "type", "expected an expression", "1:1"},
      {Ctx::Plain, "typeof", "expected an expression", "1:1"},
      {Ctx::Plain, "unsized", "expected an expression", "1:1"},
      {Ctx::Plain, "virtual", "expected an expression", "1:1"},
      {Ctx::Plain, "where", "expected an expression", "1:1"},
      {Ctx::Plain, "await", "expected an expression", "1:1"},
      {Ctx::Plain, "f(a, in)", "expected an expression", "1:6"},
      {Ctx::Plain, "x.dyn", "expected identifier", "1:3"},
  });
}

}  // namespace
}  // namespace vantrel
