// The three characters at offset 1 of header #1, compared case-sensitively.
#pragma once

#include <cstdint>

class DSSHeaderSelfIdentifier {
 public:
  enum Type : uint32_t { Dss = 0, Enc = 1, Ds2 = 2, Invalid = 3 };

  // identifier: three characters, not necessarily terminated.
  static Type GetType(const char* identifier);
  static bool IsValid(const char* identifier);
};
