// What the recorder drive lookup and the recorder seen as a disk share: scoped holders of the
// seam's handles and the small storage queries.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "kvxusblb/HidSystem.h"

namespace kvxusb {
namespace recorderdrive {

// A handle from HidSystem().CreateFileA, closed through the seam.
class SeamHandle {
 public:
  explicit SeamHandle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
  ~SeamHandle() { Reset(); }
  SeamHandle(const SeamHandle&) = delete;
  SeamHandle& operator=(const SeamHandle&) = delete;

  bool IsValid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
  HANDLE Get() const { return m_handle; }
  void Reset() {
    if (IsValid()) HidSystem().CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE m_handle;
};

// A device information set of the seam, destroyed through it.
class SeamDeviceSet {
 public:
  explicit SeamDeviceSet(HDEVINFO set) : m_set(set) {}
  ~SeamDeviceSet() {
    if (IsValid()) HidSystem().SetupDiDestroyDeviceInfoList(m_set);
  }
  SeamDeviceSet(const SeamDeviceSet&) = delete;
  SeamDeviceSet& operator=(const SeamDeviceSet&) = delete;

  bool IsValid() const { return m_set != INVALID_HANDLE_VALUE && m_set != nullptr; }
  HDEVINFO Get() const { return m_set; }

 private:
  HDEVINFO m_set;
};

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
