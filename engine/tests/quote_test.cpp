// The output builder: repetitions, conditions, spans, numbered names, the error report and the
// defects, with templates compiled by the template compiler and read back through the printer.
#include "quote/quote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "template_compiler.h"
#include "test_util.h"
#include "token/lexer.h"
#include "token/print.h"
#include "token/wire_records.h"

namespace vantrel {
namespace {

// One template compiled from `text` (`template NAME(PARAMS)` and its body).
tmplc::Compiled compiled(std::string_view text) {
  std::vector<tmplc::Compiled> out;
  tmplc::CompileError error;
  if (!tmplc::compile_file(text, out, error)) throw std::runtime_error(error.message);
  return out[0];
}

std::string token_form(Vec<uint8_t> bytes, const LexedSource& src) {
  std::vector<OutRecord> records;
  EXPECT_TRUE(decode_output(bytes, records));
  std::string out;
  EXPECT_TRUE(print_tokens(records, src.buffer, lexed_span_namer(src), out));
  return out;
}

std::string source_form(Vec<uint8_t> bytes, const LexedSource& src) {
  std::vector<OutRecord> records;
  EXPECT_TRUE(decode_output(bytes, records));
  std::string out;
  EXPECT_TRUE(print_source(records, src.buffer, out));
  return out;
}

std::string emitted(const tmplc::Compiled& t, const LexedSource& src,
                    std::initializer_list<quote::Arg> args) {
  quote::Out out(src.buffer);
  out.emit(t.view(), args);
  return source_form(std::move(out).finish(), src);
}

TEST(Quote, RepetitionsSeparatedTerminatedAndEmpty) {
  const tmplc::Compiled t = compiled("template t(x*, y*)\n[$($x),*] [$($x = $y;)*] ($($x)+*)");
  const LexedSource src = test::lex_text("");
  const std::vector<quote::Arg> none;
  const std::vector<quote::Arg> one = {quote::Ident{"a"}};
  const std::vector<quote::Arg> two = {quote::Ident{"a"}, quote::Ident{"b"}};
  const std::vector<quote::Arg> indices = {quote::Index{0}, quote::Index{1}};
  EXPECT_EQ(emitted(t, src, {quote::Seq{none}, quote::Seq{none}}), "[ ] [ ] ( )");
  EXPECT_EQ(emitted(t, src, {quote::Seq{one}, quote::Seq{{indices.data(), 1}}}),
            "[ a ] [ a = 0 ; ] ( a )");
  EXPECT_EQ(emitted(t, src, {quote::Seq{two}, quote::Seq{indices}}),
            "[ a , b ] [ a = 0 ; b = 1 ; ] ( a + b )");
}

TEST(Quote, ConditionsOnOptionalsSequencesAndMembers) {
  const tmplc::Compiled t = compiled(
      "template t(o?, s*, m*)\n"
      "$?o(some $o) $!o(none) $?s(<$($s),*>) $!s(empty) $($?m(+$m) $!m(-))*");
  const LexedSource src = test::lex_text("x");
  const std::vector<quote::Arg> none;
  const std::vector<quote::Arg> both = {Range{0, 1}, Range{0, 1}};
  const std::vector<quote::Arg> members = {quote::Absent{}, Range{0, 1}, quote::Absent{}};
  EXPECT_EQ(emitted(t, src, {quote::Absent{}, quote::Seq{none}, quote::Seq{none}}), "none empty");
  EXPECT_EQ(emitted(t, src, {Range{0, 1}, quote::Seq{both}, quote::Seq{members}}),
            "some x < x , x > - + x -");
}

TEST(Quote, SpannedRegionsGiveTheirSpanToCreatedTokensOnly) {
  const tmplc::Compiled t = compiled("template t(s, e)\n$@s(::m($e) $@s([]) 'a \"l\" 7) x");
  const LexedSource src = test::lex_text("a b");
  quote::Out out(src.buffer);
  out.emit(t.view(), {quote::At{src.buffer.span(1)}, Range{0, 1}});
  EXPECT_EQ(token_form(std::move(out).finish(), src),
            "punct : joint 1:3\npunct : alone 1:3\nident m 1:3\nopen ( 1:3\nident a 1:1\n"
            "close ( 1:3\nopen [ 1:3\nclose [ 1:3\npunct ' joint 1:3\nident a 1:3\n"
            "literal \"l\" 1:3\nliteral 7 1:3\nident x call\n");
}

// A nested argument writes its own template where it stands, itself with nested arguments: a
// tree of any depth from one template per kind of node, in one pass over the output.
struct TreeContext {
  const tmplc::Compiled* node;
  const tmplc::Compiled* leaf;
};

void write_tree(quote::Out& out, const void* context, uint64_t depth) {
  const auto& c = *static_cast<const TreeContext*>(context);
  if (depth == 0) {
    out.emit(c.leaf->view(), {quote::Index{0}});
    return;
  }
  const std::vector<quote::Arg> children = {quote::Nested{write_tree, &c, depth - 1},
                                            quote::Nested{write_tree, &c, depth - 1}};
  out.emit(c.node->view(), {quote::Index{depth}, quote::Seq{children}});
}

TEST(Quote, NestedArgumentsEmitInPlaceToAnyDepth) {
  const tmplc::Compiled node = compiled("template node(d, c*)\nn$d { $($c),* }");
  const tmplc::Compiled leaf = compiled("template leaf(v)\n[$v]");
  const tmplc::Compiled top = compiled("template top(t)\nbefore $t after");
  const LexedSource src = test::lex_text("");
  const TreeContext context{&node, &leaf};
  EXPECT_EQ(emitted(top, src, {quote::Nested{write_tree, &context, 2}}),
            "before n 2 { n 1 { [ 0 ] , [ 0 ] } , n 1 { [ 0 ] , [ 0 ] } } after");
}

TEST(Quote, NumberedIdentifiersCountInDecimal) {
  const tmplc::Compiled t = compiled("template t(n*)\n$($n)*");
  const LexedSource src = test::lex_text("");
  std::vector<quote::Arg> names;
  for (uint64_t i : {0, 1, 10, 11}) names.emplace_back(quote::numbered("_fut", i));
  EXPECT_EQ(emitted(t, src, {quote::Seq{names}}), "_fut0 _fut1 _fut10 _fut11");
}

TEST(Quote, ErrorReportPutsPathAtStartAndMessageAtEnd) {
  const LexedSource src = test::lex_text("a b c");
  EXPECT_EQ(
      token_form(quote::error_report(src.buffer, Diag{"invalid \"argument\"", src.buffer.span(0),
                                                      src.buffer.span(2)}),
                 src),
      "punct : joint 1:1\npunct : alone 1:1\nident core 1:1\npunct : joint 1:1\n"
      "punct : alone 1:1\nident compile_error 1:1\npunct ! alone 1:1\nopen { 1:5\n"
      "literal \"invalid \\\"argument\\\"\" 1:5\nclose { 1:5\n");
}

TEST(Quote, ArgumentsThatDoNotFitAreDefects) {
  const LexedSource src = test::lex_text("x");
  const tmplc::Compiled t =
      compiled("template t(one, opt?, seq*, other*)\n$one $?opt($opt) $($seq $other)*");
  const std::vector<quote::Arg> one = {quote::Ident{"a"}};
  const std::vector<quote::Arg> two = {quote::Ident{"a"}, quote::Ident{"b"}};
  const std::vector<quote::Arg> absent = {quote::Absent{}};
  const quote::Arg x = Range{0, 1};
  const auto emit = [&](std::initializer_list<quote::Arg> args) {
    quote::Out out(src.buffer);
    out.emit(t.view(), args);
  };
  EXPECT_NO_THROW(emit({x, quote::Absent{}, quote::Seq{one}, quote::Seq{one}}));
  EXPECT_THROW(emit({x, quote::Absent{}, quote::Seq{one}}), Defect);                   // too few
  EXPECT_THROW(emit({quote::Absent{}, x, quote::Seq{one}, quote::Seq{one}}), Defect);  // absent
  EXPECT_THROW(emit({x, x, x, quote::Seq{one}}), Defect);  // not a sequence
  EXPECT_THROW(emit({quote::Seq{one}, x, quote::Seq{one}, quote::Seq{one}}), Defect);
  EXPECT_THROW(emit({x, x, quote::Seq{one}, quote::Seq{two}}), Defect);     // lengths differ
  EXPECT_THROW(emit({x, x, quote::Seq{absent}, quote::Seq{one}}), Defect);  // absent member
  EXPECT_THROW(emit({quote::At{0}, x, quote::Seq{one}, quote::Seq{one}}), Defect);  // no token
  EXPECT_THROW((void)quote::numbered("1x", 0), Defect);
  const tmplc::Compiled name = compiled("template t(n)\n$n");
  quote::Out out(src.buffer);
  EXPECT_THROW(out.emit(name.view(), {quote::Ident{"not an ident"}}), Defect);
}

}  // namespace
}  // namespace vantrel
