// The message catalogue and the lookahead that words a choice's error from what it tried.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/parser.h"
#include "test_util.h"

namespace vantrel {
namespace {

using syntax::Expected;
using syntax::Lookahead;
using syntax::Parser;

// Every text is written once, starts lower-case (or with a token) and has no final period, so
// that the messages read alike wherever they are given.
TEST(Catalogue, EachTextOnceInTheHouseStyle) {
  std::vector<std::string_view> texts;
  for (const syntax::ExpectedText& e : syntax::kExpectedTexts)
    texts.push_back(std::string_view(e.text));
  for (const syntax::MessageText& m : syntax::kMessageTexts)
    texts.push_back(std::string_view(m.text));
  std::set<std::string_view> seen;
  for (const std::string_view text : texts) {
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(seen.insert(text).second) << "written twice: " << text;
    EXPECT_TRUE((text[0] >= 'a' && text[0] <= 'z') || text[0] == '`' || text.size() <= 2) << text;
    EXPECT_NE(text.back(), '.') << text;
  }
}

struct Choice {
  std::string_view input;
  std::vector<Expected> tried;  // peeked in this order; none is at the cursor
  std::string_view message;
  bool at_end;  // the error is at the end of the scope, else at the first token
};

// The alternatives are listed in the order tried, whatever their order in the catalogue, and
// tokens are shown as typed.
TEST(Lookahead, ListsWhatWasTriedInThatOrder) {
  const Choice cases[] = {
      {"x", {Expected::Braces}, "expected curly braces", false},
      {"x", {Expected::Semi, Expected::Braces}, "expected `;` or curly braces", false},
      {"x", {Expected::Braces, Expected::Semi}, "expected curly braces or `;`", false},
      {"x",
       {Expected::KwLoop, Expected::Arrow, Expected::Parens},
       "expected one of: `loop`, `->`, parentheses",
       false},
      {"",
       {Expected::Ident, Expected::Lifetime},
       "unexpected end of input, expected identifier or a lifetime",
       true},
      {"x", {}, "unexpected token", false},
      {"", {}, "unexpected end of input", true},
  };
  for (const Choice& c : cases) {
    const LexedSource src = test::lex_text(c.input);
    Parser p(src.buffer, src.buffer.streams[0]);
    Lookahead la(p);
    for (const Expected e : c.tried) EXPECT_FALSE(la.peek(e)) << c.input;
    EXPECT_FALSE(la.fail());
    ASSERT_TRUE(p.error) << c.input;
    EXPECT_EQ(p.error->message, c.message) << c.input;
    EXPECT_EQ(p.error->start, c.at_end ? p.cur.end_span : src.buffer.point_span(0)) << c.message;
  }
}

// What was found is not an alternative that failed; what was tested by other means counts when
// it is absent.
TEST(Lookahead, RecordsOnlyWhatIsAbsent) {
  const LexedSource src = test::lex_text("mut x");
  Parser p(src.buffer, src.buffer.streams[0]);
  Lookahead la(p);
  EXPECT_FALSE(la.peek(Expected::KwConst));
  EXPECT_TRUE(la.peek(Expected::KwMut));
  EXPECT_TRUE(la.check(true, Expected::Type));
  EXPECT_FALSE(la.check(false, Expected::Pattern));
  EXPECT_FALSE(p.error);
  EXPECT_FALSE(la.fail());
  EXPECT_EQ(p.error->message, "expected `const` or a pattern");
}

// A whole message stands as written, over the range it names, without the end-of-input prefix.
TEST(Catalogue, WholeMessagesStandAsWritten) {
  const LexedSource src = test::lex_text("a . . . b");
  Parser p(src.buffer, src.buffer.streams[0]);
  p.cur.pos = p.cur.end;
  EXPECT_FALSE(syntax::fail_range(p, {1, 4}, syntax::Message::DotDotDot));
  ASSERT_TRUE(p.error);
  EXPECT_EQ(p.error->message, "unexpected token: `...`");
  EXPECT_EQ(p.error->start, src.buffer.point_span(1));
  EXPECT_EQ(p.error->end, src.buffer.last_tree_span({1, 4}));
}

}  // namespace
}  // namespace vantrel
