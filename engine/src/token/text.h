// An owned, growable text: the engine's error messages, which are the only texts it composes.
//
// <string> costs each translation unit more compiler instructions than the whole parser's share
// of some groups (bench/build-cost), for the handful of messages the engine words; this is a
// character array with the few operations those need.
#pragma once

#include <cstdint>
#include <type_traits>

#include "token/text_view.h"
#include "token/vec.h"

namespace vantrel {

class Text {
 public:
  Text() = default;
  Text(const char* s) : Text(TextView(s)) {}  // NOLINT(google-explicit-constructor)
  explicit Text(TextView s) { append(s); }

  Text& append(TextView s) {
    chars_.append(s.begin(), s.end());
    return *this;
  }
  Text& operator+=(TextView s) { return append(s); }
  void reserve(size_t n) { chars_.reserve(n); }

  [[nodiscard]] const char* data() const { return chars_.data(); }
  [[nodiscard]] size_t size() const { return chars_.size(); }
  [[nodiscard]] bool empty() const { return chars_.empty(); }
  [[nodiscard]] const char* begin() const { return chars_.begin(); }
  [[nodiscard]] const char* end() const { return chars_.end(); }
  [[nodiscard]] TextView view() const { return {chars_.data(), chars_.size()}; }
  // To a standard string or view, at the tools' and tests' boundary, as a view converts.
  template <class S>
  requires(!std::is_same_v<S, TextView> &&
           requires { S(static_cast<const char*>(nullptr), size_t{}); }) explicit
  operator S() const {
    return S(data(), size());
  }

  // A text is a view wherever one is taken, through the view's constructor from any text.
  // Concatenation with another text, or with anything that is a view but no text: the
  // templates take those exactly, so no pair of operands is left between two conversions.
  template <class S>
  requires(std::is_convertible_v<const S&, TextView> && !std::is_same_v<S, Text>) friend Text
  operator+(Text a, const S& b) {
    a.append(b);
    return a;
  }
  template <class S>
  requires(std::is_convertible_v<const S&, TextView> && !std::is_same_v<S, Text>) friend Text
  operator+(const S& a, const Text& b) {
    Text t{TextView(a)};
    t.append(b);
    return t;
  }
  friend Text operator+(Text a, const Text& b) {
    a.append(b);
    return a;
  }
  friend bool operator==(const Text& a, TextView b) { return a.view() == b; }
  // Printing to a standard stream (tests and tools), without <ostream> here: any stream with
  // `write`, which the test framework's message builders lack, so they print through one.
  template <class Stream>
  friend auto operator<<(Stream& out, const Text& t)
      -> decltype(out.write(static_cast<const char*>(nullptr), 0)) {
    return out.write(t.data(), static_cast<long>(t.size()));
  }

 private:
  Vec<char> chars_;
};

// `n` in decimal.
[[nodiscard]] inline Text decimal(uint64_t n) {
  char digits[20];
  size_t at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  return Text(TextView(digits + at, sizeof digits - at));
}

}  // namespace vantrel
