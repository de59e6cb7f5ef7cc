// What the recorder drive lookup and the recorder seen as a disk share: the small storage
// queries.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "kvxusblb/HidSystem.h"

namespace kvxusb {
namespace recorderdrive {

// "X:\" and "\\.\X:" for a drive letter.
inline std::string DriveRoot(char letter) { return std::string(1, letter) + ":\\"; }
inline std::string VolumePath(char letter) { return std::string("\\\\.\\") + letter + ":"; }

// IOCTL_STORAGE_GET_DEVICE_NUMBER on an open volume or disk; false when it fails (the system
// error is left in GetLastError()).
bool QueryDiskNumber(HANDLE device, uint32_t* diskNumber);

// Copies `text` with its terminator into `buffer` of `size` bytes. False (and nothing written)
// when it does not fit.
bool CopyBounded(char* buffer, size_t size, const char* text);

}  // namespace recorderdrive
}  // namespace kvxusb
