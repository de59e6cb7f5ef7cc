// What the file-operation tests share: a recorder drive mapped in the Wine prefix, a HID
// manager whose recorder (257) reports that drive, a file system that forwards to the system
// unless a test replaces one of its calls, and the response records on the heap.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ClientLib/RemoteFileOperationClient.h"
#include "ClientLib/testing/ScopedRecorderDrive.h"
#include "CommonLib/ErrorMessage.h"
#include "CommonLib/SHA256.h"
#include "LogRecords.h"
#include "RemoteProtocol/FileOperationRecords.h"
#include "kvxusblb/testing/MockHidManager.h"

namespace fileoptest {

using namespace RemoteProtocol;

constexpr uint32_t kRecorder = 257;    // reports the mapped drive
constexpr uint32_t kMicrophone = 258;  // reports an empty drive text
constexpr uint32_t kUnknownDevice = 300;

// The system's calls, each replaceable by a test.
class ScriptedFileSystem : public RemoteFileOperationFileSystem {
 public:
  std::function<BOOL(HANDLE, void*, DWORD, DWORD*)> readFile;
  std::function<BOOL(HANDLE, const void*, DWORD, DWORD*)> writeFile;
  std::function<BOOL(HANDLE, LARGE_INTEGER*)> getFileSizeEx;
  std::function<BOOL(HANDLE)> setEndOfFile;
  std::function<BOOL(HANDLE, WIN32_FIND_DATAW*)> findNextFile;
  std::function<BOOL(const wchar_t*)> deleteFile;
  std::function<BOOL(const wchar_t*, const wchar_t*, DWORD)> moveFileEx;
  std::function<std::shared_ptr<DSSHeaders>(const std::wstring&, bool)> readHeaders;
  int openHandles = 0;

  HANDLE CreateFileW(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                     DWORD attributes) override {
    HANDLE h =
        RemoteFileOperationFileSystem::CreateFileW(path, access, share, disposition, attributes);
    if (h != INVALID_HANDLE_VALUE) ++openHandles;
    return h;
  }
  BOOL CloseHandle(HANDLE handle) override {
    --openHandles;
    return RemoteFileOperationFileSystem::CloseHandle(handle);
  }
  BOOL ReadFile(HANDLE f, void* b, DWORD n, DWORD* r) override {
    return readFile ? readFile(f, b, n, r) : RemoteFileOperationFileSystem::ReadFile(f, b, n, r);
  }
  BOOL WriteFile(HANDLE f, const void* b, DWORD n, DWORD* w) override {
    return writeFile ? writeFile(f, b, n, w) : RemoteFileOperationFileSystem::WriteFile(f, b, n, w);
  }
  BOOL GetFileSizeEx(HANDLE f, LARGE_INTEGER* s) override {
    return getFileSizeEx ? getFileSizeEx(f, s) : RemoteFileOperationFileSystem::GetFileSizeEx(f, s);
  }
  BOOL SetEndOfFile(HANDLE f) override {
    return setEndOfFile ? setEndOfFile(f) : RemoteFileOperationFileSystem::SetEndOfFile(f);
  }
  BOOL FindNextFileW(HANDLE f, WIN32_FIND_DATAW* d) override {
    return findNextFile ? findNextFile(f, d) : RemoteFileOperationFileSystem::FindNextFileW(f, d);
  }
  BOOL DeleteFileW(const wchar_t* p) override {
    return deleteFile ? deleteFile(p) : RemoteFileOperationFileSystem::DeleteFileW(p);
  }
  BOOL MoveFileExW(const wchar_t* from, const wchar_t* to, DWORD flags) override {
    return moveFileEx ? moveFileEx(from, to, flags)
                      : RemoteFileOperationFileSystem::MoveFileExW(from, to, flags);
  }
  std::shared_ptr<DSSHeaders> ReadHeaders(const std::wstring& p, bool olympus) override {
    return readHeaders ? readHeaders(p, olympus)
                       : RemoteFileOperationFileSystem::ReadHeaders(p, olympus);
  }
};

// Fails a call the way the system does: the last error set, the failure value returned.
inline BOOL FailWith(DWORD code) {
  ::SetLastError(code);
  return FALSE;
}

// The system's message for a code as the remote side gets it: without the trailing line break.
inline std::wstring SystemMessage(DWORD code) {
  std::wstring text = GetErrorMessage(code);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  return text;
}

// Whether an answer's text shows a local path (a drive root or a share) to the remote side.
inline bool ShowsALocalPath(const std::wstring& text) {
  return text.find(L":\\") != std::wstring::npos || text.find(L"\\\\") != std::wstring::npos;
}

// The log record of the path an answer leaves out.
inline bool PathLogged(const std::wstring& path) {
  return kvxtest::LogContains("VALUE", "path=" + std::string(path.begin(), path.end()));
}

inline std::vector<uint8_t> Sha256Of(const std::vector<uint8_t>& bytes) {
  SHA256 hash;
  EXPECT_TRUE(hash.Update(bytes.data(), static_cast<uint32_t>(bytes.size())));
  std::vector<uint8_t> digest(SHA256::kDigestSize);
  EXPECT_TRUE(hash.Finish(digest.data()));
  return digest;
}

// Bytes that differ from position to position, so a chunk out of place shows.
inline std::vector<uint8_t> Pattern(size_t size, uint32_t seed = 1) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = seed * 2654435761u + 12345u;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}

// A wide text of a packed field (which may lie at an odd offset), up to its NUL.
inline std::wstring FieldText(const void* field, size_t capacity) {
  const auto* bytes = static_cast<const uint8_t*>(field);
  std::wstring text;
  for (size_t i = 0; i < capacity; ++i) {
    const wchar_t c = static_cast<wchar_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

template <typename Record>
std::unique_ptr<Record> Zeroed() {
  auto record = std::make_unique<Record>();
  std::memset(record.get(), 0, sizeof(Record));
  return record;
}

inline void SetName(HidManagerRemote_CopyFileFromDeviceOpen_Request& request,
                    const std::wstring& name) {
  std::memset(request.FileName, 0, sizeof(request.FileName));
  for (size_t i = 0; i < name.size() && i < kFileNameCapacity; ++i) {
    request.FileName[i] = static_cast<char16_t>(name[i]);
  }
}

inline HidManagerRemote_CopyFileFromDeviceOpen_Request FileRequest(const std::wstring& name,
                                                                   uint64_t transferId,
                                                                   uint32_t hidDevId = kRecorder) {
  HidManagerRemote_CopyFileFromDeviceOpen_Request request;
  std::memset(&request, 0, sizeof(request));
  SetName(request, name);
  request.hidDevId = hidDevId;
  request.TransferId = transferId;
  return request;
}

class FileOperationTest : public ::testing::Test {
 public:
  // The names of the files in a folder of the drive as the system sees them, sorted.
  std::vector<std::wstring> NamesIn(const std::wstring& folder) const {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW(drive.Path(folder.empty() ? L"*" : folder + L"\\*").c_str(),
                                   &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(data.cFileName);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
  }

  void SetUp() override {
    ASSERT_TRUE(drive.Ok()) << drive.Error();
    kvxtest::ClearLogRecords();
    manager = std::make_shared<::testing::NiceMock<MockHidManager>>();
    ON_CALL(*manager, GetDeviceInfoFromId(::testing::_, ::testing::_))
        .WillByDefault([this](uint32_t id, _KVXUSB_DeviceInfo* info) -> HidManagerError {
          if (id == kRecorder) {
            std::memcpy(info->strDeviceData, deviceData.data(),
                        std::min(deviceData.size(), sizeof(info->strDeviceData)));
            return 0;
          }
          if (id == kMicrophone) return 0;
          return 30;
        });
    deviceData = drive.NarrowRoot();
    fileSystem = std::make_shared<ScriptedFileSystem>();
    client = std::make_unique<RemoteFileOperationClient>(manager, fileSystem);
  }

  void TearDown() override {
    client.reset();
    EXPECT_EQ(0, fileSystem->openHandles) << "a file was left open";
  }

  clientlibtesting::ScopedRecorderDrive drive;
  std::string deviceData;  // what the recorder reports as its drive
  std::shared_ptr<::testing::NiceMock<MockHidManager>> manager;
  std::shared_ptr<ScriptedFileSystem> fileSystem;
  std::unique_ptr<RemoteFileOperationClient> client;
};

}  // namespace fileoptest
