// The output builder: operator splitting, spacing, groups, numbered names, spans and the error
// report, read back through the token printer.
#include "quote/quote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "token/lexer.h"
#include "token/print.h"
#include "token/wire.h"

namespace vantrel {
namespace {

using quote::tmpl;

std::string token_form(std::vector<uint8_t> bytes, const LexedSource& src) {
  std::vector<OutRecord> records;
  EXPECT_TRUE(decode_output(bytes, records));
  std::string out;
  EXPECT_TRUE(print_tokens(records, src.buffer, lexed_span_namer(src), out));
  return out;
}

LexedSource lexed(std::string_view text) {
  LexedSource src;
  LexError err;
  EXPECT_TRUE(lex(text, src, err)) << err.message;
  return src;
}

TEST(Quote, OperatorsSplitLongestFirstWithJointSpacing) {
  static constexpr auto kOps = tmpl<"a::b => -> += &= Poll<_>> = x > > '_ #[y] !z">();
  const LexedSource src = lexed("");
  quote::Out out(src.buffer);
  out.emit(kOps);
  EXPECT_EQ(token_form(std::move(out).finish(), src),
            "ident a call\n"
            "punct : joint call\npunct : alone call\n"
            "ident b call\n"
            "punct = joint call\npunct > alone call\n"
            "punct - joint call\npunct > alone call\n"
            "punct + joint call\npunct = alone call\n"
            "punct & joint call\npunct = alone call\n"
            "ident Poll call\npunct < alone call\nident _ call\n"
            "punct > joint call\npunct > alone call\npunct = alone call\n"
            "ident x call\n"
            "punct > alone call\npunct > alone call\n"
            "punct ' joint call\nident _ call\n"
            "punct # alone call\nopen [ call\nident y call\nclose [ call\n"
            "punct ! alone call\nident z call\n");
}

TEST(Quote, LifetimeInGenericArguments) {
  static constexpr auto kContext = tmpl<"Context<'_>">();
  const LexedSource src = lexed("");
  quote::Out out(src.buffer);
  out.emit(kContext);
  EXPECT_EQ(token_form(std::move(out).finish(), src),
            "ident Context call\npunct < alone call\npunct ' joint call\nident _ call\n"
            "punct > alone call\n");
}

TEST(Quote, GroupsMaySpanTemplatesAndArgumentsKeepTheirSpans) {
  static constexpr auto kOpen = tmpl<"f($0,">();
  static constexpr auto kClose = tmpl<"$1)">();
  const LexedSource src = lexed("x.y");
  quote::Out out(src.buffer);
  out.emit(kOpen, {Range{0, 3}});
  out.emit(kClose, {Range{0, 3}, quote::Index{7}});
  EXPECT_EQ(token_form(std::move(out).finish(), src),
            "ident f call\nopen ( call\nident x 1:1\npunct . alone 1:2\nident y 1:3\n"
            "punct , alone call\nliteral 7 call\nclose ( call\n");
}

TEST(Quote, SpannedFragmentGivesItsSpanToCreatedTokensOnly) {
  static constexpr auto kWrap = tmpl<"::m($0)">();
  const LexedSource src = lexed("a b");
  quote::Out out(src.buffer);
  out.emit_spanned(src.buffer.span(1), kWrap, {Range{0, 1}});
  EXPECT_EQ(token_form(std::move(out).finish(), src),
            "punct : joint 1:3\npunct : alone 1:3\nident m 1:3\nopen ( 1:3\nident a 1:1\n"
            "close ( 1:3\n");
}

TEST(Quote, NumberedIdentifiersCountInDecimal) {
  static constexpr auto kName = tmpl<"$0">();
  const LexedSource src = lexed("");
  quote::Out out(src.buffer);
  for (uint64_t i : {0, 1, 10, 11}) out.emit(kName, {quote::numbered("_fut", i)});
  EXPECT_EQ(token_form(std::move(out).finish(), src),
            "ident _fut0 call\nident _fut1 call\nident _fut10 call\nident _fut11 call\n");
}

TEST(Quote, ErrorReportPutsPathAtStartAndMessageAtEnd) {
  const LexedSource src = lexed("a b c");
  quote::Out out(src.buffer);
  quote::error_report(out, Diag{"invalid \"argument\"", src.buffer.span(0), src.buffer.span(2)});
  EXPECT_EQ(token_form(std::move(out).finish(), src),
            "punct : joint 1:1\npunct : alone 1:1\nident core 1:1\npunct : joint 1:1\n"
            "punct : alone 1:1\nident compile_error 1:1\npunct ! alone 1:1\nopen { 1:5\n"
            "literal \"invalid \\\"argument\\\"\" 1:5\nclose { 1:5\n");
}

TEST(Quote, DefectsAreThrownNotEmitted) {
  const LexedSource src = lexed("");
  EXPECT_THROW((void)quote::numbered("1x", 0), Defect);
  quote::Out unbalanced(src.buffer);
  unbalanced.emit(tmpl<"{">());
  EXPECT_THROW((void)std::move(unbalanced).finish(), Defect);
  quote::Out bad_ident(src.buffer);
  EXPECT_THROW(bad_ident.append(quote::Ident{"not an ident"}), Defect);
}

}  // namespace
}  // namespace vantrel
