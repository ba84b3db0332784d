// Statements and blocks: where each statement ends, what kind it is, what its range holds, and
// where errors point.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "syntax/parser.h"
#include "test_util.h"

namespace vantrel {
namespace {

using syntax::Parser;
using syntax::StmtKind;
using test::ErrorCase;
using test::expect_errors;
using test::position;
using test::repeat;
using test::text_of;

// Turns a kind into the word the tables below expect. The switch has no default, so a value
// outside the five enumerators falls through to the "?" return, which matches no expected word and
// makes the comparison fail.
std::string kind_name(StmtKind kind) {
  switch (kind) {
    case StmtKind::Local:
      return "let";
    case StmtKind::Item:
      return "item";
    case StmtKind::Expr:
      return "expr";
    case StmtKind::Macro:
      return "macro";
    case StmtKind::Empty:
      return "empty";
  }
  return "?";
}

// What one parse gave, in one of two forms. On success stmt and kind are filled and error and at
// are empty; on failure it is the other way round. Comparing error with an empty string therefore
// tells the two apart.
struct Outcome {
  std::string stmt;  // the statement's range, as text
  std::string kind;
  std::string error;
  std::string at;
};

// Parses a single statement from the first stream and leaves whatever follows it unread, so the
// inputs can carry a tail. For "f(); g()" the result is "f();" with kind "expr", and the tail
// shows that the parser did not run on.
Outcome parse_one(std::string_view text) {
  const LexedSource src = test::lex_text(text);
  Parser p(src.buffer, src.buffer.streams[0]);
  // Taken before the parse, because parsing moves the position and the range's begin is compared
  // with this value below.
  const uint32_t start = p.pos();
  const Optional<syntax::Stmt> stmt = syntax::parse_stmt(p);
  // p.error is read only once the statement is known to be absent.
  if (!stmt) return {"", "", std::string(p.error->message), position(src, p.error->start)};
  // The range must begin where the parser stood, so leading attributes belong to the statement,
  // and must end where the parser stopped, so the caller can go on from there without skipping or
  // rereading a token.
  EXPECT_EQ(stmt->range.begin, start) << text;
  EXPECT_EQ(stmt->range.end, p.pos()) << text;
  return {text_of(src, text, stmt->range), kind_name(stmt->kind), "", ""};
}

// Each input is one statement followed by whatever its caller gets.
TEST(Stmt, WhereEachStatementEnds) {
  struct Case {
    std::string_view input;
    std::string_view stmt;
    std::string_view kind;
  };
  // The element type is spelled out because a bare nested braced list gives the range-for nothing
  // to deduce it from.
  for (const Case& c : std::initializer_list<Case>{
           {"let x = 1; y", "let x = 1;", "let"},
           {"let x;", "let x;", "let"},
           {"let (a, b): (u8, u8) = t;", "let (a, b): (u8, u8) = t;", "let"},
           {"let Some(x) = opt else { return };", "let Some(x) = opt else { return };", "let"},
           {"let x = S { a } ;", "let x = S { a } ;", "let"},
           {"#[cfg(x)] let x = 1;", "#[cfg(x)] let x = 1;", "let"},
           {"#[cfg(x)] f();", "#[cfg(x)] f();", "expr"},
           {"f(); g()", "f();", "expr"},
           {"x.push(1);", "x.push(1);", "expr"},
           {"x", "x", "expr"},
           {"S { a };", "S { a };", "expr"},
           {"x = 1; y", "x = 1;", "expr"},
           {"-x;", "-x;", "expr"},
           {"<T>::f();", "<T>::f();", "expr"},
           // Block-like statements end at their `}`; a `;` right after belongs to them.
           {"{ a } - 1", "{ a }", "expr"},
           {"if a {} else {} ; x", "if a {} else {} ;", "expr"},
           {"if a { b } else { c }.len(); x", "if a { b } else { c }.len();", "expr"},
           {"match x {}? ; y", "match x {}? ;", "expr"},
           {"unsafe { x } y", "unsafe { x }", "expr"},
           {"const { 1 } x", "const { 1 }", "expr"},
           {"'a: loop {} x", "'a: loop {}", "expr"},
           {"#[a] { x } (y)", "#[a] { x }", "expr"},
           {"async {}; x", "async {};", "expr"},
           // Unstable forms: `try` is block-like, `gen` is not; `super let` is a `let`.
           {"try { a? } - 1", "try { a? }", "expr"},
           {"gen { yield 1; }; x", "gen { yield 1; };", "expr"},
           {"gen {} - 1; x", "gen {} - 1;", "expr"},
           {"gen = 1; x", "gen = 1;", "expr"},
           {"super let x = &f(); y", "super let x = &f();", "let"},
           {"super::f(); y", "super::f();", "expr"},
           {"macro m() {} x", "macro m() {}", "item"},
           {"default fn f() {} x", "default fn f() {}", "item"},
           {"use || x; y", "use || x;", "expr"},
           {"builtin # offset_of(S, a); x", "builtin # offset_of(S, a);", "expr"},
           {"yield 1; x", "yield 1;", "expr"},
           {"do yeet; x", "do yeet;", "expr"},
           {"|| {} - 1;", "|| {} - 1;", "expr"},
           // Macro invocations: braces end the statement; `.`, `?` or an operator go on.
           {"println!(\"{}\", x); y", "println!(\"{}\", x);", "macro"},
           {"thread_local! { static A: u8 = 0; } y", "thread_local! { static A: u8 = 0; }",
            "macro"},
           {"m! { x }; y", "m! { x };", "macro"},
           {"m! { x } - 1", "m! { x }", "macro"},
           {"m!{x}.f(); y", "m!{x}.f();", "expr"},
           {"m!{x}?; y", "m!{x}?;", "expr"},
           {"m!(x).f(); y", "m!(x).f();", "expr"},
           // rustc continues a macro's expression twice: a second range may follow the first.
           {"m!() .. a .. b; y", "m!() .. a .. b;", "expr"},
           {"m![] ..= a ..; y", "m![] ..= a ..;", "expr"},
           {"m![x] + 1;", "m![x] + 1;", "expr"},
           {"m!(x)", "m!(x)", "expr"},
           {"a::m!(x); y", "a::m!(x);", "macro"},
           {"m!(x) != y;", "m!(x) != y;", "expr"},
           {"a != b;", "a != b;", "expr"},
           // Items, with their attributes and visibility; a `;` after one is a statement of its
           // own.
           {"fn f() {} ; x", "fn f() {}", "item"},
           {"#[cfg(x)] fn f() {}", "#[cfg(x)] fn f() {}", "item"},
           {"pub struct S;", "pub struct S;", "item"},
           {"const X: u8 = 1;", "const X: u8 = 1;", "item"},
           {"static X: u8 = 1;", "static X: u8 = 1;", "item"},
           {"unsafe fn f() {}", "unsafe fn f() {}", "item"},
           {"async fn f() {}", "async fn f() {}", "item"},
           {"impl S {} x", "impl S {}", "item"},
           {"use a::b; x", "use a::b;", "item"},
           {"extern crate a; x", "extern crate a;", "item"},
           {"macro_rules! m { () => {} } x", "macro_rules! m { () => {} }", "item"},
           // Contextual keywords are items only where they begin one.
           {"union U { a: u8 } x", "union U { a: u8 }", "item"},
           {"union.x = 1;", "union.x = 1;", "expr"},
           {"default::f();", "default::f();", "expr"},
           {"macro_rules.x;", "macro_rules.x;", "expr"},
           {"; x", ";", "empty"},
       }) {
    const Outcome o = parse_one(c.input);
    // Checked along with the other two, not instead of them: a failed parse leaves stmt and kind
    // empty, so all three expectations fail, and this one shows the parser's message.
    EXPECT_EQ(o.error, "") << c.input;
    EXPECT_EQ(o.stmt, c.stmt) << c.input;
    EXPECT_EQ(o.kind, c.kind) << c.input;
  }
}

// These two adapters reduce the parse result to a bool so that the shared error helpers can run
// either rule. The details of a failure stay in the parser's error.
bool stmt_rule(Parser& p) { return syntax::parse_stmt(p).has_value(); }
bool block_rule(Parser& p) { return syntax::parse_block(p).has_value(); }

TEST(Stmt, Errors) {
  // A position is line and column, or "call" where the input ends and no token is left to point
  // at. The two range chains show the macro's extra continuation: "a .. b .. c;" fails at its
  // second `..`, column 8, while "m!() .. a .. b .. c;" gets as far as its third, column 16. Both
  // `let...else` brace errors point at the `else`, not at the brace before it.
  const ErrorCase cases[] = {
      {"a b", "expected `;`", "1:3"},
      {"m!(x) y", "expected `;`", "1:7"},
      {"m!() .. a .. b .. c;", "expected `;`", "1:16"},
      {"a .. b .. c;", "expected `;`", "1:8"},
      {"let x = 1", "expected `;`", "call"},
      {"let x = 1 2;", "expected `;`", "1:11"},
      {"let x: = 1;", "expected a type", "1:8"},
      {"let = 1;", "expected a pattern", "1:5"},
      {"let x = y else z;", "expected curly braces", "1:16"},
      {"let x = if a { b } else { c } else { return };",
       "right curly brace `}` before `else` in a `let...else` statement not allowed", "1:31"},
      {"let x = S {} else { return };",
       "right curly brace `}` before `else` in a `let...else` statement not allowed", "1:14"},
      {"#[a]", "unexpected end of input, expected an expression", "call"},
      {"#[a] ;", "expected an expression", "1:6"},
      {"#[a] # x", "expected square brackets", "1:8"},
      {"m!", "unexpected end of input, expected one of: parentheses, square brackets, curly braces",
       "call"},
  };
  expect_errors(cases, stmt_rule);
}

// A block holds its inner attributes first and every statement, each with exactly its tokens.
TEST(Block, StatementsAndInnerAttributes) {
  struct Case {
    std::string_view input;
    std::vector<std::string> attrs;
    // The kind is part of the text so that a wrong classification shows even where the range is
    // right. "fn f() {};" must give an item and then an empty statement, while "m!();" is one
    // macro statement that includes its `;`.
    std::vector<std::string> stmts;  // "kind: text"
  };
  for (const Case& c : std::initializer_list<Case>{
           {"{}", {}, {}},
           {"{ #![allow(unused)] let x = 1; x }",
            {"#![allow(unused)]"},
            {"let: let x = 1;", "expr: x"}},
           {"{ #![a] #![b] ;; f(); #[c] g() }",
            {"#![a]", "#![b]"},
            {"empty: ;", "empty: ;", "expr: f();", "expr: #[c] g()"}},
           {"{ if a {} b; { c } d }", {}, {"expr: if a {}", "expr: b;", "expr: { c }", "expr: d"}},
           {"{ fn f() {}; m!{} m!(); let _ = 0; }",
            {},
            {"item: fn f() {}", "empty: ;", "macro: m!{}", "macro: m!();", "let: let _ = 0;"}},
           {"{ a(); b().await?; Ok(()) }", {}, {"expr: a();", "expr: b().await?;", "expr: Ok(())"}},
       }) {
    const LexedSource src = test::lex_text(c.input);
    Parser p(src.buffer, src.buffer.streams[0]);
    const Optional<syntax::Block> block = syntax::parse_block(p);
    // This has to be an ASSERT, since the block is dereferenced below. The streamed message is
    // evaluated only on failure, which is when p.error is there to read.
    ASSERT_TRUE(block) << c.input << ": " << p.error->message;
    // Unlike a lone statement, a block must use up the whole stream here, because each input is
    // exactly one brace group.
    EXPECT_TRUE(p.at_end()) << c.input;
    // Nothing precedes the opening brace in these inputs, so the group's index is zero.
    EXPECT_EQ(block->group, 0u) << c.input;
    std::vector<std::string> attrs;
    for (const Range& r : block->inner_attrs) attrs.push_back(text_of(src, c.input, r));
    std::vector<std::string> stmts;
    for (const syntax::Stmt& s : block->stmts) {
      stmts.push_back(kind_name(s.kind) + ": " + text_of(src, c.input, s.range));
    }
    EXPECT_EQ(attrs, c.attrs) << c.input;
    EXPECT_EQ(stmts, c.stmts) << c.input;
  }
}

TEST(Block, Errors) {
  // Inside a block, running out of tokens is reported at the closing brace instead of the
  // invocation: "{ let x = 1 }" gives 1:13, where the bare statement gives "call". Inner
  // attributes count only at the start, so the `#` after "a;" is rejected as an expression.
  const ErrorCase cases[] = {
      {"x", "expected curly braces", "1:1"},
      {"{ a b }", "expected `;`", "1:5"},
      {"{ a; #![b] }", "expected an expression", "1:6"},
      {"{ let x = 1 }", "expected `;`", "1:13"},
      {"{ #[a] }", "unexpected end of input, expected an expression", "1:8"},
  };
  expect_errors(cases, block_rule);
}

// Deep nesting through statements ends in the depth error.
TEST(Block, DeepNestingIsAnErrorNotACrash) {
  constexpr size_t kDeep = 100000;
  // Each input nests by a different route: blocks directly, a `let` initializer, a function body,
  // and the arguments of a method called on a macro. The delimiters are balanced, so depth is the
  // only thing wrong with them.
  for (const std::string& input : {
           repeat("{ ", kDeep) + repeat("}", kDeep),
           repeat("{ let x = ", kDeep) + repeat("; }", kDeep),
           repeat("{ fn f() ", kDeep) + repeat("}", kDeep),
           repeat("{ m!(x).f(", kDeep) + repeat(") }", kDeep),
       }) {
    // Only the first 20 characters label a failure, since the inputs run to hundreds of thousands
    // of characters.
    test::expect_too_deep(test::lex_text(input).buffer, block_rule, input.substr(0, 20));
  }
}

// A statement that begins with a path is parsed once, whether it turns out to be a macro call or
// an expression; nesting such statements inside const arguments must not multiply the work.
TEST(Block, PathStatementsAreNotRescanned) {
  // No time is measured. Parsing each level twice would mean 2^60 passes over the innermost
  // statement, so a regression shows as a test that never finishes.
  constexpr size_t kLevels = 60;
  // With two levels this would read "{ f::<{ f::<{ x }>(); }>(); }": every const argument is a
  // block whose statement again begins with a path.
  const std::string input =
      "{ " + repeat("f::<{ ", kLevels) + "x" + repeat(" }>();", kLevels) + " }";
  const LexedSource src = test::lex_text(input);
  Parser p(src.buffer, src.buffer.streams[0]);
  ASSERT_TRUE(syntax::parse_block(p)) << p.error->message;
  EXPECT_TRUE(p.at_end());
}

}  // namespace
}  // namespace vantrel
