// The stream select macro: numbering, spans, the answer to too few streams, and every input error
// (the whole expansions are in golden/stream_select.txt).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "test_util.h"

namespace vantrel {
namespace {

// A trailing comma changes nothing (the whole expansion is in golden/stream_select.txt).
TEST(StreamSelect, TrailingCommaChangesNothing) {
  EXPECT_EQ(test::expand(VANTREL_STREAM_SELECT, "a, f(x, y),").tokens,
            test::expand(VANTREL_STREAM_SELECT, "a, f(x, y)").tokens);
}

// Every token but the arguments' own carries the call site; the arguments, a struct literal
// among them, are written back inside `Some( .. )` with the spans they had in the input.
TEST(StreamSelect, ArgumentsKeepTheirSpansAndEverythingElseTheCallSite) {
  const test::Expansion e = test::expand(VANTREL_STREAM_SELECT, "x.y,\n  S { f: 1 }");
  const std::vector<std::string> want = {
      "ident x 1:1", "punct . alone 1:2", "ident y 1:3",    "ident S 2:3", "open { 2:5",
      "ident f 2:7", "punct : alone 2:8", "literal 1 2:10", "close { 2:5",
  };
  EXPECT_EQ(test::user_tokens(e.tokens), want);
  EXPECT_NE(
      e.source.find(
          "StreamSelect } ) ( :: core :: option :: Option :: Some ( x . y ) , :: core :: option :: "
          "Option :: Some ( S { f : 1 } ) ) }"),
      std::string::npos);
  EXPECT_TRUE(
      test::expand(VANTREL_STREAM_SELECT, "a, b.fuse(), Ticks { n: 3 },")
          .source.ends_with("StreamSelect } ) ( :: core :: option :: Option :: Some ( a ) , "
                            ":: core :: option :: Option :: Some ( b . fuse ( ) ) , "
                            ":: core :: option :: Option :: Some ( Ticks { n : 3 } ) ) }"));
}

TEST(StreamSelect, TwelveStreamsAreNumberedInArgumentOrder) {
  const std::string source =
      test::expand(VANTREL_STREAM_SELECT, "s0, s1, s2, s3, s4, s5, s6, s7, s8, s9, s10, s11")
          .source;
  const std::string_view fragments[] = {
      "struct StreamSelect < _0 , _1 , _2 , _3 , _4 , _5 , _6 , _7 , _8 , _9 , _10 , _11 > ( "
      ":: core :: option :: Option < _0 > , :: core :: option :: Option < _1 > , ",
      ":: core :: option :: Option < _10 > , :: core :: option :: Option < _11 > ) ; ",
      "_10 ( _10 ) , _11 ( _11 ) , None , } ",
      "_11 : __vantrel_crate :: stream :: Stream < Item = ITEM > + :: core :: marker :: Unpin , { ",
      "Self :: _11 ( _11 ) => :: core :: pin :: Pin :: new ( _11 ) . poll_next ( cx ) , Self :: "
      "None",
      "ref mut __9 , ref mut __10 , ref mut __11 ) = self . get_mut ( ) ; ",
      "let mut ___10 = false ; let mut ___11 = false ; let mut any_pending = false ; ",
      "stream_array : [ StreamEnum < & mut _0 , & mut _1 , & mut _2 , & mut _3 , & mut _4 , & mut "
      "_5 , & mut _6 , & mut _7 , & mut _8 , & mut _9 , & mut _10 , & mut _11 > ; 12 ] = [ ",
      "__11 . as_mut ( ) . map ( StreamEnum :: _11 ) . unwrap_or ( StreamEnum :: None ) ] ; ",
      "if ___11 { * __11 = :: core :: option :: Option :: None ; } return r ; } , ",
      "StreamEnum :: _11 ( _ ) => { ___11 = true ; } , StreamEnum :: None",
      "if ___11 { * __11 = :: core :: option :: Option :: None ; } if any_pending",
      "Some ( member ) = & self . 11 { let new_hint",
      "is_none ( & self . 10 ) && :: core :: option :: Option :: is_none ( & self . 11 ) } } "
      "StreamSelect",
      "Some ( s10 ) , :: core :: option :: Option :: Some ( s11 ) ) }",
  };
  for (std::string_view fragment : fragments) {
    EXPECT_NE(source.find(fragment), std::string::npos) << fragment;
  }
  EXPECT_EQ(source.find("_12"), std::string::npos);
}

// Too few streams is no parse error: the expansion is the bare compile error, at the call site.
TEST(StreamSelect, FewerThanTwoStreamsExpandToTheCountError) {
  for (std::string_view input : {"", "a", "a,", "S { f: 1 }"}) {
    EXPECT_EQ(test::expand(VANTREL_STREAM_SELECT, input).tokens,
              "punct : joint call\npunct : alone call\nident core call\npunct : joint call\n"
              "punct : alone call\nident compile_error call\npunct ! alone call\nopen ( call\n"
              "literal \"stream select macro needs at least two arguments.\" call\n"
              "close ( call\n")
        << "input: " << input;
  }
}

// A failed parse answers with the error report alone, at the token the message names.
TEST(StreamSelect, InputErrorsAreReportedAloneAtTheirTokens) {
  struct Case {
    std::string_view input;
    std::string_view message;
    std::string_view at;  // `L:C`, or `call` for the invocation
  };
  const Case cases[] = {
      {"a b", "expected `,`", "1:3"},
      {"a, b c", "expected `,`", "1:6"},
      {"a; b", "expected `,`", "1:2"},
      {"a => b", "expected `,`", "1:3"},
      {"a (b) {}", "expected `,`", "1:7"},
      {", a", "expected an expression", "1:1"},
      {"a,, b", "expected an expression", "1:3"},
      {"a, b,,", "expected an expression", "1:6"},
      {"a, b +", "unexpected end of input, expected an expression", "call"},
      {"a, f(b +)", "unexpected end of input, expected an expression", "1:9"},
      // Errors come before the count check.
      {"a b,", "expected `,`", "1:3"},
      {",", "expected an expression", "1:1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(test::expand(VANTREL_STREAM_SELECT, c.input).tokens,
              test::report_tokens(c.message, c.at))
        << "input: " << c.input;
  }
}

}  // namespace
}  // namespace vantrel
