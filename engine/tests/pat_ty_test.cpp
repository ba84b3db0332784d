// Paths, types and patterns: where each rule stops, what it rejects, and where its error points.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>

#include "syntax/parser.h"
#include "test_util.h"

namespace vantrel {
namespace {

using syntax::Parser;
using syntax::PathStyle;
using test::Outcome;
using test::position;

// Each table row names one of these and run_rule turns it into a parser call. A value without a
// case there would come out as a failed parse.
enum class Rule { Type, TypeNoBounds, PatTop, PatNoAlt, ExprPath, TypePath, ModPath };

// Brings every rule to one result: the range of tokens it covered, or kNone when it failed. Type
// and pattern results are unwrapped to their range, while parse_path already yields one. The
// parser comes by reference because the caller reads the cursor and the error from it afterwards.
Optional<Range> run_rule(Rule rule, Parser& p) {
  auto range_of = [](const auto& r) -> Optional<Range> {
    if (!r) return kNone;
    return r->range;
  };
  switch (rule) {
    case Rule::Type:
      return range_of(syntax::parse_type(p));
    case Rule::TypeNoBounds:
      return range_of(syntax::parse_type_no_bounds(p));
    case Rule::PatTop:
      return range_of(syntax::parse_pat_top(p));
    case Rule::PatNoAlt:
      return range_of(syntax::parse_pat_no_alt(p));
    case Rule::ExprPath:
      return syntax::parse_path(p, PathStyle::Expr);
    case Rule::TypePath:
      return syntax::parse_path(p, PathStyle::Type);
    case Rule::ModPath:
      return syntax::parse_path(p, PathStyle::Mod);
  }
  return kNone;
}

// What a rule made of a one-line input: the text it left unparsed, or its error and where the
// error points.
Outcome parse(Rule rule, std::string_view text) {
  const LexedSource src = test::lex_text(text);
  Parser p(src.buffer, src.buffer.streams[0]);
  const uint32_t start = p.pos();
  const Optional<Range> range = run_rule(rule, p);
  if (!range) return test::failed(src, p);
  // The range must cover exactly what was consumed. In `a::b < c` the rule takes `a`, `:`, `:` and
  // `b`, so the range runs from 0 to 4 and the cursor stands at 4. EXPECT is used because ASSERT
  // returns without a value, which does not compile in a function returning an Outcome.
  EXPECT_EQ(range->begin, start) << text;
  EXPECT_EQ(range->end, p.pos()) << text;
  return {test::rest_of(src, text, p), "", "", ""};
}

// Naming the row type here lets the tests write bare nested braces, from which a template could
// not deduce it. A row's last text is what must be left over; empty means the whole input was
// consumed.
void expect_accepts(std::initializer_list<test::Accepts<Rule>> cases) {
  test::expect_accepts(parse, cases);
}
// A row ends with the message and its position, a line and column counted from 1: in `a::fn` the
// `fn` starts at 1:4. When the input runs out outside any group there is no token to point at and
// the position is `call`; inside a group it is the closing delimiter.
void expect_rejects(std::initializer_list<test::Rejects<Rule>> cases) {
  test::expect_rejects(parse, cases);
}

// The styles differ in what a `<` after a name means. Expression style takes arguments only behind
// `::`; type style takes them with or without it, and also the parenthesized form with a return
// type; module style takes none and leaves `<c>` to its caller.
TEST(Path, StylesDecideWhereGenericArgumentsGo) {
  // `f(x)` leaves `(x)`, since a call is not part of an expression path, while `Fn(u8, &str) ->
  // bool` is consumed whole as a type path. `FnMut() + Send` stops at the `+`, because further
  // bounds belong to the type around the path.
  expect_accepts({
      {Rule::ExprPath, "size_of::<u8>", ""},
      {Rule::ExprPath, "::std::mem::size_of::<u8>()", "()"},
      {Rule::ExprPath, "Vec::<u8>::new", ""},
      {Rule::ExprPath, "a::b < c", "< c"},  // a comparison, not arguments
      {Rule::ExprPath, "<Vec<T> as IntoIterator>::Item", ""},
      {Rule::ExprPath, "<T>::f::<u8>", ""},
      {Rule::ExprPath, "self::x", ""},
      {Rule::ExprPath, "Self::new", ""},
      {Rule::ExprPath, "super::super::x", ""},
      {Rule::ExprPath, "crate::x", ""},
      {Rule::ExprPath, "r#type::x", ""},
      {Rule::ExprPath, "f(x)", "(x)"},
      {Rule::TypePath, "Vec<u8>", ""},
      {Rule::TypePath, "Vec::<u8>", ""},
      {Rule::TypePath, "Fn(u8, &str) -> bool", ""},
      {Rule::TypePath, "PathBuf::(OsString::())", ""},
      {Rule::TypePath, "FnMut() + Send", "+ Send"},
      {Rule::TypePath, "Iterator<Item = u8>", ""},
      {Rule::TypePath, "Tr<Item: Clone + 'static>", ""},
      {Rule::TypePath, "S<'a, T, 3>", ""},
      {Rule::TypePath, "S<{ N + 1 }, -1, true, 'c'>", ""},
      {Rule::TypePath, "LendingIter<Item<'a> = &'a u8>", ""},
      {Rule::TypePath, "HashMap<K, Vec<Vec<V>>>", ""},
      {Rule::TypePath, "A<<T as Tr>::X>", ""},
      {Rule::TypePath, "<T as Iterator>::Item", ""},
      {Rule::ModPath, "a::b::c", ""},
      {Rule::ModPath, "a::b<c>", "<c>"},
  });
}

TEST(Path, Errors) {
  // A trailing `::` commits the rule to another segment, so `a::` is an error and not the shorter
  // path `a`. Wrong tokens are reported where they stand: in `Vec<u8 u16>` the argument ends after
  // `u8`, and the token found in place of `>` starts at column 8.
  expect_rejects({
      {Rule::ExprPath, ", x", "expected a path", "1:1"},
      {Rule::ExprPath, "a::", "unexpected end of input, expected identifier", "call"},
      {Rule::ExprPath, "a::fn", "expected identifier", "1:4"},
      {Rule::ExprPath, "<T>", "expected `::`", "call"},
      {Rule::ExprPath, "<T as Tr::x", "expected `>`", "call"},
      {Rule::TypePath, "Vec<u8", "expected `>`", "call"},
      {Rule::TypePath, "Vec<u8 u16>", "expected `>`", "1:8"},
      {Rule::TypePath, "Vec<,>", "expected a type", "1:5"},
  });
}

// Two entry points are compared here. Rule::Type goes on over a `+` and takes further bounds,
// Rule::TypeNoBounds ends before it: `T + Send` is consumed whole by the first and leaves `+ Send`
// with the second.
TEST(Type, EveryForm) {
  // Several rows fix how little may be taken. `! = 1` is the never type with `= 1` left over,
  // `Vec<Vec<u8>>= v` gives back the `=` that touches the last `>`, and `a::m![u8] + x` ends at
  // the macro call. Taking more would swallow the caller's next token.
  expect_accepts({
      {Rule::Type, "&'a mut dyn Iterator<Item = (u8, [char; 2])>", ""},
      {Rule::Type, "&'a mut [u8]", ""},
      {Rule::Type, "&&str", ""},
      {Rule::Type, "*const u8", ""},
      {Rule::Type, "async Fn() -> u8 + Send", ""},
      {Rule::Type, "&async u8", ""},
      {Rule::Type, "async ::fmt::Formatter<>", ""},
      // `(..)` names a method's return type and takes no `->` after it.
      {Rule::Type, "T::method(..) + Send", ""},
      {Rule::Type, "a::b(..) -> u8", "-> u8"},
      {Rule::Type, "*mut *const [u8]", ""},
      {Rule::Type, "[u8; 4]", ""},
      {Rule::Type, "[u8]", ""},
      {Rule::Type, "()", ""},
      {Rule::Type, "(u8,)", ""},
      {Rule::Type, "(u8, &str)", ""},
      {Rule::Type, "(u8)", ""},
      {Rule::Type, "!", ""},
      {Rule::Type, "! = 1", "= 1"},
      // Forms that rustc's parser takes and a later pass refuses at these very tokens: a bare
      // trait object that begins with `?` or a lifetime, `impl` and `dyn` without a bound.
      {Rule::Type, "?Sized", ""},
      {Rule::Type, "'a + Tr", ""},
      {Rule::Type, "Vec<(?Sized)>", ""},
      {Rule::Type, "dyn", ""},
      {Rule::Type, "const Tr", ""},
      {Rule::Type, "x<'a + >", ""},
      {Rule::Type, "impl ~ Tr", "~ Tr"},
      {Rule::Type, "_", ""},
      {Rule::Type, "fn()", ""},
      {Rule::Type, "fn(u8) -> u8", ""},
      {Rule::Type, "unsafe extern \"C\" fn(i32, ...) -> i32", ""},
      {Rule::Type, "extern fn(x: i32, _: u8)", ""},
      {Rule::Type, "fn(#[attr] x: i32)", ""},
      {Rule::Type, "for<'a> fn(&'a u8)", ""},
      {Rule::Type, "for<'a> Tr<'a> + Send", ""},
      {Rule::Type, "impl Fn(u8) -> u8 + Clone", ""},
      {Rule::Type, "impl Iterator<Item = u8> + Send", ""},
      {Rule::Type, "impl for<'a> Fn(&'a u8) -> bool", ""},
      {Rule::Type, "impl Sized + use<'a, T>", ""},
      {Rule::Type, "impl async Fn()", ""},
      {Rule::Type, "dyn Error + Send + 'static", ""},
      {Rule::Type, "dyn (Tr) + 'static", ""},
      {Rule::Type, "dyn ?Sized", ""},
      {Rule::Type, "impl 'a + Tr", ""},
      {Rule::Type, "Box<dyn Fn() + Send>", ""},
      {Rule::Type, "Box<Fn() + Send>", ""},
      {Rule::Type, "(dyn Tr + Send)", ""},
      {Rule::Type, "<T as Tr>::Assoc", ""},
      {Rule::Type, "m!(u8)", ""},
      {Rule::Type, "a::m![u8] + x", "+ x"},
      {Rule::Type, "Vec<u8>= v", "= v"},  // `>=` is two tokens here
      {Rule::Type, "Vec<Vec<u8>>= v", "= v"},
      {Rule::Type, "u8 != 1", "!= 1"},  // not a macro call
      {Rule::Type, "T + Send", ""},
      {Rule::TypeNoBounds, "T + Send", "+ Send"},
      {Rule::TypeNoBounds, "&dyn A + B", "+ B"},
      {Rule::TypeNoBounds, "impl A + B", "+ B"},
      {Rule::TypeNoBounds, "fn() -> u8 + Send", "+ Send"},
      {Rule::Type, "impl ~const Tr + [const] Destruct + const PartialEq", ""},
      {Rule::Type, "impl [const] FnOnce(T) -> bool + [const] Destruct", ""},
      {Rule::Type, "dyn !Send", ""},
      {Rule::Type, "&'a pin mut T", ""},
      {Rule::Type, "&pin const [u8]", ""},
      {Rule::Type, "&pin", ""},  // a type named `pin`
      {Rule::Type, "unsafe<'a> &'a u8", ""},
      {Rule::Type, "Box<unsafe<'a, 'b> fn(&'a u8) -> &'b u8>", ""},
  });
}

TEST(Type, Errors) {
  // The message depends on whether a token is there: an empty input gives `unexpected end of
  // input, expected a type`, a comma just `expected a type`. In `[u8; ]` the length is missing
  // inside the brackets, so the error is at the `]` in column 6 and not at the call.
  expect_rejects({
      {Rule::Type, "", "unexpected end of input, expected a type", "call"},
      {Rule::Type, ",", "expected a type", "1:1"},
      {Rule::Type, "*u8", "expected `const` or `mut`", "1:2"},
      {Rule::Type, "impl use<'a, 1>", "expected a lifetime or a type parameter", "1:14"},
      {Rule::Type, "impl use<'a,",
       "unexpected end of input, expected a lifetime or a type parameter", "call"},
      {Rule::Type, "[u8; ]", "unexpected end of input, expected an expression", "1:6"},
      {Rule::Type, "(u8 u16)", "unexpected token, expected `)`", "1:5"},
      {Rule::Type, "unsafe u8", "expected `fn`", "1:8"},
      {Rule::Type, "fn", "unexpected end of input, expected parentheses", "call"},
      {Rule::Type, "typeof(x)", "expected a type", "1:1"},
      {Rule::Type, "&'a", "unexpected end of input, expected a type", "call"},
      {Rule::Type, "unsafe<'a>", "unexpected end of input, expected a type", "call"},
      {Rule::Type, "!= 1", "expected a type", "1:1"},
      {Rule::Type, "async ?Sized", "expected a type", "1:1"},
  });
}

// PatTop accepts alternatives and a leading `|`, while PatNoAlt stops at the first `|` outside
// delimiters. Inside parentheses alternatives are allowed again, so PatNoAlt leaves `| b` from `a
// | b` but consumes `(a | b)` whole.
TEST(Pattern, EveryForm) {
  // Guards depend on nesting too. In `Some(y if y > 0) | None` the guard lies within the
  // parentheses and belongs to the pattern, whereas `x if x > 0` ends before `if`, which is left
  // for the caller.
  expect_accepts({
      {Rule::PatTop, "| Some(0) | None", ""},
      {Rule::PatTop, "Some(ref x @ 1..=9)", ""},
      {Rule::PatTop, "ref mut x @ Some(_)", ""},
      {Rule::PatTop, "mut ref x", ""},
      {Rule::PatTop, "(mut ref mut x @ 1, S { mut ref y })", ""},
      {Rule::PatTop, "- true | -false..=1", ""},
      {Rule::PatTop, ".. true", ""},
      {Rule::PatTop, "x @ (A | B)", ""},
      {Rule::PatTop, "_", ""},
      {Rule::PatTop, "! = f", "= f"},
      {Rule::PatTop, "x != f", "!= f"},
      {Rule::PatTop, "<u8 as Tr>::C", ""},
      {Rule::PatTop, "x :: ( )", ""},
      {Rule::PatTop, "x::(u8) -> u8", ""},
      {Rule::PatTop, "mut v", ""},
      {Rule::PatTop, "r#match", ""},
      {Rule::PatTop, "-1", ""},
      {Rule::PatTop, "b'a'", ""},
      {Rule::PatTop, "\"s\" | b\"s\" | r#\"s\"# | c\"s\"", ""},
      {Rule::PatTop, "true | false", ""},
      {Rule::PatTop, "'a'..='z'", ""},
      {Rule::PatTop, "b'0'..=b'9'", ""},
      {Rule::PatTop, "-5..-1", ""},
      {Rule::PatTop, "0...9", ""},
      {Rule::PatTop, "5..", ""},
      {Rule::PatTop, "..=9", ""},
      {Rule::PatTop, "..9", ""},
      {Rule::PatTop, "i32::MIN..=0", ""},
      {Rule::PatTop, "0..i32::MAX", ""},
      {Rule::PatTop, "A..=B", ""},
      {Rule::PatTop, "&mut (a, b)", ""},
      {Rule::PatTop, "&&x", ""},
      {Rule::PatTop, "&[x]", ""},
      {Rule::PatTop, "()", ""},
      {Rule::PatTop, "(x)", ""},
      {Rule::PatTop, "(x,)", ""},
      {Rule::PatTop, "(a, ref b, ..)", ""},
      {Rule::PatTop, "(a, .., z)", ""},
      {Rule::PatTop, "(A | B, C)", ""},
      {Rule::PatTop, "[first, .., last]", ""},
      {Rule::PatTop, "[x, rest @ ..]", ""},
      {Rule::PatTop, "[1.., ..]", ""},
      {Rule::PatTop, "Point { x, .. }", ""},
      {Rule::PatTop, "P { x, y: 0, .. }", ""},
      {Rule::PatTop, "S { x: 0, ref mut y }", ""},
      {Rule::PatTop, "T { 0: a, 1: _ }", ""},
      {Rule::PatTop, "S { #[cfg(x)] a, #[cfg(y)] .. }", ""},
      {Rule::PatTop, "S {}", ""},
      {Rule::PatTop, "Some(v)", ""},
      {Rule::PatTop, "Ordering::Less", ""},
      {Rule::PatTop, "<T as Tr>::C", ""},
      {Rule::PatTop, "E::<u8>::V(x)", ""},
      {Rule::PatTop, "self::C", ""},
      {Rule::PatTop, "Self { x }", ""},
      {Rule::PatTop, "m!(x)", ""},
      {Rule::PatTop, "a::m![x]", ""},
      // A pattern ends where its caller's syntax goes on.
      {Rule::PatTop, "a | b => 1", "=> 1"},
      {Rule::PatTop, "Some(x) = f()", "= f()"},
      {Rule::PatTop, "x if x > 0", "if x > 0"},
      {Rule::PatTop, "(a, b) in pairs", "in pairs"},
      {Rule::PatTop, "x: u8", ": u8"},
      {Rule::PatTop, "x, y", ", y"},
      {Rule::PatTop, "1.. => 2", "=> 2"},
      {Rule::PatNoAlt, "a | b", "| b"},
      {Rule::PatNoAlt, "(a | b)", ""},
      // Unstable forms: box patterns, never patterns, guard patterns inside delimiters.
      {Rule::PatTop, "box Some(box (a, b))", ""},
      {Rule::PatTop, "S { box ref x, box y }", ""},
      {Rule::PatTop, "Err(!) | Ok(!)", ""},
      {Rule::PatTop, "Some(y if y > 0) | None", ""},
      {Rule::PatTop, "(a if a, [b if b.is_some()])", ""},
      {Rule::PatNoAlt, "box a | b", "| b"},
  });
}

// The position tells at which token the rule gave up. `a || b` fails at column 4: the first bar
// separates alternatives and the second stands where a pattern must start. `mut ref ref x` is
// accepted up to the second `ref` in column 9, where a name is required.
TEST(Pattern, Errors) {
  expect_rejects({
      {Rule::PatTop, "", "unexpected end of input, expected a pattern", "call"},
      {Rule::PatTop, ", b = g", "expected a pattern", "1:1"},
      {Rule::PatTop, "a |", "unexpected end of input, expected a pattern", "call"},
      {Rule::PatTop, "a || b", "expected a pattern", "1:4"},
      {Rule::PatTop, "box", "unexpected end of input, expected a pattern", "call"},
      {Rule::PatTop, "Some(x if)", "unexpected end of input, expected an expression", "1:10"},
      {Rule::PatTop, "- x", "expected a pattern", "1:1"},
      {Rule::PatTop, "1..=", "unexpected end of input, expected a pattern", "call"},
      {Rule::PatTop, "ref 1", "expected identifier", "1:5"},
      {Rule::PatTop, "mut mut x", "expected identifier", "1:5"},
      {Rule::PatTop, "mut ref ref x", "expected identifier", "1:9"},
      {Rule::PatTop, "(a b)", "unexpected token, expected `)`", "1:4"},
      {Rule::PatTop, "S { .., x }", "unexpected token, expected `}`", "1:7"},
      {Rule::PatTop, "S { box 1 }", "expected identifier", "1:9"},
      {Rule::PatTop, "m!",
       "unexpected end of input, expected one of: parentheses, square "
       "brackets, curly braces",
       "call"},
      {Rule::PatTop, "x @", "unexpected end of input, expected a pattern", "call"},
      // `!=` is one operator of the lexer: no never pattern, no macro's `!`.
      {Rule::PatTop, "!= f", "expected a pattern", "1:1"},
  });
}

// The `a = f => 1,, b = g => 2` input of a select: the second comma is where the next pattern
// should start, and the error is there.
TEST(Pattern, CommaWherePatternMustStart) {
  const LexedSource src = test::lex_text("a = f => 1,, b = g => 2");
  Parser p(src.buffer, src.buffer.streams[0]);
  // Every punctuation character is a token of its own, so `=>` counts twice: `a` 0, `=` 1, `f` 2,
  // `=` 3, `>` 4, `1` 5, then the commas 6 and 7.
  p.cur.pos = 7;  // the second `,`
  // Guards the hand-counted index: with a different count the test ends here instead of trying
  // another token.
  ASSERT_TRUE(src.buffer[p.pos()].is_punct(','));
  EXPECT_FALSE(syntax::parse_pat_top(p));
  EXPECT_EQ(p.error->message, "expected a pattern");
  EXPECT_EQ(position(src, p.error->start), "1:12");
}

// Fragments forwarded by a `macro_rules!` macro arrive as invisible groups; each stands where
// its content kind stands, and its inside must parse completely.
TEST(InvisibleGroup, StandsForItsFragment) {
  // A group with Delimiter::None has no characters in source text, so the stream is built token by
  // token instead of being lexed. One parser then walks through all the fragments in turn.
  TokenBuffer buf;
  TokenBufferBuilder b(buf);
  b.begin_stream();
  b.open_group(Delimiter::None);  // `$t:ty` = `Vec<u8>`
  b.ident("Vec", false);
  b.punct('<', Spacing::Alone);
  b.ident("u8", false);
  b.punct('>', Spacing::Alone);
  ASSERT_TRUE(b.close_group(Delimiter::None));
  b.punct('|', Spacing::Alone);
  b.open_group(Delimiter::None);  // `$l:literal` = `1`, the start of a range
  b.literal("1");
  ASSERT_TRUE(b.close_group(Delimiter::None));
  // `..=` goes in as three tokens. The range `1..=9` thus has its lower bound inside an invisible
  // group and its upper bound as a plain literal.
  b.punct('.', Spacing::Joint);
  b.punct('.', Spacing::Joint);
  b.punct('=', Spacing::Alone);
  b.literal("9");
  b.punct('|', Spacing::Alone);
  b.open_group(Delimiter::None);  // `$p:pat` = `(a, b)`
  b.open_group(Delimiter::Parenthesis);
  b.ident("a", false);
  b.punct(',', Spacing::Alone);
  b.ident("b", false);
  ASSERT_TRUE(b.close_group(Delimiter::Parenthesis));
  ASSERT_TRUE(b.close_group(Delimiter::None));
  b.open_group(Delimiter::None);  // `$t:ty` = `u8 u8`, which is no type
  b.ident("u8", false);
  b.ident("u8", false);
  ASSERT_TRUE(b.close_group(Delimiter::None));
  ASSERT_TRUE(b.end_stream());

  Parser p(buf, buf.streams[0]);
  ASSERT_TRUE(syntax::parse_type(p));
  EXPECT_TRUE(buf[p.pos()].is_punct('|'));
  p.bump();
  ASSERT_TRUE(syntax::parse_pat_top(p)) << p.error->message;
  // The pattern must end after `(a, b)` and leave the next invisible group alone, since no `|`
  // joins it.
  EXPECT_TRUE(buf[p.pos()].is_open(Delimiter::None));
  // The first `u8` is a whole type, so the second is left over inside the group. That must fail
  // the fragment, not yield a type and drop the rest.
  ASSERT_FALSE(syntax::parse_type(p));
  EXPECT_EQ(p.error->message, "unexpected token");
}

// A `macro_rules!` macro hands `$crate` on as one identifier, which roots a path.
TEST(Path, DollarCrateRootsAPath) {
  TokenBuffer buf;
  TokenBufferBuilder b(buf);
  b.begin_stream();
  b.ident("$crate", false);
  b.punct(':', Spacing::Joint);
  b.punct(':', Spacing::Alone);
  b.ident("x", false);
  ASSERT_TRUE(b.end_stream());
  Parser p(buf, buf.streams[0]);
  ASSERT_TRUE(syntax::parse_path(p, PathStyle::Expr));
  // Success alone is not enough: a rule that stopped after `$crate` would also return a path. Only
  // an empty rest shows that `::x` was taken.
  EXPECT_TRUE(p.at_end());
}

// Deep nesting ends in the depth error, not in a stack overflow.
TEST(Depth, DeeplyNestedTypesAndPatterns) {
  constexpr int kDepth = 100000;
  // Parentheses and brackets nest in the token stream as well, while `&` and `Vec<` are flat runs
  // of tokens that nest only in the grammar, so the limit has to hold for both kinds.
  for (const auto& [rule, open, close] :
       {std::tuple{Rule::Type, "(", ")"}, std::tuple{Rule::Type, "&", ""},
        std::tuple{Rule::Type, "Vec<", ">"}, std::tuple{Rule::PatTop, "(", ")"},
        std::tuple{Rule::PatTop, "&", ""}, std::tuple{Rule::PatTop, "[", "]"}}) {
    std::string text;
    for (int i = 0; i < kDepth; ++i) text += open;
    text += "x";
    for (int i = 0; i < kDepth; ++i) text += close;
    // The label is only the opening text, as the input is huge: for `Vec<` it has 400,000 + 1 +
    // 100,000 characters.
    EXPECT_EQ(parse(rule, text).error, syntax::kTooDeepMessage) << open;
  }
}

}  // namespace
}  // namespace vantrel
