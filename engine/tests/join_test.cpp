// The join macros: spans, trailing commas and every input error (the whole expansions are in
// golden/join.txt).
#include <gtest/gtest.h>

#include <string>

#include "test_util.h"

namespace vantrel {
namespace {

TEST(Join, TrailingCommaChangesNothingAndGroupsHoldTheirCommas) {
  EXPECT_EQ(test::expand(VANTREL_JOIN, "a, [1, 2],").source,
            test::expand(VANTREL_JOIN, "a, [1, 2]").source);
  EXPECT_EQ(test::expand(VANTREL_TRY_JOIN, "a, b,").tokens,
            test::expand(VANTREL_TRY_JOIN, "a, b").tokens);
  EXPECT_NE(test::expand(VANTREL_JOIN, "a, [1, 2]").source.find("_fut1"), std::string::npos);
  EXPECT_EQ(test::expand(VANTREL_JOIN, "a, [1, 2]").source.find("_fut2"), std::string::npos);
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
