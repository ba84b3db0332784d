// The engine's growable array and message text: growth that must not lose or corrupt elements.
#include "token/vec.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "token/text.h"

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

}  // namespace
}  // namespace vantrel
