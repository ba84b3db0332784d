// The stream select macro: the tree of streams, spans, the answer to too few streams, and every
// input error (the whole expansions are in golden/stream_select.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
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
// among them, are written back as the members of their group with the spans they had in the
// input.
TEST(StreamSelect, ArgumentsKeepTheirSpansAndEverythingElseTheCallSite) {
  const test::Expansion e = test::expand(VANTREL_STREAM_SELECT, "x.y,\n  S { f: 1 }");
  const std::vector<std::string> want = {
      "ident x 1:1", "punct . alone 1:2", "ident y 1:3",    "ident S 2:3", "open { 2:5",
      "ident f 2:7", "punct : alone 2:8", "literal 1 2:10", "close { 2:5",
  };
  EXPECT_EQ(test::user_tokens(e.tokens), want);
  EXPECT_TRUE(
      e.source.ends_with("__StreamSelect ( __MergedGroup2 :: __new ( x . y , S { f : 1 } ) ) }"));
}

// The tree of streams that `__StreamSelect` is built from, read back from the source form: a
// group is `__MergedGroupK :: __new ( s0 , s1 )`, a node
// `__MergedNodeK :: __new ( child , child )`, K the number of members.
struct Shape {
  std::vector<std::string> streams;  // the groups' members, in order
  size_t widest = 0;                 // the most members of one node or group
  size_t depth = 0;                  // the deepest group's depth (the top one is 1)
  size_t nodes = 0;
};

bool read_tree(std::string_view& rest, size_t depth, Shape& shape) {
  const auto eat = [&rest](std::string_view token) {
    if (!rest.starts_with(token)) return false;
    rest.remove_prefix(token.size());
    return true;
  };
  // The count in the name, which must be the number of members.
  const auto count = [&rest]() {
    const size_t end = rest.find(' ');
    const std::string digits(rest.substr(0, end));
    rest.remove_prefix(end + 1);
    return static_cast<size_t>(std::stoul(digits));
  };
  size_t members = 0;
  size_t named = 0;
  if (eat("__MergedNode")) {
    ++shape.nodes;
    named = count();
    if (!eat(":: __new ( ")) return false;
    do {
      if (!read_tree(rest, depth + 1, shape)) return false;
      ++members;
    } while (eat(", "));
    if (!eat(") ")) return false;
  } else if (eat("__MergedGroup")) {
    shape.depth = std::max(shape.depth, depth);
    named = count();
    if (!eat(":: __new ( ")) return false;
    for (;;) {
      const size_t end = rest.find_first_of(",)");
      if (end == std::string_view::npos || end == 0) return false;
      shape.streams.emplace_back(rest.substr(0, end - 1));
      ++members;
      const bool more = rest[end] == ',';
      rest.remove_prefix(end + 2);
      if (!more) break;
    }
  } else {
    return false;
  }
  shape.widest = std::max(shape.widest, members);
  return members > 0 && members == named;
}

// Up to eight streams make one group; beyond that, nodes of at most eight children, each child
// the largest power of eight streams below the node's (the last what is left), log8(N) levels
// deep, and the streams in argument order throughout.
TEST(StreamSelect, StreamsMakeATreeOfEightAtMostInArgumentOrder) {
  struct Case {
    size_t streams;
    size_t depth;
    size_t nodes;
  };
  // 65 is a node of 64 and a group of one; 10,000 is two nodes of 4,096 (73 nodes each) and
  // one of 1,808 (three of 512, nine each, and one of 272 = 4 * 64 + 16).
  const Case cases[] = {{2, 1, 0},   {8, 1, 0},    {9, 2, 1},     {12, 2, 1},
                        {64, 2, 1},  {65, 3, 2},   {70, 3, 2},    {256, 3, 5},
                        {257, 3, 5}, {513, 4, 10}, {4096, 4, 73}, {10000, 5, 181}};
  for (const Case& c : cases) {
    std::string input;
    for (size_t i = 0; i < c.streams; ++i) input += "s" + std::to_string(i) + ", ";
    const std::string source = test::expand(VANTREL_STREAM_SELECT, input).source;
    // The order's entries are bytes while every stream's number fits in one.
    const std::string entry = c.streams <= 256 ? "u8" : "usize";
    EXPECT_NE(source.find("let mut __order : [ :: core :: primitive :: " + entry + " ; " +
                          std::to_string(c.streams) + " ]"),
              std::string::npos)
        << c.streams;
    const std::string_view head = "__StreamSelect ( ";
    std::string_view rest = source;
    rest.remove_prefix(source.find(head) + head.size());
    Shape shape;
    ASSERT_TRUE(read_tree(rest, 1, shape)) << c.streams << ": " << rest.substr(0, 80);
    EXPECT_EQ(rest, ") }") << c.streams;
    ASSERT_EQ(shape.streams.size(), c.streams);
    for (size_t i = 0; i < c.streams; ++i) EXPECT_EQ(shape.streams[i], "s" + std::to_string(i));
    EXPECT_LE(shape.widest, 8U) << c.streams;
    EXPECT_EQ(shape.depth, c.depth) << c.streams;
    EXPECT_EQ(shape.nodes, c.nodes) << c.streams;
  }
  // Twelve streams: a group of the first eight and one of the last four.
  EXPECT_TRUE(
      test::expand(VANTREL_STREAM_SELECT, "s0, s1, s2, s3, s4, s5, s6, s7, s8, s9, s10, s11")
          .source.ends_with("__StreamSelect ( __MergedNode2 :: __new ( __MergedGroup8 :: __new ( "
                            "s0 , s1 , s2 , s3 , s4 , s5 , s6 , s7 ) , __MergedGroup4 :: __new ( "
                            "s8 , s9 , s10 , s11 ) ) ) }"));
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
