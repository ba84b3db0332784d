// The select macros: spans, numbering, the shuffle difference, the comma rules and every input
// error (the whole expansions are in golden/select.txt).
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "test_util.h"

namespace vantrel {
namespace {

// The statement that shuffles the branches' order on every poll, in source form.
constexpr std::string_view kShuffle =
    "__vantrel_crate :: async_await :: shuffle ( & mut __select_order ) ; ";

TEST(Select, BranchesAreNumberedWithoutLeadingZeros) {
  std::string input;
  for (int i = 0; i < 11; ++i)
    input += "x = f" + std::to_string(i) + "() => " + std::to_string(i) + ",";
  const test::Expansion e = test::expand(VANTREL_SELECT, input);
  EXPECT_NE(e.source.find("[ :: core :: primitive :: u8 ; 11 ] = [ 0 , 1 , 2 , 3 , 4 , 5 , 6 , "
                          "7 , 8 , 9 , 10 ] ;"),
            std::string::npos);
  EXPECT_NE(e.source.find("f9 ( ) , __PrivNode3 :: _1 , f10 ( ) , __PrivNode3 :: _2 )"),
            std::string::npos);
  EXPECT_NE(e.source.find("__PrivNode3 :: _2 ( x ) => 10 , }"), std::string::npos);
  // The order's entries are bytes while every branch's number fits in one.
  for (const int n : {256, 257}) {
    std::string many;
    for (int i = 0; i < n; ++i) many += "x = f() => (),";
    const std::string entry = n <= 256 ? "u8" : "usize";
    EXPECT_NE(
        test::expand(VANTREL_SELECT, many)
            .source.find("[ :: core :: primitive :: " + entry + " ; " + std::to_string(n) + " ]"),
        std::string::npos)
        << n;
  }
}

// Beyond eight branches the result is a tree of enums of at most eight variants: the first eight
// branches under the result enum's first variant, the next ones under its second, and so on a
// level further for each factor of eight. The futures are held by a tree of the same shape, of
// groups and nodes the expansion declares once per size, each member followed by the constructor
// that wraps its value, and the handlers match each level in turn. Up to eight branches there is
// no tree: the futures are pinned locals of the select.
TEST(Select, ManyBranchesMakeATreeOfEnumsOfEightAtMost) {
  const auto input = [](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "x = f() => " + std::to_string(i) + ",";
    return text;
  };
  const test::Expansion eight = test::expand(VANTREL_SELECT_BIASED, input(8));
  EXPECT_NE(eight.source.find("enum __PrivResult < _0 , _1 , _2 , _3 , _4 , _5 , _6 , _7 , >"),
            std::string::npos);
  EXPECT_NE(eight.source.find("let mut _7 = :: core :: pin :: pin ! ( f ( ) ) ;"),
            std::string::npos);
  for (std::string_view tree : {"__PrivNode", "__SelectGroup", "__SelectNode", "__SelectPoll"}) {
    EXPECT_EQ(eight.source.find(tree), std::string::npos) << tree;
  }

  const test::Expansion e = test::expand(VANTREL_SELECT_BIASED, input(70));
  // 70 = 64 + 6: two top runs, the first of eight runs of eight.
  EXPECT_TRUE(
      e.source.starts_with("{ enum __PrivResult < _0 , _1 , > { _0 ( _0 ) , _1 ( _1 ) , } "));
  EXPECT_NE(e.source.find("enum __PrivNode6 < _0 , _1 , _2 , _3 , _4 , _5 , > {"),
            std::string::npos);
  EXPECT_NE(e.source.find("enum __PrivNode8 <"), std::string::npos);
  EXPECT_EQ(e.source.find("enum __PrivNode8 <", e.source.find("enum __PrivNode8 <") + 1),
            std::string::npos);
  // One declaration per kind and size: groups of eight and six, nodes of two and eight.
  for (std::string_view decl : {"struct __SelectGroup8 <", "struct __SelectGroup6 <",
                                "struct __SelectNode8 <", "struct __SelectNode2 <"}) {
    const size_t at = e.source.find(decl);
    EXPECT_NE(at, std::string::npos) << decl;
    EXPECT_EQ(e.source.find(decl, at + 1), std::string::npos) << decl;
  }
  EXPECT_NE(e.source.find(":: core :: pin :: pin ! ( __SelectNode2 :: __new ( __SelectNode8 :: "
                          "__new ( __SelectGroup8 :: __new ( f ( ) , __PrivNode8 :: _0 ,"),
            std::string::npos);
  // The second run: a group of six under the result enum's second variant.
  EXPECT_NE(e.source.find("f ( ) , __PrivNode8 :: _7 ) , __PrivNode8 :: _7 ) , __PrivResult :: "
                          "_0 , __SelectGroup6 :: __new ( f ( ) , __PrivNode6 :: _0 ,"),
            std::string::npos);
  EXPECT_NE(e.source.find("f ( ) , __PrivNode6 :: _5 ) , __PrivResult :: _1 ) ) ;"),
            std::string::npos);
  EXPECT_NE(e.source.find("__PrivResult :: _1 ( __select_node ) => match { __select_node } { "
                          "__PrivNode6 :: _0 ( x ) => 64 , "),
            std::string::npos);
  EXPECT_NE(e.source.find("__PrivNode8 :: _1 ( __select_node ) => match { __select_node } { "
                          "__PrivNode8 :: _0 ( x ) => 8 , "
                          "__PrivNode8 :: _1 ( x ) => 9 ,"),
            std::string::npos);
}

// The random flag adds the shuffle of the branches' order, and changes nothing else; with no
// branch there is no order to shuffle.
TEST(Select, DiffersFromSelectBiasedOnlyByTheShuffle) {
  std::string many;
  for (int i = 0; i < 9; ++i) many += "x = f() => 0,";
  const std::string_view inputs[] = {
      "a = make() => 1, b = fut => 2,",
      "Some(v) = rx.next() => { v } complete => 0, default => 1",
      many,
  };
  const std::string shuffle(kShuffle);
  for (std::string_view input : inputs) {
    const test::Expansion fair = test::expand(VANTREL_SELECT, input);
    const test::Expansion biased = test::expand(VANTREL_SELECT_BIASED, input);
    const size_t at = fair.source.find(shuffle);
    ASSERT_NE(at, std::string::npos) << "input: " << input;
    EXPECT_EQ(fair.source.find(shuffle, at + 1), std::string::npos) << input;
    EXPECT_EQ(std::string(fair.source).erase(at, shuffle.size()), biased.source) << input;
    EXPECT_EQ(biased.source.find("shuffle"), std::string::npos) << input;
  }
  for (std::string_view input : {"", "default => 0"}) {
    EXPECT_EQ(test::expand(VANTREL_SELECT, input).source,
              test::expand(VANTREL_SELECT_BIASED, input).source)
        << input;
  }
}

// In token form, user tokens keep their positions and everything generated carries the call
// site.
TEST(Select, UserTokensKeepTheirSpansAndGeneratedOnesTheCallSite) {
  const test::Expansion e =
      test::expand(VANTREL_SELECT, "Some(v) = rx.next() => { v }\ncomplete => 0,\nw = fut => w");
  // The path future's borrow (whose `&mut` is spanned as the path, so that a borrow error points
  // at the user's tokens), its check that it can stay where it is and its pin (located at the
  // path), then the moved future, then the one poll of each branch's local, located from the
  // future's first tree to its last (so that a future of the wrong type is reported there) while
  // resolving at the call site, then the patterns and bodies of the arms, each pattern's match
  // spanned as its first token and the block of its value located there, then the complete body.
  const auto match_at = [](std::string_view at) {
    return std::vector<std::string>{"ident match " + std::string(at),
                                    "open { call@" + std::string(at),
                                    "close { call@" + std::string(at)};
  };
  std::vector<std::string> want = {
      "punct & alone 3:5",
      "ident mut 3:5",
      "ident fut 3:5",
      "punct & alone call@3:5",
      "punct * alone call@3:5",
      "ident _1 call@3:5",
      "punct & alone call@3:5",
      "ident mut call@3:5",
      "punct * alone call@3:5",
      "ident _1 call@3:5",
      "ident rx 1:11",
      "punct . alone 1:13",
      "ident next 1:14",
      "open ( 1:18",
      "close ( 1:18",
      "ident _0 call@1:11",
      "punct . alone call@1:18",
      "ident as_mut call@1:18",
      "open ( call@1:18",
      "close ( call@1:18",
      "ident _1 call@3:5",
      "punct . alone call@3:5",
      "ident as_mut call@3:5",
      "open ( call@3:5",
      "close ( call@3:5",
  };
  for (const std::string& t : match_at("1:1")) want.push_back(t);
  for (std::string_view t : {"ident Some 1:1", "open ( 1:5", "ident v 1:6", "close ( 1:5",
                             "open { 1:24", "ident v 1:26", "close { 1:24"}) {
    want.emplace_back(t);
  }
  for (const std::string& t : match_at("3:1")) want.push_back(t);
  for (std::string_view t : {"ident w 3:1", "ident w 3:12", "literal 0 2:13"}) want.emplace_back(t);
  EXPECT_EQ(test::user_tokens(e.tokens), want);
  // Each local is polled by the helper that asks for a fused future.
  EXPECT_NE(e.tokens.find("ident __select_poll call\nopen ( call\nident _0 call@1:11\n"),
            std::string::npos);
}

// The panic literal is written from its source text: 103 characters with the line continuation.
// Like every generated literal (the checks' messages too), it carries the call site.
TEST(Select, ExhaustedPanicLiteralKeepsItsSourceText) {
  const LexedSource src = test::lex_text("x = f => 1");
  const std::vector<uint8_t> input = encode_input(src.buffer);
  vantrel_output out = vantrel_expand(VANTREL_SELECT_BIASED, input.data(), input.size());
  ASSERT_EQ(out.status, VANTREL_OK);
  std::vector<OutRecord> records;
  ASSERT_TRUE(decode_output(std::span<const uint8_t>(out.data, out.len), records));
  std::vector<std::string> literals;
  for (const OutRecord& r : records) {
    if (r.tag != OutTag::Literal) continue;
    EXPECT_EQ(r.span, kCallSite);
    if (r.text.starts_with("\"all futures")) literals.emplace_back(r.text);
  }
  vantrel_output_free(&out);
  ASSERT_EQ(literals.size(), 1u);
  EXPECT_EQ(literals[0].size(), 103u);
  EXPECT_EQ(literals[0],
            "\"all futures in select! were completed,\\\n                    but no `complete =>` "
            "handler was provided\"");
}

TEST(Select, CommaRulesAcceptBlocksAndTheEndOfInput) {
  struct Arm {
    std::string_view pattern;
    std::string_view body;
  };
  struct Case {
    std::string_view input;
    std::vector<Arm> arms;  // the arms of the result match
  };
  const Case cases[] = {
      {"x = f => 1", {{"x", "1"}}},
      {"x = f => 1,", {{"x", "1"}}},
      {"x = f => { 1 } y = g => 2", {{"x", "{ 1 }"}, {"y", "2"}}},
      {"x = f => { 1 }, y = g => 2,", {{"x", "{ 1 }"}, {"y", "2"}}},
      {"x = f => 'a: { 1 } y = g => 2", {{"x", "'a : { 1 }"}, {"y", "2"}}},
      {"x = f => #[allow(unused)] { 1 } y = g => 2",
       {{"x", "# [ allow ( unused ) ] { 1 }"}, {"y", "2"}}},
      {"x = f => if c { 1 } else { 2 }", {{"x", "if c { 1 } else { 2 }"}}},
      {"| A | B = f => 1", {{"| A | B", "1"}}},
      {"x = Foo { a: 1 } => 2", {{"x", "2"}}},
      // A raw identifier is no keyword: it starts a branch pattern.
      {"r#complete = f => 1", {{"r#complete", "1"}}},
  };
  for (const Case& c : cases) {
    const test::Expansion e = test::expand(VANTREL_SELECT_BIASED, c.input);
    // Each branch's value is matched by the user's pattern as the one arm of a match of its own.
    std::string tail = "match { __select_result } { ";
    for (size_t i = 0; i < c.arms.size(); ++i) {
      tail += "__PrivResult :: _" + std::to_string(i) +
              " ( __select_value ) => match { __select_value } { " +
              std::string(c.arms[i].pattern) + " => " + std::string(c.arms[i].body) + " } , ";
    }
    tail += "} }";
    ASSERT_GE(e.source.size(), tail.size()) << "input: " << c.input;
    EXPECT_EQ(e.source.substr(e.source.size() - tail.size()), tail) << "input: " << c.input;
  }
}

// A failed parse answers with the error report alone, at the token the message names.
TEST(Select, InputErrorsAreReportedAloneAtTheirTokens) {
  struct Case {
    std::string_view input;
    std::string_view message;
    std::string_view at;  // `L:C`, or `call` for the invocation
  };
  const Case cases[] = {
      {"complete => 1, complete => 2", "multiple `complete` cases found, only one allowed", "1:16"},
      {"complete => 1, complete", "multiple `complete` cases found, only one allowed", "1:16"},
      {"complete => 1, complete => 2, complete => 3",
       "multiple `complete` cases found, only one allowed", "1:16"},
      {"default => 1, x = f => 2, default", "multiple `default` cases found, only one allowed",
       "1:27"},
      {"x fut => 1", "expected `=`", "1:3"},
      {"x", "expected `=`", "call"},
      {"x = f 1", "expected `=>`", "1:7"},
      {"x = f", "expected `=>`", "call"},
      {"complete = f => 1", "expected `=>`", "1:10"},
      {"default = 1", "expected `=>`", "1:9"},
      {"default", "expected `=>`", "call"},
      {"x = f => 1 y = g => 2", "expected `,`", "1:12"},
      {"x = f => 1; y = g => 2", "expected `,`", "1:11"},
      {"x = f => if c { 1 } else { 2 } y = g => 3", "expected `,`", "1:32"},
      {"x = f => match c { _ => 1 } y = g => 3", "expected `,`", "1:29"},
      {"x = f => loop {} y = g => 3", "expected `,`", "1:18"},
      {"x = f => while c {} y = g => 3", "expected `,`", "1:21"},
      {"x = f => for a in b {} y = g => 2", "expected `,`", "1:24"},
      {"x = f => unsafe { 1 } y = g => 3", "expected `,`", "1:23"},
      {"x = f => async { 1 } y = g => 3", "expected `,`", "1:22"},
      {"x = f => const { 1 } y = g => 2", "expected `,`", "1:22"},
      {"x = f => { 1 }.max(2) y = g => 3", "expected `,`", "1:23"},
      {"x = f => 1,, y = g => 2", "expected a pattern", "1:12"},
      {"= f => 1", "expected a pattern", "1:1"},
      {"x = => 1", "expected an expression", "1:5"},
      {"x = f =>", "unexpected end of input, expected an expression", "call"},
      {"x = f => (1 +)", "unexpected end of input, expected an expression", "1:14"},
  };
  for (const Case& c : cases) {
    for (uint32_t macro : {VANTREL_SELECT, VANTREL_SELECT_BIASED}) {
      EXPECT_EQ(test::expand(macro, c.input).tokens, test::report_tokens(c.message, c.at))
          << "input: " << c.input;
    }
  }
}

}  // namespace
}  // namespace vantrel
