// A read-only run of elements the engine does not own: the templates' steps and fields, the
// macro table, the bytes of the wire formats, the records a tree node holds.
//
// Each of the standard library's span constructors checks its constraints for each element type
// and array length it is used with, and the engine's template tables use it with many; with this
// pointer and length instead the engine's one translation unit compiles in 0.2 G fewer
// instructions at clang -O0 (bench/build-cost). It is made from an array or from any block of
// elements with `data()` and `size()` (the engine's Vec, the tools' and tests' std::vector and
// std::span).
#pragma once

#include <cstddef>
#include <type_traits>

namespace vantrel {

template <class T>
class Slice {
 public:
  constexpr Slice() = default;
  constexpr Slice(const T* data, size_t n) : data_(data), size_(n) {}
  // NOLINTBEGIN(google-explicit-constructor)
  template <size_t N>
  constexpr Slice(const T (&a)[N]) : data_(a), size_(N) {}
  template <class C>
  requires(
      std::is_same_v<
          std::remove_cv_t<std::remove_pointer_t<decltype(static_cast<const C*>(nullptr)->data())>>,
          std::remove_cv_t<T>>) constexpr Slice(const C& c)
      : data_(c.data()), size_(c.size()) {}
  // NOLINTEND(google-explicit-constructor)

  [[nodiscard]] constexpr const T* data() const { return data_; }
  [[nodiscard]] constexpr size_t size() const { return size_; }
  [[nodiscard]] constexpr bool empty() const { return size_ == 0; }
  [[nodiscard]] constexpr const T* begin() const { return data_; }
  [[nodiscard]] constexpr const T* end() const { return data_ + size_; }
  [[nodiscard]] constexpr const T& operator[](size_t i) const { return data_[i]; }
  // The `n` elements from `at` on, or all from `at` on.
  [[nodiscard]] constexpr Slice subspan(size_t at, size_t n) const { return {data_ + at, n}; }
  [[nodiscard]] constexpr Slice subspan(size_t at) const { return {data_ + at, size_ - at}; }

 private:
  const T* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace vantrel
