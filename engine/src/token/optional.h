// A value that may be absent: what every parser rule returns, and the engine's other optional
// fields.
//
// The parser has a rule per grammar rule and most return a value of their own type, so an
// optional is instantiated for some hundred types; std::optional's layers of bases and
// constrained constructors make that several hundred class templates and functions to compile in
// every build. This one is two small classes per type: the storage, which copies a plain value
// as bytes and any other through its own constructors, and the interface the engine uses.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

namespace vantrel {

// The absent value: `return kNone;`, `x = kNone;`.
struct None {};
inline constexpr None kNone{};

namespace detail {

// A plain value: copied, moved and dropped as the bytes it is.
template <class T, bool = std::is_trivially_copyable_v<T>>
class OptionalStorage {
 protected:
  OptionalStorage() : none_() {}

  template <class... Args>
  T& construct(Args&&... args) {
    T* v = ::new (static_cast<void*>(&value_)) T(std::forward<Args>(args)...);
    present_ = true;
    return *v;
  }
  void destroy() { present_ = false; }

  union {
    char none_;
    T value_;
  };
  bool present_ = false;
};

// Any other value: made, copied and dropped through its own members.
template <class T>
class OptionalStorage<T, false> {
 protected:
  OptionalStorage() : none_() {}
  OptionalStorage(const OptionalStorage& other) : none_() {
    if (other.present_) construct(other.value_);
  }
  OptionalStorage(OptionalStorage&& other) noexcept(std::is_nothrow_move_constructible_v<T>)
      : none_() {
    if (other.present_) construct(std::move(other.value_));
  }
  OptionalStorage& operator=(const OptionalStorage& other) {
    if (this != &other) {
      destroy();
      if (other.present_) construct(other.value_);
    }
    return *this;
  }
  OptionalStorage& operator=(OptionalStorage&& other) noexcept(
      std::is_nothrow_move_constructible_v<T>) {
    if (this != &other) {
      destroy();
      if (other.present_) construct(std::move(other.value_));
    }
    return *this;
  }
  ~OptionalStorage() { destroy(); }

  template <class... Args>
  T& construct(Args&&... args) {
    T* v = ::new (static_cast<void*>(&value_)) T(std::forward<Args>(args)...);
    present_ = true;
    return *v;
  }
  void destroy() {
    if (present_) {
      value_.~T();
      present_ = false;
    }
  }

  union {
    char none_;
    T value_;
  };
  bool present_ = false;
};

}  // namespace detail

template <class T>
class Optional : detail::OptionalStorage<T> {
 public:
  Optional() = default;
  Optional(None) {}                                   // NOLINT(google-explicit-constructor)
  Optional(const T& v) { this->construct(v); }        // NOLINT(google-explicit-constructor)
  Optional(T&& v) { this->construct(std::move(v)); }  // NOLINT(google-explicit-constructor)

  Optional& operator=(None) {
    this->destroy();
    return *this;
  }

  [[nodiscard]] bool has_value() const { return this->present_; }
  explicit operator bool() const { return this->present_; }
  // The value; reading an absent one is a defect of the caller, as with std::optional.
  [[nodiscard]] T& operator*() { return this->value_; }
  [[nodiscard]] const T& operator*() const { return this->value_; }
  [[nodiscard]] T* operator->() { return &this->value_; }
  [[nodiscard]] const T* operator->() const { return &this->value_; }
  [[nodiscard]] T value_or(const T& fallback) const {
    return this->present_ ? this->value_ : fallback;
  }

  template <class... Args>
  T& emplace(Args&&... args) {
    this->destroy();
    return this->construct(std::forward<Args>(args)...);
  }
  void reset() { this->destroy(); }
};

}  // namespace vantrel
