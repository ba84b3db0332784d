// The join macros: token-exact expansions, spans, and every input error.
#include <gtest/gtest.h>

#include <string>

#include "test_util.h"

namespace vantrel {
namespace {

// The two statements that bind and pin future `k` around the user's expression tokens.
std::string bind(int k, std::string_view expr) {
  const std::string name = "_fut" + std::to_string(k);
  return "let mut " + name + " = __vantrel_crate :: future :: maybe_done ( " + std::string(expr) +
         " ) ; let mut " + name + " = unsafe { __vantrel_crate :: Pin :: new_unchecked ( & mut " +
         name + " ) } ; ";
}

constexpr std::string_view kPollFn =
    "__vantrel_crate :: future :: poll_fn ( move | __cx : & mut __vantrel_crate :: task :: "
    "Context < '_ > | { let mut __all_done = true ; ";

TEST(Join, TwoFuturesExpandTokenExact) {
  const test::Expansion e = test::expand(VANTREL_JOIN, "a, f(x, y)");
  EXPECT_EQ(e.source,
            "{ " + bind(0, "a") + bind(1, "f ( x , y )") + std::string(kPollFn) +
                "__all_done &= __vantrel_crate :: future :: Future :: poll ( _fut0 . as_mut ( ) , "
                "__cx ) . is_ready ( ) ; "
                "__all_done &= __vantrel_crate :: future :: Future :: poll ( _fut1 . as_mut ( ) , "
                "__cx ) . is_ready ( ) ; "
                "if __all_done { __vantrel_crate :: task :: Poll :: Ready ( ( "
                "_fut0 . as_mut ( ) . take_output ( ) . unwrap ( ) , "
                "_fut1 . as_mut ( ) . take_output ( ) . unwrap ( ) , ) ) } "
                "else { __vantrel_crate :: task :: Poll :: Pending } } ) . await }");
}

TEST(Join, EmptyInputYieldsUnitOnFirstPoll) {
  const test::Expansion e = test::expand(VANTREL_JOIN, "");
  EXPECT_EQ(e.source, "{ " + std::string(kPollFn) +
                          "if __all_done { __vantrel_crate :: task :: Poll :: Ready ( ( ) ) } "
                          "else { __vantrel_crate :: task :: Poll :: Pending } } ) . await }");
}

TEST(TryJoin, OneFutureExpandsTokenExact) {
  const test::Expansion e = test::expand(VANTREL_TRY_JOIN, "f");
  EXPECT_EQ(
      e.source,
      "{ " + bind(0, "f") +
          "# [ allow ( clippy :: diverging_sub_expression ) ] "
          "__vantrel_crate :: future :: poll_fn ( move | __cx : & mut __vantrel_crate :: task :: "
          "Context < '_ > | { let mut __all_done = true ; "
          "if __vantrel_crate :: future :: Future :: poll ( _fut0 . as_mut ( ) , __cx ) . "
          "is_pending ( ) { __all_done = false ; } "
          "else if _fut0 . as_mut ( ) . output_mut ( ) . unwrap ( ) . is_err ( ) { "
          "# [ allow ( unreachable_code ) ] return __vantrel_crate :: task :: Poll :: Ready ( "
          "__vantrel_crate :: Err ( _fut0 . as_mut ( ) . take_output ( ) . unwrap ( ) . err ( ) . "
          "unwrap ( ) ) ) ; } "
          "if __all_done { __vantrel_crate :: task :: Poll :: Ready ( __vantrel_crate :: Ok ( ( "
          "# [ allow ( unreachable_code ) ] "
          "_fut0 . as_mut ( ) . take_output ( ) . unwrap ( ) . ok ( ) . unwrap ( ) , ) ) ) } "
          "else { __vantrel_crate :: task :: Poll :: Pending } } ) . await }");
}

TEST(Join, UserTokensKeepTheirSpansAndGeneratedOnesTheCallSite) {
  const test::Expansion e = test::expand(VANTREL_JOIN, "x.y,\n  z");
  const std::string head =
      "open { call\n"
      "ident let call\nident mut call\nident _fut0 call\npunct = alone call\n"
      "ident __vantrel_crate call\npunct : joint call\npunct : alone call\nident future call\n"
      "punct : joint call\npunct : alone call\nident maybe_done call\nopen ( call\n"
      "ident x 1:1\npunct . alone 1:2\nident y 1:3\nclose ( call\n"
      "punct ; alone call\n";
  EXPECT_EQ(e.tokens.substr(0, head.size()), head);
  EXPECT_NE(e.tokens.find("ident z 2:3\n"), std::string::npos);
}

TEST(Join, TrailingCommaChangesNothingAndGroupsHoldTheirCommas) {
  EXPECT_EQ(test::expand(VANTREL_JOIN, "a, [1, 2],").source,
            test::expand(VANTREL_JOIN, "a, [1, 2]").source);
  EXPECT_EQ(test::expand(VANTREL_TRY_JOIN, "a, b,").tokens,
            test::expand(VANTREL_TRY_JOIN, "a, b").tokens);
  EXPECT_NE(test::expand(VANTREL_JOIN, "a, [1, 2]").source.find("_fut1"), std::string::npos);
  EXPECT_EQ(test::expand(VANTREL_JOIN, "a, [1, 2]").source.find("_fut2"), std::string::npos);
}

TEST(Join, FuturesAreNumberedInInputOrder) {
  const test::Expansion e =
      test::expand(VANTREL_JOIN, "f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10");
  EXPECT_NE(e.source.find(bind(10, "f10")), std::string::npos);
  EXPECT_NE(e.source.find(bind(9, "f9")), std::string::npos);
  EXPECT_EQ(e.source.find("_fut11"), std::string::npos);
}

// A failed parse answers with the error report alone, at the tokens the message names.
TEST(Join, InputErrorsAreReportedAloneAtTheirTokens) {
  struct Case {
    std::string_view input;
    std::string_view message;
    std::string_view at;  // `L:C`, or `call` for the invocation
  };
  const Case cases[] = {
      {"a b", "expected `,`", "1:3"},
      {"a, (b) c", "expected `,`", "1:8"},
      {"a,, b", "expected an expression", "1:3"},
      {", a", "expected an expression", "1:1"},
      {",", "expected an expression", "1:1"},
      {"a, b +", "unexpected end of input, expected an expression", "call"},
      {"a, f(b +)", "unexpected end of input, expected an expression", "1:9"},
      {"a; b", "expected `,`", "1:2"},
  };
  for (const Case& c : cases) {
    for (uint32_t macro : {VANTREL_JOIN, VANTREL_TRY_JOIN}) {
      EXPECT_EQ(test::expand(macro, c.input).tokens, test::report_tokens(c.message, c.at))
          << "input: " << c.input;
    }
  }
}

}  // namespace
}  // namespace vantrel
