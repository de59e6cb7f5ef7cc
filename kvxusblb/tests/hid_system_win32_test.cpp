// The production side of the seam reaches the system: each forward passes its arguments
// through unchanged (checked on calls that work without HID hardware).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvxusblb/HidSystem.h"

namespace {

std::string TempFile() {
  char folder[MAX_PATH] = {};
  char path[MAX_PATH] = {};
  ::GetTempPathA(MAX_PATH, folder);
  ::GetTempFileNameA(folder, "kvx", 0, path);
  return path;
}

}  // namespace

TEST(Win32HidSystem, FileCallsReachTheSystem) {
  kvxusb::IHidSystem& system = *kvxusb::Win32HidSystem();
  std::string path = TempFile();
  HANDLE file = system.CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   CREATE_ALWAYS, FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  OVERLAPPED io = {};
  io.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const char data[] = "report";
  DWORD done = 0;
  if (!system.WriteFile(file, data, sizeof(data), &done, &io)) {
    ASSERT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  }
  ASSERT_TRUE(system.GetOverlappedResult(file, &io, &done, TRUE));
  EXPECT_EQ(done, sizeof(data));
  char back[sizeof(data)] = {};
  io.Offset = 0;
  ::ResetEvent(io.hEvent);
  if (!system.ReadFile(file, back, sizeof(back), &done, &io)) {
    ASSERT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  }
  ASSERT_TRUE(system.GetOverlappedResult(file, &io, &done, TRUE));
  EXPECT_STREQ(back, data);
  EXPECT_FALSE(system.CancelIoEx(file, &io));  // nothing pending any more
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
  EXPECT_TRUE(system.CloseHandle(file));
  ::CloseHandle(io.hEvent);
  ::DeleteFileA(path.c_str());
}

TEST(Win32HidSystem, EnumerationAndDriveCallsReachTheSystem) {
  kvxusb::IHidSystem& system = *kvxusb::Win32HidSystem();
  GUID hid = {};
  system.HidD_GetHidGuid(&hid);
  const GUID expected = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
  EXPECT_TRUE(::IsEqualGUID(hid, expected));
  HDEVINFO set = system.SetupDiGetClassDevsA(&hid, nullptr, nullptr,
                                             DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(system.SetupDiDestroyDeviceInfoList(set));

  DWORD drives = system.GetLogicalDrives();
  EXPECT_NE(drives & (1u << ('C' - 'A')), 0u);
  EXPECT_EQ(system.GetDriveTypeA("C:\\"), static_cast<UINT>(DRIVE_FIXED));
  ULARGE_INTEGER free = {}, total = {}, available = {};
  EXPECT_TRUE(system.GetDiskFreeSpaceExA("C:\\", &available, &total, &free));
  WIN32_FIND_DATAA found = {};
  EXPECT_EQ(system.FindFirstFileA("C:\\etwasdasersichernichtfindet", &found), INVALID_HANDLE_VALUE);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}
