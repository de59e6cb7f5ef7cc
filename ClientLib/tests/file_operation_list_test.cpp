// Listings of a recorder drive: chunking, the two entry forms, sub-folders, dictation headers
// and the errors of the device and of the file system.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "FileInfoLib/DictationFile.h"
#include "FileInfoLib/OSException.h"
#include "FileInfoLib/testing/DictationFileBuilder.h"
#include "file_operation_fixture.h"

namespace {

using namespace fileoptest;
using FileInfoTesting::DictationFileBuilder;
using Kind = DictationFileBuilder::Kind;

std::wstring Numbered(const std::wstring& stem, int i, const std::wstring& extension) {
  wchar_t text[32];
  swprintf(text, 32, L"%04d", i);
  return stem + text + extension;
}

HidManagerRemote_GetFileList_Request ListRequest(uint64_t transferId,
                                                 uint32_t hidDevId = kRecorder) {
  HidManagerRemote_GetFileList_Request request;
  request.hidDevId = hidDevId;
  request.TransferId = transferId;
  return request;
}

class FileListing : public FileOperationTest {
 public:
  // Every name of a basic listing, request by request, and the chunk sizes seen.
  std::vector<std::wstring> ListBasic(uint64_t transferId,
                                      std::vector<uint32_t>* chunks = nullptr) {
    std::vector<std::wstring> names;
    auto response = Zeroed<HidManagerRemote_GetFileList_BasicResponse>();
    for (int guard = 0; guard < 100; ++guard) {
      client->GetFileList(ListRequest(transferId), *response);
      EXPECT_EQ(transferId, response->TransferId);
      EXPECT_EQ(kFileRecordKindData, response->Kind);
      const uint32_t count = response->Data.ActualFileCount;
      if (chunks) chunks->push_back(count);
      for (uint32_t i = 0; i < count; ++i) {
        names.push_back(FieldText(response->Data.Entries[i].FileName, kFileNameCapacity));
      }
      if (count < kBasicFileListCapacity) break;
    }
    return names;
  }

  std::vector<std::wstring> ListWithHeaders(uint64_t transferId, bool folders,
                                            std::vector<uint32_t>* chunks = nullptr) {
    std::vector<std::wstring> names;
    auto response = Zeroed<HidManagerRemote_GetFileList_HeaderResponse>();
    for (int guard = 0; guard < 100; ++guard) {
      client->GetFileList(ListRequest(transferId), *response, folders, false);
      EXPECT_EQ(kFileRecordKindData, response->Kind);
      const uint32_t count = response->Data.ActualFileCount;
      if (chunks) chunks->push_back(count);
      for (uint32_t i = 0; i < count; ++i) {
        names.push_back(FieldText(response->Data.Entries[i].FileName, kFileNameCapacity));
      }
      if (count < kHeaderFileListCapacity) break;
    }
    return names;
  }

  void WriteSample(const std::wstring& name, Kind kind, uint32_t seed) {
    ASSERT_TRUE(drive.Write(name, DictationFileBuilder::SampleFile(kind, seed)));
  }
};

TEST_F(FileListing, ChunksComeInTheirCapacityAndEndShort) {
  struct Case {
    int files;
    bool withHeaders;
    std::vector<uint32_t> chunks;
  } const cases[] = {
      {250, false, {100, 100, 50}},
      {200, false, {100, 100, 0}},  // an exact multiple ends with an empty chunk
      {250, true, {25, 25, 25, 25, 25, 25, 25, 25, 25, 25, 0}},
      {30, true, {25, 5}},
  };
  uint64_t transferId = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.files) + (c.withHeaders ? " with headers" : " basic"));
    clientlibtesting::ScopedRecorderDrive own;
    ASSERT_TRUE(own.Ok()) << own.Error();
    deviceData = own.NarrowRoot();
    std::set<std::wstring> expected;
    for (int i = 0; i < c.files; ++i) {
      const std::wstring name = Numbered(L"f", i, L".txt");
      ASSERT_TRUE(own.Write(name, {1, 2, 3}));
      expected.insert(name);
    }
    std::vector<uint32_t> chunks;
    std::vector<std::wstring> names = c.withHeaders ? ListWithHeaders(++transferId, false, &chunks)
                                                    : ListBasic(++transferId, &chunks);
    EXPECT_EQ(c.chunks, chunks);
    EXPECT_EQ(expected, std::set<std::wstring>(names.begin(), names.end()));
    EXPECT_EQ(names.size(), expected.size()) << "a file was listed twice";
    EXPECT_FALSE(client->HasActiveContext()) << "the listing context outlived its last chunk";
  }
}

TEST_F(FileListing, AnEmptyDriveRootFailsWithFileNotFoundButAnEmptySubFolderDoesNot) {
  // The root of a drive has no "." entries: a search in an empty root finds nothing at all.
  auto basic = Zeroed<HidManagerRemote_GetFileList_BasicResponse>();
  client->GetFileList(ListRequest(1), *basic);
  EXPECT_EQ(kFileRecordKindError, basic->Kind);
  EXPECT_EQ(static_cast<uint32_t>(ERROR_FILE_NOT_FOUND), basic->Error.ErrorCode);

  ASSERT_TRUE(drive.Write(L"a.dss", {1}));
  ASSERT_TRUE(drive.MakeFolder(L"FolderA"));
  std::vector<std::wstring> names = ListWithHeaders(2, true);
  EXPECT_EQ(std::vector<std::wstring>{L"a.dss"}, names);
}

TEST_F(FileListing, BasicEntriesCarryNameSizeAndWriteTimeOfRootFilesOnly) {
  ASSERT_TRUE(drive.Write(L"a.dss", std::vector<uint8_t>(1234, 7)));
  ASSERT_TRUE(drive.Write(L"FolderA\\b.dss", {1}));
  ASSERT_TRUE(drive.MakeFolder(L"Empty"));

  auto response = Zeroed<HidManagerRemote_GetFileList_BasicResponse>();
  client->GetFileList(ListRequest(5), *response);
  ASSERT_EQ(kFileRecordKindData, response->Kind);
  ASSERT_EQ(1u, response->Data.ActualFileCount) << "directories and sub-folders are not listed";
  const auto& entry = response->Data.Entries[0];
  EXPECT_EQ(L"a.dss", FieldText(entry.FileName, kFileNameCapacity));
  EXPECT_EQ(1234u, entry.FileSize);

  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExW(drive.Path(L"a.dss").c_str(), GetFileExInfoStandard, &data));
  const uint64_t written =
      (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  EXPECT_EQ(written, entry.LastWriteTime);
  EXPECT_TRUE(kvxtest::LogContains("INFO", "file listing completed"));
}

TEST_F(FileListing, SubFoldersAreListedWithTheirNameWhenAskedForAndMissingOnesSkipped) {
  WriteSample(L"root.dss", Kind::Dss, 1);
  WriteSample(L"FolderA\\a.DS2", Kind::Ds2, 2);
  WriteSample(L"DSS_FLDA\\d.wav", Kind::Wav, 3);
  ASSERT_TRUE(drive.Write(L"Other\\ignored.dss", {1}));

  std::vector<std::wstring> withFolders = ListWithHeaders(7, true);
  std::sort(withFolders.begin(), withFolders.end());
  EXPECT_EQ((std::vector<std::wstring>{L"DSS_FLDA\\d.wav", L"FolderA\\a.DS2", L"root.dss"}),
            withFolders);
  EXPECT_TRUE(kvxtest::LogContains("INFO", "sub-folder not found"));

  EXPECT_EQ(std::vector<std::wstring>{L"root.dss"}, ListWithHeaders(8, false));
  EXPECT_EQ(std::vector<std::wstring>{L"root.dss"}, ListBasic(9));
}

TEST_F(FileListing, HeadersAndTheirFlagsAreCopiedFromEachFile) {
  const std::vector<uint8_t> dss = DictationFileBuilder::SampleFile(Kind::Dss, 4);
  ASSERT_TRUE(drive.Write(L"a.dss", dss));
  WriteSample(L"b.wav", Kind::Wav, 5);
  WriteSample(L"c.mp3", Kind::Mp3, 6);
  ASSERT_TRUE(drive.Write(L"d.dss", DictationFileBuilder::Truncated(dss, 100)));  // unreadable
  ASSERT_TRUE(drive.Write(L"e.txt", {'x'}));                                      // no reader

  auto response = Zeroed<HidManagerRemote_GetFileList_HeaderResponse>();
  client->GetFileList(ListRequest(3), *response, false, false);
  ASSERT_EQ(kFileRecordKindData, response->Kind);
  ASSERT_EQ(5u, response->Data.ActualFileCount) << "files without headers stay listed";

  for (uint32_t i = 0; i < response->Data.ActualFileCount; ++i) {
    const auto& entry = response->Data.Entries[i];
    const std::wstring name = FieldText(entry.FileName, kFileNameCapacity);
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    if (name == L"a.dss") {
      EXPECT_EQ(0xF, entry.PresenceFlags);
      EXPECT_EQ(0, std::memcmp(entry.Header1, dss.data(), 512));
      EXPECT_EQ(0, std::memcmp(entry.Header2, dss.data() + 512, 512));
      EXPECT_EQ(0, std::memcmp(entry.Header3, dss.data() + 1024, 512));
      EXPECT_EQ(dss.size(), entry.FileSize);
      EXPECT_NE(0u, entry.CreationTime);
    } else if (name == L"b.wav" || name == L"c.mp3") {
      auto expected = DictationFile::ReadHeaders(drive.Path(name), false);
      ASSERT_TRUE(expected && expected->Header1 && expected->Header2 && expected->Header3);
      EXPECT_EQ(0x7, entry.PresenceFlags);
      EXPECT_EQ(0, std::memcmp(entry.Header1, expected->Header1->Bytes, 512));
      EXPECT_EQ(0, std::memcmp(entry.Header3, expected->Header3->Bytes, 512));
    } else {
      EXPECT_EQ(0, entry.PresenceFlags);
      const uint8_t zeros[512] = {};
      EXPECT_EQ(0, std::memcmp(entry.Header1, zeros, 512));
    }
  }
  EXPECT_TRUE(kvxtest::LogContains("INFO", "no header info for file"));
}

TEST_F(FileListing, TheHeaderOptionReachesTheReaderAndReaderFailuresKeepTheEntry) {
  ASSERT_TRUE(drive.Write(L"a.dss", {1}));
  ASSERT_TRUE(drive.Write(L"b.dss", {2}));
  ASSERT_TRUE(drive.Write(L"c.dss", {3}));
  std::vector<bool> options;
  fileSystem->readHeaders = [&](const std::wstring& path,
                                bool olympus) -> std::shared_ptr<DSSHeaders> {
    options.push_back(olympus);
    if (path.find(L"a.dss") != std::wstring::npos) throw OSException(32);
    if (path.find(L"b.dss") != std::wstring::npos) throw std::runtime_error("broken header");
    auto headers = std::make_shared<DSSHeaders>();
    headers->Header1 = std::make_shared<DSSHeader1>();
    headers->CompressionMode = std::make_shared<uint16_t>(6);
    return headers;
  };
  auto response = Zeroed<HidManagerRemote_GetFileList_HeaderResponse>();
  client->GetFileList(ListRequest(3), *response, false, true);
  ASSERT_EQ(3u, response->Data.ActualFileCount);
  EXPECT_EQ(std::vector<bool>(3, true), options);
  for (uint32_t i = 0; i < 3; ++i) {
    const auto& entry = response->Data.Entries[i];
    const std::wstring name = FieldText(entry.FileName, kFileNameCapacity);
    EXPECT_EQ(name == L"c.dss" ? 0x9 : 0, entry.PresenceFlags);
    if (name == L"c.dss") {
      EXPECT_EQ(6, entry.CompressionMode);
    }
  }
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "32 Error occurred during reading file info"));
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "[broken header] Exception"));
}

TEST_F(FileListing, AnEntryWhosePathDoesNotFitItsFieldIsSkippedAndLogged) {
  const std::wstring longName = std::wstring(255, L'n');
  ASSERT_TRUE(drive.Write(L"FolderA\\" + longName, {1}));
  ASSERT_TRUE(drive.Write(L"FolderA\\short.dss", {1}));
  ASSERT_TRUE(drive.Write(longName, {1}));  // the root's own name fits
  std::vector<std::wstring> names = ListWithHeaders(4, true);
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::wstring>{L"FolderA\\short.dss", longName}), names);
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "relative path does not fit its field, file skipped="));
}

// The texts are the system's message or a fixed text: the device's drive text and the folder
// searched go to the log only.
TEST_F(FileListing, FailuresAnswerKindTwoWithTheCodeAndAText) {
  struct Case {
    const char* name;
    std::function<void(FileListing&)> arrange;
    uint32_t hidDevId;
    uint32_t code;
    std::wstring text;
  } const cases[] = {
      {"device unknown to the manager", nullptr, kUnknownDevice, 30, L"GetDeviceInfo failed"},
      {"device without a drive", nullptr, kMicrophone, 3,
       L"the device has no recorder drive (its drive text is empty)"},
      {"drive text that is no root", [](FileListing& t) { t.deviceData = "Q:\\Recordings\\"; },
       kRecorder, 161, L"the device's drive text is not a drive root or share root"},
      {"drive that is gone", [](FileListing& t) { t.deviceData = "Q:\\"; }, kRecorder, 3,
       SystemMessage(3)},
      {"search that breaks off",
       [](FileListing& t) {
         ASSERT_TRUE(t.drive.Write(L"a.dss", {1}));
         t.fileSystem->findNextFile = [](HANDLE, WIN32_FIND_DATAW*) { return FailWith(1117); };
       },
       kRecorder, 1117, SystemMessage(1117)},
  };
  uint64_t transferId = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    deviceData = drive.NarrowRoot();
    fileSystem->findNextFile = nullptr;
    if (c.arrange) c.arrange(*this);
    for (bool withHeaders : {false, true}) {
      SCOPED_TRACE(withHeaders ? "with headers" : "basic");
      kvxtest::ClearLogRecords();
      ++transferId;
      uint8_t kind = 0;
      uint32_t code = 0;
      std::wstring text;
      uint32_t count = 0;
      if (withHeaders) {
        auto response = Zeroed<HidManagerRemote_GetFileList_HeaderResponse>();
        client->GetFileList(ListRequest(transferId, c.hidDevId), *response, true, false);
        kind = response->Kind;
        code = response->Error.ErrorCode;
        text = FieldText(response->Error.ErrorMessage,
                         HidManagerRemote_GetFileList_HeaderResponse::kMessageCapacity);
        count = response->Data.ActualFileCount;
        EXPECT_EQ(transferId, response->TransferId);
      } else {
        auto response = Zeroed<HidManagerRemote_GetFileList_BasicResponse>();
        client->GetFileList(ListRequest(transferId, c.hidDevId), *response);
        kind = response->Kind;
        code = response->Error.ErrorCode;
        text = FieldText(response->Error.ErrorMessage,
                         HidManagerRemote_GetFileList_BasicResponse::kMessageCapacity);
        count = response->Data.ActualFileCount;
      }
      EXPECT_EQ(kFileRecordKindError, kind);
      EXPECT_EQ(c.code, code);
      EXPECT_EQ(c.text, text);
      EXPECT_FALSE(ShowsALocalPath(text));
      EXPECT_EQ(0u, count) << "the text reached the count";
      EXPECT_FALSE(client->HasActiveContext());
      EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "GetNextFiles failed"));
    }
  }
}

TEST_F(FileListing, ANewTransferIdStartsOverAndTheSameIdContinues) {
  for (int i = 0; i < 120; ++i) ASSERT_TRUE(drive.Write(Numbered(L"f", i, L".dss"), {1}));
  auto response = Zeroed<HidManagerRemote_GetFileList_BasicResponse>();
  client->GetFileList(ListRequest(1), *response);
  EXPECT_EQ(100u, response->Data.ActualFileCount);
  EXPECT_EQ(1u, client->ActiveTransferId());

  // Another id drops the first listing and starts from the first file.
  kvxtest::ClearLogRecords();
  client->GetFileList(ListRequest(2), *response);
  EXPECT_EQ(100u, response->Data.ActualFileCount);
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "different existing transfer id found"));
  EXPECT_TRUE(kvxtest::LogContains("INFO", "starting new search"));

  kvxtest::ClearLogRecords();
  client->GetFileList(ListRequest(2), *response);
  EXPECT_EQ(20u, response->Data.ActualFileCount);
  EXPECT_TRUE(kvxtest::LogContains("INFO", "continuing existing search"));
  EXPECT_FALSE(client->HasActiveContext());
}

TEST_F(FileListing, AListingDuringACopyClosesTheCopiedFile) {
  ASSERT_TRUE(drive.Write(L"a.dss", Pattern(1000)));
  auto open = Zeroed<HidManagerRemote_CopyFileFromDeviceOpen_Response>();
  client->CopyFileFromDeviceOpen(FileRequest(L"a.dss", 1), *open);
  ASSERT_EQ(0u, open->Error);
  ASSERT_EQ(1, fileSystem->openHandles);

  auto response = Zeroed<HidManagerRemote_GetFileList_BasicResponse>();
  client->GetFileList(ListRequest(2), *response);
  EXPECT_EQ(0, fileSystem->openHandles);
  HANDLE exclusive = CreateFileW(drive.Path(L"a.dss").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, exclusive) << "the copied file is still open";
  CloseHandle(exclusive);
}

}  // namespace
