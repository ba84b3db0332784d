// A growable array, the engine's one container: tokens, parsed lists, template arguments, output.
//
// The engine is compiled in every clean build of a crate that uses the macros, so its container
// is cheap to compile: <vector> costs each translation unit about a quarter of a billion compiler
// instructions before any use, and every element type then instantiates dozens of functions of it
// and its allocator. This one reads two small headers and instantiates a few functions per type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace vantrel {

template <class T>
class Vec {
 public:
  using value_type = T;

  Vec() = default;
  Vec(const Vec& other) { append_all(other.begin(), other.end()); }
  Vec(Vec&& other) noexcept : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  // The elements of [first, last), each converted to T.
  template <class It>
  Vec(It first, It last) {
    append_all(first, last);
  }
  Vec& operator=(const Vec& other) {
    if (this != &other) {
      Vec copy(other);
      swap(copy);
    }
    return *this;
  }
  Vec& operator=(Vec&& other) noexcept {
    Vec taken(std::move(other));
    swap(taken);
    return *this;
  }
  ~Vec() {
    clear();
    ::operator delete(data_);
  }

  [[nodiscard]] size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] size_t capacity() const { return capacity_; }
  [[nodiscard]] T* data() { return data_; }
  [[nodiscard]] const T* data() const { return data_; }
  [[nodiscard]] T* begin() { return data_; }
  [[nodiscard]] T* end() { return data_ + size_; }
  [[nodiscard]] const T* begin() const { return data_; }
  [[nodiscard]] const T* end() const { return data_ + size_; }
  [[nodiscard]] T& operator[](size_t i) { return data_[i]; }
  [[nodiscard]] const T& operator[](size_t i) const { return data_[i]; }
  [[nodiscard]] T& back() { return data_[size_ - 1]; }
  [[nodiscard]] const T& back() const { return data_[size_ - 1]; }

  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size_ == capacity_) {
      // The arguments may name an element of this array, which growing moves: the value is made
      // before that.
      T value(std::forward<Args>(args)...);
      grow(size_ + 1);
      return place(std::move(value));
    }
    return place(std::forward<Args>(args)...);
  }
  void push_back(const T& v) { emplace_back(v); }
  void push_back(T&& v) { emplace_back(std::move(v)); }
  void pop_back() { data_[--size_].~T(); }
  void clear() {
    if constexpr (!std::is_trivially_destructible_v<T>) {
      for (size_t i = 0; i < size_; ++i) data_[i].~T();
    }
    size_ = 0;
  }
  void reserve(size_t n) {
    if (n > capacity_) reallocate(n);
  }
  // Appends the elements of [first, last).
  template <class It>
  void append(It first, It last) {
    append_all(first, last);
  }
  // Inserts the elements of [first, last) before `pos`; at the end this is `append`.
  template <class It>
  T* insert(const T* pos, It first, It last) {
    const auto at = static_cast<size_t>(pos - data_);
    const size_t old = size_;
    append_all(first, last);
    if (at != old) {
      // The appended run goes in place by three reversals: linear, and no scratch copy.
      reverse(at, old);
      reverse(old, size_);
      reverse(at, size_);
    }
    return data_ + at;
  }
  // Shrinks to `n` elements, or grows with value-initialized ones.
  void resize(size_t n) {
    while (size_ > n) pop_back();
    reserve(n);
    while (size_ < n) emplace_back();
  }

  void swap(Vec& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  template <class It>
  void append_all(It first, It last) {
    if constexpr (std::is_pointer_v<It> &&
                  std::is_same_v<std::remove_cv_t<std::remove_pointer_t<It>>, T>) {
      if (last <= first) return;
      const auto n = static_cast<size_t>(last - first);
      if (size_ + n > capacity_) {
        // The range may lie in this array, which growing moves: it is found again after.
        const auto at = reinterpret_cast<uintptr_t>(first);
        const auto begin = reinterpret_cast<uintptr_t>(data_);
        const bool inside = at >= begin && at < begin + size_ * sizeof(T);
        const size_t offset = inside ? static_cast<size_t>(first - data_) : 0;
        grow(size_ + n);
        if (inside) {
          first = data_ + offset;
          last = first + n;
        }
      }
      if constexpr (std::is_trivially_copyable_v<T>) {
        // Bytes and other plain values go in one copy: the output builder appends this way.
        std::memcpy(static_cast<void*>(data_ + size_), first, n * sizeof(T));
        size_ += n;
      } else {
        for (; first != last; ++first) place(*first);
      }
    } else {
      for (; first != last; ++first) emplace_back(*first);
    }
  }
  // Constructs the next element in room already there.
  template <class... Args>
  T& place(Args&&... args) {
    T* slot = ::new (static_cast<void*>(data_ + size_)) T(std::forward<Args>(args)...);
    ++size_;
    return *slot;
  }
  void reverse(size_t from, size_t to) {
    while (from + 1 < to) std::swap(data_[from++], data_[--to]);
  }
  // Doubling keeps appending linear in the number of elements.
  void grow(size_t needed) {
    const size_t doubled = capacity_ < 4 ? 4 : capacity_ * 2;
    reallocate(doubled < needed ? needed : doubled);
  }
  void reallocate(size_t n) {
    // A size that does not fit the address space is an allocation failure, like any other.
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    T* fresh = static_cast<T*>(::operator new(n * sizeof(T)));
    if constexpr (std::is_trivially_copyable_v<T>) {
      // The output's bytes grow to tens of kilobytes: one copy, not a move per byte, which at
      // the engine's -O0 is a call each.
      if (size_ != 0) std::memcpy(static_cast<void*>(fresh), data_, size_ * sizeof(T));
    } else {
      for (size_t i = 0; i < size_; ++i) {
        ::new (static_cast<void*>(fresh + i)) T(std::move(data_[i]));
        data_[i].~T();
      }
    }
    ::operator delete(data_);
    data_ = fresh;
    capacity_ = n;
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace vantrel
