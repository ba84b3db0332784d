// A view of characters the engine does not own: the tokens' texts, the templates' bytes, the
// catalogues' messages.
//
// <string_view> costs the engine's translation unit about a quarter of a billion compiler
// instructions before any use (bench/build-cost), for a pointer and a length compared and sliced;
// this is those. The tools and tests, which work in the standard library's strings, convert at
// the engine's boundary: a view is made from any text with `data()` and `size()`, and converts
// explicitly to any type made from a pointer and a length (`std::string_view(tok.text)`).
#pragma once

#include <cstddef>

namespace vantrel {

class TextView {
 public:
  constexpr TextView() = default;
  constexpr TextView(const char* s, size_t n) : data_(s), size_(n) {}
  // A string literal or other text that ends in a zero byte.
  constexpr TextView(const char* s)
      : data_(s), size_(length_of(s)) {}  // NOLINT(google-explicit-constructor)
  // NOLINTBEGIN(google-explicit-constructor)
  template <class S>
  requires requires(const S& s) {
    static_cast<const char*>(s.data());
    static_cast<size_t>(s.size());
  }
  constexpr TextView(const S& s) : data_(s.data()), size_(s.size()) {}
  // NOLINTEND(google-explicit-constructor)

  template <class S>
  requires requires { S(static_cast<const char*>(nullptr), size_t{}); }
  explicit constexpr operator S() const { return S(data_, size_); }

  [[nodiscard]] constexpr const char* data() const { return data_; }
  [[nodiscard]] constexpr size_t size() const { return size_; }
  [[nodiscard]] constexpr bool empty() const { return size_ == 0; }
  [[nodiscard]] constexpr const char* begin() const { return data_; }
  [[nodiscard]] constexpr const char* end() const { return data_ + size_; }
  [[nodiscard]] constexpr char operator[](size_t i) const { return data_[i]; }
  [[nodiscard]] constexpr char front() const { return data_[0]; }
  [[nodiscard]] constexpr char back() const { return data_[size_ - 1]; }

  // The `n` characters from `at` (at most the size) on, or as many as there are.
  [[nodiscard]] constexpr TextView substr(size_t at, size_t n = static_cast<size_t>(-1)) const {
    return {data_ + at, n < size_ - at ? n : size_ - at};
  }
  [[nodiscard]] constexpr bool starts_with(TextView prefix) const {
    return prefix.size_ <= size_ && TextView(data_, prefix.size_) == prefix;
  }
  [[nodiscard]] constexpr bool contains(char c) const {
    for (size_t i = 0; i < size_; ++i) {
      if (data_[i] == c) return true;
    }
    return false;
  }

  friend constexpr bool operator==(TextView a, TextView b) {
    if (a.size_ != b.size_) return false;
    for (size_t i = 0; i < a.size_; ++i) {
      if (a.data_[i] != b.data_[i]) return false;
    }
    return true;
  }
  // Printing to a standard stream (tests and tools), without <ostream> here: any stream with
  // `write`, which the test framework's message builders lack, so they print through one.
  template <class Stream>
  friend auto operator<<(Stream& out, TextView t)
      -> decltype(out.write(static_cast<const char*>(nullptr), 0)) {
    return out.write(t.data_, static_cast<long>(t.size_));
  }

 private:
  static constexpr size_t length_of(const char* s) {
    size_t n = 0;
    while (s[n] != '\0') ++n;
    return n;
  }

  const char* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace vantrel
