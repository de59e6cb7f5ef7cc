// Local file operations on a recorder drive: the focus-following manager over the simulated bus
// finds the recorder's disk, whose drive letter is mapped onto a folder of the test's own; the
// refusals of drive texts come from a scripted manager.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#define KVX_LOG_TAG "Test.LIB"
#include "ClientLib/testing/ScopedRecorderDrive.h"
#include "CoherenceModeLib/CoherenceModeHidManager.h"
#include "CommonLib/ErrorMessage.h"
#include "FileInfoLib/testing/DictationFileBuilder.h"
#include "LogRecords.h"
#include "support/FileOperationOutcome.h"
#include "ServerLib/LocalFileOperation.h"
#include "SimBus/SimHidBus.h"
#include "kvxusblb/HidSystem.h"
#include "kvxusblb/testing/MockHidManager.h"
#include "kvxusblb/testing/Watchdog.h"

namespace {

using FileInfoTesting::DictationFileBuilder;
using Kind = DictationFileBuilder::Kind;
using ::testing::_;
using ::testing::DoAll;
using ::testing::Invoke;
using ::testing::Return;

constexpr uint32_t kRecorderInstance = 256;  // the first recorder's instance selector
constexpr uint32_t kUnknownDevice = 4711;

using Outcome = servertest::FileOperationOutcome;

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 131) ^ (i >> 9));
  return bytes;
}

std::shared_ptr<std::vector<DeviceFileInfo>> Files(const std::vector<std::wstring>& names) {
  auto list = std::make_shared<std::vector<DeviceFileInfo>>();
  for (const auto& n : names) {
    DeviceFileInfo info;
    info.FileName = n;
    list->push_back(info);
  }
  return list;
}

std::vector<std::wstring> Names(const std::vector<DeviceFileInfo>& list) {
  std::vector<std::wstring> names;
  for (const auto& f : list) names.push_back(f.FileName);
  std::sort(names.begin(), names.end());
  return names;
}

class LocalFileOperationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(drive.Ok()) << drive.Error();
    simbus::SimDiskSpec recorder;
    recorder.driveLetter = static_cast<char>(drive.Letter());
    recorder.serial = "SRV1";
    bus.AddDisk(recorder);
    manager = std::make_unique<CoherenceModeHidManager>(
        true, std::nullopt, CHidManager::Options(),
        L"KvxServerLibLocalFiles_" + std::to_wstring(::GetCurrentProcessId()));
    ASSERT_EQ(manager->Open(0, 0, ::GetModuleHandleW(nullptr), 1, 0, ORVELLO_SUPPORT_ALL,
                            QUENMARK_SUPPORT_NONE, DOLVANE4_SUPPORT_NONE),
              ERR_NONE);
    ASSERT_EQ(manager->Activate(0, 0), ERR_NONE);
    ASSERT_TRUE(WaitForDriveText()) << "the recorder's drive was not found";
    engine = std::make_unique<LocalFileOperation>(manager.get());
    outcome.Attach(*engine);
    ASSERT_TRUE(engine->Start());
    kvxtest::ClearLogRecords();
  }
  void TearDown() override {
    if (engine) engine->Stop();
    engine.reset();
    if (manager) manager->Close(0);
    manager.reset();
  }

  bool WaitForDriveText() {
    const std::string expected = drive.NarrowRoot();
    for (int i = 0; i < 300; ++i) {
      _KVXUSB_DeviceInfo info = {};
      if (manager->GetDeviceInfoFromId(kRecorderInstance, &info) == ERR_NONE &&
          expected == info.strDeviceData) {
        return true;
      }
      ::Sleep(10);
    }
    return false;
  }

  kvxtest::Watchdog watchdog{std::chrono::seconds(60), "LocalFileOperationTest"};
  clientlibtesting::ScopedRecorderDrive drive;
  simbus::SimHidBus bus;
  kvxusb::ScopedHidSystem system{&bus};
  std::unique_ptr<CoherenceModeHidManager> manager;
  std::unique_ptr<LocalFileOperation> engine;
  Outcome outcome;
};

TEST_F(LocalFileOperationTest, ListsRootAndRecorderFoldersWithHeadersButNoDirectories) {
  ASSERT_TRUE(drive.Write(L"root.dss", DictationFileBuilder::SampleFile(Kind::Dss, 1)));
  ASSERT_TRUE(drive.Write(L"plain.txt", {1, 2, 3}));
  ASSERT_TRUE(drive.Write(L"DSS_FLDA\\x.dss", DictationFileBuilder::SampleFile(Kind::Dss, 2)));
  ASSERT_TRUE(drive.MakeFolder(L"DSS_FLDA\\nested"));
  ASSERT_TRUE(drive.MakeFolder(L"somedir"));
  EXPECT_EQ(engine->GetSupportedOperations(), 15u);

  const uint64_t id = engine->BeginGetFileList(kRecorderInstance, true);
  ASSERT_TRUE(outcome.WaitForEnd(std::chrono::seconds(10)));
  ASSERT_TRUE(outcome.errors.empty()) << outcome.errors[0].code;
  EXPECT_EQ(outcome.completed, (std::vector<uint64_t>{id}));
  EXPECT_EQ(Names(outcome.list),
            (std::vector<std::wstring>{L"DSS_FLDA\\x.dss", L"plain.txt", L"root.dss"}));
  for (const auto& f : outcome.list) {
    SCOPED_TRACE(std::string(f.FileName.begin(), f.FileName.end()));
    EXPECT_EQ(f.HasFileInfo, f.FileName != L"plain.txt");
    if (f.FileName == L"plain.txt") {
      EXPECT_EQ(f.FileSize, 3u);
    }
  }
  EXPECT_EQ(kvxtest::CountLogRecords("INFO", "sub-folder not found"), 11);
  EXPECT_EQ(kvxtest::CountLogRecords("INFO", "No header data found"), 1);
}

TEST_F(LocalFileOperationTest, WithoutTheFlagOnlyTheRootIsScanned) {
  ASSERT_TRUE(drive.Write(L"root.dss", DictationFileBuilder::SampleFile(Kind::Dss, 1)));
  ASSERT_TRUE(drive.Write(L"FolderA\\a.dss", DictationFileBuilder::SampleFile(Kind::Dss, 2)));
  engine->BeginGetFileList(kRecorderInstance, false);
  ASSERT_TRUE(outcome.WaitForEnd(std::chrono::seconds(10)));
  EXPECT_EQ(Names(outcome.list), (std::vector<std::wstring>{L"root.dss"}));
}

TEST_F(LocalFileOperationTest, AnEmptyRootFailsTheListingWithNoFileFound) {
  engine->BeginGetFileList(kRecorderInstance, true);
  ASSERT_TRUE(outcome.WaitForEnd(std::chrono::seconds(10)));
  ASSERT_EQ(outcome.errors.size(), 1u);
  EXPECT_EQ(outcome.errors[0].code, 2u);
  EXPECT_EQ(outcome.errors[0].message, GetErrorMessage(2, 999));
  EXPECT_TRUE(outcome.completed.empty());
}

TEST_F(LocalFileOperationTest, CopiesReadsAndDeletesFilesOfTheDrive) {
  const std::vector<uint8_t> big = Pattern(450000);
  ASSERT_TRUE(drive.Write(L"DSS_FLDA\\big.dss", big));
  const std::wstring target = drive.Folder() + L"-copy.bin";
  struct Cleanup {
    std::wstring path;
    ~Cleanup() { ::DeleteFileW(path.c_str()); }
  } cleanup{target};

  auto copies = std::make_shared<std::vector<CopyFileItem>>(1);
  (*copies)[0].Source.FileName = L"DSS_FLDA\\big.dss";
  (*copies)[0].Source.FileSize = big.size();
  (*copies)[0].TargetPathWithFileName = target;
  const uint64_t copyId = engine->BeginCopyFileFromDevice(kRecorderInstance, copies);
  ASSERT_TRUE(outcome.WaitForEnd(std::chrono::seconds(10)));
  ASSERT_TRUE(outcome.errors.empty()) << outcome.errors[0].code;
  EXPECT_EQ(outcome.completed, (std::vector<uint64_t>{copyId}));
  ASSERT_EQ(outcome.progress.size(), 4u);  // the start, then one per chunk
  EXPECT_FLOAT_EQ(outcome.progress.front(), 0.f);
  EXPECT_FLOAT_EQ(outcome.progress.back(), 1.f);
  HANDLE copied = ::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(copied, INVALID_HANDLE_VALUE);
  std::vector<uint8_t> back(big.size() + 10);
  DWORD read = 0;
  ::ReadFile(copied, back.data(), static_cast<DWORD>(back.size()), &read, nullptr);
  ::CloseHandle(copied);
  back.resize(read);
  EXPECT_TRUE(back == big);

  Outcome reading;
  reading.Attach(*engine);
  const uint64_t readId =
      engine->BeginReadFileFromDevice(kRecorderInstance, Files({L"DSS_FLDA\\big.dss"}));
  ASSERT_TRUE(reading.WaitForEnd(std::chrono::seconds(10)));
  EXPECT_EQ(reading.completed, (std::vector<uint64_t>{readId}));
  EXPECT_EQ(reading.positions, (std::vector<uint64_t>{0, 200000, 400000}));
  EXPECT_TRUE(reading.bytes == big);

  // A copy onto the drive, then a delete of a read-only file.
  Outcome toDevice;
  toDevice.Attach(*engine);
  engine->BeginCopyFileToDevice(kRecorderInstance, target, L"FolderB\\up.dss");
  ASSERT_TRUE(toDevice.WaitForEnd(std::chrono::seconds(10)));
  ASSERT_EQ(toDevice.errors.size(), 1u);  // no FolderB yet: the system's error and the name
  EXPECT_EQ(toDevice.errors[0].code, 3u);
  EXPECT_EQ(toDevice.errors[0].detail, L"FolderB\\up.dss");
  ASSERT_TRUE(drive.MakeFolder(L"FolderB"));
  Outcome toDevice2;
  toDevice2.Attach(*engine);
  engine->BeginCopyFileToDevice(kRecorderInstance, target, L"FolderB\\up.dss");
  ASSERT_TRUE(toDevice2.WaitForEnd(std::chrono::seconds(10)));
  ASSERT_TRUE(toDevice2.errors.empty()) << toDevice2.errors[0].code;
  EXPECT_TRUE(drive.Read(L"FolderB\\up.dss") == big);

  ASSERT_TRUE(
      ::SetFileAttributesW(drive.Path(L"FolderB\\up.dss").c_str(), FILE_ATTRIBUTE_READONLY));
  Outcome deleting;
  deleting.Attach(*engine);
  engine->BeginDeleteFileOnDevice(kRecorderInstance, Files({L"FolderB\\up.dss"}));
  ASSERT_TRUE(deleting.WaitForEnd(std::chrono::seconds(10)));
  ASSERT_TRUE(deleting.errors.empty()) << deleting.errors[0].code;
  EXPECT_FALSE(drive.Exists(L"FolderB\\up.dss"));
  EXPECT_EQ(deleting.progress, (std::vector<float>{0.f, 1.f}));
}

// A host opens the copy when it is told the copy is complete: by then neither file is held open.
TEST_F(LocalFileOperationTest, BothFilesAreClosedWhenACopyCompletes) {
  ASSERT_TRUE(drive.Write(L"DSS_FLDA\\one.dss", Pattern(70000)));
  const std::wstring source = drive.Root() + L"DSS_FLDA\\one.dss";
  const std::wstring target = drive.Folder() + L"-closed.bin";
  struct Cleanup {
    std::wstring path;
    ~Cleanup() { ::DeleteFileW(path.c_str()); }
  } cleanup{target};
  // -1 while no completion came, else how many of the two files opened with no sharing.
  auto openedAlone = std::make_shared<std::atomic<int>>(-1);
  engine->SetCompletedCallback(FileOperationKind::Copy, [=](uint64_t) {
    int alone = 0;
    for (const std::wstring& path : {source, target}) {
      HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        ++alone;
        ::CloseHandle(file);
      }
    }
    *openedAlone = alone;
  });
  auto copies = std::make_shared<std::vector<CopyFileItem>>(1);
  (*copies)[0].Source.FileName = L"DSS_FLDA\\one.dss";
  (*copies)[0].Source.FileSize = 70000;
  (*copies)[0].TargetPathWithFileName = target;
  engine->BeginCopyFileFromDevice(kRecorderInstance, copies);
  const ULONGLONG deadline = ::GetTickCount64() + 10000;
  while (*openedAlone < 0 && ::GetTickCount64() < deadline) ::Sleep(5);
  EXPECT_EQ(openedAlone->load(), 2);
}

TEST_F(LocalFileOperationTest, AnEmptyFileRaisesOnlyItsStartThenCompletes) {
  ASSERT_TRUE(drive.Write(L"empty.dss", {}));
  const std::wstring target = drive.Folder() + L"-empty.bin";
  auto copies = std::make_shared<std::vector<CopyFileItem>>(1);
  (*copies)[0].Source.FileName = L"empty.dss";
  (*copies)[0].TargetPathWithFileName = target;
  const uint64_t id = engine->BeginCopyFileFromDevice(kRecorderInstance, copies);
  ASSERT_TRUE(outcome.WaitForEnd(std::chrono::seconds(10)));
  ::DeleteFileW(target.c_str());
  EXPECT_TRUE(outcome.errors.empty());
  EXPECT_EQ(outcome.progress, (std::vector<float>{0.f}));
  EXPECT_EQ(outcome.completed, (std::vector<uint64_t>{id}));

  Outcome reading;
  reading.Attach(*engine);
  engine->BeginReadFileFromDevice(kRecorderInstance, Files({L"empty.dss"}));
  ASSERT_TRUE(reading.WaitForEnd(std::chrono::seconds(10)));
  EXPECT_TRUE(reading.positions.empty());
  EXPECT_EQ(reading.completed.size(), 1u);
}

// A copy running when the engine goes ends between two chunks, without completion or error,
// and nothing reaches the callbacks once the destructor has returned.
TEST_F(LocalFileOperationTest, ACopyRunningAtDestructionEndsWithoutLaterCallbacks) {
  ASSERT_TRUE(drive.Write(L"long.dss", Pattern(40 * LocalFileOperation::kChunkBytes)));
  const std::wstring target = drive.Folder() + L"-long.bin";
  auto calls = std::make_shared<std::atomic<int>>(0);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  engine->SetProgressCallback(FileOperationKind::Copy, [calls](uint64_t, float) {
    ++*calls;
    ::Sleep(5);  // slow enough that the copy is still running below
  });
  engine->SetCompletedCallback(FileOperationKind::Copy, [ended](uint64_t) { *ended = true; });
  engine->SetErrorCallback(FileOperationKind::Copy, [ended](uint64_t, uint32_t, std::wstring,
                                                            std::wstring) { *ended = true; });
  auto copies = std::make_shared<std::vector<CopyFileItem>>(1);
  (*copies)[0].Source.FileName = L"long.dss";
  (*copies)[0].Source.FileSize = 40 * LocalFileOperation::kChunkBytes;
  (*copies)[0].TargetPathWithFileName = target;
  engine->BeginCopyFileFromDevice(kRecorderInstance, copies);
  for (int i = 0; i < 1000 && *calls < 3; ++i) ::Sleep(1);
  ASSERT_GE(*calls, 3);
  engine.reset();
  const int atDestruction = *calls;
  ::Sleep(100);
  ::DeleteFileW(target.c_str());
  EXPECT_EQ(*calls, atDestruction);
  EXPECT_LT(atDestruction, 41);
  EXPECT_FALSE(*ended);
}

// Names that leave the drive, or do not fit, are refused before any file is touched; a missing
// source leaves an existing target alone; an unknown device answers with the manager's status.
TEST_F(LocalFileOperationTest, RefusedNamesAndMissingFilesRaiseOneErrorEach) {
  ASSERT_TRUE(drive.Write(L"here.dss", {1}));
  const std::wstring existingTarget = drive.Folder() + L"-existing.bin";
  {
    HANDLE f =
        ::CreateFileW(existingTarget.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD w = 0;
    ::WriteFile(f, "keep", 4, &w, nullptr);
    ::CloseHandle(f);
  }
  struct Case {
    const char* label;
    uint32_t device;
    std::wstring name;
    uint32_t code;
    std::wstring message;  // empty: the system's text
    bool nameAsDetail;
  };
  const std::wstring longName = std::wstring(257, L'n');  // "R:\" + 257 = 260
  const std::vector<Case> cases = {
      {"absolute", kRecorderInstance, L"\\Windows\\win.ini", 123, L"", true},
      {"unc", kRecorderInstance, L"\\\\server\\share\\x", 123, L"", true},
      {"other drive", kRecorderInstance, L"C:\\x.dss", 123, L"", true},
      {"drive relative", kRecorderInstance, L"C:x.dss", 123, L"", true},
      {"climbs", kRecorderInstance, L"FolderA\\..\\..\\x.dss", 123, L"", true},
      {"260 characters", kRecorderInstance, longName, 206, L"", true},
      {"missing", kRecorderInstance, L"missing.dss", 2, L"", true},
      {"locked", kRecorderInstance, L"locked.dss", 32, L"", true},
      {"unknown device", kUnknownDevice, L"here.dss", 0, L"GetDeviceInfo failed", false},
  };
  // Held without sharing for the whole table: opening or deleting it fails with 32.
  ASSERT_TRUE(drive.Write(L"locked.dss", {2}));
  HANDLE lock = ::CreateFileW(drive.Path(L"locked.dss").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  struct Unlock {
    HANDLE h;
    ~Unlock() { ::CloseHandle(h); }
  } unlock{lock};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Outcome copy;
    copy.Attach(*engine);
    auto copies = std::make_shared<std::vector<CopyFileItem>>(1);
    (*copies)[0].Source.FileName = c.name;
    (*copies)[0].TargetPathWithFileName = existingTarget;
    engine->BeginCopyFileFromDevice(c.device, copies);
    ASSERT_TRUE(copy.WaitForEnd(std::chrono::seconds(10)));
    ASSERT_EQ(copy.errors.size(), 1u);
    if (c.code != 0) {
      EXPECT_EQ(copy.errors[0].code, c.code);
    } else {
      EXPECT_NE(copy.errors[0].code, 0u);  // the manager's status
    }
    EXPECT_EQ(copy.errors[0].message, c.message.empty() ? GetErrorMessage(c.code, 999) : c.message);
    EXPECT_EQ(copy.errors[0].detail, c.nameAsDetail ? c.name : L"");
    EXPECT_TRUE(copy.completed.empty());

    Outcome removal;
    removal.Attach(*engine);
    engine->BeginDeleteFileOnDevice(c.device, Files({c.name}));
    ASSERT_TRUE(removal.WaitForEnd(std::chrono::seconds(10)));
    ASSERT_EQ(removal.errors.size(), 1u);
    EXPECT_EQ(removal.errors[0].code, copy.errors[0].code);
    EXPECT_EQ(removal.errors[0].detail, c.nameAsDetail ? c.name : L"");
  }
  EXPECT_TRUE(drive.Exists(L"here.dss"));
  EXPECT_TRUE(drive.Exists(L"locked.dss"));
  HANDLE f = ::CreateFileW(existingTarget.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  char kept[8] = {};
  DWORD r = 0;
  ::ReadFile(f, kept, sizeof kept, &r, nullptr);
  ::CloseHandle(f);
  ::DeleteFileW(existingTarget.c_str());
  EXPECT_EQ(std::string(kept, r), "keep");
}

// Drive texts from the device record that are no drive root: refused, the current folder is
// never listed. A scripted manager serves the records.
TEST(LocalFileOperationDriveText, TextsThatAreNoDriveRootAreRefused) {
  struct Case {
    const char* label;
    std::string text;  // "\xff" x 260: no NUL in the field
    uint32_t code;
  };
  const Case cases[] = {
      {"empty (not a recorder, or its drive not found yet)", "", 3},
      {"a folder below a root", "C:\\Windows", 161},
      {"relative", "folder", 161},
      {"device namespace", "\\\\.\\C:", 161},
      {"no NUL", std::string(260, 'A'), 161},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MockHidManager manager;
    EXPECT_CALL(manager, GetDeviceInfoFromId(1, _))
        .WillRepeatedly(Invoke([&](uint32_t, _KVXUSB_DeviceInfo* info) {
          std::memset(info->strDeviceData, 0, sizeof(info->strDeviceData));
          std::memcpy(info->strDeviceData, c.text.data(),
                      std::min(c.text.size(), sizeof(info->strDeviceData)));
          return ERR_NONE;
        }));
    LocalFileOperation engine(&manager);
    Outcome outcome;
    outcome.Attach(engine);
    ASSERT_TRUE(engine.Start());
    engine.BeginGetFileList(1, true);
    ASSERT_TRUE(outcome.WaitForEnd(std::chrono::seconds(10)));
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_EQ(outcome.errors[0].code, c.code);
    EXPECT_TRUE(outcome.completed.empty());

    Outcome removal;
    removal.Attach(engine);
    engine.BeginDeleteFileOnDevice(1, Files({L"x.dss"}));
    ASSERT_TRUE(removal.WaitForEnd(std::chrono::seconds(10)));
    ASSERT_EQ(removal.errors.size(), 1u);
    EXPECT_EQ(removal.errors[0].code, c.code);
    engine.Stop();
  }
}

TEST(LocalFileOperationDriveText, AMissingDriveRootFailsTheListingWith3) {
  char missing = 0;
  const DWORD used = ::GetLogicalDrives();
  for (char letter = 'J'; letter <= 'Q' && missing == 0; ++letter) {
    if (!(used & (1u << (letter - 'A')))) missing = letter;
  }
  ASSERT_NE(missing, 0);
  MockHidManager manager;
  EXPECT_CALL(manager, GetDeviceInfoFromId(1, _))
      .WillRepeatedly(Invoke([missing](uint32_t, _KVXUSB_DeviceInfo* info) {
        std::memset(info->strDeviceData, 0, sizeof(info->strDeviceData));
        info->strDeviceData[0] = missing;
        std::strcpy(info->strDeviceData + 1, ":\\");
        return ERR_NONE;
      }));
  LocalFileOperation engine(&manager);
  Outcome outcome;
  outcome.Attach(engine);
  ASSERT_TRUE(engine.Start());
  engine.BeginGetFileList(1, false);
  ASSERT_TRUE(outcome.WaitForEnd(std::chrono::seconds(10)));
  ASSERT_EQ(outcome.errors.size(), 1u);
  EXPECT_EQ(outcome.errors[0].code, 3u);
  EXPECT_TRUE(outcome.completed.empty());
  engine.Stop();
}

}  // namespace
