// What reading one dictation file gives: each part empty when it was not found.
#pragma once

#include <cstdint>
#include <memory>

#include "FileInfoLib/DSSHeader1.h"
#include "FileInfoLib/DSSHeader2.h"
#include "FileInfoLib/DSSHeader3.h"

struct DSSHeaders {
  std::shared_ptr<DSSHeader1> Header1;
  std::shared_ptr<DSSHeader2> Header2;
  std::shared_ptr<DSSHeader3> Header3;
  // The compression mode of the first valid audio block (DSS and DS2 files only).
  std::shared_ptr<uint16_t> CompressionMode;
};
