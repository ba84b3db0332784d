// The printers of output records: source form, token form, reused input trees and their spans.
#include "token/print.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"
#include "token/wire.h"
#include "vantrel/engine.h"

namespace vantrel {
namespace {

// This helper and those below fill only the fields their tag uses and leave the others at their
// defaults. kCallSite, the default span, prints as `call` in the token form.
OutRecord ident(std::string_view text, SpanRef span = kCallSite, bool raw = false) {
  OutRecord r;
  r.tag = OutTag::Ident;
  r.text = text;
  r.span = span;
  r.raw = raw;
  return r;
}
OutRecord punct(char ch, Spacing spacing, SpanRef span = kCallSite) {
  OutRecord r;
  r.tag = OutTag::Punct;
  r.ch = ch;
  r.spacing = spacing;
  r.span = span;
  return r;
}
OutRecord open(Delimiter d, SpanRef span = kCallSite) {
  OutRecord r;
  r.tag = OutTag::Open;
  r.delim = d;
  r.span = span;
  return r;
}
// A default-constructed record is a close. It is given no delimiter and no span, so the printers
// have to remember them from the matching open: after `open(Delimiter::Brace, c)` it prints as
// `close { 1:5`.
OutRecord close() { return OutRecord{}; }
// The number counts input trees from 0 in order of their opening, so it must be below the input's
// tree count.
OutRecord tree(uint32_t n) {
  OutRecord r;
  r.tag = OutTag::Tree;
  r.value = n;
  return r;
}
OutRecord string(std::string_view value, SpanRef span = kCallSite) {
  OutRecord r;
  r.tag = OutTag::String;
  r.text = value;
  r.span = span;
  return r;
}
OutRecord integer(uint64_t value) {
  OutRecord r;
  r.tag = OutTag::Integer;
  r.value = value;
  return r;
}

struct Printed {
  std::string source;
  std::string tokens;
};

// Both printers read the same records. EXPECT is used since a function that returns a value cannot
// hold an ASSERT.
Printed print(const std::vector<OutRecord>& records, const LexedSource& src) {
  Printed p;
  EXPECT_TRUE(print_source(records, src.buffer, p.source));
  EXPECT_TRUE(print_tokens(records, src.buffer, lexed_span_namer(src), p.tokens));
  return p;
}

TEST(Print, ErrorReportShape) {
  // `a b c` as attribute arguments: the path at `a`, the braces and message at `c`.
  const LexedSource src = test::lex_text("a b c");
  const SpanRef a = tree_span(0);
  const SpanRef c = tree_span(2);
  const Printed p =
      print({punct(':', Spacing::Joint, a), punct(':', Spacing::Alone, a), ident("core", a),
             punct(':', Spacing::Joint, a), punct(':', Spacing::Alone, a),
             ident("compile_error", a), punct('!', Spacing::Alone, a), open(Delimiter::Brace, c),
             string("say \"hi\"\\\n\t\x01", c), close()},
            src);
  EXPECT_EQ(p.source, R"(:: core :: compile_error ! { "say \"hi\"\\\n\t\u{1}" })");
  EXPECT_EQ(p.tokens,
            "punct : joint 1:1\n"
            "punct : alone 1:1\n"
            "ident core 1:1\n"
            "punct : joint 1:1\n"
            "punct : alone 1:1\n"
            "ident compile_error 1:1\n"
            "punct ! alone 1:1\n"
            "open { 1:5\n"
            "literal \"say \\\"hi\\\"\\\\\\n\\t\\u{1}\" 1:5\n"
            "close { 1:5\n");
}

TEST(Print, ReusedTreesKeepTheirTokensAndSpans) {
  // A group is numbered before its contents and a lifetime is two tokens, so `f` is 0, the group
  // 1, `x` 2, `,` 3, `'` 4, `a` 5 and `r#type` 6. Both halves of the lifetime report the column of
  // the quote, 1:6.
  const LexedSource src = test::lex_text("f(x, 'a)\n  r#type");
  // Tree 1 is the parenthesized group, tree 6 the raw identifier.
  const Printed p = print({ident("call"), tree(1), open(Delimiter::Bracket), tree(6), close(),
                           integer(18446744073709551615ull)},
                          src);
  EXPECT_EQ(p.source, "call ( x , 'a ) [ r#type ] 18446744073709551615");
  EXPECT_EQ(p.tokens,
            "ident call call\n"
            "open ( 1:2\n"
            "ident x 1:3\n"
            "punct , alone 1:4\n"
            "punct ' joint 1:6\n"
            "ident a 1:6\n"
            "close ( 1:2\n"
            "open [ call\n"
            "ident r#type 2:3\n"
            "close [ call\n"
            "literal 18446744073709551615 call\n");
}

TEST(Print, NewGroupsNameTheDelimiterTheirSpanPartGives) {
  const LexedSource src = test::lex_text("(\n)");
  // The span part picks the position: `Open` gives 1:1, `Close` gives 2:1 and the whole group its
  // start. An invisible group shows up in the token form only; the source form prints just its
  // `x`.
  const Printed p = print({open(Delimiter::Parenthesis, tree_span(0, SpanPart::Open)), close(),
                           open(Delimiter::Brace, tree_span(0, SpanPart::Close)), close(),
                           open(Delimiter::None, tree_span(0)), ident("x"), close()},
                          src);
  EXPECT_EQ(p.source, "( ) { } x");
  EXPECT_EQ(p.tokens,
            "open ( 1:1\n"
            "close ( 1:1\n"
            "open { 2:1\n"
            "close { 2:1\n"
            "open none 1:1\n"
            "ident x call\n"
            "close none 1:1\n");
}

TEST(Print, JointPunctuationGluesToWhateverFollows) {
  const LexedSource src = test::lex_text("");
  const std::vector<OutRecord> records = {punct('#', Spacing::Joint),
                                          open(Delimiter::Parenthesis),
                                          punct('\'', Spacing::Joint),
                                          ident("_"),
                                          punct('+', Spacing::Joint),
                                          close(),
                                          punct('.', Spacing::Joint),
                                          open(Delimiter::None),
                                          ident("y"),
                                          close()};
  std::string out;
  ASSERT_TRUE(print_source(records, src.buffer, out));
  // `.y` shows that glue passes through an invisible group: its open prints nothing, so the joint
  // dot still waits for the next visible token.
  EXPECT_EQ(out, "#( '_ +) .y");
}

TEST(Print, RecordsThatDoNotFitTheInputFail) {
  const LexedSource src = test::lex_text("a");
  // The input has one tree, number 0, so tree(1) is out of range; the others are a close without
  // an open and an open never closed.
  const std::vector<OutRecord> bad[] = {{tree(1)}, {close()}, {open(Delimiter::Brace)}};
  for (const std::vector<OutRecord>& records : bad) {
    std::string out;
    EXPECT_FALSE(print_source(records, src.buffer, out));
    EXPECT_FALSE(print_tokens(records, src.buffer, lexed_span_namer(src), out));
  }
}

// The tool prints long outputs a slice of records at a time: whatever the cut, groups, glue and
// reused trees carry over so that the text is the whole-output printers' text.
TEST(Print, SlicesPrintAsTheWhole) {
  const LexedSource src = test::lex_text("a.b::<T>(x), async { y?; }");
  const std::vector<uint8_t> input = encode_input(src.buffer);
  vantrel_output answer = vantrel_expand(VANTREL_JOIN, input.data(), input.size());
  ASSERT_EQ(answer.status, VANTREL_OK);
  const std::span<const uint8_t> bytes(answer.data, answer.len);
  std::vector<OutRecord> all;
  std::string source;
  std::string tokens;
  ASSERT_TRUE(decode_output(bytes, all));
  ASSERT_TRUE(print_source(all, src.buffer, source));
  ASSERT_TRUE(print_tokens(all, src.buffer, lexed_span_namer(src), tokens));
  // Slice 1 cuts between every two records, and all.size() is the single-pass case.
  for (const size_t slice : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, all.size()}) {
    // These live across the loop, because a cut can fall inside a group or after a joint mark.
    // Each printer needs its own state, as both go through the same records.
    OutCursor at;
    PrintState source_state;
    PrintState tokens_state;
    std::vector<OutRecord> part;
    std::string sliced_source;
    std::string sliced_tokens;
    while (at.pos < bytes.size()) {
      ASSERT_TRUE(decode_output_part(bytes, at, slice, part));
      ASSERT_LE(part.size(), slice);
      ASSERT_TRUE(print_source_part(part, src.buffer, source_state, sliced_source));
      ASSERT_TRUE(
          print_tokens_part(part, src.buffer, lexed_span_namer(src), tokens_state, sliced_tokens));
    }
    EXPECT_EQ(at.depth, 0u);
    EXPECT_TRUE(source_state.open.empty() && tokens_state.open.empty());
    EXPECT_EQ(sliced_source, source) << slice;
    EXPECT_EQ(sliced_tokens, tokens) << slice;
  }
  // Freed last, as `bytes` points into the answer's memory.
  vantrel_output_free(&answer);
}

}  // namespace
}  // namespace vantrel
