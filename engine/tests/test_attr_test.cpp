// The async test attribute: the wrapper's borrowed spans, a body in an invisible group, every
// error (the whole expansions are in golden/test_attr.txt).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"
#include "token/token.h"

namespace vantrel {
namespace {

constexpr std::string_view kTestAttr = "# [ :: core :: prelude :: v1 :: test ] ";
constexpr std::string_view kBlockOn = ":: vantrel_test :: __private :: block_on ( async ";

// The span printed on the first token line that starts with `prefix`, or "missing".
std::string span_of(const std::string& tokens, std::string_view prefix) {
  const size_t at = tokens.find("\n" + std::string(prefix));
  if (at == std::string::npos) return "missing";
  const size_t end = tokens.find('\n', at + 1);
  const std::string line = tokens.substr(at + 1, end - at - 1);
  return line.substr(line.rfind(' ') + 1);
}

// S (on `__private`) is the first token tree of the last statement as it prints, E (on
// `block_on`) its last; a group is one tree.
TEST(TestAttr, WrapperSpansComeFromTheLastStatement) {
  struct Case {
    std::string_view item;
    std::string_view s, e;
  };
  const Case cases[] = {
      {"async fn t() { x }", "1:16", "1:16"},
      {"async fn t() { f(1); }", "1:16", "1:20"},
      {"async fn t() { a(); fn helper() {} }", "1:21", "1:33"},
      {"async fn t() { a(); m!(x); }", "1:21", "1:26"},
      {"async fn t() { m! { x } }", "1:16", "1:19"},
      {"async fn t() { let a = 1; }", "1:16", "1:25"},
      {"async fn t() { a();; }", "1:20", "1:20"},
      {"async fn t() { #[allow(unused)] let a = 1; }", "1:16", "1:42"},
      {"async fn t() { if c { a } else { b } }", "1:16", "1:32"},
      {"async fn t() { Ok::<(), E>(()) }", "1:16", "1:27"},
      {"async fn t() {\n    a();\n    b\n}", "3:5", "3:5"},
      {"async fn t() { #![allow(x)] }", "call", "call"},
  };
  for (const Case& c : cases) {
    const test::Expansion e = test::expand(VANTREL_TEST, c.item);
    EXPECT_EQ(span_of(e.tokens, "ident __private"), c.s) << "item: " << c.item;
    EXPECT_EQ(span_of(e.tokens, "ident block_on"), c.e) << "item: " << c.item;
    EXPECT_EQ(span_of(e.tokens, "ident async"), c.e) << "item: " << c.item;
  }
}

// A body forwarded by a declarative macro (`$body:block`) sits in an invisible group; the
// signature must stop before it and the braces inside it become the body.
TEST(TestAttr, BodyInAnInvisibleGroupIsUnwrapped) {
  TokenBuffer buf;
  TokenBufferBuilder b(buf);
  b.begin_stream();
  ASSERT_TRUE(b.end_stream());
  b.begin_stream();
  b.ident("async", false);
  b.ident("fn", false);
  b.ident("t", false);
  b.open_group(Delimiter::Parenthesis);
  ASSERT_TRUE(b.close_group(Delimiter::Parenthesis));
  b.open_group(Delimiter::None);
  b.open_group(Delimiter::Brace);
  b.ident("x", false);
  ASSERT_TRUE(b.close_group(Delimiter::Brace));
  ASSERT_TRUE(b.close_group(Delimiter::None));
  ASSERT_TRUE(b.end_stream());

  const std::vector<uint8_t> input = encode_input(buf);
  vantrel_output out = vantrel_expand(VANTREL_TEST, input.data(), input.size());
  ASSERT_EQ(out.status, VANTREL_OK);
  std::vector<OutRecord> records;
  std::string source;
  EXPECT_TRUE(decode_output({out.data, out.len}, records));
  EXPECT_TRUE(print_source(records, buf, source));
  vantrel_output_free(&out);
  EXPECT_EQ(source, std::string(kTestAttr) + "fn t ( ) { " + std::string(kBlockOn) + "{ x } ) }");
}

// Each failure answers with one report alone: the path and `!` at the start span, the braces and
// the message at the end span. Argument positions count in the arguments, item positions in the
// item.
TEST(TestAttr, ErrorsAreReportedAloneAtTheirTokens) {
  struct Case {
    std::string_view args, item;
    std::string_view message;
    std::string_view start, end;
  };
  const Case cases[] = {
      {"x", "async fn t() {}", "invalid argument", "1:1", "1:1"},
      {"a b c", "struct S;", "invalid argument", "1:1", "1:5"},
      {"crate = (x, y)", "fn t() {}", "invalid argument", "1:1", "1:9"},
      {"", "fn t() {}", "Only async functions are supported", "1:1", "1:1"},
      {"", "#[inline] pub unsafe extern \"C\" fn t() {}", "Only async functions are supported",
       "1:33", "1:33"},
      {"", "struct S;", "expected `fn`", "1:1", "1:1"},
      {"", "const async fn t() {}", "functions cannot be both `const` and `async`", "1:1", "1:1"},
      {"", "#[a] pub const async unsafe fn t() {}", "functions cannot be both `const` and `async`",
       "1:10", "1:10"},
      {"", "#[derive(Debug)] pub(crate) async struct S;", "expected `fn`", "1:35", "1:35"},
      {"", "const unsafe impl X for Y {}", "expected `fn`", "1:14", "1:14"},
      {"", "async fn t();", "expected curly braces", "1:13", "1:13"},
      {"", "fn t();", "expected curly braces", "1:7", "1:7"},
      {"", "async fn () {}", "expected identifier", "1:10", "1:10"},
      {"", "", "unexpected end of input, expected `fn`", "call", "call"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(test::expand(VANTREL_TEST, c.item, c.args).tokens,
              test::report_tokens(c.message, c.start, c.end))
        << "args: " << c.args << ", item: " << c.item;
  }
}

// Malformed items end in exactly one report, never in a defect of the engine.
TEST(TestAttr, MalformedItemsGiveOneReport) {
  const std::string_view items[] = {
      "async",
      "async fn",
      "async fn t",
      "async fn t()",
      "async fn t() -> {}",
      "async fn t() { let }",
      "#[x] async fn t() {} fn u() {}",
      "pub",
      "#",
      "async fn t() where {} {}",
      "async fn t() {} {}",
  };
  for (std::string_view item : items) {
    const std::string source = test::expand(VANTREL_TEST, item).source;
    EXPECT_EQ(source.rfind(":: core :: compile_error ! { \"", 0), 0u) << "item: " << item;
    EXPECT_EQ(source.find("compile_error", 20), std::string::npos) << "item: " << item;
  }
}

}  // namespace
}  // namespace vantrel
