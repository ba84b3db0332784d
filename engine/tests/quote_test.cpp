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

// A family compiled from `text`; the tests' structs below are laid out as the tables' are.
tmplc::Family compiled(std::string_view text) {
  // Throwing lets the function return a plain Family: a template that does not compile ends the
  // calling test with the compiler's message.
  tmplc::Family out;
  tmplc::CompileError error;
  if (!tmplc::compile_file(text, out, error)) throw std::runtime_error(error.message);
  return out;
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

// Runs one template from arguments to printed text. `shape<Args>` ties the template to the struct
// the test declares, so fields and parameters must agree; `finish` consumes the builder, hence the
// move.
template <class Args>
std::string emitted(const tmplc::Family& f, std::string_view name, const LexedSource& src,
                    const Args& args) {
  quote::Out out(src.buffer);
  out.emit(f.shape<Args>(name), args);
  return source_form(std::move(out).finish(), src);
}

TEST(Quote, RepetitionsSeparatedTerminatedAndEmpty) {
  struct Args {
    quote::List<quote::Ident> x;
    quote::List<uint64_t> y;
  };
  // `$(...),*` puts its mark between items, while the `;` inside the parentheses of the second
  // repetition is part of the body and follows each item. With two items that gives `a , b` but `a
  // = 0 ; b = 1 ;`.
  const tmplc::Family t =
      compiled("template t(x*: ident, y*: int)\n[$($x),*] [$($x = $y;)*] ($($x)+*)");
  const LexedSource src = test::lex_text("");
  const std::vector<quote::Ident> two = {quote::Ident{"a"}, quote::Ident{"b"}};
  const std::vector<uint64_t> indices = {0, 1};
  EXPECT_EQ(emitted(t, "t", src, Args{}), "[ ] [ ] ( )");
  EXPECT_EQ(emitted(t, "t", src, Args{{two.data(), 1}, {indices.data(), 1}}),
            "[ a ] [ a = 0 ; ] ( a )");
  EXPECT_EQ(emitted(t, "t", src, Args{two, indices}), "[ a , b ] [ a = 0 ; b = 1 ; ] ( a + b )");
}

TEST(Quote, ConditionsOnOptionalsBoolsAndSequencesWithElse) {
  struct Args {
    quote::Maybe<Range> o;
    quote::List<Range> s;
    bool b;
  };
  // `$?` emits its body when the value is present or true, `$!` when it is absent or empty, and
  // `else` covers the other case. With everything empty, `$?b(yes)` yields nothing and `$b` prints
  // `false`.
  const tmplc::Family t = compiled(
      "template t(o?, s*, b: bool)\n"
      "$?o(some $o) else (none) $!s(empty) else (<$($s),*>) $?b(yes) $b $!o(no) else ($o)");
  const LexedSource src = test::lex_text("x");
  const std::vector<Range> both = {Range{0, 1}, Range{0, 1}};
  EXPECT_EQ(emitted(t, "t", src, Args{{}, {}, false}), "none empty false no");
  EXPECT_EQ(emitted(t, "t", src, Args{{Range{0, 1}, true}, both, true}),
            "some x < x , x > yes true x");
}

TEST(Quote, SpannedRegionsGiveTheirSpanToCreatedTokensOnly) {
  struct Args {
    SpanRef s;
    Range e;
  };
  // `$e` comes from the input and keeps its own 1:1, even inside the region. The marks, names,
  // groups and literals the template creates there take the 1:3 of `b`, and the final `x`, outside
  // the region, falls back to the call.
  const tmplc::Family t = compiled("template t(s: span, e)\n$@s(::m($e) $@s([]) 'a \"l\" 7) x");
  const LexedSource src = test::lex_text("a b");
  quote::Out out(src.buffer);
  out.emit(t.shape<Args>("t"), Args{src.buffer.span(1), Range{0, 1}});
  EXPECT_EQ(token_form(std::move(out).finish(), src),
            "punct : joint 1:3\npunct : alone 1:3\nident m 1:3\nopen ( 1:3\nident a 1:1\n"
            "close ( 1:3\nopen [ 1:3\nclose [ 1:3\npunct ' joint 1:3\nident a 1:3\n"
            "literal \"l\" 1:3\nliteral 7 1:3\nident x call\n");
}

// A record whose sequence holds records of its own type is a tree of any depth, written by one
// template that applies itself to each child; a sequence field of a member drives a nested
// repetition.
struct Node {
  uint64_t depth;
  quote::List<Node> child;
};
struct Group {
  quote::Ident name;
  quote::List<uint64_t> item;
};
struct Top {
  Node tree;
  quote::List<Group> group;
};

TEST(Quote, TreesByRecursionAndNestedRepetitionsOverRecords) {
  const tmplc::Family t = compiled(
      "record node(depth: int, child*: node)\n"
      "record group(name: ident, item*: int)\n"
      "template top(tree: node, group*: group)\n"
      "before $tree_node(tree) after $($name: $($item)+*);*\n"
      "template tree_node: node\n"
      "n$depth $?child({ $($tree_node(child)),* }) else ([])");
  const LexedSource src = test::lex_text("");
  // Built from the leaves up, because each node's list is made from a vector that must already
  // exist.
  const std::vector<Node> leaves = {{0, {}}, {0, {}}};
  const std::vector<Node> inner = {{1, leaves}, {1, {}}};
  const std::vector<uint64_t> items = {1, 2, 3};
  const std::vector<Group> groups = {{quote::Ident{"a"}, items}, {quote::Ident{"b"}, {}}};
  // Group `b` has no items, so its inner repetition prints nothing after the colon. No `;` follows
  // it either, since that mark only separates groups.
  EXPECT_EQ(emitted(t, "top", src, Top{{2, inner}, groups}),
            "before n 2 { n 1 { n 0 [ ] , n 0 [ ] } , n 1 [ ] } after a : 1 + 2 + 3 ; b :");
}

TEST(Quote, NumberedIdentifiersCountInDecimal) {
  struct Args {
    quote::List<quote::Ident> n;
  };
  const tmplc::Family t = compiled("template t(n*: ident)\n$($n)*");
  const LexedSource src = test::lex_text("");
  std::vector<quote::Ident> names;
  // 10 and 11 check that a number of two digits comes out whole and in order.
  for (uint64_t i : {0, 1, 10, 11}) names.push_back(quote::numbered("_fut", i));
  EXPECT_EQ(emitted(t, "t", src, Args{names}), "_fut0 _fut1 _fut10 _fut11");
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

// What the types cannot rule out: sequences of one repetition of different lengths, and names
// that are no identifiers.
TEST(Quote, ArgumentsThatDoNotFitAreDefects) {
  struct Args {
    quote::List<quote::Ident> seq;
    quote::List<Range> other;
  };
  const LexedSource src = test::lex_text("x");
  // Both sequences step together within one repetition, so item i of one is paired with item i of
  // the other and equal lengths are a precondition.
  const tmplc::Family t = compiled("template t(seq*: ident, other*)\n$($seq $other)*");
  const std::vector<quote::Ident> one = {quote::Ident{"a"}};
  const std::vector<Range> x = {Range{0, 1}};
  const std::vector<Range> xx = {Range{0, 1}, Range{0, 1}};
  // Each call gets a fresh builder and never finishes it, so a defect has to be raised while
  // emitting.
  const auto emit = [&](const Args& args) {
    quote::Out out(src.buffer);
    out.emit(t.shape<Args>("t"), args);
  };
  // The fitting case comes first, to show that the throws below come from the arguments and not
  // from the template.
  EXPECT_NO_THROW(emit({one, x}));
  EXPECT_THROW(emit({one, xx}), Defect);  // lengths differ
  // `1x` begins with a digit, so no number behind it can make an identifier.
  EXPECT_THROW((void)quote::numbered("1x", 0), Defect);
  // The temporary vector lives to the end of the full expression, and so through the whole emit
  // call.
  EXPECT_THROW(emit({std::vector<quote::Ident>{{"not an ident"}}, x}), Defect);
}

}  // namespace
}  // namespace vantrel
