// The engine's growable array and message text: growth that must not lose or corrupt elements.
#include "token/vec.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "token/text.h"
#include "token/text_view.h"

namespace vantrel {
namespace {

// An element that owns memory, so that a use after a move or a free shows under the sanitizers
// and as a wrong value otherwise.
std::string text_of(const Vec<std::string>& v) {
  std::string all;
  for (const std::string& s : v) all += s + ",";
  return all;
}

TEST(Vec, GrowingKeepsElementsAndArgumentsThatAreItsOwnElements) {
  Vec<std::string> v;
  v.push_back("a-long-enough-string-to-own-memory");
  // Each push of the last element hits a full array at 1, 4, 8 and 16 elements: the argument is
  // an element that growing moves.
  for (int i = 0; i < 20; ++i) v.push_back(v.back());
  ASSERT_EQ(v.size(), 21u);
  for (const std::string& s : v) EXPECT_EQ(s, "a-long-enough-string-to-own-memory");

  Vec<int> ints;
  for (int i = 0; i < 5; ++i) ints.push_back(i);
  ints.append(ints.begin(), ints.end());  // its own range, past its capacity
  ASSERT_EQ(ints.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ints[i], i % 5) << i;

  Vec<std::string> words;
  for (const char* w : {"one", "two", "three", "four"}) words.push_back(w);
  words.append(words.begin(), words.end());
  EXPECT_EQ(text_of(words), "one,two,three,four,one,two,three,four,");
}

TEST(Vec, InsertPlacesTheRunBeforeThePositionAndCopiesAreIndependent) {
  const int head[] = {1, 2, 6};
  const int middle[] = {3, 4, 5};
  Vec<int> v(head, head + 3);
  v.insert(v.begin() + 2, middle, middle + 3);
  v.insert(v.end(), middle, middle);  // nothing
  ASSERT_EQ(v.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(v[i], i + 1);

  Vec<int> copy = v;
  copy[0] = 9;
  v.resize(2);
  EXPECT_EQ(v.size(), 2u);
  EXPECT_EQ(copy.size(), 6u);
  EXPECT_EQ(copy[0], 9);
  EXPECT_EQ(v[0], 1);
  Vec<int> moved = std::move(copy);
  EXPECT_EQ(moved.size(), 6u);
}

TEST(Text, ComposesMessagesAndNumbers) {
  const Text t = "at byte " + decimal(0) + ", " + decimal(18446744073709551615u);
  EXPECT_EQ(t, "at byte 0, 18446744073709551615");
  Text m("expected ");
  m += "`=>`";
  EXPECT_EQ(std::string_view(m), "expected `=>`");
  EXPECT_TRUE(Text().empty());
}

// A view compares its whole length, zero bytes too: the templates' records are bytes with zeros
// in them, and a view that stopped at one would take different records for the same.
TEST(TextView, ComparesAndSlicesByLengthNotByZeroByte) {
  const TextView record("\001\000\000\000\000<\000", 7);
  const TextView other("\001\000\000\000\000>\000", 7);
  EXPECT_EQ(record.size(), 7u);
  EXPECT_FALSE(record == other);
  EXPECT_FALSE(record == TextView("\001"));
  EXPECT_TRUE(record == TextView(std::string(record.data(), record.size())));
  EXPECT_EQ(std::string(record), std::string("\001\000\000\000\000<\000", 7));

  struct Case {
    TextView text;
    size_t at, n;
    TextView want;
  };
  const Case cases[] = {
      {"r#async", 2, static_cast<size_t>(-1), "async"},
      {"r#async", 2, 3, "asy"},
      {"r#async", 5, 10, "nc"},  // as many as there are
      {"r#async", 7, 1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string_view(c.text.substr(c.at, c.n)), std::string_view(c.want))
        << c.text << " from " << c.at;
  }
  EXPECT_TRUE(TextView("r#async").starts_with("r#"));
  EXPECT_FALSE(TextView("r").starts_with("r#"));
  EXPECT_TRUE(TextView("+-*").contains('*'));
  EXPECT_FALSE(TextView("+-*").contains('\0'));
}

}  // namespace
}  // namespace vantrel
