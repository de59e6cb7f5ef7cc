// File operations on a recorder drive through the simulated-bus build of the plug-in
// (bin/sim/XKVXNC2.DLL) in the engine host: the plug-in's own device manager finds the
// simulated smart recorder and its drive letter, the far side sees the drive become ready and
// then lists, copies and deletes its files over the channel. The letter is also mapped to the
// drive's folder in the Wine prefix, so that the file operations' ordinary file calls reach it.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Runs the file operations against a plug-in that discovers its recorder itself. The fixture fills
// a drive folder, loads and opens the simulated build, activates it, attaches the drive through
// SimDriveControl and waits for the drive-ready event, whose devInstance then addresses each file
// request. The first test walks one drive through listing, copying both ways and deleting, so its
// steps build on each other's files. The second detaches the drive and expects the remembered
// device id to be refused.
#define KVX_LOG_TAG "FileOperationE2E"
#include "ClientLib/testing/ScopedRecorderDrive.h"
#include "FileInfoLib/testing/DictationFileBuilder.h"
#include "RemoteProtocol/DeviceCallbackParams.h"
#include "SimControl/SimDriveControl.h"
#include "file_operation_e2e_channel.h"
#include "support/PluginHarness.h"

namespace {

using namespace fileope2e;
using FileInfoTesting::DictationFileBuilder;
using Kind = DictationFileBuilder::Kind;

constexpr uint16_t kOpenWithSmartRecorders = 38, kActivate = 3, kClose = 2;
constexpr uint32_t kDriveReady = 5;

// Keeps the folder with its separator and swaps the rest: bin\XKVXNC2.DLL becomes
// bin\sim\XKVXNC2.DLL. Without a separator npos + 1 wraps to 0, the folder part is empty and the
// path is relative.
std::wstring SimPluginPath() {
  std::wstring path = vdtest::PluginPath();
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"sim\\XKVXNC2.DLL";
}

// Hides the function of the same name in fileope2e: names from the using-directive are looked up
// as if they were global, so a call in this namespace finds this one first.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

class FileOperationsOnASimulatedRecorder : public ::testing::Test {
 public:
  // The order matters: the control needs the loaded module, and the drive is attached after open
  // and activate, so that its ready event is reported on a channel that is already in use.
  void SetUp() override {
    ASSERT_TRUE(drive.Ok()) << drive.Error();
    FillDrive();
    engine = std::make_unique<enginehost::EngineHost>();
    ASSERT_EQ(VD_STATUS_SUCCESS, engine->LoadPlugin(SimPluginPath())) << engine->LoadError();
    ASSERT_EQ(VD_STATUS_SUCCESS, engine->Open());
    control = std::make_unique<SimDriveControl>(engine->Module());
    ASSERT_TRUE(control->Available());
    remote = std::make_unique<RemoteSide>(*engine);

    // Open with every device kind (the smart recorder among them) and activate.
    ASSERT_EQ(0u, remote->Call(kOpenWithSmartRecorders, vdtest::Packet().U32(1).U32(2)).result);
    ASSERT_EQ(0u, remote->Call(kActivate, {}).result);
    letter = static_cast<char>(drive.Letter());
    ASSERT_TRUE(control->Attach(letter, Narrow(drive.Folder())));
    // Set after the attach has succeeded, so TearDown does not detach a drive that was never
    // there.
    attached = true;
    recorder = WaitForDriveReady();
    ASSERT_NE(0u, recorder) << "no drive-ready event";
  }

  // Also runs when an assertion ended SetUp early, hence the checks. The remote side goes before
  // the engine closes because it holds a reference to it.
  void TearDown() override {
    if (attached) control->Detach(letter);
    if (remote) remote->Call(kClose, {});
    remote.reset();
    if (engine) engine->Close();
  }

  // The devInstance of the recorder whose drive became ready; 0 when none did within 10 s.
  uint32_t WaitForDriveReady() {
    for (int i = 0; i < 200; ++i) {
      engine->PumpAndPoll(50);
      std::vector<uint8_t> bytes = vdtest::Joined(engine->TakeWritten());
      // Each message is 302 bytes: method id at offset 4, record at offset 10. Events with another
      // uMsg are stepped over; anything that is no event ends the scan of this poll's bytes.
      for (size_t at = 0; at + RemoteSide::kEventMessageSize <= bytes.size();) {
        uint16_t method = 0;
        std::memcpy(&method, bytes.data() + at + 4, 2);
        if (method != 200) break;
        RemoteProtocol::DeviceCallbackParams event;
        std::memcpy(&event, bytes.data() + at + 10, sizeof(event));
        if (event.uMsg == kDriveReady) return event.devInstance;
        at += RemoteSide::kEventMessageSize;
      }
    }
    return 0;
  }

  // Kinds rotate with the index, so the extension follows from the number: dict105 has i = 5, 5 %
  // 4 = 1, a DS2 file. In all there are 30 + 6 + 4 = 40 files.
  void FillDrive() {
    const Kind kinds[] = {Kind::Dss, Kind::Ds2, Kind::Wav, Kind::Mp3};
    auto put = [&](const std::wstring& folder, int count) {
      for (int i = 0; i < count; ++i) {
        const Kind kind = kinds[i % 4];
        ASSERT_TRUE(drive.Write(
            folder + L"dict" + std::to_wstring(100 + i) + DictationFileBuilder::Extension(kind),
            DictationFileBuilder::SampleFile(kind, static_cast<uint32_t>(i))));
      }
    };
    put(L"", 30);
    put(L"FolderA\\", 6);
    put(L"DSS_FLDA\\", 4);
  }

  // Declared first and so destroyed last: the drive outlives the engine and the plug-in that work
  // on it.
  clientlibtesting::ScopedRecorderDrive drive;
  std::unique_ptr<enginehost::EngineHost> engine;
  std::unique_ptr<SimDriveControl> control;
  std::unique_ptr<RemoteSide> remote;
  char letter = 0;
  bool attached = false;
  uint32_t recorder = 0;
};

TEST_F(FileOperationsOnASimulatedRecorder, ListsCopiesAndDeletesOnTheRecordersDrive) {
  // Both listing forms, in their chunk sizes.
  auto basic =
      remote->ListCall(kList, 1, recorder).As<HidManagerRemote_GetFileList_BasicResponse>();
  ASSERT_EQ(kFileRecordKindData, basic->Kind);
  // This form lists the root alone; the ten files in the two folders are not counted.
  EXPECT_EQ(30u, basic->Data.ActualFileCount);

  std::vector<uint32_t> chunks;
  std::vector<std::wstring> names;
  // The guard ends the loop should no short chunk ever come; the comparison of the chunk sizes
  // then fails.
  for (int guard = 0; guard < 10; ++guard) {
    auto listed = remote->ListCall(kListWithBoth, 2, recorder)
                      .As<HidManagerRemote_GetFileList_HeaderResponse>();
    ASSERT_EQ(kFileRecordKindData, listed->Kind)
        << Narrow(FieldText(listed->Error.ErrorMessage, 200));
    chunks.push_back(listed->Data.ActualFileCount);
    for (uint32_t i = 0; i < listed->Data.ActualFileCount; ++i) {
      const auto& entry = listed->Data.Entries[i];
      names.push_back(FieldText(entry.FileName, kFileNameCapacity));
      EXPECT_NE(0, entry.PresenceFlags & 1) << Narrow(names.back());
    }
    // A chunk below capacity is the last one: 40 files come as 25 and then 15.
    if (chunks.back() < kHeaderFileListCapacity) break;
  }
  EXPECT_EQ((std::vector<uint32_t>{25, 15}), chunks);
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), L"FolderA\\dict105.DS2"));
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), L"DSS_FLDA\\dict103.mp3"));

  // A copy from the device with its digest.
  const std::vector<uint8_t> bytes = Pattern(450000, 21);
  // Written after the listings, so that their counts stay as FillDrive made them.
  ASSERT_TRUE(drive.Write(L"FolderA\\long.dss", bytes));
  auto open = remote->Open(kCopyFromOpen, FileRequest(L"FolderA\\long.dss", 3, recorder));
  ASSERT_EQ(0u, open->Error) << Narrow(FieldText(open->ErrorMessage, 1000));
  EXPECT_EQ(450000u, open->FileSize);
  std::vector<uint8_t> received;
  std::unique_ptr<HidManagerRemote_CopyFileFromDeviceReadChunk_Response> chunk;
  for (int guard = 0; guard < 10; ++guard) {
    // The 64-bit transfer id goes out as two 32-bit halves, the low one first.
    chunk = remote->Call(kReadChunk, vdtest::Packet().U32(3).U32(0))
                .As<HidManagerRemote_CopyFileFromDeviceReadChunk_Response>();
    if (chunk->Kind != kFileRecordKindData) break;
    received.insert(received.end(), chunk->Data, chunk->Data + chunk->ActualDataSize);
  }
  // Has to hold before the digest is read, since Data means the digest in an end record alone.
  ASSERT_EQ(kFileRecordKindEnd, chunk->Kind);
  EXPECT_TRUE(received == bytes);
  EXPECT_EQ(Digest(bytes), std::vector<uint8_t>(chunk->Data, chunk->Data + 32));

  // A copy to the device whose end chunk carries a wrong digest, then the right one.
  const std::vector<uint8_t> upload = Pattern(9800, 22);
  // Both transfers go to the same file, the failing one first, so the second also shows that a
  // refused copy does not block a new one.
  for (uint64_t transferId : {4u, 5u}) {
    ASSERT_EQ(
        0u,
        remote->Open(kCopyToOpen, FileRequest(L"DSS_FLDA\\up.dss", transferId, recorder))->Error);
    // Each write passes a full chunk, so the upload's size must be a multiple of the capacity:
    // 9800 is 2 x 4900.
    for (size_t at = 0; at < upload.size(); at += kWriteChunkCapacity) {
      ASSERT_EQ(
          0u,
          remote->Write(transferId, kFileRecordKindData, upload.data() + at, kWriteChunkCapacity)
              ->Error);
    }
    std::vector<uint8_t> digest = Digest(upload);
    if (transferId == 4) digest[0] ^= 1;
    auto end = remote->Write(transferId, kFileRecordKindEnd, digest.data(), 32);
    EXPECT_EQ(transferId == 4 ? 13u : 0u, end->Error);
    EXPECT_EQ(transferId == 4 ? std::wstring(L"Copy failed: hash mismatch") : std::wstring(),
              FieldText(end->ErrorMessage, 1000));
  }
  EXPECT_TRUE(drive.Read(L"DSS_FLDA\\up.dss") == upload);

  // A read-only file is deleted; a name that climbs out of the drive is refused.
  ASSERT_TRUE(SetFileAttributesW(drive.Path(L"dict100.dss").c_str(), FILE_ATTRIBUTE_READONLY));
  auto deleted = remote->Call(kDelete, BytesOf(FileRequest(L"dict100.dss", 6, recorder)))
                     .As<HidManagerRemote_DeleteFileOnDevice_Response>();
  EXPECT_EQ(0u, deleted->Error) << Narrow(FieldText(deleted->ErrorMessage, 1000));
  EXPECT_FALSE(drive.Exists(L"dict100.dss"));
  // Windows resolves '..' at a drive root to the root itself, so without the refusal this name
  // would reach the existing dict101.DS2. That the file is still there shows the name was not
  // simply normalised.
  auto refused = remote->Call(kDelete, BytesOf(FileRequest(L"..\\dict101.DS2", 7, recorder)))
                     .As<HidManagerRemote_DeleteFileOnDevice_Response>();
  EXPECT_EQ(123u, refused->Error);
  EXPECT_TRUE(drive.Exists(L"dict101.DS2"));
}

TEST_F(FileOperationsOnASimulatedRecorder, ARemovedRecorderIsNoLongerADrive) {
  ASSERT_TRUE(control->Detach(letter));
  // Keeps TearDown from detaching a second time.
  attached = false;
  // Gives the plug-in's device manager a second, 20 x 50 ms, to notice the removal; what it wrote
  // meanwhile is then dropped, so the listing's answer is read on its own.
  for (int i = 0; i < 20; ++i) engine->PumpAndPoll(50);
  engine->TakeWritten();
  // Uses the id learned before the removal. ListCall still expects transport result 0: the failure
  // is told in the record.
  auto listed =
      remote->ListCall(kList, 9, recorder).As<HidManagerRemote_GetFileList_BasicResponse>();
  EXPECT_EQ(kFileRecordKindError, listed->Kind);
  EXPECT_EQ(L"GetDeviceInfo failed", FieldText(listed->Error.ErrorMessage, 100));
}

}  // namespace
