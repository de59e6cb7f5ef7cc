// The content of the ID3v2 private frame that carries the three dictation headers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "FileInfoLib/DSSHeader1.h"
#include "FileInfoLib/DSSHeader2.h"
#include "FileInfoLib/DSSHeader3.h"

#pragma pack(push, 1)
struct DictationPrivFrame {
  static constexpr size_t OwnerIdentifierSize = 33;  // 32 characters and the terminating NUL
  // The owner identifier that marks the frame as the dictation frame.
  static constexpr const char OwnerIdentifier[OwnerIdentifierSize] =
      "CorvaneZevavu.DictationHeaders.1";
  static constexpr uint8_t SupportedVersion = 0;

  char Owner[OwnerIdentifierSize];
  uint8_t Version;
  DSSHeader1 Header1;
  DSSHeader2 Header2;
  DSSHeader3 Header3;

  bool HasOwnerIdentifier() const;
};
#pragma pack(pop)
static_assert(sizeof(DictationPrivFrame) == 1570, "the dictation frame's content is 1570 bytes");
static_assert(offsetof(DictationPrivFrame, Version) == 33, "version at 33");
static_assert(offsetof(DictationPrivFrame, Header1) == 34, "header #1 at 34");
static_assert(offsetof(DictationPrivFrame, Header2) == 546, "header #2 at 546");
static_assert(offsetof(DictationPrivFrame, Header3) == 1058, "header #3 at 1058");
