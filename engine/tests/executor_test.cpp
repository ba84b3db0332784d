// The async test attribute: token-exact expansions, the wrapper's borrowed spans, every error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"
#include "token/token.h"

namespace vantrel {
namespace {

// Expands item texts through the test attribute and compares the result in two printed forms: the
// source form shows which tokens come out and how they are joined, the token form also shows the
// span each one carries. Most cases go through the shared expansion helper; one builds its buffer
// by hand and calls the C interface directly. Expected texts are put together from the two
// constants below and the part that a case varies. The last tests turn to bad arguments and items,
// where a single error report must be the whole output.
constexpr std::string_view kTestAttr = "# [ :: core :: prelude :: v1 :: test ] ";
// Stops inside the open parenthesis, so each expectation adds the async block and then `) }`,
// which closes the call and the function's body.
constexpr std::string_view kBlockOn = ":: vantrel_test :: __private :: block_on ( async ";

// The span printed on the first token line that starts with `prefix`, or "missing".
std::string span_of(const std::string& tokens, std::string_view prefix) {
  // The newline ties the match to the start of a line, so the very first line can never be found.
  // The prefix need not end at a word: `ident a` would also match `ident async`.
  const size_t at = tokens.find("\n" + std::string(prefix));
  if (at == std::string::npos) return "missing";
  // Searching from `at + 1` skips the newline just matched and finds the one that ends this line.
  const size_t end = tokens.find('\n', at + 1);
  const std::string line = tokens.substr(at + 1, end - at - 1);
  // The span is the last field and holds no blank, so `ident t 1:14` yields `1:14` even if the
  // token's text has blanks.
  return line.substr(line.rfind(' ') + 1);
}

TEST(Executor, ExpandsTheReferenceExampleTokenExact) {
  // `::vantrel_test::__private` borrows the span of `Ok` (1:54); `::block_on`, its parentheses
  // and `async` the span of the group `(())` (1:56). Both body groups carry the body's braces.
  const test::Expansion e =
      test::expand(VANTREL_TEST, "pub async fn t() -> Result<(), E> { a(); b().await?; Ok(()) }");
  // `?;` has no blank between its characters because `?` is joint to the semicolon, just as the
  // first colon of `::` is joint to the second.
  EXPECT_EQ(e.source, std::string(kTestAttr) + "pub fn t ( ) -> Result < ( ) , E > { " +
                          std::string(kBlockOn) + "{ a ( ) ; b ( ) . await ?; Ok ( ( ) ) } ) }");
  // Generated attribute tokens all carry `call`, while input tokens keep their own positions:
  // `pub` at 1:1 is followed by `fn` at 1:11, since the `async` between them is dropped. A close
  // line repeats its opening position, so the function's body and the async block both open and
  // close as 1:35.
  EXPECT_EQ(e.tokens,
            "punct # alone call\nopen [ call\n"
            "punct : joint call\npunct : alone call\nident core call\n"
            "punct : joint call\npunct : alone call\nident prelude call\n"
            "punct : joint call\npunct : alone call\nident v1 call\n"
            "punct : joint call\npunct : alone call\nident test call\nclose [ call\n"
            "ident pub 1:1\nident fn 1:11\nident t 1:14\nopen ( 1:15\nclose ( 1:15\n"
            "punct - joint 1:18\npunct > alone 1:19\nident Result 1:21\npunct < alone 1:27\n"
            "open ( 1:28\nclose ( 1:28\npunct , alone 1:30\nident E 1:32\npunct > alone 1:33\n"
            "open { 1:35\n"
            "punct : joint 1:54\npunct : alone 1:54\nident vantrel_test 1:54\n"
            "punct : joint 1:54\npunct : alone 1:54\nident __private 1:54\n"
            "punct : joint 1:56\npunct : alone 1:56\nident block_on 1:56\nopen ( 1:56\n"
            "ident async 1:56\nopen { 1:35\n"
            "ident a 1:37\nopen ( 1:38\nclose ( 1:38\npunct ; alone 1:40\n"
            "ident b 1:42\nopen ( 1:43\nclose ( 1:43\npunct . alone 1:45\nident await 1:46\n"
            "punct ? joint 1:51\npunct ; alone 1:52\n"
            "ident Ok 1:54\nopen ( 1:56\nopen ( 1:57\nclose ( 1:57\nclose ( 1:56\n"
            "close { 1:35\nclose ( 1:56\nclose { 1:35\n");
}

// With no statement there is no token to borrow a span from, so the wrapper falls back to `call`.
// The braces exist in the input all the same and keep their position, 1:14.
TEST(Executor, EmptyBodyPutsTheWrapperAtTheCallSite) {
  const test::Expansion e = test::expand(VANTREL_TEST, "async fn t() {}");
  EXPECT_EQ(e.source, std::string(kTestAttr) + "fn t ( ) { " + std::string(kBlockOn) + "{ } ) }");
  EXPECT_EQ(span_of(e.tokens, "ident __private"), "call");
  EXPECT_EQ(span_of(e.tokens, "ident block_on"), "call");
  EXPECT_EQ(span_of(e.tokens, "open {"), "1:14");
  EXPECT_EQ(span_of(e.tokens, "ident async"), "call");
}

// S (on `__private`) is the first token tree of the last statement as it prints, E (on
// `block_on`) its last; a group is one tree.
TEST(Executor, WrapperSpansComeFromTheLastStatement) {
  struct Case {
    std::string_view item;
    std::string_view s, e;
  };
  // In `f(1);` the first tree is `f` at column 16 and the last is the semicolon at 20, so a
  // trailing semicolon belongs to its statement. In `a();;` the second semicolon is a statement of
  // its own, which puts both spans at 20. An outer attribute counts as the start of its statement,
  // but an inner attribute is no statement, so the last case gives `call`.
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
    // The signature's own `async` is gone from the output, so the first match is the wrapper's,
    // which shares its span with `block_on`.
    EXPECT_EQ(span_of(e.tokens, "ident async"), c.e) << "item: " << c.item;
  }
}

// The input mixes an expression, a nested item, a macro call, a `let`, a lone semicolon and a tail
// expression without one, so a dropped, reordered or newly terminated statement changes the text.
TEST(Executor, StatementsAreWrittenBackInOrderInsideTheAsyncBlock) {
  EXPECT_EQ(
      test::expand(VANTREL_TEST, "async fn t() { a(); fn h() {} m!(x); let y = 1;; y }").source,
      std::string(kTestAttr) + "fn t ( ) { " + std::string(kBlockOn) +
          "{ a ( ) ; fn h ( ) { } m ! ( x ) ; let y = 1 ;; y } ) }");
}

// Inner attributes leave the async block for the head of the function's new body.
TEST(Executor, InnerAttributesStayAtTheHeadOfTheBody) {
  const test::Expansion e =
      test::expand(VANTREL_TEST, "async fn t() { #![allow(dead_code)] #![deny(x)] let a = 1; a }");
  // Both attributes keep their order and come before the wrapper call; the async block starts with
  // the first real statement.
  EXPECT_EQ(e.source, std::string(kTestAttr) +
                          "fn t ( ) { #! [ allow ( dead_code ) ] #! [ deny ( x ) ] " +
                          std::string(kBlockOn) + "{ let a = 1 ; a } ) }");
}

// A doc comment takes its place among the attributes as `doc = " doc"`, with the blank after the
// slashes kept. The newline after it in the input is needed, or the rest of the item would be part
// of the comment.
TEST(Executor, OuterAttributesFollowTheTestAttributeInInputOrder) {
  EXPECT_EQ(test::expand(VANTREL_TEST,
                         "#[ignore] /// doc\n#[should_panic(expected = \"boom\")] async fn t() {}")
                .source,
            std::string(kTestAttr) +
                "# [ ignore ] # [ doc = \" doc\" ] # [ should_panic ( expected = \"boom\" ) ] "
                "fn t ( ) { " +
                std::string(kBlockOn) + "{ } ) }");
}

// Everything of the signature but `async` is written back as it stood.
TEST(Executor, SignatureIsWrittenBackWithoutAsync) {
  struct Case {
    std::string_view item;
    std::string_view signature;
  };
  // The bodies are empty so that only the signature varies. The cases put `async` after a
  // visibility, after `const` and first, and cover bounds, a `where` clause with a semicolon
  // inside brackets, and a raw name that must keep its `r#`.
  const Case cases[] = {
      {"pub(crate) async unsafe fn t() {}", "pub ( crate ) unsafe fn t ( )"},
      {"const async unsafe extern \"C\" fn t() {}", "const unsafe extern \"C\" fn t ( )"},
      {"async extern fn t() {}", "extern fn t ( )"},
      {"async fn t<'a, T: Default + 'a, const N: usize>(x: &'a T, (a, b): (u8, u8)) -> T "
       "where T: Clone, [u8; N]: Sized {}",
       "fn t < 'a , T : Default + 'a , const N : usize > ( x : & 'a T , ( a , b ) : ( u8 , u8 ) ) "
       "-> T where T : Clone , [ u8 ; N ] : Sized"},
      {"async fn r#try() -> impl Sized {}", "fn r#try ( ) -> impl Sized"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(test::expand(VANTREL_TEST, c.item).source, std::string(kTestAttr) +
                                                             std::string(c.signature) + " { " +
                                                             std::string(kBlockOn) + "{ } ) }")
        << "item: " << c.item;
  }
}

// A body forwarded by a declarative macro (`$body:block`) sits in an invisible group; the
// signature must stop before it and the braces inside it become the body.
TEST(Executor, BodyInAnInvisibleGroupIsUnwrapped) {
  // Built by hand because an invisible group has no spelling in source text, so lexing could not
  // produce one.
  TokenBuffer buf;
  TokenBufferBuilder b(buf);
  // The first stream is the attribute's arguments, left empty here; the second is the item. Their
  // order matters, as the encoder writes streams in buffer order.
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
  // Stops the test before the bytes are decoded as records if the expansion did not succeed.
  ASSERT_EQ(out.status, VANTREL_OK);
  std::vector<OutRecord> records;
  std::string source;
  // These two checks do not end the test on failure, so the output is still released below.
  EXPECT_TRUE(decode_output({out.data, out.len}, records));
  // The printer needs the input buffer too, because a record may name a tree of it instead of
  // spelling out its tokens.
  EXPECT_TRUE(print_source(records, buf, source));
  vantrel_output_free(&out);
  EXPECT_EQ(source, std::string(kTestAttr) + "fn t ( ) { " + std::string(kBlockOn) + "{ x } ) }");
}

// Each failure answers with one report alone: the path and `!` at the start span, the braces and
// the message at the end span. Argument positions count in the arguments, item positions in the
// item.
TEST(Executor, ErrorsAreReportedAloneAtTheirTokens) {
  struct Case {
    std::string_view args, item;
    std::string_view message;
    std::string_view start, end;
  };
  // The cases also fix which error wins. Bad arguments are reported even when the item is no
  // function or not async. `fn t();` complains of the missing braces at column 7, not of the
  // missing `async`, so the body is required first. With several bad argument tokens the report
  // runs from the first tree to the last: `crate = (x, y)` spans 1:1 to 1:9, where the group
  // opens. An empty item has no token to point at and uses `call`.
  const Case cases[] = {
      {"x", "async fn t() {}", "invalid argument", "1:1", "1:1"},
      {"a b c", "struct S;", "invalid argument", "1:1", "1:5"},
      {"crate = (x, y)", "fn t() {}", "invalid argument", "1:1", "1:9"},
      {"", "fn t() {}", "Only async functions are supported", "1:1", "1:1"},
      {"", "#[inline] pub unsafe extern \"C\" fn t() {}", "Only async functions are supported",
       "1:33", "1:33"},
      {"", "struct S;", "expected `fn`", "1:1", "1:1"},
      {"", "#[derive(Debug)] pub(crate) async struct S;", "expected `fn`", "1:35", "1:35"},
      {"", "const unsafe impl X for Y {}", "expected `fn`", "1:14", "1:14"},
      {"", "async fn t();", "expected curly braces", "1:13", "1:13"},
      {"", "fn t();", "expected curly braces", "1:7", "1:7"},
      {"", "async fn () {}", "expected identifier", "1:10", "1:10"},
      {"", "", "unexpected end of input, expected `fn`", "call", "call"},
  };
  for (const Case& c : cases) {
    // Compares the whole token form, so anything printed beside the report fails the case.
    EXPECT_EQ(test::expand(VANTREL_TEST, c.item, c.args).tokens,
              test::report_tokens(c.message, c.start, c.end))
        << "args: " << c.args << ", item: " << c.item;
  }
}

// Malformed items end in exactly one report, never in a defect of the engine.
TEST(Executor, MalformedItemsGiveOneReport) {
  // Most of these break off or lack a part; others hold a complete function with tokens left over
  // after it, which must be refused as well.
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
    // Searching backwards from index 0 can match only there, so this tests that the output starts
    // with the report.
    EXPECT_EQ(source.rfind(":: core :: compile_error ! { \"", 0), 0u) << "item: " << item;
    // The report's own `compile_error` starts at index 11, so a search from 20 skips it and finds
    // only a second one.
    EXPECT_EQ(source.find("compile_error", 20), std::string::npos) << "item: " << item;
  }
}

}  // namespace
}  // namespace vantrel
