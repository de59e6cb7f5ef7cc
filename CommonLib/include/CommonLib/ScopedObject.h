// The family of small holders: an AutoReleaseObject whose closer is one fixed function, so each
// kind of handle (a registry key, a device object of a platform seam, ...) is a one-line alias
// or a small subclass, and owning code releases by Reset instead of calling the closer itself.
//
// The empty value is the first of InvalidValues: Get() on an empty holder returns it, so a
// holder can stand where a raw member with that "nothing" value stood before.
#pragma once

#include <cstdint>
#include <type_traits>

#include "CommonLib/AutoReleaseObject.h"

template <typename T, void (*Release)(T), std::intptr_t... InvalidValues>
class ScopedObject : public AutoReleaseObject<T, InvalidValues...> {
  using Base = AutoReleaseObject<T, InvalidValues...>;

 public:
  ScopedObject() = default;
  // Takes the value over (an empty value is held without anything to release).
  explicit ScopedObject(T value) : Base(value, true, Release) {}
  ScopedObject(ScopedObject&&) noexcept = default;
  ScopedObject& operator=(ScopedObject&&) noexcept = default;
  ~ScopedObject() override = default;

  // Releases what is held and takes `value` over.
  void Reset(T value) { this->ResetOwned(value, Release); }
  // Releases what is held; the holder is empty afterwards.
  void Reset() { Reset(EmptyValue()); }

  static T EmptyValue() {
    constexpr std::intptr_t values[] = {InvalidValues...};
    if constexpr (std::is_pointer_v<T>) {
      return reinterpret_cast<T>(values[0]);
    } else {
      return static_cast<T>(values[0]);
    }
  }
};
