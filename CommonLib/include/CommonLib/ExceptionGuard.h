// The one exception boundary of the libraries.
//
// Interface operations, thread procedures and every C entry point (driver procedures, window
// procedures and hooks, exported functions) run their body through GuardedCall: whatever the
// body throws is logged at the boundary, with the exception's text as the record's category
// and the operation's own failure text as its message, and turned into the operation's failure
// result. Nothing escapes into a caller that cannot take an exception (the client engine, the
// window manager, a thread start routine). Code inside the boundary does not catch merely to
// log; it catches only where it recovers.
//
// The site carries the tag of the library that guards, so the record names that library even
// though this header is shared.
#pragma once

#include <cstdint>
#include <exception>
#include <type_traits>
#include <utility>

#include "CommonLib/Log.h"

struct GuardSite {
  const char* tag;
  const char* file;
  int line;
  const char* failureText;  // the operation's log text for a failure
};

// The guarding place, logged under the tag of the library being compiled.
#define KVX_GUARD_SITE(failureText) (GuardSite{KVX_LOG_TAG, __FILE__, __LINE__, failureText})

namespace ExceptionGuardDetail {
inline void LogCaught(const GuardSite& site, const char* category) noexcept {
  ::fnLOGError(site.tag, site.file, site.line, category, site.failureText);
}
}  // namespace ExceptionGuardDetail

// Runs body() and returns its result, or `failure` when it throws.
template <class Result, class Body>
Result GuardedCall(const GuardSite& site, Result failure, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (const std::exception& e) {
    ExceptionGuardDetail::LogCaught(site, e.what());
  } catch (...) {
    ExceptionGuardDetail::LogCaught(site, "unknown exception");
  }
  return failure;
}

// The same for a body without a result (window hooks, notifications, thread loops).
template <class Body>
void GuardedCall(const GuardSite& site, Body&& body) noexcept {
  static_assert(std::is_void<decltype(body())>::value, "a body with a result needs a failure value");
  try {
    std::forward<Body>(body)();
  } catch (const std::exception& e) {
    ExceptionGuardDetail::LogCaught(site, e.what());
  } catch (...) {
    ExceptionGuardDetail::LogCaught(site, "unknown exception");
  }
}
