// File operations on a recorder drive end to end: requests delivered through the plug-in's
// data-arrival procedure in the engine host, answers joined from the chunks its poll wrote.
// The plug-in is the library linked into this program (so that its HID manager can be a double
// whose recorder reports a drive letter mapped in the Wine prefix), and once the real DLL.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CitrixClient/VdGlue.h"
#include "ClientLib/HidManagerCreator.h"
#include "ClientLib/testing/ScopedRecorderDrive.h"
#include "CommonLib/SHA256.h"
#include "FileInfoLib/testing/DictationFileBuilder.h"
#include "LogRecords.h"
#include "RemoteProtocol/FileOperationRecords.h"
#include "file_operation_e2e_channel.h"
#include "kvxusblb/testing/MockHidManager.h"
#include "support/PluginHarness.h"

namespace {

using namespace fileope2e;
using FileInfoTesting::DictationFileBuilder;
using Kind = DictationFileBuilder::Kind;
using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

// Drives listing, copying and deleting with a mock device manager in place of real hardware. SetUp
// installs the mock, loads the linked plug-in through VdGlue::Load and opens it; the tests then
// send requests through RemoteSide and compare the answers with the files on a temporary drive.
// The fixture's short methods forward to RemoteSide, and TearDown also fails a test whose engine
// noted a violation. The last test stands outside the fixture and sends its packets to the DLL by
// hand.
class FileOperationsEndToEnd : public ::testing::Test {
 public:
  // The override is in place before the plug-in is loaded and opened, so whichever step creates
  // the manager receives the mock. The final open request is part of the setup: the tests start
  // with a manager already open.
  void SetUp() override {
    ASSERT_TRUE(drive.Ok()) << drive.Error();
    manager = std::make_shared<NiceMock<MockHidManager>>();
    ON_CALL(*manager, Open(_, _, _, _, _, _, _, _)).WillByDefault(Return(0u));
    const std::string root = drive.NarrowRoot();
    // Three outcomes that the path tests count on: kRecorder gets the drive root, kMicrophone
    // succeeds with strDeviceData left as it was and so has no drive, and any other id fails with
    // 30. The root is captured by value, so the action does not depend on this function's locals.
    ON_CALL(*manager, GetDeviceInfoFromId(_, _))
        .WillByDefault([root](uint32_t id, _KVXUSB_DeviceInfo* info) -> HidManagerError {
          if (id == kRecorder) {
            // The extra byte copies the terminating NUL.
            std::memcpy(info->strDeviceData, root.c_str(), root.size() + 1);
            return 0;
          }
          return id == kMicrophone ? 0u : 30u;
        });
    // Each creation hands out the same mock, so a manager opened again later in a test still knows
    // the recorder and its drive.
    creator = std::make_unique<HidManagerCreator::ScopedOverride>(
        [this](bool, std::optional<uint64_t>) -> std::shared_ptr<CHidManagerBase> {
          return manager;
        });
    engine = std::make_unique<enginehost::EngineHost>();
    // Loads the entry point linked into this program and not a DLL, because the override acts on
    // the copy of HidManagerCreator in this program.
    ASSERT_EQ(VD_STATUS_SUCCESS, engine->LoadEntry(&VdGlue::Load)) << engine->LoadError();
    ASSERT_EQ(VD_STATUS_SUCCESS, engine->Open());
    ASSERT_TRUE(engine->WriteHookRegistered());
    remote = std::make_unique<RemoteSide>(*engine);
    ASSERT_EQ(0u, Call(kOpen, vdtest::Packet().U32(0)).result);
  }

  // Takes things down in reverse: the remote side refers to the engine, the violations have to be
  // read while the engine exists, and the override stays until the plug-in is gone. The engine is
  // null when SetUp stopped at the drive.
  void TearDown() override {
    remote.reset();
    if (engine) {
      EXPECT_TRUE(engine->Violations().empty());
      engine.reset();
    }
    creator.reset();
  }

  // Lets tests, and the lambdas that receive the fixture, send requests without reaching for the
  // remote side.
  Answer Call(uint16_t methodId, const std::vector<uint8_t>& arguments, bool wrapped = false) {
    return remote->Call(methodId, arguments, wrapped);
  }
  Answer ListCall(uint16_t method, uint64_t transferId, uint32_t hidDevId = kRecorder) {
    return remote->ListCall(method, transferId, hidDevId);
  }
  std::unique_ptr<HidManagerRemote_CopyFileFromDeviceOpen_Response> Open(
      uint16_t method, const HidManagerRemote_CopyFileFromDeviceOpen_Request& request) {
    return remote->Open(method, request);
  }
  std::unique_ptr<HidManagerRemote_CopyFileToDeviceWriteChunk_Response> Write(uint64_t transferId,
                                                                              uint8_t kind,
                                                                              const uint8_t* data,
                                                                              uint32_t size) {
    return remote->Write(transferId, kind, data, size);
  }

  // Generated dictation files in the root, FolderA and DSS_FLDA.
  void FillDrive(int rootFiles, int folderAFiles, int dssFolderFiles) {
    // Kinds rotate with the index, so a name's extension follows from its number: rec1009 has i =
    // 9, 9 % 4 = 1, a DS2 file. Names repeat from folder to folder; the folder prefix keeps them
    // apart.
    const Kind kinds[] = {Kind::Dss, Kind::Ds2, Kind::Wav, Kind::Mp3};
    auto put = [&](const std::wstring& folder, int count) {
      for (int i = 0; i < count; ++i) {
        const Kind kind = kinds[i % 4];
        const std::wstring name =
            folder + L"rec" + std::to_wstring(1000 + i) + DictationFileBuilder::Extension(kind);
        ASSERT_TRUE(
            drive.Write(name, DictationFileBuilder::SampleFile(kind, static_cast<uint32_t>(i))));
      }
    };
    put(L"", rootFiles);
    put(L"FolderA\\", folderAFiles);
    put(L"DSS_FLDA\\", dssFolderFiles);
  }

  // Declared first and so destroyed last, after everything that may still hold a file open on it.
  clientlibtesting::ScopedRecorderDrive drive;
  std::shared_ptr<NiceMock<MockHidManager>> manager;
  std::unique_ptr<HidManagerCreator::ScopedOverride> creator;
  std::unique_ptr<enginehost::EngineHost> engine;
  std::unique_ptr<RemoteSide> remote;
};

TEST_F(FileOperationsEndToEnd, BothListingFormsComeInTheirChunkSizes) {
  // The expected chunks follow from these counts: without folders 105 files come as 100 + 5 or 4 x
  // 25 + 5, with folders 135 files come as 5 x 25 + 10.
  FillDrive(105, 20, 10);
  struct Case {
    uint16_t method;
    std::vector<uint32_t> chunks;
    size_t contentSize;
  } const cases[] = {
      {kList, {100, 5}, sizeof(HidManagerRemote_GetFileList_BasicResponse)},
      {kListWithHeaders, {25, 25, 25, 25, 5}, sizeof(HidManagerRemote_GetFileList_HeaderResponse)},
      {kListWithOlympusHeaders,
       {25, 25, 25, 25, 5},
       sizeof(HidManagerRemote_GetFileList_HeaderResponse)},
      {kListWithFolders,
       {25, 25, 25, 25, 25, 10},
       sizeof(HidManagerRemote_GetFileList_HeaderResponse)},
      {kListWithBoth,
       {25, 25, 25, 25, 25, 10},
       sizeof(HidManagerRemote_GetFileList_HeaderResponse)},
  };
  uint64_t transferId = 500;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // One id for each listing form: the calls in the loop below continue the same listing because
    // they repeat it.
    ++transferId;
    std::vector<uint32_t> chunks;
    std::vector<std::wstring> names;
    size_t withAllHeaders = 0;
    // The longest listing takes 6 calls; the guard stops one that does not end.
    for (int guard = 0; guard < 20; ++guard) {
      Answer answer = ListCall(c.method, transferId);
      // The record has its full size even when few of its entries are filled.
      ASSERT_EQ(c.contentSize, answer.content.size());
      uint32_t count = 0;
      if (c.method == kList) {
        auto response = answer.As<HidManagerRemote_GetFileList_BasicResponse>();
        ASSERT_EQ(kFileRecordKindData, response->Kind);
        EXPECT_EQ(transferId, response->TransferId);
        count = response->Data.ActualFileCount;
        for (uint32_t i = 0; i < count; ++i) {
          names.push_back(FieldText(response->Data.Entries[i].FileName, kFileNameCapacity));
        }
      } else {
        auto response = answer.As<HidManagerRemote_GetFileList_HeaderResponse>();
        ASSERT_EQ(kFileRecordKindData, response->Kind);
        count = response->Data.ActualFileCount;
        for (uint32_t i = 0; i < count; ++i) {
          const auto& entry = response->Data.Entries[i];
          names.push_back(FieldText(entry.FileName, kFileNameCapacity));
          // Counts an entry when all three low flags are set, not just one of them.
          if ((entry.PresenceFlags & 0x7) == 0x7) ++withAllHeaders;
        }
      }
      chunks.push_back(count);
      // The end is recognised by a chunk below capacity, which is why the file counts are no
      // multiples of 100 or 25.
      if (count < (c.method == kList ? kBasicFileListCapacity : kHeaderFileListCapacity)) break;
    }
    EXPECT_EQ(c.chunks, chunks);
    // Taken before std::unique, which moves elements but does not shrink the vector. Equal counts
    // mean that no name came twice across the chunks.
    const size_t total = names.size();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(total, static_cast<size_t>(std::unique(names.begin(), names.end()) - names.begin()));
    if (c.method != kList) {
      EXPECT_EQ(total, withAllHeaders) << "every generated file has its headers";
    }
    const bool folders = c.method == kListWithFolders || c.method == kListWithBoth;
    // The binary search relies on the sort above. One name from each folder is looked for, and it
    // must be absent from the forms that list the root alone.
    EXPECT_EQ(folders, std::binary_search(names.begin(), names.end(),
                                          std::wstring(L"FolderA\\rec1000.dss")));
    EXPECT_EQ(folders, std::binary_search(names.begin(), names.end(),
                                          std::wstring(L"DSS_FLDA\\rec1009.DS2")));
  }
}

// 450000 bytes make two full chunks and one of 50000, so both the full and the partial chunk are
// covered. The end record comes in a call of its own after the data.
TEST_F(FileOperationsEndToEnd, CopyFromTheDeviceIn200000ByteChunksEndsWithTheRightDigest) {
  const std::vector<uint8_t> bytes = Pattern(450000, 4);
  ASSERT_TRUE(drive.Write(L"DSS_FLDA\\long.dss", bytes));
  auto open = Open(kCopyFromOpen, FileRequest(L"DSS_FLDA\\long.dss", 77));
  ASSERT_EQ(0u, open->Error) << Narrow(FieldText(open->ErrorMessage, 1000));
  EXPECT_EQ(77u, open->TransferId);
  EXPECT_EQ(450000u, open->FileSize);

  std::vector<uint8_t> received;
  std::vector<uint32_t> sizes;
  std::unique_ptr<HidManagerRemote_CopyFileFromDeviceReadChunk_Response> chunk;
  // Four calls are expected, three for data and one for the end; the guard keeps a transfer that
  // does not end from hanging the test.
  for (int guard = 0; guard < 10; ++guard) {
    vdtest::Packet id;
    id.U32(77).U32(0);
    Answer answer = Call(kReadChunk, id.Bytes());
    ASSERT_EQ(kReadChunk, answer.methodId);
    ASSERT_EQ(0u, answer.result);
    chunk = answer.As<HidManagerRemote_CopyFileFromDeviceReadChunk_Response>();
    EXPECT_GT(answer.chunks, 1u) << "a read chunk is cut into channel writes";
    EXPECT_EQ(77u, chunk->TransferId);
    // Leaves the loop with the last record still in chunk, which the checks on its kind and digest
    // below use.
    if (chunk->Kind != kFileRecordKindData) break;
    sizes.push_back(chunk->ActualDataSize);
    received.insert(received.end(), chunk->Data, chunk->Data + chunk->ActualDataSize);
  }
  EXPECT_EQ((std::vector<uint32_t>{200000, 200000, 50000}), sizes);
  EXPECT_TRUE(received == bytes);
  ASSERT_EQ(kFileRecordKindEnd, chunk->Kind);
  // An end record carries the 32-byte SHA-256 digest of the whole file at the start of Data, not
  // one of the last chunk.
  EXPECT_EQ(Digest(bytes), std::vector<uint8_t>(chunk->Data, chunk->Data + 32));

  // The transfer is over: a further chunk belongs to no transfer.
  vdtest::Packet id;
  id.U32(77).U32(0);
  auto after =
      Call(kReadChunk, id.Bytes()).As<HidManagerRemote_CopyFileFromDeviceReadChunk_Response>();
  EXPECT_EQ(kFileRecordKindError, after->Kind);
  EXPECT_EQ(13u, after->Error.ErrorCode);
  EXPECT_EQ(L"INTERNAL ERROR: Invalid transfer id", FieldText(after->Error.ErrorMessage, 99998));
}

TEST_F(FileOperationsEndToEnd, CopyToTheDeviceIn4900ByteChunksChecksTheDigest) {
  const std::vector<uint8_t> bytes = Pattern(9800, 5);
  // The drive starts out empty in this test, so the target's folder is made first.
  ASSERT_TRUE(drive.MakeFolder(L"FolderA"));
  struct Case {
    uint64_t transferId;
    bool rightDigest;
    uint32_t endError;
    std::wstring endText;
  } const cases[] = {
      {90, false, 13, L"Copy failed: hash mismatch"},
      {91, true, 0, L""},
  };
  // The wrong digest goes first: the right copy then has to succeed on the same name after a
  // failed one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.transferId);
    auto open = Open(kCopyToOpen, FileRequest(L"FolderA\\new.dss", c.transferId));
    ASSERT_EQ(0u, open->Error) << Narrow(FieldText(open->ErrorMessage, 1000));
    // The open answer is shared with the other direction; for a copy to the device it reports no
    // size.
    EXPECT_EQ(0u, open->FileSize);
    // Each write passes a full chunk, which fits because 9800 is exactly 2 x 4900.
    for (size_t at = 0; at < bytes.size(); at += kWriteChunkCapacity) {
      auto written =
          Write(c.transferId, kFileRecordKindData, bytes.data() + at, kWriteChunkCapacity);
      ASSERT_EQ(0u, written->Error) << Narrow(FieldText(written->ErrorMessage, 1000));
      EXPECT_EQ(c.transferId, written->TransferId);
    }
    std::vector<uint8_t> digest = Digest(bytes);
    // Changes one bit in the last byte, so a comparison that stopped early would let it through.
    if (!c.rightDigest) digest[31] ^= 0x80;
    auto end = Write(c.transferId, kFileRecordKindEnd, digest.data(), 32);
    EXPECT_EQ(c.endError, end->Error);
    EXPECT_EQ(c.endText, FieldText(end->ErrorMessage, 1000));
  }
  EXPECT_TRUE(drive.Read(L"FolderA\\new.dss") == bytes);
}

// The names of the files in the drive root as the system sees them, sorted.
std::vector<std::wstring> NamesInRoot(const clientlibtesting::ScopedRecorderDrive& drive) {
  // Asks Windows and not the plug-in, so that a leftover of a copy shows up even if the plug-in's
  // own listing would pass over it.
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(drive.Path(L"*").c_str(), &data);
  // A failed search looks like an empty root; the caller expects one file, so its comparison fails
  // then.
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(data.cFileName);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  // The search promises no order, and the result is compared with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// A copy to the device cut off by the session: the remote side closes its manager or starts
// over with a handshake, or the session ends. The file that the copy was to replace stays as
// it was, and nothing of the copy is left on the drive or in a listing.
TEST_F(FileOperationsEndToEnd, ACopyCutOffByTheSessionLeavesTheTargetAsItWas) {
  // Old and new content differ in size and seed, so a replaced or partly overwritten target cannot
  // pass for the original.
  const std::vector<uint8_t> original = Pattern(1000, 7);
  const std::vector<uint8_t> bytes = Pattern(kWriteChunkCapacity, 8);
  ASSERT_TRUE(drive.Write(L"old.dss", original));
  // Each case cuts the session in its own way. The one after which the session does not go on
  // closes the driver and therefore has to stay last: a later case could send nothing more.
  struct Case {
    const char* name;
    std::function<void(FileOperationsEndToEnd&)> cut;
    bool sessionGoesOn;
  } const cases[] = {
      {"close", [](FileOperationsEndToEnd& t) { EXPECT_EQ(0u, t.Call(2, {}).result); }, true},
      {"handshake",
       [](FileOperationsEndToEnd& t) {
         // Delivered straight to the engine, since a handshake is no method call that RemoteSide
         // could parse. What it wrote is thrown away, or the next call would take it for its own
         // answer.
         EXPECT_EQ(VD_STATUS_NO_DATA, t.engine->DeliverAndDrain(vdtest::Handshake()));
         t.engine->TakeWritten();
       },
       true},
      {"ICA window destroyed",
       [](FileOperationsEndToEnd& t) { EXPECT_TRUE(t.engine->DestroyIcaWindow()); }, true},
      {"driver closed",
       [](FileOperationsEndToEnd& t) { EXPECT_EQ(VD_STATUS_SUCCESS, t.engine->Close()); }, false},
  };
  // Incremented before each use, so each copy and each listing is a transfer of its own: the first
  // case uses 701 for the copy and 702 and 703 for its listings.
  uint64_t transferId = 700;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0u, Open(kCopyToOpen, FileRequest(L"old.dss", ++transferId))->Error);
    // One data chunk and no end chunk: the copy is under way, with data handed over, when the
    // session is cut.
    ASSERT_EQ(0u, Write(transferId, kFileRecordKindData, bytes.data(), kWriteChunkCapacity)->Error);
    c.cut(*this);

    // Checked before anything is opened again, so it is the cut itself that must have cleaned up,
    // not the next open.
    EXPECT_TRUE(drive.Read(L"old.dss") == original);
    EXPECT_EQ(std::vector<std::wstring>{L"old.dss"}, NamesInRoot(drive));
    if (!c.sessionGoesOn) continue;
    // The cut ended the manager's session, so the listings need a new open request first.
    ASSERT_EQ(0u, Call(kOpen, vdtest::Packet().U32(0)).result);
    auto basic = ListCall(kList, ++transferId).As<HidManagerRemote_GetFileList_BasicResponse>();
    // Exactly one file in both forms: a leftover of the copy would be counted as a second.
    EXPECT_EQ(1u, basic->Data.ActualFileCount);
    auto withHeaders = ListCall(kListWithHeaders, ++transferId)
                           .As<HidManagerRemote_GetFileList_HeaderResponse>();
    EXPECT_EQ(1u, withHeaders->Data.ActualFileCount);
  }
}

TEST_F(FileOperationsEndToEnd, AReadOnlyFileIsDeleted) {
  ASSERT_TRUE(drive.Write(L"FolderA\\old.dss", DictationFileBuilder::SampleFile(Kind::Dss, 1)));
  // DeleteFileW refuses a file with this attribute, so the request can succeed only if the plug-in
  // deals with the attribute first.
  ASSERT_TRUE(SetFileAttributesW(drive.Path(L"FolderA\\old.dss").c_str(), FILE_ATTRIBUTE_READONLY));
  Answer answer = Call(kDelete, BytesOf(FileRequest(L"FolderA\\old.dss", 12)));
  EXPECT_EQ(kDelete, answer.methodId);
  EXPECT_EQ(0u, answer.result);
  auto response = answer.As<HidManagerRemote_DeleteFileOnDevice_Response>();
  EXPECT_EQ(12u, response->TransferId);
  EXPECT_EQ(0u, response->Error) << Narrow(FieldText(response->ErrorMessage, 1000));
  EXPECT_FALSE(drive.Exists(L"FolderA\\old.dss"));
}

// Each bad name is sent to both opens and to the delete, which have to refuse it with the same
// code and text. The transport result stays 0, because a refusal is an answer in the record and
// not a failed call.
TEST_F(FileOperationsEndToEnd, PathsOutsideTheDriveAreRefusedOverTheChannel) {
  // A real file behind some of the refused names: the stream name and the requests to other
  // devices name it, and its content is compared at the end.
  ASSERT_TRUE(drive.Write(L"a.dss", {1, 2, 3}));
  std::u16string unterminated(kFileNameCapacity, u'n');
  // The code and a part of the text are both checked, since several rules share code 123. In the
  // too long case the name has 257 characters and passes the limit of 259 only together with the
  // drive root in front of it.
  struct Case {
    const char* name;
    std::wstring file;
    uint32_t hidDevId;
    uint32_t code;
    std::wstring textPart;
  } const cases[] = {
      {"absolute", L"C:\\windows\\win.ini", kRecorder, 123, L"drive or holds a colon"},
      {"drive relative", L"C:win.ini", kRecorder, 123, L"colon"},
      {"colon", L"a.dss:stream", kRecorder, 123, L"colon"},
      {"leading backslash", L"\\windows\\win.ini", kRecorder, 123, L"backslash"},
      {"climb", L"..\\..\\windows\\win.ini", kRecorder, 123, L"'..'"},
      {"climb inside", L"FolderA\\..\\..\\x.dss", kRecorder, 123, L"'..'"},
      {"too long", std::wstring(257, L'x'), kRecorder, 206, L"longer than 259"},
      // The dispatch puts the NUL in the last place; what is left cannot fit behind the root.
      {"no NUL in the field", std::wstring(unterminated.begin(), unterminated.end()), kRecorder,
       206, L"longer than 259"},
      {"device without a drive", L"a.dss", kMicrophone, 3, L"no recorder drive"},
      {"unknown device", L"a.dss", 999, 30, L"GetDeviceInfo failed"},
  };
  for (uint16_t method : {kCopyFromOpen, kCopyToOpen, kDelete}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " with method " + std::to_string(method));
      Answer answer = Call(method, BytesOf(FileRequest(c.file, 5, c.hidDevId)));
      EXPECT_EQ(method, answer.methodId);
      EXPECT_EQ(0u, answer.result);
      uint32_t error = 0;
      std::wstring text;
      // The delete has an answer record of its own, without a file size; both opens share one.
      if (method == kDelete) {
        auto response = answer.As<HidManagerRemote_DeleteFileOnDevice_Response>();
        error = response->Error;
        text = FieldText(response->ErrorMessage, 1000);
      } else {
        auto response = answer.As<HidManagerRemote_CopyFileFromDeviceOpen_Response>();
        error = response->Error;
        text = FieldText(response->ErrorMessage, 1000);
        EXPECT_EQ(0u, response->FileSize);
      }
      EXPECT_EQ(c.code, error);
      EXPECT_NE(std::wstring::npos, text.find(c.textPart)) << Narrow(text);
    }
  }
  // Every listing of a device without a drive is refused too, never the current folder.
  auto list = ListCall(kList, 8, kMicrophone).As<HidManagerRemote_GetFileList_BasicResponse>();
  EXPECT_EQ(kFileRecordKindError, list->Kind);
  EXPECT_EQ(3u, list->Error.ErrorCode);
  // After all the refused opens and deletes the file still has its three bytes: no request
  // truncated or removed it.
  EXPECT_EQ(std::vector<uint8_t>({1, 2, 3}), drive.Read(L"a.dss"));
}

TEST_F(FileOperationsEndToEnd, MalformedRequestsGetTheirAnswers) {
  const std::vector<uint8_t> bytes = Pattern(300, 6);
  ASSERT_TRUE(drive.Write(L"a.dss", bytes));

  // A request shorter than its record: {id, 12}, plain, and nothing happens.
  std::vector<uint8_t> shortOpen = BytesOf(FileRequest(L"a.dss", 1));
  // One byte short is the closest miss, so a size check that is off by one would be noticed.
  shortOpen.resize(shortOpen.size() - 1);
  // This error stands in the transport result, with no record behind it, unlike the file errors,
  // which come with result 0 and a filled record.
  Answer tooShort = Call(kCopyFromOpen, shortOpen);
  EXPECT_EQ(kCopyFromOpen, tooShort.methodId);
  EXPECT_EQ(12u, tooShort.result);
  EXPECT_TRUE(tooShort.content.empty());

  // A chunk of a transfer nobody opened.
  vdtest::Packet unknown;
  unknown.U32(4242).U32(0);
  auto read =
      Call(kReadChunk, unknown.Bytes()).As<HidManagerRemote_CopyFileFromDeviceReadChunk_Response>();
  EXPECT_EQ(kFileRecordKindError, read->Kind);
  EXPECT_EQ(13u, read->Error.ErrorCode);
  // The error record repeats the id it was asked for, though no such transfer exists.
  EXPECT_EQ(4242u, read->TransferId);

  // A second open while one runs ends the first.
  ASSERT_EQ(0u, Open(kCopyToOpen, FileRequest(L"out.dss", 2))->Error);
  // There is one transfer at a time across both directions: opening a read ends the write with id
  // 2, whose next chunk is then unknown.
  ASSERT_EQ(0u, Open(kCopyFromOpen, FileRequest(L"a.dss", 3))->Error);
  auto stale = Write(2, kFileRecordKindData, bytes.data(), 10);
  EXPECT_EQ(13u, stale->Error);
  EXPECT_EQ(L"INTERNAL ERROR: Invalid transfer id", FieldText(stale->ErrorMessage, 1000));

  // A write chunk that claims more than its data field writes nothing.
  ASSERT_EQ(0u, Open(kCopyToOpen, FileRequest(L"out.dss", 4))->Error);
  auto oversized = Write(4, kFileRecordKindData, bytes.data(), 4901);
  EXPECT_EQ(13u, oversized->Error);
  EXPECT_NE(std::wstring::npos, FieldText(oversized->ErrorMessage, 1000).find(L"DataSize 4901"));
  // The refused chunk did not end transfer 4: a valid chunk and the digest of just these 300 bytes
  // complete it, which would fail had the refused chunk left anything in the file.
  ASSERT_EQ(0u, Write(4, kFileRecordKindData, bytes.data(), 300)->Error);
  const std::vector<uint8_t> digest = Digest(bytes);
  ASSERT_EQ(0u, Write(4, kFileRecordKindEnd, digest.data(), 32)->Error);
  EXPECT_TRUE(drive.Read(L"out.dss") == bytes);
  // Chunks after the end.
  EXPECT_EQ(13u, Write(4, kFileRecordKindData, bytes.data(), 10)->Error);
  // The late chunk must not have touched the finished file.
  EXPECT_TRUE(drive.Read(L"out.dss") == bytes);
}

// The DLL as the engine loads it: its file-operation client answers over the channel; its own
// device manager knows no recorder here, so the drive is refused with the manager's status.
TEST(FileOperationsThroughTheDll, AnswersFromTheRealPlugin) {
  // Nothing is mocked here: the override of the fixture acts inside this program and does not
  // reach the DLL's own manager.
  auto engine = vdtest::OpenPlugin();
  ASSERT_TRUE(engine->WriteHookRegistered());
  // The packet is written out by hand: client id, method id, selector 0 and one argument.
  EXPECT_EQ(VD_STATUS_NO_DATA,
            engine->DeliverAndDrain(vdtest::Packet().U32(kClient).U16(kOpen).U32(0).U32(0)));
  // Drops the answer to the open, so that the next take holds the listing's answer alone.
  engine->TakeWritten();

  HidManagerRemote_GetFileList_Request list{kRecorder, 1};
  EXPECT_EQ(
      VD_STATUS_NO_DATA,
      engine->DeliverAndDrain(vdtest::Packet().U32(kClient).U16(kList).U32(0).Raw(BytesOf(list))));
  std::vector<uint8_t> bytes = vdtest::Joined(engine->TakeWritten());
  // An unwrapped answer: 4 bytes of client id, 6 of method id and result, then the record. The
  // copies below rely on this size, so a mismatch ends the test here.
  ASSERT_EQ(4u + 6u + sizeof(HidManagerRemote_GetFileList_BasicResponse), bytes.size());
  // Starts at 1, so that the check for 0 cannot pass on an untouched variable.
  uint32_t result = 1;
  std::memcpy(&result, bytes.data() + 6, 4);
  EXPECT_EQ(0u, result);
  auto response = Zeroed<HidManagerRemote_GetFileList_BasicResponse>();
  std::memcpy(response.get(), bytes.data() + 10, sizeof(*response));
  EXPECT_EQ(kFileRecordKindError, response->Kind);
  // Any code but 0 will do, because the value comes from the DLL's own manager; the text is what
  // identifies the step that failed.
  EXPECT_NE(0u, response->Error.ErrorCode);
  EXPECT_EQ(L"GetDeviceInfo failed", FieldText(response->Error.ErrorMessage, 100));
  // Done here by hand, since this test has no fixture whose TearDown would check it.
  EXPECT_TRUE(engine->Violations().empty());
}

}  // namespace
