// Converts 8-bit text from the OEM code page to the ANSI code page. An interface, so that the
// flat record stays free of OS calls and tests can fix the code pages.
#pragma once

#include <string>

class OemToAnsiConverter {
 public:
  // oemText holds no NUL; the result is the ANSI text without a terminator.
  virtual std::string Convert(const std::string& oemText) const = 0;

 protected:
  ~OemToAnsiConverter() = default;
};
