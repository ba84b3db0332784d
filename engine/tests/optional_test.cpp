// The engine's optional: a value that owns memory must be copied, moved and dropped exactly once
// whatever state each side is in, and a plain value must stay a plain value.
#include "token/optional.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace vantrel {
namespace {

// Long enough to own memory, so that a double drop or a use after a drop shows under the
// sanitizers and as a wrong value otherwise.
const std::string kLong = "a-long-enough-string-to-own-memory";

TEST(Optional, OwningValueThroughEveryCopyMoveAndAssignment) {
  Optional<std::string> empty;
  Optional<std::string> full = kLong;
  EXPECT_FALSE(empty.has_value());
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, kLong);

  Optional<std::string> copy = full;  // copy of a present value
  Optional<std::string> moved = std::move(copy);
  EXPECT_EQ(*moved, kLong);
  Optional<std::string> none_copy = empty;  // copy of an absent one
  EXPECT_FALSE(none_copy);

  // Assignment in each pairing of present and absent, and onto itself.
  Optional<std::string> target;
  target = full;  // absent <- present
  EXPECT_EQ(*target, kLong);
  target = Optional<std::string>(std::string("other-long-enough-string-to-own-memory"));
  EXPECT_EQ(*target, "other-long-enough-string-to-own-memory");  // present <- present
  const Optional<std::string>& self = target;
  target = self;
  EXPECT_EQ(*target, "other-long-enough-string-to-own-memory");
  target = empty;  // present <- absent
  EXPECT_FALSE(target);
  target = kNone;
  EXPECT_FALSE(target);

  target.emplace(3, 'x');
  EXPECT_EQ(*target, "xxx");
  target.emplace(kLong);  // over a present value
  EXPECT_EQ(target->size(), kLong.size());
  target.reset();
  EXPECT_FALSE(target);
  EXPECT_EQ(target.value_or("fallback"), "fallback");
  EXPECT_EQ(full.value_or("fallback"), kLong);
}

TEST(Optional, PlainValueStaysPlain) {
  // The parser returns optionals of plain values by the dozen; they must copy as bytes.
  static_assert(std::is_trivially_copyable_v<Optional<unsigned>>);
  static_assert(std::is_trivially_destructible_v<Optional<unsigned>>);
  static_assert(!std::is_trivially_destructible_v<Optional<std::string>>);
  Optional<unsigned> a = 7U;
  Optional<unsigned> b = a;
  a = kNone;
  EXPECT_FALSE(a);
  EXPECT_EQ(*b, 7U);
}

}  // namespace
}  // namespace vantrel
