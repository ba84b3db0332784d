// Items, attributes, visibility, function items and files: what each rule accepts, the record
// it fills, what it rejects and where the error points.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "syntax/parser.h"
#include "test_util.h"

namespace vantrel {
namespace {

using syntax::ItemKind;
using syntax::Parser;
using test::ErrorCase;
using test::expect_errors;
using test::position;
using test::text_of;

// Returns the source text of the token tree that starts at index i. `next_tree(i)` is the index
// just past that tree, so a plain token such as `fn` yields one word, while the index of an
// opening delimiter yields the whole group: `sig.params` in FillsEveryPart gives `(&self, x: T)`,
// not `(`.
std::string token_text(const LexedSource& src, std::string_view text, uint32_t i) {
  return text_of(src, text, {i, src.buffer.next_tree(i)});
}

// One accepted input for EveryKind. With `rest` left at its default the item must consume the
// whole input, so a row needs it just when tokens are meant to stay unread.
struct ItemCase {
  std::string_view input;
  ItemKind kind;
  std::string_view rest = "";  // what the item leaves for its caller
};

// Each row is parsed by a fresh parser and checked on three things: the kind, the token range of
// the item, and what is left unread. The inner structure of an item is not compared here;
// FillsEveryPart does that for functions.
TEST(Item, EveryKind) {
  // The first word often does not settle the kind, so the rows pair up inputs that share one.
  // `extern crate` is ExternCrate, `extern {` is ForeignMod and `extern fn` is Fn; `const _` is
  // Const, `const impl` is Impl and `const trait` is Trait. A change to the lookahead for one of
  // these words should be checked against all rows that begin with it.
  const ItemCase cases[] = {
      {"use core::fmt::{self, Write};", ItemKind::Use},
      {"use std::{fmt, io::{self, Read as R}, *};", ItemKind::Use},
      {"pub use ::a::b as _;", ItemKind::Use},
      {"use {a, b::*};", ItemKind::Use},
      {"mod tests { }", ItemKind::Mod},
      {"mod m;", ItemKind::Mod},
      {"mod m { #![allow(x)] fn f() {} mod n { struct S; } }", ItemKind::Mod},
      {"extern crate alloc as a;", ItemKind::ExternCrate},
      {"extern crate self as me;", ItemKind::ExternCrate},
      {"extern \"C\" { fn abs(x: i32) -> i32; static errno: i32; }", ItemKind::ForeignMod},
      {"extern { #![attr] pub fn printf(f: *const u8, ...) -> i32; type T; m!(); }",
       ItemKind::ForeignMod},
      {"unsafe extern \"C\" { safe fn f(); unsafe static X: u8; pub safe static Y: u8; }",
       ItemKind::ForeignMod},
      {"const _: () = assert!(true);", ItemKind::Const},
      {"pub const N: usize = 4;", ItemKind::Const},
      {"static mut COUNT: u32 = 0;", ItemKind::Static},
      {"type Item<'a> = &'a T where Self: 'a;", ItemKind::Type},
      {"type A<T> where T: Copy = Vec<T>;", ItemKind::Type},
      {"macro_rules! id { ($e:expr) => { $e } }", ItemKind::Macro},
      {"macro_rules! id ( () => () );", ItemKind::Macro},
      {"thread_local! { static A: u8 = 0; }", ItemKind::Macro},
      {"vec!(a, b); x", ItemKind::Macro, "x"},
      {"a::m![x];", ItemKind::Macro},
      {"struct Pair<T>(T, T) where T: Copy;", ItemKind::Struct},
      {"struct Unit;", ItemKind::Struct},
      {"pub struct S<'a, T: Clone + 'a, const N: usize = 4> where T: 'a { pub(crate) len: usize, "
       "#[cfg(x)] x: &'a [T; N], }",
       ItemKind::Struct},
      {"struct T(pub u8, pub (u8, u8), pub(crate) String);", ItemKind::Struct},
      {"struct E {}", ItemKind::Struct},
      {"struct P { x: u8, pub y: u8 }", ItemKind::Struct},
      {"struct Q(pub u8, String);", ItemKind::Struct},
      {"union U { i: u32, f: f32 }", ItemKind::Union},
      {"enum E<T> { A, B(T), C { x: u8 } = 3 }", ItemKind::Enum},
      {"enum E { #[default] A = 1, Pair(u8, u8) = 2, pub B, }", ItemKind::Enum},
      {"pub unsafe trait Tr<T>: Clone where T: Copy { fn f(&self); }", ItemKind::Trait},
      {"trait Tr { #![attr] const N: u8; const M: u8 = 1; type A: Clone = u8; "
       "type B<'a> where Self: 'a; fn f(&self) -> u8 { 1 } async fn g(); m!(); }",
       ItemKind::Trait},
      {"trait Tr: for<'a> Fn(&'a u8) + ?Sized {}", ItemKind::Trait},
      {"unsafe impl<T: Send> Send for Wrapper<T> {}", ItemKind::Impl},
      {"impl<T> Tr for T where T: Copy { #![attr] type A = u8; const N: u8 = 1; "
       "pub fn f(self: Box<Self>) {} m!{} }",
       ItemKind::Impl},
      {"impl dyn Error + Send {}", ItemKind::Impl},
      {"impl <T as Tr>::A {}", ItemKind::Impl},
      {"impl<> S {}", ItemKind::Impl},
      {"impl<#[cfg(x)] T> S<T> {}", ItemKind::Impl},
      {"impl<const N: usize> S<N> {}", ItemKind::Impl},
      {"impl<'a> S<'a> {}", ItemKind::Impl},
      {"#[inline] pub(crate) fn f() {}", ItemKind::Fn},
      {"pub const unsafe extern \"C\" fn f<T>(x: T) -> T where T: Copy { x }", ItemKind::Fn},
      {"async unsafe fn f() {}", ItemKind::Fn},
      {"extern fn f() {}", ItemKind::Fn},
      {"fn f(&'a mut self, (a, b): (u8, u8), #[attr] mut c: u8, _: u8) {}", ItemKind::Fn},
      {"fn f(self, x: impl Fn() -> u8 + Send) -> impl Iterator<Item = u8> + 'static {}",
       ItemKind::Fn},
      {"fn f(&self,) {}", ItemKind::Fn},
      // rustc's parser takes a `:` and no type after a borrowed receiver.
      {"fn f(&self :) {}", ItemKind::Fn},
      {"fn f(&'a mut self :, x: u8) {}", ItemKind::Fn},
      {"fn f(&self, x: u8, ...) { x + 1 }", ItemKind::Fn},
      {"unsafe extern \"C\" fn f(x: i32, mut args: ...) {}", ItemKind::Fn},
      {"fn f() -> u8;", ItemKind::Fn},
      {"pub(in crate::a) fn f() {}", ItemKind::Fn},
      // The unstable item forms that rustc's parser takes: they are parsed and written back,
      // and rustc's feature gates judge them.
      {"impl !Send for T {}", ItemKind::Impl},
      {"impl<T: ?Sized> !Sync for Cell<T> {}", ItemKind::Impl},
      {"impl ! {}", ItemKind::Impl},
      {"impl<T> const Default for S<T> where T: [const] Default {}", ItemKind::Impl},
      {"unsafe impl const Allocator for Global {}", ItemKind::Impl},
      {"const impl<T, A: [const] Allocator + ~const Destruct> Vec<T, A> {}", ItemKind::Impl},
      {"default impl<T> Tr for T { default fn f() {} }", ItemKind::Impl},
      {"impl<T> Tr for T { default type A = u8; default const C: u8 = 1; "
       "default unsafe fn g() {} default async fn h() {} fn default() {} }",
       ItemKind::Impl},
      {"pub auto trait Send {}", ItemKind::Trait},
      {"unsafe auto trait Freeze {}", ItemKind::Trait},
      {"pub const trait Fn<Args: Tuple>: [const] FnMut<Args> {}", ItemKind::Trait},
      {"pub(crate) const unsafe trait BytewiseEq<Rhs = Self>: [const] PartialEq<Rhs> {}",
       ItemKind::Trait},
      {"trait Thin = Pointee<Metadata = ()> + PointeeSized;", ItemKind::TraitAlias},
      {"pub trait Tb<T> = Iterator<Item = T> where T: Copy;", ItemKind::TraitAlias},
      {"pub macro ready($e:expr) { match $e { x => x } }", ItemKind::Macro},
      {"macro m { () => {}, ($x:tt) => { $x } }", ItemKind::Macro},
      {"pub macro asm(\"template\", $(operands,)*) { /* built in */ }", ItemKind::Macro},
      {"fn f<T: [const] Destruct + const Tr + ~const Tr + !Send + async Fn()>() {}", ItemKind::Fn},
      {"fn f(self: &pin mut Self, x: &'a pin const u8, y: unsafe<'b> &'b u8) {}", ItemKind::Fn},
      {"fn f(&pin mut self) {}", ItemKind::Fn},
      {"async gen fn f() {}", ItemKind::Fn},
      {"gen fn f() {}", ItemKind::Fn},
      {"struct Dv { a: u8 = 1, pub b: Vec<u8> = Vec::new(), unsafe c: u8 }", ItemKind::Struct},
      {"enum E { A { x: u8 = 0 } }", ItemKind::Enum},
      {"reuse Tr::foo;", ItemKind::Delegation},
      {"reuse <S as Tr>::foo { self.0 }", ItemKind::Delegation},
      {"pub reuse Tr::foo as bar;", ItemKind::Delegation},
      {"reuse a::Tr::*;", ItemKind::Delegation},
      {"reuse Tr::{foo as f2, bar} { x }", ItemKind::Delegation},
      {"impl Tr for S { reuse Other::{a, b}; }", ItemKind::Impl},
      {"pub impl(crate) const unsafe auto trait A {}", ItemKind::Trait},
      {"impl(in crate::a) trait B {}", ItemKind::Trait},
      {"fn g<T>() where #[cfg(x)] T: Copy, #[cfg(y)] 'a: 'b {}", ItemKind::Fn},
      {"fn h() { let &pin mut x = y; let &pin const z = w; let &pin = v; }", ItemKind::Fn},
  };
  for (const ItemCase& c : cases) {
    const LexedSource src = test::lex_text(c.input);
    Parser p(src.buffer, src.buffer.streams[0]);
    const Optional<syntax::Item> item = syntax::parse_item(p);
    // ASSERT leaves the whole test at the first failing row, which keeps the `item->` reads below
    // from touching an empty optional. The streamed message is evaluated on failure alone, so
    // `p.error` is not dereferenced after a successful parse.
    ASSERT_TRUE(item) << c.input << ": " << p.error->message << " at "
                      << position(src, p.error->start);
    EXPECT_EQ(item->kind, c.kind) << c.input;
    // The range starts at the first token of the stream, so attributes and visibility belong to
    // the item: for `#[inline] pub(crate) fn f() {}` it begins at `#`, not at `fn`.
    EXPECT_EQ(item->range.begin, src.buffer.streams[0].begin) << c.input;
    // The end is exclusive and equals the cursor after the parse. In `vec!(a, b); x` the `;` is
    // part of the macro item, and both the end and the cursor stand at `x`.
    EXPECT_EQ(item->range.end, p.pos()) << c.input;
    // Tokens after the item are no error for parse_item; they stay between the cursor and the end
    // of the stream. The `vec!(a, b); x` row expects `x` here, and the other rows expect nothing.
    const std::string rest = p.at_end() ? "" : text_of(src, c.input, {p.pos(), p.cur.end});
    EXPECT_EQ(rest, c.rest) << c.input;
  }
}

// These two adapters drop the parsed record and keep success or failure, which gives both rules
// the one signature that expect_errors is called with. The error itself stays in the parser.
bool item_rule(Parser& p) { return syntax::parse_item(p).has_value(); }
// Unlike item_rule, this one fails on any item that is not a function, which is why it has its own
// error table in NotAFunction.
bool fn_item_rule(Parser& p) { return syntax::parse_fn_item(p).has_value(); }

// Unstable syntax is rejected along with plain mistakes.
TEST(Item, Errors) {
  // Each row holds the input, the exact message and the place, `line:column` counted from 1. When
  // the input runs out at the top level there is no token to point at, so the place is `call`, the
  // macro invocation. When it runs out inside a group, the error points at the closing delimiter:
  // `mod m { fn }` lacks a name and reports 1:12, the `}`. A leading word that fits no item is
  // blamed itself, so `default struct S;` reports 1:1 and not the `struct`.
  const ErrorCase cases[] = {
      {"", "unexpected end of input, expected an item", "call"},
      {"#[a]", "unexpected end of input, expected an item", "call"},
      {"# fn f() {}", "expected square brackets", "1:3"},
      {"fn f(# x: u8) {}", "expected square brackets", "1:8"},
      {"struct S { # a: u8 }", "expected square brackets", "1:14"},
      {"reuse Tr::foo", "unexpected end of input, expected `;` or curly braces", "call"},
      {"reuse Tr::{a b};", "unexpected token, expected `}`", "1:14"},
      {"impl(x) trait A {}", "expected `crate`, `self`, `super` or `in` a path", "1:5"},
      {"x y", "expected an item", "1:1"},
      {"let x = 1;", "expected an item", "1:1"},
      {"pub", "unexpected end of input, expected an item", "call"},
      {"use a::;", "expected identifier", "1:8"},
      {"use a", "expected `;`", "call"},
      {"struct S", "unexpected end of input, expected one of: curly braces, parentheses, `;`",
       "call"},
      {"struct S<T> where T: X = 1;", "expected curly braces or `;`", "1:24"},
      {"struct S { a: u8 b: u8 }", "unexpected token, expected `}`", "1:18"},
      {"struct S { a }", "expected `:`", "1:14"},
      {"enum E { A(u8) B }", "unexpected token, expected `}`", "1:16"},
      {"fn f() u8 {}", "expected one of: `->`, `where`, `;`, curly braces", "1:8"},
      // What the signature took is no longer offered; a missing return type still is after a
      // where clause.
      {"fn f() -> u8 x", "expected one of: `where`, `;`, curly braces", "1:14"},
      {"fn f() where T: X x", "expected one of: `->`, `;`, curly braces", "1:19"},
      {"fn f() -> u8 where T: X", "unexpected end of input, expected `;` or curly braces", "call"},
      {"fn f(a b) {}", "expected `:`", "1:8"},
      {"fn f(&self : u8) {}", "unexpected token, expected `)`", "1:12"},
      {"fn f(u8) {}", "expected `:`", "1:8"},
      {"fn () {}", "expected identifier", "1:4"},
      {"fn f {}", "expected parentheses", "1:6"},
      {"const X = 1;", "expected `:`", "1:9"},
      {"m!(x)", "expected `;`", "call"},
      {"impl ! for T {}", "expected a path", "1:8"},
      {"impl const for T {}", "expected a path", "1:12"},
      {"impl<T: ~ Tr> S {}", "expected `>`", "1:9"},
      {"auto fn f() {}", "expected an item", "1:1"},
      {"default struct S;", "expected an item", "1:1"},
      {"default", "expected an item", "1:1"},
      {"trait A = B", "expected `;`", "call"},
      {"trait A = B {}", "expected `;`", "1:13"},
      {"macro m() ;", "expected curly braces", "1:11"},
      {"macro m", "unexpected end of input, expected curly braces", "call"},
      {"struct S { a: u8 = }", "unexpected end of input, expected an expression", "1:20"},
      {"crate fn f() {}", "expected an item", "1:1"},
      {"trait T { struct S; }", "expected an item", "1:11"},
      {"extern { use a; }", "expected an item", "1:10"},
      {"mod m { fn }", "unexpected end of input, expected identifier", "1:12"},
      {"#[] fn f() {}", "unexpected end of input, expected identifier", "1:3"},
      {"#[= 1] fn f() {}", "expected identifier", "1:3"},
  };
  expect_errors(cases, item_rule);
}

// Generic parameters, binders and where clauses, read where items carry them.
TEST(Generics, ParametersBindersAndWhereClauses) {
  // These rows check acceptance alone. Several cover lists that may be empty or end early: `'c: `
  // and `V:` have no bounds, `where {}` has no predicates, `T: Copy + {}` ends its bounds with a
  // `+`, and `'a: 'b, {}` ends its predicates with a comma.
  const std::string_view cases[] = {
      "fn f<'a, T: Clone + 'a, const N: usize>() {}",
      "fn f<'a: 'b + 'c, 'b, 'c: >() {}",
      "struct S<T: Iterator<Item = u8> = Empty>;",
      "struct S<#[cfg(x)] 'a, #[cfg(y)] T>(&'a T);",
      "struct S<const N: usize = 4, const M: i8 = -1, const K: u8 = { 1 + 2 }>;",
      "fn f<T: Clone + Send + 'static, U: (?Sized) + ?Sized, V:>() {}",
      "fn f<F>() where for<'a> F: Fn(&'a u8) {}",
      "fn f<'a, 'b, T>() where T: Clone, 'a: 'b, {}",
      "fn f<T>() where Vec<T>: Clone, [T; 2]: Copy, <T as Tr>::A: Tr, for<'a> &'a T: Tr {}",
      "fn f() where {}",
      "type F = for<'a, 'b> fn(&'a u8, &'b u8);",
      "impl<T> S<T> where T: Copy + {}",
  };
  for (const std::string_view input : cases) {
    const LexedSource src = test::lex_text(input);
    Parser p(src.buffer, src.buffer.streams[0]);
    ASSERT_TRUE(syntax::parse_item(p))
        << input << ": " << p.error->message << " at " << position(src, p.error->start);
    // Needed beside the success check, because parse_item also succeeds when it stops early and
    // leaves tokens behind. A bound that was cut short could otherwise pass unnoticed.
    EXPECT_TRUE(p.at_end()) << input;
  }
  // The place shows how far the list was read. In `fn f<'a: T>() {}` a lifetime takes lifetimes as
  // bounds, so `T` ends the bound list and the parser, now wanting `>`, reports 1:10, the `T`.
  const ErrorCase errors[] = {
      {"fn f<1>() {}", "expected a generic parameter", "1:6"},
      {"fn f<T U>() {}", "expected `>`", "1:8"},
      {"fn f<const N>() {}", "expected `:`", "1:13"},
      {"fn f<'a: T>() {}", "expected `>`", "1:10"},
      {"fn f() where T {}", "expected `:`", "1:16"},
      {"fn f() where 'a {}", "expected `:`", "1:17"},
  };
  expect_errors(errors, item_rule);
}

// Reads the two attribute lists in the order they stand in a source file, inner before outer, with
// one parser whose cursor carries over from the first call to the second.
TEST(Attribute, OuterAndInner) {
  // The sixth attribute, `#[a::b(c) d]`, has a token after its argument group and is still taken
  // whole. The `#![x]` behind it is there to stop the outer list.
  const std::string_view text =
      "#![no_std] #![doc = \"text\"] #[inline] #[derive(Clone, Debug)] #[unsafe(no_mangle)] "
      "#[a::b(c) d] #![x] fn f() {}";
  const LexedSource src = test::lex_text(text);
  Parser p(src.buffer, src.buffer.streams[0]);
  Vec<Range> inner;
  Vec<Range> outer;
  // The inner reader stops without an error at the first `#[` that has no `!`, which leaves
  // `#[inline]` for the next call. Swapping the two calls would make the outer reader stop at once
  // on `#![no_std]`.
  ASSERT_TRUE(syntax::parse_inner_attrs(p, &inner));
  ASSERT_TRUE(syntax::parse_outer_attrs(p, &outer));
  std::vector<std::string> got;
  for (const Range& r : inner) got.push_back(text_of(src, text, r));
  for (const Range& r : outer) got.push_back(text_of(src, text, r));
  // The ranges come in source order and run from `#` to the closing bracket: two inner ones, then
  // four outer ones.
  EXPECT_EQ(got, (std::vector<std::string>{"#![no_std]", "#![doc = \"text\"]", "#[inline]",
                                           "#[derive(Clone, Debug)]", "#[unsafe(no_mangle)]",
                                           "#[a::b(c) d]"}));
  // An inner attribute where outer ones are read ends the list.
  EXPECT_EQ(text_of(src, text, {p.pos(), p.cur.end}), "#![x] fn f() {}");
}

TEST(Visibility, Forms) {
  // Parentheses after `pub` count as a restriction when they hold `crate`, `self` or `super`
  // alone, or `in` and a path. `pub (crate::A)` also starts with `crate`, but more follows, so the
  // group is the type of a tuple field and the visibility is just `pub`.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"pub fn", "pub"},
      {"pub(crate) fn", "pub(crate)"},
      {"pub(self) fn", "pub(self)"},
      {"pub(super) fn", "pub(super)"},
      {"pub(in crate::a) fn", "pub(in crate::a)"},
      {"pub (u8, u8)", "pub"},  // a tuple field's type follows
      {"pub (crate::A)", "pub"},
      {"fn", ""},
  };
  for (const auto& [input, vis] : cases) {
    const LexedSource src = test::lex_text(input);
    Parser p(src.buffer, src.buffer.streams[0]);
    const Optional<Range> r = syntax::parse_vis(p);
    // Having no visibility is a success with an empty range, as in the `fn` row; an empty optional
    // would mean that the parse failed.
    ASSERT_TRUE(r) << input;
    EXPECT_EQ(text_of(src, input, *r), vis) << input;
  }
}

// The input carries each optional part of a signature once, so a part that is skipped or stored in
// the wrong field shows up as a wrong text below.
TEST(FnItem, FillsEveryPart) {
  const std::string_view text =
      "#[a] #[b(c)] pub(crate) const async unsafe extern \"C\" fn f<T: Copy>(&self, x: T) -> "
      "Vec<T> where T: Clone { #![allow(x)] g(); x }";
  const LexedSource src = test::lex_text(text);
  Parser p(src.buffer, src.buffer.streams[0]);
  const Optional<syntax::FnItem> f = syntax::parse_fn_item(p);
  ASSERT_TRUE(f) << p.error->message;
  // The range of the function covers its attributes and visibility as well as its body, here the
  // entire input.
  EXPECT_EQ(text_of(src, text, f->range), text);
  ASSERT_EQ(f->attrs.size(), 2u);
  EXPECT_EQ(text_of(src, text, f->attrs[0]), "#[a]");
  EXPECT_EQ(text_of(src, text, f->attrs[1]), "#[b(c)]");
  EXPECT_EQ(text_of(src, text, f->vis), "pub(crate)");
  const syntax::FnSig& sig = f->sig;
  // Checked before the dereferences below. The three qualifiers hold the index of a single token,
  // hence token_text, while `abi` is a range because `extern "C"` is two tokens.
  ASSERT_TRUE(sig.const_tok && sig.async_tok && sig.unsafe_tok && sig.abi);
  EXPECT_EQ(token_text(src, text, *sig.const_tok), "const");
  EXPECT_EQ(token_text(src, text, *sig.async_tok), "async");
  EXPECT_EQ(token_text(src, text, *sig.unsafe_tok), "unsafe");
  EXPECT_EQ(text_of(src, text, *sig.abi), "extern \"C\"");
  EXPECT_EQ(token_text(src, text, sig.fn_tok), "fn");
  EXPECT_EQ(token_text(src, text, sig.name), "f");
  // `generics` and `ret` are ranges that include their own punctuation, the angle brackets and the
  // `->`. Angle brackets are ordinary tokens, not a group, so one index could not stand for `<T:
  // Copy>`, whereas the parenthesized `params` is one tree and needs just its index.
  ASSERT_TRUE(sig.generics && sig.ret && sig.where_clause);
  EXPECT_EQ(text_of(src, text, *sig.generics), "<T: Copy>");
  EXPECT_EQ(token_text(src, text, sig.params), "(&self, x: T)");
  EXPECT_EQ(text_of(src, text, *sig.ret), "-> Vec<T>");
  EXPECT_EQ(text_of(src, text, *sig.where_clause), "where T: Clone");
  ASSERT_TRUE(f->body);
  // The index in `group` names the brace group as a whole, so inner attributes such as
  // `#![allow(x)]` lie inside the body and are not among the function's `attrs`.
  EXPECT_EQ(token_text(src, text, f->body->group), "{ #![allow(x)] g(); x }");
}

TEST(FnItem, PlainFunctionLeavesOptionalPartsEmpty) {
  const std::string_view text = "fn t() {}";
  const LexedSource src = test::lex_text(text);
  Parser p(src.buffer, src.buffer.streams[0]);
  const Optional<syntax::FnItem> f = syntax::parse_fn_item(p);
  ASSERT_TRUE(f) << p.error->message;
  EXPECT_TRUE(f->attrs.empty());
  // Absence takes two forms: `vis` is a plain range that is empty, while the signature parts below
  // are optionals without a value.
  EXPECT_TRUE(f->vis.empty());
  EXPECT_FALSE(f->sig.const_tok || f->sig.async_tok || f->sig.unsafe_tok || f->sig.abi);
  EXPECT_FALSE(f->sig.generics || f->sig.ret || f->sig.where_clause);
  EXPECT_EQ(token_text(src, text, f->sig.params), "()");
  // Empty braces still make a body. What has none is a declaration that ends in `;`, such as `fn
  // f() -> u8;`.
  EXPECT_TRUE(f->body);
}

// The error points where `fn` should stand, after what a function may begin with.
TEST(FnItem, NotAFunction) {
  // Attributes, visibility and qualifiers are consumed first, so `#[x] pub struct S;` reports
  // 1:10, the `struct`. Qualifiers have a fixed order: in `unsafe const fn f() {}` the `const`
  // comes too late and is itself the place where `fn` was expected. The last two rows hold a
  // complete function followed by one more token, which is refused here although parse_item leaves
  // such tokens to its caller.
  const ErrorCase cases[] = {
      {"struct S;", "expected `fn`", "1:1"},
      {"#[x] pub struct S;", "expected `fn`", "1:10"},
      {"const X: u8 = 1;", "expected `fn`", "1:7"},
      {"pub(crate) unsafe impl X {}", "expected `fn`", "1:19"},
      {"extern crate a;", "expected `fn`", "1:8"},
      {"extern \"C\" { }", "expected `fn`", "1:12"},
      {"async move {}", "expected `fn`", "1:7"},
      {"unsafe const fn f() {}", "expected `fn`", "1:8"},
      {"#[a] pub async", "unexpected end of input, expected `fn`", "call"},
      {"", "unexpected end of input, expected `fn`", "call"},
      {"async fn f() {} x", "unexpected token", "1:17"},
      {"async fn f() {};", "unexpected token", "1:16"},
  };
  expect_errors(cases, fn_item_rule);
}

// File = InnerAttr* Item*: every item's range starts where the previous one ended.
TEST(File, InnerAttributesThenContiguousItems) {
  // `m!{}` needs no `;` because its delimiters are braces; with parentheses the item would have to
  // end in one, as the `m!(x)` row in Errors shows.
  const std::string_view text =
      "#![allow(x)] #![no_std] use core::fmt; #[cfg(x)] mod m { } fn f() {} m!{} struct S;";
  const LexedSource src = test::lex_text(text);
  Parser p(src.buffer, src.buffer.streams[0]);
  Vec<Range> attrs;
  Vec<syntax::Item> items;
  // Inner attributes at the head go to their own list and into no item's range, so the first item
  // begins at `use`. An outer attribute such as `#[cfg(x)]` belongs to the item after it.
  ASSERT_TRUE(syntax::parse_file(p, &attrs, &items)) << p.error->message;
  ASSERT_EQ(attrs.size(), 2u);
  std::vector<std::string> got;
  for (const syntax::Item& item : items) got.push_back(text_of(src, text, item.range));
  EXPECT_EQ(got, (std::vector<std::string>{"use core::fmt;", "#[cfg(x)] mod m { }", "fn f() {}",
                                           "m!{}", "struct S;"}));
}

// Statements ask whether an item starts; expressions that begin with the same words do not.
TEST(AtItemStart, ItemsAgainstExpressions) {
  // Words like `union`, `auto`, `default`, `macro` and `reuse` are also valid names, so the token
  // after them decides: `default fn` starts an item, `default = 1` and `default.f()` do not. `pub`
  // decides alone, even before an `x` that begins no item. The answer is not the same as whether
  // parse_item would succeed: `m!(x);` parses as a Macro item, but in a statement it is left to
  // the expression side, while `macro_rules! m {}` is an item.
  const std::pair<std::string_view, bool> cases[] = {
      {"fn f() {}", true},
      {"pub x", true},
      {"struct S;", true},
      {"use a;", true},
      {"unsafe fn f() {}", true},
      {"unsafe impl X for Y {}", true},
      {"unsafe trait X {}", true},
      {"unsafe extern \"C\" {}", true},
      {"unsafe { x }", false},
      {"async fn f() {}", true},
      {"async move { x }", false},
      {"async { x }", false},
      {"const fn f() {}", true},
      {"const X: u8 = 1;", true},
      {"const _: () = ();", true},
      {"const { 1 }", false},
      {"static X: u8 = 1;", true},
      {"static mut X: u8 = 1;", true},
      {"extern crate a;", true},
      {"extern \"C\" fn f() {}", true},
      {"union U { }", true},
      {"union.x", false},
      {"macro_rules! m {}", true},
      {"m!(x);", false},
      {"vec![1].len();", false},
      {"x = 1;", false},
      {"type A = u8;", true},
      {"impl X {}", true},
      {"mod m;", true},
      {"enum E {}", true},
      {"trait T {}", true},
      {"let x = 1;", false},
      {"auto trait T {}", true},
      {"default fn f() {}", true},
      {"default unsafe fn f() {}", true},
      {"default = 1;", false},
      {"default.f();", false},
      {"macro m() {}", true},
      {"macro_rules! m {}", true},
      {"const trait T {}", true},
      {"const impl T {}", true},
      {"use || x;", false},
      {"reuse Tr::foo;", true},
      {"reuse::f();", false},
      {"builtin # offset_of(S, a);", false},
  };
  for (const auto& [input, item] : cases) {
    const LexedSource src = test::lex_text(input);
    // The parser is const, so asking the question cannot move its cursor; a caller may ask and
    // then parse from the same place.
    const Parser p(src.buffer, src.buffer.streams[0]);
    EXPECT_EQ(syntax::at_item_start(p), item) << input;
  }
}

// parse_item_rest takes over after a statement has read the attributes.
TEST(ItemRest, RangeIncludesTheAttributes) {
  const std::string_view text = "#[a] #[b] fn f() {}";
  const LexedSource src = test::lex_text(text);
  Parser p(src.buffer, src.buffer.streams[0]);
  // A null list discards the attribute ranges but still moves the cursor past them, to `fn`.
  ASSERT_TRUE(syntax::parse_outer_attrs(p, nullptr));
  // The 0 is the token index of the first `#`, where the item began. The cursor has already passed
  // it, so the range can reach back over the attributes only because the caller hands that start
  // in.
  const Optional<syntax::Item> item = syntax::parse_item_rest(p, 0);
  ASSERT_TRUE(item) << p.error->message;
  EXPECT_EQ(text_of(src, text, item->range), text);
}

TEST(Depth, DeeplyNestedItems) {
  constexpr int kDepth = 100000;
  // Each tuple is one shape of nesting: modules, use trees, generic arguments and attributes. All
  // string literals decay to `const char*` when the tuples are deduced, which gives the four the
  // same type, as a braced list in a range-for requires.
  for (const auto& [head, open, middle, close, tail] :
       {std::tuple{"", "mod m { ", "", "}", ""}, std::tuple{"use ", "a::{", "b", "}", ";"},
        std::tuple{"type A = ", "Vec<", "u8", ">", ";"},
        std::tuple{"#[", "unsafe(", "x", ")", "] fn f() {}"}}) {
    // The text is head, 100,000 times open, middle, 100,000 times close, tail. With a depth of 2
    // the second shape would read `use a::{a::{b}};`.
    std::string text = head;
    for (int i = 0; i < kDepth; ++i) text += open;
    text += middle;
    for (int i = 0; i < kDepth; ++i) text += close;
    text += tail;
    // The lexed source is a temporary that lives until the end of this statement, so its buffer is
    // valid for the whole call. `open` tells which shape is being tested.
    test::expect_too_deep(test::lex_text(text).buffer, item_rule, open);
  }
}

// Telling a macro call from other items looks along a path; a path of 200,000 segments that is
// no macro must still be answered at once, not in time that grows with its square.
TEST(Cost, LongPathIsScannedOnce) {
  // The path has 200,001 segments and is followed by `x` where a macro would have `!`, so the scan
  // must reach the end before it can answer. Rescanning from each segment would cost about 200,000
  // * 200,000 / 2, or 20 billion steps. No time is measured here; such a cost would show as a test
  // that hardly finishes.
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "a::";
  text += "a x";
  const LexedSource src = test::lex_text(text);
  Parser p(src.buffer, src.buffer.streams[0]);
  EXPECT_FALSE(syntax::at_item_start(p));
  // Uses the same parser, still at the first token, because parse_item has to tell macros from
  // other items as well and must not pay more for it. The message is the one a short input like `x
  // y` gets.
  EXPECT_FALSE(syntax::parse_item(p));
  EXPECT_EQ(p.error->message, "expected an item");
}

}  // namespace
}  // namespace vantrel
