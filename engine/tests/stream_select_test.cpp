// The stream select macro: the whole expansion for two streams, numbering, spans, the answer to
// too few streams, and every input error.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "test_util.h"

namespace vantrel {
namespace {

constexpr std::string_view kBounds =
    "_0 : __vantrel_crate :: stream :: Stream < Item = ITEM > + :: core :: marker :: Unpin , "
    "_1 : __vantrel_crate :: stream :: Stream < Item = ITEM > + :: core :: marker :: Unpin , ";

constexpr std::string_view kPollSig =
    "fn poll_next ( mut self : :: core :: pin :: Pin < & mut Self > , "
    "cx : & mut __vantrel_crate :: task :: Context < '_ > ) "
    "-> __vantrel_crate :: task :: Poll < :: core :: option :: Option < Self :: Item >> ";

constexpr std::string_view kNeverPolled =
    ":: core :: panic ! ( \"StreamEnum::None should never be polled!\" )";

// Empties the slots of the streams that ended in this pass; written before an item is returned
// and again after the loop.
constexpr std::string_view kClearFinished =
    "if ___0 { * __0 = :: core :: option :: Option :: None ; } if ___1 { * __1 = :: core :: option "
    ":: Option :: None ; } ";

TEST(StreamSelect, TwoStreamsExpandTokenExact) {
  const std::string b(kBounds), sig(kPollSig), never(kNeverPolled), clear(kClearFinished);
  // The golden is laid out like the Rust it spells.
  // clang-format off
  const std::string expected =
      "{ ( { # [ derive ( :: core :: fmt :: Debug ) ] "
      "struct StreamSelect < _0 , _1 > ( :: core :: option :: Option < _0 > , :: core :: option :: Option < _1 > ) ; "
      "enum StreamEnum < _0 , _1 > { _0 ( _0 ) , _1 ( _1 ) , None , } "
      // Each entry forwards to the stream it holds.
      "impl < ITEM , _0 , _1 > __vantrel_crate :: stream :: Stream for StreamEnum < _0 , _1 > "
      "where " + b + "{ "
        "type Item = ITEM ; " + sig + "{ "
          "match self . get_mut ( ) { "
            "Self :: _0 ( _0 ) => :: core :: pin :: Pin :: new ( _0 ) . poll_next ( cx ) , "
            "Self :: _1 ( _1 ) => :: core :: pin :: Pin :: new ( _1 ) . poll_next ( cx ) , "
            "Self :: None => " + never + " , "
          "} "
        "} "
      "} "
      // The merged stream.
      "impl < ITEM , _0 , _1 > __vantrel_crate :: stream :: Stream for StreamSelect < _0 , _1 > "
      "where " + b + "{ "
        "type Item = ITEM ; " + sig + "{ "
          "let Self ( ref mut __0 , ref mut __1 ) = self . get_mut ( ) ; "
          "let mut ___0 = false ; let mut ___1 = false ; "
          "let mut any_pending = false ; "
          "{ "
            "let mut stream_array : [ StreamEnum < & mut _0 , & mut _1 > ; 2 ] = [ "
              "__0 . as_mut ( ) . map ( StreamEnum :: _0 ) "
                ". unwrap_or ( StreamEnum :: None ) , "
              "__1 . as_mut ( ) . map ( StreamEnum :: _1 ) "
                ". unwrap_or ( StreamEnum :: None ) "
            "] ; "
            "__vantrel_crate :: async_await :: shuffle ( & mut stream_array ) ; "
            "for mut s in & mut stream_array { "
              "if let StreamEnum :: None = s { continue ; } "
              "match __vantrel_crate :: stream :: Stream :: poll_next ( "
                    ":: core :: pin :: Pin :: new ( & mut s ) , cx ) { "
                  "r @ __vantrel_crate :: task :: Poll :: Ready ( :: core :: option :: Option :: Some ( _ ) ) => { " + clear +
                    "return r ; } , "
                  "__vantrel_crate :: task :: Poll :: Pending => { any_pending = true ; } , "
                  "__vantrel_crate :: task :: Poll :: Ready ( :: core :: option :: Option :: None ) => { "
                    "match s { "
                      "StreamEnum :: _0 ( _ ) => { ___0 = true ; } , "
                      "StreamEnum :: _1 ( _ ) => { ___1 = true ; } , "
                      "StreamEnum :: None => " + never + " , "
                    "} "
                  "} , "
                "} "
            "} "
          "} " + clear +
          "if any_pending { __vantrel_crate :: task :: Poll :: Pending } "
          "else { __vantrel_crate :: task :: Poll :: Ready ( :: core :: option :: Option :: None ) } "
        "} "
        "fn size_hint ( & self ) -> ( :: core :: primitive :: usize , :: core :: option :: Option < :: core :: primitive :: usize > ) { "
          "let mut s = ( 0 , :: core :: option :: Option :: Some ( 0 ) ) ; "
          "if let :: core :: option :: Option :: Some ( member ) = & self . 0 { "
            "let new_hint = __vantrel_crate :: stream :: Stream :: size_hint ( member ) ; "
            "s . 0 = new_hint . 0 . saturating_add ( s . 0 ) ; "
            "s . 1 = match ( s . 1 , new_hint . 1 ) { "
              "( :: core :: option :: Option :: Some ( a ) , :: core :: option :: Option :: Some ( b ) ) "
                "=> b . checked_add ( a ) , "
              "_ => :: core :: option :: Option :: None , "
            "} ; "
          "} "
          "if let :: core :: option :: Option :: Some ( member ) = & self . 1 { "
            "let new_hint = __vantrel_crate :: stream :: Stream :: size_hint ( member ) ; "
            "s . 0 = new_hint . 0 . saturating_add ( s . 0 ) ; "
            "s . 1 = match ( s . 1 , new_hint . 1 ) { "
              "( :: core :: option :: Option :: Some ( a ) , :: core :: option :: Option :: Some ( b ) ) "
                "=> b . checked_add ( a ) , "
              "_ => :: core :: option :: Option :: None , "
            "} ; "
          "} "
          "s "
        "} "
      "} "
      "StreamSelect } ) ( :: core :: option :: Option :: Some ( a ) , :: core :: option :: Option :: Some ( f ( x , y ) ) ) "
      "}";
  // clang-format on
  EXPECT_EQ(test::expand(VANTREL_STREAM_SELECT, "a, f(x, y)").source, expected);
  // A trailing comma changes nothing.
  EXPECT_EQ(test::expand(VANTREL_STREAM_SELECT, "a, f(x, y),").tokens,
            test::expand(VANTREL_STREAM_SELECT, "a, f(x, y)").tokens);
}

// Every token but the arguments' own carries the call site; the arguments, a struct literal
// among them, are written back inside `Some( .. )` with the spans they had in the input.
TEST(StreamSelect, ArgumentsKeepTheirSpansAndEverythingElseTheCallSite) {
  const test::Expansion e = test::expand(VANTREL_STREAM_SELECT, "x.y,\n  S { f: 1 }");
  std::string user_tokens;
  for (size_t at = 0; at < e.tokens.size();) {
    const size_t end = e.tokens.find('\n', at) + 1;
    const std::string_view line(e.tokens.data() + at, end - at);
    if (!line.ends_with(" call\n")) user_tokens += line;
    at = end;
  }
  EXPECT_EQ(user_tokens,
            "ident x 1:1\npunct . alone 1:2\nident y 1:3\n"
            "ident S 2:3\nopen { 2:5\nident f 2:7\npunct : alone 2:8\nliteral 1 2:10\n"
            "close { 2:5\n");
  EXPECT_NE(e.source.find("StreamSelect } ) ( :: core :: option :: Option :: Some ( x . y ) , :: "
                          "core :: option :: Option :: Some ( S { f : 1 } ) ) }"),
            std::string::npos);
  EXPECT_TRUE(test::expand(VANTREL_STREAM_SELECT, "a, b.fuse(), Ticks { n: 3 },")
                  .source.ends_with("StreamSelect } ) ( :: core :: option :: Option :: Some ( a ) "
                                    ", :: core :: option :: Option :: Some ( b . fuse ( ) ) , "
                                    ":: core :: option :: Option :: Some ( Ticks { n : 3 } ) ) }"));
}

TEST(StreamSelect, TwelveStreamsAreNumberedInArgumentOrder) {
  const std::string source =
      test::expand(VANTREL_STREAM_SELECT, "s0, s1, s2, s3, s4, s5, s6, s7, s8, s9, s10, s11")
          .source;
  const std::string_view fragments[] = {
      "struct StreamSelect < _0 , _1 , _2 , _3 , _4 , _5 , _6 , _7 , _8 , _9 , _10 , _11 > ( "
      ":: core :: option :: Option < _0 > , :: core :: option :: Option < _1 > , :: core :: option "
      ":: Option < _2 > , :: core :: option :: Option < _3 > , :: core :: option :: Option < _4 > "
      ", "
      ":: core :: option :: Option < _5 > , :: core :: option :: Option < _6 > , :: core :: option "
      ":: Option < _7 > , :: core :: option :: Option < _8 > , :: core :: option :: Option < _9 > "
      ", "
      ":: core :: option :: Option < _10 > , :: core :: option :: Option < _11 > ) ; ",
      "_10 ( _10 ) , _11 ( _11 ) , None , } ",
      "_11 : __vantrel_crate :: stream :: Stream < Item = ITEM > + :: core :: marker :: Unpin , { ",
      "Self :: _11 ( _11 ) => :: core :: pin :: Pin :: new ( _11 ) . poll_next ( cx ) , Self :: "
      "None",
      "ref mut __9 , ref mut __10 , ref mut __11 ) = self . get_mut ( ) ; ",
      "let mut ___10 = false ; let mut ___11 = false ; let mut any_pending = false ; ",
      "__11 . as_mut ( ) . map ( StreamEnum :: _11 ) . unwrap_or ( StreamEnum :: None "
      ") ] ; ",
      "if ___10 { * __10 = :: core :: option :: Option :: None ; } if ___11 { * __11 = :: core :: "
      "option :: Option :: None ; } return r ; } , ",
      "StreamEnum :: _11 ( _ ) => { ___11 = true ; } , StreamEnum :: None",
      "if ___11 { * __11 = :: core :: option :: Option :: None ; } if any_pending",
      "Some ( member ) = & self . 11 {",
      "[ StreamEnum < & mut _0 , & mut _1 , & mut _2 , & mut _3 , & mut _4 , & mut _5 , & mut _6 , "
      "& mut _7 , & mut _8 , & mut _9 , & mut _10 , & mut _11 > ; 12 ] = [",
      ":: core :: option :: Option :: Some ( s10 ) , :: core :: option :: Option :: Some ( s11 ) ) "
      "}",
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
