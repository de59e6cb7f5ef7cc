// Copies from and to the recorder drive: chunking, the SHA-256 over the whole file, the
// transfer context, malformed chunks, and files that fail or are locked on the way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "file_operation_fixture.h"
#include "kvxusblb/testing/Watchdog.h"

namespace {

using namespace fileoptest;

using ReadResponse = HidManagerRemote_CopyFileFromDeviceReadChunk_Response;
using OpenResponse = HidManagerRemote_CopyFileFromDeviceOpen_Response;
using WriteRequest = HidManagerRemote_CopyFileToDeviceWriteChunk_Request;
using WriteResponse = HidManagerRemote_CopyFileToDeviceWriteChunk_Response;

constexpr size_t kReadErrorCharacters = RemoteFileOperationClient::kReadChunkErrorCharacters;

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

class FileCopy : public FileOperationTest {
 public:
  void SetUp() override {
    FileOperationTest::SetUp();
    open = Zeroed<OpenResponse>();
    read = Zeroed<ReadResponse>();
    write = Zeroed<WriteRequest>();
    written = Zeroed<WriteResponse>();
  }

  void OpenFrom(const std::wstring& name, uint64_t transferId) {
    client->CopyFileFromDeviceOpen(FileRequest(name, transferId), *open);
  }
  void OpenTo(const std::wstring& name, uint64_t transferId) {
    client->CopyFileToDeviceOpen(FileRequest(name, transferId), *open);
  }

  // Reads chunk after chunk until the end or an error; the data, and the chunk sizes seen.
  std::vector<uint8_t> ReadAll(uint64_t transferId, std::vector<uint32_t>& sizes) {
    std::vector<uint8_t> data;
    for (int guard = 0; guard < 1000; ++guard) {
      client->CopyFileFromDeviceReadChunk(transferId, *read);
      EXPECT_EQ(transferId, read->TransferId);
      if (read->Kind != kFileRecordKindData) break;
      sizes.push_back(read->ActualDataSize);
      data.insert(data.end(), read->Data, read->Data + read->ActualDataSize);
    }
    return data;
  }

  uint32_t WriteChunk(uint64_t transferId, const uint8_t* data, uint32_t size) {
    std::memset(write.get(), 0, sizeof(WriteRequest));
    write->TransferId = transferId;
    write->Kind = kFileRecordKindData;
    std::memcpy(write->Data, data, size);
    write->DataSize = size;
    client->CopyFileToDeviceWriteChunk(*write, *written);
    EXPECT_EQ(transferId, written->TransferId);
    return written->Error;
  }
  uint32_t WriteEnd(uint64_t transferId, const std::vector<uint8_t>& digest) {
    std::memset(write.get(), 0, sizeof(WriteRequest));
    write->TransferId = transferId;
    write->Kind = kFileRecordKindEnd;
    std::memcpy(write->Data, digest.data(), digest.size());
    client->CopyFileToDeviceWriteChunk(*write, *written);
    return written->Error;
  }
  std::wstring WrittenText() const { return FieldText(written->ErrorMessage, 1000); }
  // The size of the one file in the drive root: the copy to the device on its way.
  uint64_t SizeOfTheOnlyFile() const {
    const std::vector<std::wstring> names = NamesIn(L"");
    EXPECT_EQ(1u, names.size());
    return names.size() == 1 ? std::filesystem::file_size(drive.Path(names[0])) : 0;
  }
  // The names a listing of the root shows, in both forms, sorted; the listing ends any
  // transfer.
  std::vector<std::wstring> Listed(uint64_t transferId) {
    std::vector<std::wstring> basic;
    auto basicResponse = Zeroed<HidManagerRemote_GetFileList_BasicResponse>();
    client->GetFileList(HidManagerRemote_GetFileList_Request{kRecorder, transferId},
                        *basicResponse);
    for (uint32_t i = 0; i < basicResponse->Data.ActualFileCount; ++i) {
      basic.push_back(FieldText(basicResponse->Data.Entries[i].FileName, kFileNameCapacity));
    }
    std::vector<std::wstring> withHeaders;
    auto headerResponse = Zeroed<HidManagerRemote_GetFileList_HeaderResponse>();
    client->GetFileList(HidManagerRemote_GetFileList_Request{kRecorder, transferId + 1},
                        *headerResponse, false, false);
    for (uint32_t i = 0; i < headerResponse->Data.ActualFileCount; ++i) {
      withHeaders.push_back(FieldText(headerResponse->Data.Entries[i].FileName, kFileNameCapacity));
    }
    std::sort(basic.begin(), basic.end());
    std::sort(withHeaders.begin(), withHeaders.end());
    EXPECT_EQ(basic, withHeaders) << "both forms list the root alike";
    return basic;
  }
  std::wstring OpenText() const { return FieldText(open->ErrorMessage, 1000); }
  std::wstring ReadText() const {
    return FieldText(read->Error.ErrorMessage, kReadErrorCharacters);
  }

  // Copies bytes to the device in chunks of 4900 and ends with the given digest.
  uint32_t CopyTo(const std::wstring& name, uint64_t transferId, const std::vector<uint8_t>& bytes,
                  const std::vector<uint8_t>& digest) {
    OpenTo(name, transferId);
    if (open->Error != 0) return open->Error;
    for (size_t at = 0; at < bytes.size(); at += kWriteChunkCapacity) {
      const uint32_t n =
          static_cast<uint32_t>(std::min<size_t>(kWriteChunkCapacity, bytes.size() - at));
      const uint32_t error = WriteChunk(transferId, bytes.data() + at, n);
      if (error != 0) return error;
    }
    return WriteEnd(transferId, digest);
  }

  std::unique_ptr<OpenResponse> open;
  std::unique_ptr<ReadResponse> read;
  std::unique_ptr<WriteRequest> write;
  std::unique_ptr<WriteResponse> written;
};

// ---------------------------------------------------------------------------------------------
// From the device.

TEST_F(FileCopy, FromTheDeviceInChunksEndingWithTheDigestOfEveryByte) {
  struct Case {
    size_t size;
    std::vector<uint32_t> chunks;
  } const cases[] = {
      {450000, {200000, 200000, 50000}},
      // More chunks than the hashing keeps buffers for, so they are used again in turn.
      {1012345, {200000, 200000, 200000, 200000, 200000, 12345}},
      {200000, {200000}},
      {1, {1}},
      {0, {}},
  };
  uint64_t transferId = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::vector<uint8_t> bytes = Pattern(c.size, static_cast<uint32_t>(c.size));
    ASSERT_TRUE(drive.Write(L"FolderA\\copy.dss", bytes));
    OpenFrom(L"FolderA\\copy.dss", ++transferId);
    ASSERT_EQ(0u, open->Error) << Narrow(OpenText());
    EXPECT_EQ(transferId, open->TransferId);
    EXPECT_EQ(c.size, open->FileSize);

    std::vector<uint32_t> sizes;
    EXPECT_EQ(bytes, ReadAll(transferId, sizes));
    EXPECT_EQ(c.chunks, sizes);
    ASSERT_EQ(kFileRecordKindEnd, read->Kind);
    EXPECT_EQ(0u, read->ActualDataSize);
    EXPECT_EQ(Sha256Of(bytes), std::vector<uint8_t>(read->Data, read->Data + 32));
    EXPECT_FALSE(client->HasActiveContext());
    EXPECT_EQ(0, fileSystem->openHandles) << "the end of file closes the file";
  }
}

TEST_F(FileCopy, AnEmptyFileEndsWithTheDigestOfNoBytes) {
  ASSERT_TRUE(drive.Write(L"empty.dss", {}));
  OpenFrom(L"empty.dss", 1);
  ASSERT_EQ(0u, open->Error);
  client->CopyFileFromDeviceReadChunk(1, *read);
  ASSERT_EQ(kFileRecordKindEnd, read->Kind);
  const uint8_t emptyDigest[32] = {0xe3, 0xb0, 0xc4, 0x42, 0x98, 0xfc, 0x1c, 0x14, 0x9a, 0xfb, 0xf4,
                                   0xc8, 0x99, 0x6f, 0xb9, 0x24, 0x27, 0xae, 0x41, 0xe4, 0x64, 0x9b,
                                   0x93, 0x4c, 0xa4, 0x95, 0x99, 0x1b, 0x78, 0x52, 0xb8, 0x55};
  EXPECT_EQ(0, std::memcmp(emptyDigest, read->Data, 32));
  const uint8_t zeros[200000 - 32] = {};
  EXPECT_EQ(0, std::memcmp(zeros, read->Data + 32, sizeof(zeros)))
      << "the rest of the record is zero";
}

TEST_F(FileCopy, ReadChunksOfNoActiveTransferAnswerInvalidTransferId) {
  ASSERT_TRUE(drive.Write(L"a.dss", Pattern(10)));
  struct Case {
    const char* name;
    std::function<void(FileCopy&)> arrange;
    uint64_t transferId;
    bool contextRemains;
  } const cases[] = {
      {"nothing open", nullptr, 5, false},
      {"after the end",
       [](FileCopy& t) {
         t.OpenFrom(L"a.dss", 5);
         std::vector<uint32_t> sizes;
         t.ReadAll(5, sizes);
       },
       5, false},
      {"another transfer id", [](FileCopy& t) { t.OpenFrom(L"a.dss", 6); }, 5, false},
      {"a copy to the device", [](FileCopy& t) { t.OpenTo(L"b.dss", 5); }, 5, true},
      {"a listing",
       [](FileCopy& t) {
         HidManagerRemote_GetFileList_Request request{kRecorder, 5};
         for (int i = 0; i < 150; ++i) t.drive.Write(L"f" + std::to_wstring(i), {1});
         auto list = Zeroed<HidManagerRemote_GetFileList_BasicResponse>();
         t.client->GetFileList(request, *list);
       },
       5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client = std::make_unique<RemoteFileOperationClient>(manager, fileSystem);
    if (c.arrange) c.arrange(*this);
    client->CopyFileFromDeviceReadChunk(c.transferId, *read);
    EXPECT_EQ(c.transferId, read->TransferId);
    EXPECT_EQ(kFileRecordKindError, read->Kind);
    EXPECT_EQ(13u, read->Error.ErrorCode);
    EXPECT_EQ(L"INTERNAL ERROR: Invalid transfer id", ReadText());
    EXPECT_EQ(0u, read->ActualDataSize);
    EXPECT_EQ(c.contextRemains, client->HasActiveContext());
  }
}

TEST_F(FileCopy, OpenFailuresGiveTheSystemCodeAndTextAndOnlyTheLogHasThePath) {
  ASSERT_TRUE(drive.Write(L"locked.dss", {1}));
  ASSERT_TRUE(drive.MakeFolder(L"FolderA"));
  HANDLE exclusive = CreateFileW(drive.Path(L"locked.dss").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, exclusive);
  struct Case {
    std::wstring name;
    uint32_t code;
  } const cases[] = {
      {L"missing.dss", ERROR_FILE_NOT_FOUND},
      {L"NoFolder\\a.dss", ERROR_PATH_NOT_FOUND},
      {L"locked.dss", ERROR_SHARING_VIOLATION},
      {L"FolderA", ERROR_ACCESS_DENIED},  // a folder is no file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.name));
    kvxtest::ClearLogRecords();
    OpenFrom(c.name, 9);
    EXPECT_EQ(c.code, open->Error);
    EXPECT_EQ(0u, open->FileSize);
    EXPECT_EQ(SystemMessage(c.code), OpenText()) << "the local path stays on this side";
    EXPECT_TRUE(PathLogged(drive.Path(c.name)));
    EXPECT_FALSE(client->HasActiveContext());
    EXPECT_TRUE(kvxtest::LogContains("ERRCODE", std::to_string(c.code) + " failed to open file"));
  }
  CloseHandle(exclusive);
}

TEST_F(FileCopy, ASizeThatCannotBeReadClosesTheFile) {
  ASSERT_TRUE(drive.Write(L"a.dss", {1, 2}));
  fileSystem->getFileSizeEx = [](HANDLE, LARGE_INTEGER*) { return FailWith(ERROR_NOT_READY); };
  OpenFrom(L"a.dss", 2);
  EXPECT_EQ(static_cast<uint32_t>(ERROR_NOT_READY), open->Error);
  EXPECT_FALSE(client->HasActiveContext());
  EXPECT_EQ(0, fileSystem->openHandles);
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "21 Failed to get file size"));
}

TEST_F(FileCopy, AFileLockedOrGoneMidCopyAnswersTheSystemError) {
  const std::vector<uint8_t> bytes = Pattern(450000);
  ASSERT_TRUE(drive.Write(L"a.dss", bytes));
  OpenFrom(L"a.dss", 3);
  ASSERT_EQ(0u, open->Error);
  client->CopyFileFromDeviceReadChunk(3, *read);
  ASSERT_EQ(kFileRecordKindData, read->Kind);

  // Someone else holds a lock on the rest of the file.
  fileSystem->readFile = [](HANDLE, void*, DWORD, DWORD*) {
    return FailWith(ERROR_LOCK_VIOLATION);
  };
  client->CopyFileFromDeviceReadChunk(3, *read);
  EXPECT_EQ(kFileRecordKindError, read->Kind);
  EXPECT_EQ(static_cast<uint32_t>(ERROR_LOCK_VIOLATION), read->Error.ErrorCode);
  EXPECT_EQ(SystemMessage(ERROR_LOCK_VIOLATION), ReadText());
  EXPECT_TRUE(PathLogged(drive.Path(L"a.dss")));
  EXPECT_EQ(0u, read->ActualDataSize);
  EXPECT_TRUE(client->HasActiveContext()) << "the transfer stays";

  // The drive goes away: the read fails with the system's error.
  fileSystem->readFile = [](HANDLE, void*, DWORD, DWORD*) {
    return FailWith(ERROR_DEVICE_NOT_CONNECTED);
  };
  client->CopyFileFromDeviceReadChunk(3, *read);
  EXPECT_EQ(kFileRecordKindError, read->Kind);
  EXPECT_EQ(static_cast<uint32_t>(ERROR_DEVICE_NOT_CONNECTED), read->Error.ErrorCode);
  EXPECT_EQ(SystemMessage(ERROR_DEVICE_NOT_CONNECTED), ReadText());
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "1167 failed to read file"));

  // Back again: the copy goes on where it was and the digest covers every byte sent.
  fileSystem->readFile = nullptr;
  std::vector<uint32_t> sizes;
  std::vector<uint8_t> rest = ReadAll(3, sizes);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 200000, bytes.end()), rest);
  ASSERT_EQ(kFileRecordKindEnd, read->Kind);
  EXPECT_EQ(Sha256Of(bytes), std::vector<uint8_t>(read->Data, read->Data + 32));
}

TEST_F(FileCopy, AReadFailingAfterManyChunksLetsTheCopyGoOnWithTheDigestOfEveryByte) {
  const std::vector<uint8_t> bytes = Pattern(1100000, 24);
  ASSERT_TRUE(drive.Write(L"a.dss", bytes));
  OpenFrom(L"a.dss", 4);
  ASSERT_EQ(0u, open->Error);
  std::vector<uint8_t> data;
  for (int i = 0; i < 4; ++i) {
    client->CopyFileFromDeviceReadChunk(4, *read);
    ASSERT_EQ(kFileRecordKindData, read->Kind);
    data.insert(data.end(), read->Data, read->Data + read->ActualDataSize);
  }
  // While the chunks sent so far are still being hashed, the drive goes away for one read.
  fileSystem->readFile = [](HANDLE, void*, DWORD, DWORD*) {
    return FailWith(ERROR_DEVICE_NOT_CONNECTED);
  };
  client->CopyFileFromDeviceReadChunk(4, *read);
  EXPECT_EQ(kFileRecordKindError, read->Kind);
  EXPECT_EQ(static_cast<uint32_t>(ERROR_DEVICE_NOT_CONNECTED), read->Error.ErrorCode);
  fileSystem->readFile = nullptr;

  std::vector<uint32_t> sizes;
  const std::vector<uint8_t> rest = ReadAll(4, sizes);
  data.insert(data.end(), rest.begin(), rest.end());
  EXPECT_EQ(bytes, data);
  EXPECT_EQ((std::vector<uint32_t>{200000, 100000}), sizes);
  ASSERT_EQ(kFileRecordKindEnd, read->Kind);
  EXPECT_EQ(Sha256Of(bytes), std::vector<uint8_t>(read->Data, read->Data + 32));
}

// ---------------------------------------------------------------------------------------------
// To the device.

// 4900-byte chunks gather in the hashing's 200000-byte buffers, so some chunks lie across two of
// them, and a megabyte fills more buffers than there are.
TEST_F(FileCopy, ToTheDeviceInManyChunksEndsWithTheDigestOfEveryByteInOrder) {
  const std::vector<uint8_t> bytes = Pattern(1000003, 21);
  ASSERT_EQ(0u, CopyTo(L"long.dss", 1, bytes, Sha256Of(bytes))) << Narrow(WrittenText());
  EXPECT_EQ(bytes, drive.Read(L"long.dss"));
  EXPECT_FALSE(client->HasActiveContext());
  EXPECT_EQ(0, fileSystem->openHandles);
}

TEST_F(FileCopy, AWriteFailingAfterManyChunksIsTakenBackAndTheDigestCoversEveryByteOnce) {
  const std::vector<uint8_t> bytes = Pattern(600000, 23);
  const uint32_t chunkSize = kWriteChunkCapacity;
  const size_t chunks = (bytes.size() + chunkSize - 1) / chunkSize;
  const size_t failing = 62;  // past the first buffer, while it is being hashed
  OpenTo(L"a.dss", 40);
  ASSERT_EQ(0u, open->Error);
  for (size_t i = 0; i < chunks; ++i) {
    const size_t at = i * chunkSize;
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(chunkSize, bytes.size() - at));
    if (i == failing) {
      fileSystem->writeFile = [this](HANDLE file, const void* data, DWORD size, DWORD* done) {
        fileSystem->RemoteFileOperationFileSystem::WriteFile(file, data, size / 3, done);
        return FailWith(ERROR_DISK_FULL);
      };
      EXPECT_EQ(static_cast<uint32_t>(ERROR_DISK_FULL), WriteChunk(40, bytes.data() + at, n));
      fileSystem->writeFile = nullptr;
      EXPECT_EQ(at, SizeOfTheOnlyFile()) << "the part written was taken back";
    }
    ASSERT_EQ(0u, WriteChunk(40, bytes.data() + at, n)) << "chunk " << i;
  }
  EXPECT_EQ(0u, WriteEnd(40, Sha256Of(bytes))) << Narrow(WrittenText());
  EXPECT_EQ(bytes, drive.Read(L"a.dss"));
}

TEST_F(FileCopy, ToTheDeviceEndsWhenTheDigestMatches) {
  const std::vector<uint8_t> bytes = Pattern(9800, 7);
  ASSERT_TRUE(drive.MakeFolder(L"FolderA"));
  ASSERT_EQ(0u, CopyTo(L"FolderA\\new.dss", 11, bytes, Sha256Of(bytes))) << Narrow(WrittenText());
  EXPECT_EQ(L"", WrittenText());
  EXPECT_FALSE(client->HasActiveContext());
  EXPECT_EQ(0, fileSystem->openHandles);
  EXPECT_EQ(bytes, drive.Read(L"FolderA\\new.dss"));

  // A chunk after the end belongs to no transfer.
  EXPECT_EQ(13u, WriteChunk(11, bytes.data(), 10));
  EXPECT_EQ(L"INTERNAL ERROR: Invalid transfer id", WrittenText());
}

TEST_F(FileCopy, ToTheDeviceOverwritesAnExistingFileAndCopiesEmptyFiles) {
  ASSERT_TRUE(drive.Write(L"old.dss", Pattern(20000)));
  const std::vector<uint8_t> bytes = Pattern(100, 3);
  ASSERT_EQ(0u, CopyTo(L"old.dss", 1, bytes, Sha256Of(bytes)));
  EXPECT_EQ(bytes, drive.Read(L"old.dss"));

  ASSERT_EQ(0u, CopyTo(L"empty.dss", 2, {}, Sha256Of({})));
  EXPECT_TRUE(drive.Exists(L"empty.dss"));
  EXPECT_TRUE(drive.Read(L"empty.dss").empty());
}

TEST_F(FileCopy, TheTargetStaysAsItWasUntilTheCopyIsCompleteAndThenIsReplaced) {
  const std::vector<uint8_t> original = Pattern(1000, 13);
  const std::vector<uint8_t> bytes = Pattern(9000, 14);
  ASSERT_TRUE(drive.Write(L"old.dss", original));
  OpenTo(L"old.dss", 1);
  ASSERT_EQ(0u, open->Error) << Narrow(OpenText());
  ASSERT_EQ(0u, WriteChunk(1, bytes.data(), 4900));
  ASSERT_EQ(0u, WriteChunk(1, bytes.data() + 4900, 4100));
  EXPECT_EQ(original, drive.Read(L"old.dss")) << "the target changed before the end";
  EXPECT_EQ(2u, NamesIn(L"").size()) << "the copy is written beside its target";

  ASSERT_EQ(0u, WriteEnd(1, Sha256Of(bytes))) << Narrow(WrittenText());
  EXPECT_EQ(bytes, drive.Read(L"old.dss"));
  EXPECT_EQ(std::vector<std::wstring>{L"old.dss"}, NamesIn(L""));
  EXPECT_EQ(std::vector<std::wstring>{L"old.dss"}, Listed(2));
}

// Every way a copy to the device ends short of its matching digest leaves the file it was to
// replace byte for byte as it was, and nothing of the copy on the drive or in a listing.
TEST_F(FileCopy, ACopyCutShortLeavesTheTargetAsItWasAndNoFragment) {
  const std::vector<uint8_t> original = Pattern(1000, 15);
  const std::vector<uint8_t> bytes = Pattern(4900, 16);
  struct Case {
    const char* name;
    std::function<void(FileCopy&)> cut;
  } const cases[] = {
      {"an open of the same file from the device",
       [&](FileCopy& t) {
         t.OpenFrom(L"old.dss", 2);
         std::vector<uint32_t> sizes;
         EXPECT_EQ(original, t.ReadAll(2, sizes));
       }},
      {"a second open to the device of the same file",
       [](FileCopy& t) { EXPECT_EQ(0u, t.open->Error); t.OpenTo(L"old.dss", 2); }},
      {"a listing", nullptr},
      {"a chunk of another transfer",
       [&](FileCopy& t) { EXPECT_EQ(13u, t.WriteChunk(9, bytes.data(), 10)); }},
      {"a wrong digest",
       [](FileCopy& t) { EXPECT_EQ(13u, t.WriteEnd(1, std::vector<uint8_t>(32, 0))); }},
      {"a failed write that cannot be taken back",
       [&](FileCopy& t) {
         t.fileSystem->writeFile = [&t](HANDLE file, const void* data, DWORD size, DWORD* done) {
           t.fileSystem->RemoteFileOperationFileSystem::WriteFile(file, data, size / 2, done);
           return FailWith(ERROR_DISK_FULL);
         };
         t.fileSystem->setEndOfFile = [](HANDLE) { return FailWith(ERROR_WRITE_PROTECT); };
         EXPECT_EQ(static_cast<uint32_t>(ERROR_DISK_FULL), t.WriteChunk(1, bytes.data(), 100));
         t.fileSystem->writeFile = nullptr;
         t.fileSystem->setEndOfFile = nullptr;
       }},
      {"the destruction of the client",
       [](FileCopy& t) {
         t.client = std::make_unique<RemoteFileOperationClient>(t.manager, t.fileSystem);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client = std::make_unique<RemoteFileOperationClient>(manager, fileSystem);
    ASSERT_TRUE(drive.Write(L"old.dss", original));
    OpenTo(L"old.dss", 1);
    ASSERT_EQ(0u, open->Error) << Narrow(OpenText());
    ASSERT_EQ(0u, WriteChunk(1, bytes.data(), 4900));
    if (c.cut) c.cut(*this);

    EXPECT_EQ(original, drive.Read(L"old.dss"));
    EXPECT_EQ(std::vector<std::wstring>{L"old.dss"}, Listed(10));
    EXPECT_EQ(std::vector<std::wstring>{L"old.dss"}, NamesIn(L""));
  }
}

TEST_F(FileCopy, ACopyThatCannotTakeItsTargetsPlaceAnswersTheSystemError) {
  const std::vector<uint8_t> original = Pattern(1000, 17);
  const std::vector<uint8_t> bytes = Pattern(3000, 18);
  ASSERT_TRUE(drive.Write(L"old.dss", original));
  fileSystem->moveFileEx = [](const wchar_t*, const wchar_t*, DWORD) {
    return FailWith(ERROR_SHARING_VIOLATION);
  };
  EXPECT_EQ(static_cast<uint32_t>(ERROR_SHARING_VIOLATION),
            CopyTo(L"old.dss", 1, bytes, Sha256Of(bytes)));
  EXPECT_EQ(SystemMessage(ERROR_SHARING_VIOLATION), WrittenText());
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "32 failed to put the copy in place of the file"));
  EXPECT_TRUE(PathLogged(drive.Path(L"old.dss")));
  EXPECT_EQ(original, drive.Read(L"old.dss"));
  EXPECT_EQ(std::vector<std::wstring>{L"old.dss"}, NamesIn(L""));
  EXPECT_EQ(13u, WriteEnd(1, Sha256Of(bytes))) << "the transfer is over";
}

TEST_F(FileCopy, TheRemainsOfACopyWhoseRemovalFailedAreNeverListed) {
  ASSERT_TRUE(drive.Write(L"kept.dss", {1}));
  ASSERT_TRUE(drive.Write(L"FolderA\\kept.dss", {1}));
  // As a process that dies mid-copy would leave them: the removal fails, the file stays.
  fileSystem->deleteFile = [](const wchar_t*) { return FailWith(ERROR_WRITE_PROTECT); };
  const std::vector<uint8_t> bytes = Pattern(100, 19);
  for (const wchar_t* name : {L"new.dss", L"FolderA\\new.dss"}) {
    SCOPED_TRACE(Narrow(name));
    client = std::make_unique<RemoteFileOperationClient>(manager, fileSystem);
    OpenTo(name, 1);
    ASSERT_EQ(0u, open->Error);
    ASSERT_EQ(0u, WriteChunk(1, bytes.data(), 100));
  }
  client = std::make_unique<RemoteFileOperationClient>(manager, fileSystem);
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "19 failed to remove the temporary file"));
  ASSERT_EQ(2u, NamesIn(L"").size());
  ASSERT_EQ(2u, NamesIn(L"FolderA").size());

  EXPECT_EQ(std::vector<std::wstring>{L"kept.dss"}, Listed(5));
  auto response = Zeroed<HidManagerRemote_GetFileList_HeaderResponse>();
  client->GetFileList(HidManagerRemote_GetFileList_Request{kRecorder, 7}, *response, true, false);
  ASSERT_EQ(2u, response->Data.ActualFileCount);
  std::vector<std::wstring> names = {FieldText(response->Data.Entries[0].FileName, 260),
                                     FieldText(response->Data.Entries[1].FileName, 260)};
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::wstring>{L"FolderA\\kept.dss", L"kept.dss"}), names);
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "temporary file skipped="));
}

TEST_F(FileCopy, AWrongDigestFailsAndEveryLaterChunkIsRefused) {
  const std::vector<uint8_t> bytes = Pattern(9800, 8);
  std::vector<uint8_t> wrong = Sha256Of(bytes);
  wrong[0] ^= 1;
  EXPECT_EQ(13u, CopyTo(L"bad.dss", 12, bytes, wrong));
  EXPECT_EQ(L"Copy failed: hash mismatch", WrittenText());
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "Hash error"));
  EXPECT_EQ(12u, client->ActiveTransferId()) << "the transfer stays";
  EXPECT_TRUE(NamesIn(L"").empty()) << "the copy is gone";

  // No chunk can turn the failed copy into a success any more.
  EXPECT_EQ(13u, WriteChunk(12, bytes.data(), 100));
  EXPECT_EQ(L"INTERNAL ERROR: Invalid transfer id", WrittenText());
  EXPECT_EQ(13u, WriteEnd(12, Sha256Of(bytes)));
  EXPECT_FALSE(drive.Exists(L"bad.dss"));
}

TEST_F(FileCopy, MalformedWriteChunksAreRefusedAndWriteNothing) {
  const std::vector<uint8_t> bytes = Pattern(4900, 9);
  OpenTo(L"a.dss", 20);
  ASSERT_EQ(0u, open->Error);
  ASSERT_EQ(0u, WriteChunk(20, bytes.data(), 4900));

  struct Case {
    const char* name;
    uint8_t kind;
    uint32_t dataSize;
    std::wstring textPart;
  } const cases[] = {
      {"data size one above the field", kFileRecordKindData, 4901, L"DataSize 4901"},
      {"data size far above the field", kFileRecordKindData, 0xFFFFFFFFu, L"DataSize 4294967295"},
      {"unknown kind", 7, 10, L"invalid request type 7"},
      {"error kind", kFileRecordKindError, 10, L"invalid request type 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(write.get(), 0xAB, sizeof(WriteRequest));
    write->TransferId = 20;
    write->Kind = c.kind;
    write->DataSize = c.dataSize;
    client->CopyFileToDeviceWriteChunk(*write, *written);
    EXPECT_EQ(13u, written->Error);
    EXPECT_NE(std::wstring::npos, WrittenText().find(c.textPart)) << Narrow(WrittenText());
    EXPECT_EQ(4900u, SizeOfTheOnlyFile()) << "nothing was written";
    EXPECT_EQ(20u, client->ActiveTransferId());
  }
  // The transfer goes on as if the bad chunks had not come.
  EXPECT_EQ(0u, WriteEnd(20, Sha256Of(bytes)));
  EXPECT_EQ(bytes, drive.Read(L"a.dss"));
}

TEST_F(FileCopy, AFailedWriteIsTakenBackSoTheFileKeepsOnlyTheHashedBytes) {
  const std::vector<uint8_t> bytes = Pattern(9800, 10);
  OpenTo(L"a.dss", 30);
  ASSERT_EQ(0u, open->Error);
  ASSERT_EQ(0u, WriteChunk(30, bytes.data(), 4900));

  // The drive fills up after part of the second chunk.
  fileSystem->writeFile = [this](HANDLE file, const void* data, DWORD size, DWORD* done) {
    fileSystem->RemoteFileOperationFileSystem::WriteFile(file, data, size / 2, done);
    return FailWith(ERROR_DISK_FULL);
  };
  EXPECT_EQ(static_cast<uint32_t>(ERROR_DISK_FULL), WriteChunk(30, bytes.data() + 4900, 4900));
  EXPECT_EQ(SystemMessage(ERROR_DISK_FULL), WrittenText());
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "112 failed to write file"));
  EXPECT_EQ(4900u, SizeOfTheOnlyFile());

  // A short write counts as a full drive too.
  fileSystem->writeFile = [this](HANDLE file, const void* data, DWORD size, DWORD* done) {
    return fileSystem->RemoteFileOperationFileSystem::WriteFile(file, data, size - 1, done);
  };
  EXPECT_EQ(static_cast<uint32_t>(ERROR_DISK_FULL), WriteChunk(30, bytes.data() + 4900, 4900));
  EXPECT_EQ(4900u, SizeOfTheOnlyFile());

  // Repeated once there is room again, the copy completes with the right bytes.
  fileSystem->writeFile = nullptr;
  EXPECT_EQ(0u, WriteChunk(30, bytes.data() + 4900, 4900));
  EXPECT_EQ(0u, WriteEnd(30, Sha256Of(bytes)));
  EXPECT_EQ(bytes, drive.Read(L"a.dss"));
}

TEST_F(FileCopy, AFailedWriteThatCannotBeTakenBackFailsTheRestOfTheTransfer) {
  const std::vector<uint8_t> bytes = Pattern(4900, 11);
  OpenTo(L"a.dss", 31);
  fileSystem->writeFile = [this](HANDLE file, const void* data, DWORD size, DWORD* done) {
    fileSystem->RemoteFileOperationFileSystem::WriteFile(file, data, size / 2, done);
    return FailWith(ERROR_DISK_FULL);
  };
  fileSystem->setEndOfFile = [](HANDLE) { return FailWith(ERROR_WRITE_PROTECT); };
  EXPECT_EQ(static_cast<uint32_t>(ERROR_DISK_FULL), WriteChunk(31, bytes.data(), 4900));
  fileSystem->writeFile = nullptr;
  fileSystem->setEndOfFile = nullptr;
  EXPECT_EQ(static_cast<uint32_t>(ERROR_WRITE_FAULT), WriteChunk(31, bytes.data(), 4900));
  EXPECT_EQ(L"Copy failed: an earlier write failed and could not be taken back", WrittenText());
  EXPECT_EQ(static_cast<uint32_t>(ERROR_WRITE_FAULT), WriteEnd(31, Sha256Of(bytes)));
  EXPECT_EQ(L"Copy failed: an earlier write failed and could not be taken back", WrittenText());
}

TEST_F(FileCopy, WriteChunksOfNoActiveTransferAnswerInvalidTransferId) {
  ASSERT_TRUE(drive.Write(L"src.dss", Pattern(10)));
  const uint8_t data[4] = {1, 2, 3, 4};
  struct Case {
    const char* name;
    std::function<void(FileCopy&)> arrange;
    bool contextRemains;
  } const cases[] = {
      {"nothing open", nullptr, false},
      {"another transfer id", [](FileCopy& t) { t.OpenTo(L"x.dss", 99); }, false},
      {"a copy from the device", [](FileCopy& t) { t.OpenFrom(L"src.dss", 7); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client = std::make_unique<RemoteFileOperationClient>(manager, fileSystem);
    if (c.arrange) c.arrange(*this);
    EXPECT_EQ(13u, WriteChunk(7, data, 4));
    EXPECT_EQ(L"INTERNAL ERROR: Invalid transfer id", WrittenText());
    EXPECT_EQ(c.contextRemains, client->HasActiveContext());
  }
  EXPECT_EQ(std::vector<uint8_t>(Pattern(10)), drive.Read(L"src.dss")) << "nothing was written";
}

TEST_F(FileCopy, ToTheDeviceOpenFailuresAnswerTheSystemError) {
  ASSERT_TRUE(drive.MakeFolder(L"FolderA"));
  // A folder whose path leaves room for a file's name but not for the temporary file's.
  const std::wstring deep(240, L'd');
  ASSERT_TRUE(drive.MakeFolder(deep));
  struct Case {
    std::wstring name;
    uint32_t code;
  } const cases[] = {
      {L"NoFolder\\a.dss", ERROR_PATH_NOT_FOUND},  // missing folders are not created
      {L"FolderA", ERROR_ACCESS_DENIED},           // a folder is no file
      {deep + L"\\a.dss", ERROR_FILENAME_EXCED_RANGE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.name));
    OpenTo(c.name, 5);
    EXPECT_EQ(c.code, open->Error);
    EXPECT_EQ(SystemMessage(c.code), OpenText());
    EXPECT_FALSE(client->HasActiveContext());
  }
  EXPECT_FALSE(drive.Exists(L"NoFolder"));
  EXPECT_TRUE(NamesIn(L"FolderA").empty());
  EXPECT_TRUE(NamesIn(deep).empty());
}

TEST_F(FileCopy, ASecondOpenEndsTheFirstTransferEvenOnTheSameFile) {
  const std::vector<uint8_t> bytes = Pattern(5000, 12);
  OpenTo(L"same.dss", 1);
  ASSERT_EQ(0u, WriteChunk(1, bytes.data(), 100));
  // The sender gave up on transfer 1 and tries again: the abandoned copy must not lock it out.
  ASSERT_EQ(0u, CopyTo(L"same.dss", 2, bytes, Sha256Of(bytes)))
      << Narrow(OpenText() + WrittenText());
  EXPECT_EQ(bytes, drive.Read(L"same.dss"));
  EXPECT_EQ(13u, WriteChunk(1, bytes.data(), 10));

  ASSERT_TRUE(drive.Write(L"src.dss", bytes));
  OpenFrom(L"src.dss", 3);
  OpenFrom(L"src.dss", 4);
  EXPECT_EQ(1, fileSystem->openHandles);
  EXPECT_EQ(4u, client->ActiveTransferId());
  EXPECT_TRUE(
      kvxtest::LogContains("VALUE", "(ClearContext) old _pActiveOperationContext->TransferId=3"));
}

// A copy that ends while its chunks are still being hashed ends at once: its file is closed,
// a copy to the device leaves nothing on the drive, and the next copy has its own right digest.
TEST_F(FileCopy, ACopyEndedWhileItsChunksAreHashedLeavesNothingBehind) {
  const std::vector<uint8_t> bytes = Pattern(1000000, 25);
  ASSERT_TRUE(drive.Write(L"src.dss", bytes));
  struct Cut {
    const char* name;
    std::function<void(FileCopy&)> end;
  } const cuts[] = {
      {"the destruction of the client",
       [](FileCopy& t) {
         t.client = std::make_unique<RemoteFileOperationClient>(t.manager, t.fileSystem);
       }},
      {"a listing",
       [](FileCopy& t) {
         auto list = Zeroed<HidManagerRemote_GetFileList_BasicResponse>();
         t.client->GetFileList(HidManagerRemote_GetFileList_Request{kRecorder, 50}, *list);
       }},
      {"a request of another transfer",
       [](FileCopy& t) { t.client->CopyFileFromDeviceReadChunk(51, *t.read); }},
  };
  uint64_t transferId = 100;
  for (const bool toDevice : {false, true}) {
    for (const auto& cut : cuts) {
      SCOPED_TRACE(std::string(toDevice ? "to the device, " : "from the device, ") + cut.name);
      kvxtest::Watchdog watchdog(std::chrono::seconds(60), cut.name);
      client = std::make_unique<RemoteFileOperationClient>(manager, fileSystem);
      ++transferId;
      if (toDevice) {
        OpenTo(L"up.dss", transferId);
        ASSERT_EQ(0u, open->Error);
        for (size_t at = 0; at + kWriteChunkCapacity <= bytes.size(); at += kWriteChunkCapacity) {
          ASSERT_EQ(0u, WriteChunk(transferId, bytes.data() + at, kWriteChunkCapacity));
        }
      } else {
        OpenFrom(L"src.dss", transferId);
        ASSERT_EQ(0u, open->Error);
        for (int i = 0; i < 5; ++i) client->CopyFileFromDeviceReadChunk(transferId, *read);
        ASSERT_EQ(kFileRecordKindData, read->Kind);
      }
      cut.end(*this);
      EXPECT_NE(transferId, client->ActiveTransferId());
      EXPECT_EQ(0, fileSystem->openHandles);
      EXPECT_EQ(std::vector<std::wstring>{L"src.dss"}, NamesIn(L""));

      OpenFrom(L"src.dss", ++transferId);
      std::vector<uint32_t> sizes;
      EXPECT_EQ(bytes, ReadAll(transferId, sizes));
      ASSERT_EQ(kFileRecordKindEnd, read->Kind);
      EXPECT_EQ(Sha256Of(bytes), std::vector<uint8_t>(read->Data, read->Data + 32));
    }
  }
}

TEST_F(FileCopy, DestroyingTheClientClosesTheOpenFile) {
  ASSERT_TRUE(drive.Write(L"a.dss", Pattern(10)));
  OpenFrom(L"a.dss", 1);
  ASSERT_EQ(1, fileSystem->openHandles);
  client.reset();
  EXPECT_EQ(0, fileSystem->openHandles);
}

}  // namespace
