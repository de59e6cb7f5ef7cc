// Scoped holder of a value of type T that counts as invalid when it equals one of InvalidValues.
// An owned valid value is closed exactly once: on destruction, or when the holder is assigned
// another one. Moving from a holder leaves the value in the source but takes the ownership.
#pragma once

#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

template <typename T, std::intptr_t... InvalidValues>
class AutoReleaseObject {
 public:
  using Closer = std::function<void(T)>;

  AutoReleaseObject() : m_value(InvalidValue()), m_owned(false) {}
  AutoReleaseObject(T value, bool owned, Closer closer)
      : m_value(value), m_owned(owned), m_closer(std::move(closer)) {}

  AutoReleaseObject(const AutoReleaseObject&) = delete;
  AutoReleaseObject& operator=(const AutoReleaseObject&) = delete;

  AutoReleaseObject(AutoReleaseObject&& other) noexcept
      : m_value(other.m_value), m_owned(other.m_owned), m_closer(std::move(other.m_closer)) {
    other.m_owned = false;
    other.m_closer = nullptr;
  }

  AutoReleaseObject& operator=(AutoReleaseObject&& other) noexcept {
    if (this != &other) {
      ReleaseOwned();
      m_value = other.m_value;
      m_owned = other.m_owned;
      m_closer = std::move(other.m_closer);
      other.m_owned = false;
      other.m_closer = nullptr;
    }
    return *this;
  }

  virtual ~AutoReleaseObject() {
    ReleaseOwned();
    m_closer = nullptr;
  }

  T Get() const { return m_value; }
  bool IsOwned() const { return m_owned; }
  bool IsValid() const { return !IsInvalidValue(m_value); }
  explicit operator bool() const { return IsValid(); }

  static bool IsInvalidValue(T value) {
    const std::intptr_t asInteger = ToInteger(value);
    return ((asInteger == InvalidValues) || ...);
  }

 protected:
  // Closes the held value now when it is owned and valid; the holder keeps the value but no
  // longer owns it.
  void ReleaseOwned() {
    if (m_owned && IsValid() && m_closer) {
      m_closer(m_value);
    }
    m_owned = false;
  }

  // Closes what is held and takes the new value over.
  void ResetOwned(T value, Closer closer) {
    ReleaseOwned();
    m_value = value;
    m_owned = true;
    m_closer = std::move(closer);
  }

 private:
  static_assert(sizeof...(InvalidValues) > 0, "at least one invalid value is needed");

  static std::intptr_t ToInteger(T value) {
    if constexpr (std::is_pointer_v<T>) {
      return reinterpret_cast<std::intptr_t>(value);
    } else {
      return static_cast<std::intptr_t>(value);
    }
  }

  static T InvalidValue() {
    constexpr std::intptr_t values[] = {InvalidValues...};
    constexpr std::intptr_t first = values[0];
    if constexpr (std::is_pointer_v<T>) {
      return reinterpret_cast<T>(first);
    } else {
      return static_cast<T>(first);
    }
  }

  T m_value;
  bool m_owned;
  Closer m_closer;
};
