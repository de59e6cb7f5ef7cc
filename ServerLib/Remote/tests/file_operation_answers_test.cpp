// The decoders of the file-operation answers and the operations a client offers by its level.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "RemoteProtocol/FileOperationRecords.h"
#include "ServerLib/Remote/FileOperationAnswers.h"

namespace {

using namespace RemoteProtocol;
using ServerRemote::ClientProtocolGeneration;
using ServerRemote::FileAnswerFault;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t kTransfer = 0x1122334455667788ull;
constexpr size_t kHead = 6;

// {id, result, record of recordSize zero bytes with the transfer id first}.
Bytes Response(uint16_t methodId, size_t recordSize, uint64_t transferId = kTransfer,
               uint32_t result = 0) {
  Bytes bytes(kHead + recordSize, 0);
  std::memcpy(&bytes[0], &methodId, 2);
  std::memcpy(&bytes[2], &result, 4);
  std::memcpy(&bytes[kHead], &transferId, 8);
  return bytes;
}

template <typename T>
void Put(Bytes& bytes, size_t recordOffset, const T& value) {
  std::memcpy(&bytes[kHead + recordOffset], &value, sizeof(T));
}

void PutText(Bytes& bytes, size_t recordOffset, const std::u16string& text) {
  std::memcpy(&bytes[kHead + recordOffset], text.data(), text.size() * 2);
}

void Fill16(Bytes& bytes, size_t recordOffset, size_t characters, char16_t unit) {
  for (size_t i = 0; i < characters; ++i) Put(bytes, recordOffset + 2 * i, unit);
}

using Basic = HidManagerRemote_GetFileList_BasicResponse;
using WithHeaders = HidManagerRemote_GetFileList_HeaderResponse;
using HeaderEntry = HidManagerRemote_GetFileList_FileInfoWithHeader;
using Open = HidManagerRemote_CopyFileFromDeviceOpen_Response;
using Chunk = HidManagerRemote_CopyFileFromDeviceReadChunk_Response;
using Status = HidManagerRemote_CopyFileToDeviceWriteChunk_Response;

// --- The mask ---------------------------------------------------------------------------------

TEST(FileOperationsOffered, FollowTheGenerationLevelAndFeatures) {
  const struct {
    ClientProtocolGeneration generation;
    uint32_t level;
    uint64_t features;
    uint32_t mask;
  } rows[] = {
      {ClientProtocolGeneration::V3_9, 0, 0, 0x0},
      {ClientProtocolGeneration::V4_0, 0, 0, 0x1},
      {ClientProtocolGeneration::V4_1, 0, 0, 0x3},
      {ClientProtocolGeneration::V4_4, 3, 0, 0x7},
      {ClientProtocolGeneration::V4_4, 2, 0x01, 0x7},
      {ClientProtocolGeneration::V4_4, 2, 0x04, 0xB},
      {ClientProtocolGeneration::V4_4, 4, 0x3F, 0xF},
      {ClientProtocolGeneration::V4_4, 5, 0, 0xF},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.level);
    ServerRemote::ClientProtocolState state;
    state.generation = row.generation;
    state.features.protocolLevel = row.level;
    state.features.features = row.features;
    EXPECT_EQ(ServerRemote::FileOperationsOffered(state), row.mask);
  }
}

TEST(FileOperationsOffered, LevelsSetByTheProbesRuleGiveTheirMasks) {
  const struct {
    uint32_t level;
    uint32_t mask;
  } rows[] = {{1, 0x3}, {3, 0x7}, {5, 0xF}};
  for (const auto& row : rows) {
    ServerRemote::ClientProtocolState state;
    ASSERT_TRUE(ServerRemote::SetClientProtocolVersion(state, row.level, nullptr));
    EXPECT_EQ(ServerRemote::FileOperationsOffered(state), row.mask) << row.level;
  }
}

// --- Usable answers ---------------------------------------------------------------------------

TEST(FileAnswers, ListingsGiveTheirEntriesWithinTheCount) {
  Bytes basic = Response(39, sizeof(Basic));
  PutText(basic, offsetof(Basic, Data.Entries), u"A.DSS");
  Put(basic, offsetof(Basic, Data.Entries) + 520, uint64_t{1234});
  PutText(basic, offsetof(Basic, Data.Entries) + sizeof(HidManagerRemote_GetFileList_BasicFileInfo),
          u"B.DS2");
  Put(basic, offsetof(Basic, Data.ActualFileCount), uint32_t{2});
  const auto list = ServerRemote::DecodeFileListAnswer(39, basic.data(), basic.size(), kTransfer);
  ASSERT_TRUE(list.Ok());
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_EQ(list.entries[0].name, u"A.DSS");
  EXPECT_EQ(list.entries[0].size, 1234u);
  EXPECT_EQ(list.entries[1].name, u"B.DS2");

  Bytes headers = Response(435, sizeof(WithHeaders));
  const size_t entry = offsetof(WithHeaders, Data.Entries);
  PutText(headers, entry, u"DSS_FLDA\\X.DSS");
  Put(headers, entry + offsetof(HeaderEntry, PresenceFlags), uint16_t{0x9});
  Put(headers, entry + offsetof(HeaderEntry, Header1), uint8_t{0x5A});
  Put(headers, entry + offsetof(HeaderEntry, CompressionMode), uint16_t{6});
  Put(headers, offsetof(WithHeaders, Data.ActualFileCount), uint32_t{1});
  const auto withHeaders =
      ServerRemote::DecodeFileListAnswer(435, headers.data(), headers.size(), kTransfer);
  ASSERT_TRUE(withHeaders.Ok());
  ASSERT_EQ(withHeaders.entries.size(), 1u);
  EXPECT_EQ(withHeaders.entries[0].name, u"DSS_FLDA\\X.DSS");
  EXPECT_EQ(withHeaders.entries[0].presenceFlags, 0x9);
  EXPECT_EQ(withHeaders.entries[0].header1[0], 0x5A);
  EXPECT_EQ(withHeaders.entries[0].compressionMode, 6);

  Bytes error = Response(45, sizeof(WithHeaders));
  error[kHead + 8] = kFileRecordKindError;
  Put(error, offsetof(WithHeaders, Error.ErrorCode), uint32_t{3});
  PutText(error, offsetof(WithHeaders, Error.ErrorMessage), u"not found");
  const auto failed = ServerRemote::DecodeFileListAnswer(45, error.data(), error.size(), kTransfer);
  ASSERT_TRUE(failed.Ok());
  EXPECT_EQ(failed.kind, kFileRecordKindError);
  EXPECT_EQ(failed.error.code, 3u);
  EXPECT_EQ(failed.error.message, u"not found");
}

TEST(FileAnswers, ChunksGiveAViewOfTheirDataOrTheDigest) {
  Bytes data = Response(41, sizeof(Chunk));
  Put(data, offsetof(Chunk, Data), uint8_t{0xAB});
  Put(data, offsetof(Chunk, ActualDataSize), uint32_t{kReadChunkCapacity});
  const auto chunk = ServerRemote::DecodeReadChunkAnswer(data.data(), data.size(), kTransfer);
  ASSERT_TRUE(chunk.Ok());
  EXPECT_EQ(chunk.dataSize, kReadChunkCapacity);
  EXPECT_EQ(chunk.data, data.data() + kHead + offsetof(Chunk, Data));

  Bytes end = Response(41, sizeof(Chunk));
  end[kHead + 8] = kFileRecordKindEnd;
  Put(end, offsetof(Chunk, Data) + 31, uint8_t{0x77});
  const auto last = ServerRemote::DecodeReadChunkAnswer(end.data(), end.size(), kTransfer);
  ASSERT_TRUE(last.Ok());
  EXPECT_EQ(last.kind, kFileRecordKindEnd);
  EXPECT_EQ(last.digest[31], 0x77);

  Bytes open = Response(40, sizeof(Open));
  Put(open, offsetof(Open, FileSize), uint64_t{450000});
  const auto opened = ServerRemote::DecodeFileOpenAnswer(40, open.data(), open.size(), kTransfer);
  ASSERT_TRUE(opened.Ok());
  EXPECT_EQ(opened.fileSize, 450000u);
  EXPECT_EQ(opened.error.code, 0u);
}

// --- Unusable answers: one fault each, nothing read past the response ---------------------------

TEST(FileAnswers, MalformedAnswersGiveTheirFault) {
  using Decode = std::function<FileAnswerFault(const Bytes&)>;
  const Decode list39 = [](const Bytes& b) {
    return ServerRemote::DecodeFileListAnswer(39, b.data(), b.size(), kTransfer).fault;
  };
  const Decode list434 = [](const Bytes& b) {
    return ServerRemote::DecodeFileListAnswer(434, b.data(), b.size(), kTransfer).fault;
  };
  const Decode open46 = [](const Bytes& b) {
    return ServerRemote::DecodeFileOpenAnswer(46, b.data(), b.size(), kTransfer).fault;
  };
  const Decode chunk41 = [](const Bytes& b) {
    return ServerRemote::DecodeReadChunkAnswer(b.data(), b.size(), kTransfer).fault;
  };
  const Decode status47 = [](const Bytes& b) {
    return ServerRemote::DecodeFileStatusAnswer(47, b.data(), b.size(), kTransfer).fault;
  };
  auto with = [](Bytes bytes, const std::function<void(Bytes&)>& change) {
    change(bytes);
    return bytes;
  };
  const Bytes basic = Response(39, sizeof(Basic));
  const Bytes headers = Response(434, sizeof(WithHeaders));
  const Bytes chunk = Response(41, sizeof(Chunk));
  const Bytes status = Response(47, sizeof(Status));
  const struct {
    const char* what;
    Decode decode;
    Bytes response;
    FileAnswerFault fault;
  } rows[] = {
      {"head only", status47, Bytes(status.begin(), status.begin() + 3),
       FileAnswerFault::RequestFailed},
      {"record cut short", chunk41, Bytes(chunk.begin(), chunk.end() - 1),
       FileAnswerFault::RequestFailed},
      {"another method", open46, Response(40, sizeof(Open)), FileAnswerFault::RequestFailed},
      {"the dispatcher's 301", status47, Response(301, 0, 0, 11), FileAnswerFault::RequestFailed},
      {"a failed result", list39, Response(39, sizeof(Basic), kTransfer, 11),
       FileAnswerFault::RequestFailed},
      {"another transfer", list434, Response(434, sizeof(WithHeaders), kTransfer + 1),
       FileAnswerFault::TransferId},
      {"another transfer in a chunk", chunk41, Response(41, sizeof(Chunk), 1),
       FileAnswerFault::TransferId},
      {"listing kind 1", list39, with(basic, [](Bytes& b) { b[kHead + 8] = 1; }),
       FileAnswerFault::UnknownKind},
      {"chunk kind 3", chunk41, with(chunk, [](Bytes& b) { b[kHead + 8] = 3; }),
       FileAnswerFault::UnknownKind},
      {"empty data chunk", chunk41, chunk, FileAnswerFault::EmptyData},
      {"data beyond the record", chunk41,
       with(chunk, [](Bytes& b) { Put(b, offsetof(Chunk, ActualDataSize), kReadChunkCapacity + 1); }),
       FileAnswerFault::SizeOverCapacity},
      {"101 basic entries", list39,
       with(basic, [](Bytes& b) { Put(b, offsetof(Basic, Data.ActualFileCount), uint32_t{101}); }),
       FileAnswerFault::CountOverCapacity},
      {"26 entries with headers", list434,
       with(headers,
            [](Bytes& b) { Put(b, offsetof(WithHeaders, Data.ActualFileCount), uint32_t{26}); }),
       FileAnswerFault::CountOverCapacity},
      {"file name without NUL", list434, with(headers, [](Bytes& b) {
         Fill16(b, offsetof(WithHeaders, Data.Entries), kFileNameCapacity, u'x');
         Put(b, offsetof(WithHeaders, Data.ActualFileCount), uint32_t{1});
       }),
       FileAnswerFault::Unterminated},
      {"listing error text without NUL", list39, with(basic, [](Bytes& b) {
         b[kHead + 8] = kFileRecordKindError;
         Fill16(b, offsetof(Basic, Error.ErrorMessage), Basic::kMessageCapacity, u'x');
       }),
       FileAnswerFault::Unterminated},
      {"chunk error text without NUL", chunk41, with(chunk, [](Bytes& b) {
         b[kHead + 8] = kFileRecordKindError;
         Fill16(b, offsetof(Chunk, Error.ErrorMessage),
                sizeof(Chunk::ErrorBody::ErrorMessage) / 2, u'x');
       }),
       FileAnswerFault::Unterminated},
      {"write error text without NUL", status47, with(status, [](Bytes& b) {
         Put(b, offsetof(Status, Error), uint32_t{5});
         Fill16(b, offsetof(Status, ErrorMessage), kFileErrorMessageCapacity, u'x');
       }),
       FileAnswerFault::Unterminated},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // An exact-size copy: a read past the response would run off its heap block.
    const Bytes exact(row.response);
    EXPECT_EQ(row.decode(exact), row.fault);
  }
}

TEST(FileAnswers, ARequestWithoutAnswerIsAFailedRequestWithStatusEleven) {
  const ServerRemote::FileAnswerHead head = ServerRemote::NoAnswer();
  EXPECT_EQ(head.fault, FileAnswerFault::RequestFailed);
  EXPECT_EQ(head.status, 11u);
}

}  // namespace
