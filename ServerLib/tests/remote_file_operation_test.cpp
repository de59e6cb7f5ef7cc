// Remote file operations against a scripted next hop in the server's place: a small model of
// the client end that serves files from memory and can be told to answer one request wrongly.
// Proves the checks on every answer, the errors they raise, the order and shape of the
// requests, and what is left on this machine after a failure.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#define KVX_LOG_TAG "Test.LIB"
#include "support/FileOperationOutcome.h"
#include "CommonLib/SHA256.h"
#include "RemoteProtocol/FileOperationRecords.h"
#include "ServerLib/RemoteFileOperationServer.h"

namespace {

using namespace RemoteProtocol;
using Bytes = std::vector<uint8_t>;

constexpr size_t kHead = 6;

Bytes Pattern(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 131) ^ (i >> 9));
  return bytes;
}

std::array<uint8_t, 32> Digest(const Bytes& bytes) {
  SHA256 hash;
  std::array<uint8_t, 32> digest{};
  hash.Update(bytes.data(), static_cast<uint32_t>(bytes.size()));
  hash.Finish(digest.data());
  return digest;
}

// --- The scripted client end ------------------------------------------------------------------

struct SentRequest {
  uint16_t methodId;
  Bytes bytes;
};

// Answers the file-operation requests from files held in memory, as the client end would;
// `fault` may replace or change the answer to one request (return nullopt for no answer).
class ScriptedHop : public RemoteFileOperationServer::NextHop {
 public:
  using Fault = std::function<std::optional<Bytes>(uint16_t methodId, Bytes answer)>;

  std::optional<Bytes> SendMessageAndWaitForResponse(uint16_t methodId, const uint8_t* message,
                                                     uint32_t length) override {
    std::lock_guard<std::mutex> guard(lock);
    const Bytes request(message, message + length);
    sent.push_back({methodId, request});
    Bytes answer = Answer(methodId, request);
    if (fault) return fault(methodId, std::move(answer));
    return answer;
  }

  ServerRemote::ClientProtocolState ClientProtocol() override {
    std::lock_guard<std::mutex> guard(lock);
    return protocol;
  }

  std::vector<uint16_t> Methods() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<uint16_t> ids;
    for (const SentRequest& r : sent) ids.push_back(r.methodId);
    return ids;
  }

  std::mutex lock;
  ServerRemote::ClientProtocolState protocol = Level(5);
  std::map<std::u16string, Bytes> files;
  size_t listedFiles = 0;  // how many files the listings report
  Fault fault;
  std::vector<SentRequest> sent;

  static ServerRemote::ClientProtocolState Level(uint32_t level) {
    ServerRemote::ClientProtocolState state;
    ServerRemote::SetClientProtocolVersion(state, level, nullptr);
    return state;
  }

 private:
  // Arguments start after the head, and after the container's head too.
  static const uint8_t* Arguments(const Bytes& request) {
    uint16_t first = 0;
    std::memcpy(&first, request.data(), 2);
    return request.data() + (first == 400 ? 2 * kHead : kHead);
  }

  static Bytes Record(uint16_t methodId, size_t size, uint64_t transferId) {
    Bytes bytes(kHead + size, 0);
    std::memcpy(&bytes[0], &methodId, 2);
    std::memcpy(&bytes[kHead], &transferId, 8);
    return bytes;
  }

  Bytes Answer(uint16_t methodId, const Bytes& request) {
    const uint8_t* args = Arguments(request);
    switch (methodId) {
      case 39:
      case 45:
      case 429:
      case 434:
      case 435:
        return List(methodId, args);
      case 40:
      case 46: {
        HidManagerRemote_CopyFileFromDeviceOpen_Request open;
        std::memcpy(&open, args, sizeof(open));
        Bytes answer =
            Record(methodId, sizeof(HidManagerRemote_CopyFileFromDeviceOpen_Response), open.TransferId);
        m_name = open.FileName;
        m_position = 0;
        if (methodId == 46) {
          files[m_name].clear();
        } else {
          const uint64_t size = files[m_name].size();
          std::memcpy(&answer[kHead + 8], &size, 8);
        }
        return answer;
      }
      case 41: {
        uint64_t transferId = 0;
        std::memcpy(&transferId, args, 8);
        using Chunk = HidManagerRemote_CopyFileFromDeviceReadChunk_Response;
        Bytes answer = Record(41, sizeof(Chunk), transferId);
        const Bytes& file = files[m_name];
        const uint32_t count =
            static_cast<uint32_t>(std::min<size_t>(kReadChunkCapacity, file.size() - m_position));
        if (count == 0) {
          answer[kHead + 8] = kFileRecordKindEnd;
          const auto digest = Digest(file);
          std::memcpy(&answer[kHead + 9], digest.data(), digest.size());
        } else {
          std::memcpy(&answer[kHead + 9], file.data() + m_position, count);
          std::memcpy(&answer[kHead + offsetof(Chunk, ActualDataSize)], &count, 4);
          m_position += count;
        }
        return answer;
      }
      case 47: {
        HidManagerRemote_CopyFileToDeviceWriteChunk_Request chunk;
        std::memcpy(&chunk, args, sizeof(chunk));
        if (chunk.Kind == kFileRecordKindData) {
          files[m_name].insert(files[m_name].end(), chunk.Data, chunk.Data + chunk.DataSize);
        }
        return Record(47, sizeof(HidManagerRemote_CopyFileToDeviceWriteChunk_Response),
                      chunk.TransferId);
      }
      default: {
        HidManagerRemote_DeleteFileOnDevice_Request remove;
        std::memcpy(&remove, args, sizeof(remove));
        files.erase(remove.FileName);
        return Record(methodId, sizeof(HidManagerRemote_DeleteFileOnDevice_Response),
                      remove.TransferId);
      }
    }
  }

  Bytes List(uint16_t methodId, const uint8_t* args) {
    HidManagerRemote_GetFileList_Request request;
    std::memcpy(&request, args, sizeof(request));
    const bool basic = methodId == 39;
    const size_t capacity = basic ? kBasicFileListCapacity : kHeaderFileListCapacity;
    const size_t entrySize = basic ? sizeof(HidManagerRemote_GetFileList_BasicFileInfo)
                                   : sizeof(HidManagerRemote_GetFileList_FileInfoWithHeader);
    const size_t recordSize = basic ? sizeof(HidManagerRemote_GetFileList_BasicResponse)
                                    : sizeof(HidManagerRemote_GetFileList_HeaderResponse);
    if (request.TransferId != m_listTransfer) {
      m_listTransfer = request.TransferId;
      m_listed = 0;
    }
    Bytes answer = Record(methodId, recordSize, request.TransferId);
    const uint32_t count = static_cast<uint32_t>(std::min(capacity, listedFiles - m_listed));
    for (uint32_t i = 0; i < count; ++i) {
      const std::u16string name = u"F" + std::u16string(1, char16_t(u'0' + (m_listed + i) % 10)) +
                                  u".DSS";
      std::memcpy(&answer[kHead + 9 + i * entrySize], name.data(), name.size() * 2);
    }
    std::memcpy(&answer[answer.size() - 4], &count, 4);
    m_listed += count;
    return answer;
  }

  std::u16string m_name;
  size_t m_position = 0;
  uint64_t m_listTransfer = 0;
  size_t m_listed = 0;
};

// The transfer id an answer carries, changed.
Bytes WithTransferId(Bytes answer, uint64_t transferId) {
  std::memcpy(&answer[kHead], &transferId, 8);
  return answer;
}

// --- What the callbacks saw -------------------------------------------------------------------

using Outcome = servertest::FileOperationOutcome;

// --- The fixture ------------------------------------------------------------------------------

class RemoteFileOperationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    target = std::wstring(temp) + L"kvx_remote_copy_" + std::to_wstring(::GetCurrentProcessId()) +
             L".dss";
    ::DeleteFileW(target.c_str());
    hop = std::make_shared<ScriptedHop>();
    engine = std::make_unique<RemoteFileOperationServer>(hop);
    outcome.Clear();
    outcome.Attach(*engine);
    ASSERT_TRUE(engine->Start());
  }

  void TearDown() override {
    engine.reset();
    ::DeleteFileW(target.c_str());
  }

  void CopyFromDevice(const std::wstring& name) {
    auto files = std::make_shared<std::vector<CopyFileItem>>(1);
    (*files)[0].Source.FileName = name;
    (*files)[0].TargetPathWithFileName = target;
    engine->BeginCopyFileFromDevice(256, files);
  }

  void ReadFromDevice(const std::wstring& name) {
    auto files = std::make_shared<std::vector<DeviceFileInfo>>(1);
    (*files)[0].FileName = name;
    engine->BeginReadFileFromDevice(256, files);
  }

  void DeleteOnDevice(const std::wstring& name) {
    auto files = std::make_shared<std::vector<DeviceFileInfo>>(1);
    (*files)[0].FileName = name;
    engine->BeginDeleteFileOnDevice(256, files);
  }

  Bytes TargetBytes() const {
    std::ifstream file(std::string(target.begin(), target.end()), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  void WriteTarget(const Bytes& bytes) const {
    std::ofstream file(std::string(target.begin(), target.end()), std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  // Waits for the end and for the worker to settle, so that nothing more arrives.
  void Finish() {
    ASSERT_TRUE(outcome.WaitForEnd());
    engine->Stop();
  }

  std::wstring target;
  std::shared_ptr<ScriptedHop> hop;
  std::unique_ptr<RemoteFileOperationServer> engine;
  Outcome outcome;
};

// Faults on the way: each raises one error, with its code, text and detail, and no completion.
TEST_F(RemoteFileOperationTest, EveryBadAnswerRaisesOneErrorAndNoCompletion) {
  const std::wstring communication = L"Communication error between the server and the remote client";
  const std::wstring invalidId = L"INTERNAL ERROR: Invalid transfer id";
  const std::wstring invalidType = L"invalid response type";
  using Fault = ScriptedHop::Fault;
  const auto on = [](uint16_t method, std::function<std::optional<Bytes>(Bytes)> change) -> Fault {
    return [method, change](uint16_t id, Bytes answer) -> std::optional<Bytes> {
      if (id != method) return answer;
      return change(std::move(answer));
    };
  };
  const auto setKind = [](uint8_t kind) {
    return [kind](Bytes a) -> std::optional<Bytes> {
      a[kHead + 8] = kind;
      return a;
    };
  };
  const auto noAnswer = [](Bytes) -> std::optional<Bytes> { return std::nullopt; };
  const auto otherTransfer = [](Bytes a) -> std::optional<Bytes> { return WithTransferId(a, 99); };
  enum class Step { Copy, Read, List, Delete, CopyTo };
  const struct {
    const char* what;
    Step step;
    Fault fault;
    uint32_t code;
    std::wstring message;  // empty: the system's text
    bool targetAsDetail;
  } rows[] = {
      {"open of another transfer", Step::Copy, on(40, otherTransfer), 13, invalidId, false},
      {"chunk of another transfer", Step::Copy, on(41, otherTransfer), 13, invalidId, true},
      {"listing of another transfer", Step::List, on(434, otherTransfer), 13, invalidId, false},
      {"unknown chunk kind", Step::Copy, on(41, setKind(7)), 13, invalidType, true},
      {"unknown listing kind", Step::List, on(434, setKind(1)), 13, invalidType, false},
      {"empty data chunk", Step::Read, on(41, [](Bytes a) -> std::optional<Bytes> {
         a[kHead + 8] = kFileRecordKindData;
         std::memset(&a[kHead + offsetof(HidManagerRemote_CopyFileFromDeviceReadChunk_Response,
                                          ActualDataSize)],
                     0, 4);
         return a;
       }),
       13, invalidType, false},
      {"open unanswered", Step::Copy, on(40, noAnswer), 1231, communication, false},
      {"chunk unanswered", Step::Copy, on(41, noAnswer), 1229, L"", true},
      {"delete unanswered", Step::Delete, on(43, noAnswer), 1231, communication, false},
      {"listing unanswered", Step::List, on(434, noAnswer), 1231, communication, false},
      {"write chunk unanswered", Step::CopyTo, on(47, noAnswer), 1229, L"", false},
      {"open refused by the client", Step::Copy, on(40, [](Bytes a) -> std::optional<Bytes> {
         const uint32_t error = 2;
         std::memcpy(&a[kHead + 16], &error, 4);
         std::memcpy(&a[kHead + 20], u"gone", 8);
         return a;
       }),
       2, L"gone", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    TearDown();
    SetUp();
    hop->files[u"A.DSS"] = Pattern(1000);
    hop->fault = row.fault;
    switch (row.step) {
      case Step::Copy: CopyFromDevice(L"A.DSS"); break;
      case Step::Read: ReadFromDevice(L"A.DSS"); break;
      case Step::List: engine->BeginGetFileList(256, false); break;
      case Step::Delete: DeleteOnDevice(L"A.DSS"); break;
      case Step::CopyTo: {
        WriteTarget(Pattern(100));
        engine->BeginCopyFileToDevice(256, target, L"B.DSS");
        break;
      }
    }
    Finish();
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_TRUE(outcome.completed.empty());
    EXPECT_EQ(outcome.errors[0].code, row.code);
    if (row.message.empty()) {
      EXPECT_FALSE(outcome.errors[0].message.empty());
      EXPECT_NE(outcome.errors[0].message, communication);
    } else {
      EXPECT_EQ(outcome.errors[0].message, row.message);
    }
    if (row.targetAsDetail) {
      EXPECT_EQ(outcome.errors[0].detail, target);
    }
  }
}

// A digest that does not match: the copy keeps what it wrote and names the target; a read names
// the source, after the user had every chunk.
TEST_F(RemoteFileOperationTest, AWrongDigestIsAHashMismatch) {
  const Bytes source = Pattern(450000);
  const auto spoilDigest = [](uint16_t id, Bytes answer) -> std::optional<Bytes> {
    if (id == 41 && answer[kHead + 8] == kFileRecordKindEnd) answer[kHead + 9] ^= 1;
    return answer;
  };
  for (bool read : {false, true}) {
    SCOPED_TRACE(read ? "read" : "copy");
    TearDown();
    SetUp();
    hop->files[u"A.DSS"] = source;
    hop->fault = spoilDigest;
    if (read) {
      ReadFromDevice(L"A.DSS");
    } else {
      CopyFromDevice(L"A.DSS");
    }
    Finish();
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_TRUE(outcome.completed.empty());
    EXPECT_EQ(outcome.errors[0].code, 13u);
    EXPECT_EQ(outcome.errors[0].message, L"Copy failed: hash mismatch");
    EXPECT_EQ(outcome.errors[0].detail, read ? L"A.DSS" : target);
    EXPECT_EQ(read ? outcome.bytes : TargetBytes(), source);
  }
}

// The target is created only once the open succeeded: a refused open leaves it as it was.
TEST_F(RemoteFileOperationTest, AFailedOpenLeavesAnExistingTargetUntouched) {
  const Bytes before = Pattern(300);
  WriteTarget(before);
  hop->fault = [](uint16_t id, Bytes answer) -> std::optional<Bytes> {
    if (id != 40) return answer;
    const uint32_t error = ERROR_FILE_NOT_FOUND;
    std::memcpy(&answer[kHead + 16], &error, 4);
    return answer;
  };
  CopyFromDevice(L"MISSING.DSS");
  Finish();
  ASSERT_EQ(outcome.errors.size(), 1u);
  EXPECT_EQ(outcome.errors[0].code, uint32_t{ERROR_FILE_NOT_FOUND});
  EXPECT_EQ(outcome.errors[0].detail, L"MISSING.DSS");
  EXPECT_EQ(TargetBytes(), before);
}

// A copy from the device and a read: the bytes arrive whole, in chunks of the record's size.
TEST_F(RemoteFileOperationTest, CopyAndReadFromTheDeviceDeliverTheWholeFile) {
  const Bytes source = Pattern(450000);
  hop->files[u"A.DSS"] = source;
  CopyFromDevice(L"A.DSS");
  ASSERT_TRUE(outcome.WaitForEnd());
  EXPECT_TRUE(outcome.errors.empty());
  EXPECT_EQ(TargetBytes(), source);
  EXPECT_EQ(outcome.progress.front(), 0.0f);
  EXPECT_EQ(outcome.progress.back(), 1.0f);
  EXPECT_EQ(hop->Methods(), (std::vector<uint16_t>{40, 41, 41, 41, 41}));

  outcome.Clear();
  ReadFromDevice(L"A.DSS");
  ASSERT_TRUE(outcome.WaitForEnd());
  EXPECT_EQ(outcome.bytes, source);
  EXPECT_EQ(outcome.positions, (std::vector<uint64_t>{0, 200000, 400000}));
}

// An empty file: one open and one end chunk with the SHA-256 of no bytes; the copy completes
// with no progress but its start.
TEST_F(RemoteFileOperationTest, AnEmptyFileCopiesWithOneEndChunk) {
  hop->files[u"EMPTY.DSS"] = {};
  CopyFromDevice(L"EMPTY.DSS");
  Finish();
  EXPECT_TRUE(outcome.errors.empty());
  EXPECT_EQ(outcome.completed.size(), 1u);
  EXPECT_EQ(outcome.progress, std::vector<float>{0.0f});
  EXPECT_EQ(hop->Methods(), (std::vector<uint16_t>{40, 41}));
  EXPECT_TRUE(TargetBytes().empty());
}

// A copy onto the device: the open, data chunks of 4900 bytes in requests of 4919, then the
// end chunk with the SHA-256 of the whole file; progress by the bytes sent.
TEST_F(RemoteFileOperationTest, CopyToTheDeviceSendsChunksAndTheDigest) {
  const Bytes source = Pattern(9800);
  WriteTarget(source);
  engine->BeginCopyFileToDevice(256, target, L"NEW.DSS");
  ASSERT_TRUE(outcome.WaitForEnd());
  EXPECT_TRUE(outcome.errors.empty());
  EXPECT_EQ(hop->files[u"NEW.DSS"], source);
  EXPECT_EQ(outcome.progress, (std::vector<float>{0.0f, 0.5f, 1.0f}));
  std::lock_guard<std::mutex> guard(hop->lock);
  ASSERT_EQ(hop->sent.size(), 4u);
  EXPECT_EQ(hop->sent[0].methodId, 46);
  EXPECT_EQ(hop->sent[0].bytes.size(), 538u);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(hop->sent[i].methodId, 47);
    EXPECT_EQ(hop->sent[i].bytes.size(), 4919u);
  }
  using Chunk = HidManagerRemote_CopyFileToDeviceWriteChunk_Request;
  Chunk last;
  std::memcpy(&last, hop->sent[3].bytes.data() + kHead, sizeof(last));
  EXPECT_EQ(last.Kind, kFileRecordKindEnd);
  const auto digest = Digest(source);
  EXPECT_EQ(0, std::memcmp(last.Data, digest.data(), digest.size()));
  Chunk first;
  std::memcpy(&first, hop->sent[1].bytes.data() + kHead, sizeof(first));
  EXPECT_EQ(first.DataSize, 4900u);
}

// A client of the first generation: the basic listing in chunks of 100 on one transfer id; the
// recorder sub-folders are refused at once with nothing sent.
TEST_F(RemoteFileOperationTest, AFirstGenerationClientListsInBasicChunks) {
  hop->protocol = ServerRemote::ClientProtocolState{};
  hop->protocol.generation = ServerRemote::ClientProtocolGeneration::V4_0;
  hop->listedFiles = 250;
  engine->BeginGetFileList(256, false);
  ASSERT_TRUE(outcome.WaitForEnd());
  EXPECT_TRUE(outcome.errors.empty());
  EXPECT_EQ(outcome.list.size(), 250u);
  {
    std::lock_guard<std::mutex> guard(hop->lock);
    ASSERT_EQ(hop->sent.size(), 3u);
    for (const SentRequest& r : hop->sent) {
      EXPECT_EQ(r.methodId, 39);
      EXPECT_EQ(r.bytes, hop->sent[0].bytes);
      EXPECT_EQ(r.bytes.size(), 18u);
    }
    hop->sent.clear();
  }
  outcome.Clear();
  engine->BeginGetFileList(256, true);
  Finish();
  ASSERT_EQ(outcome.errors.size(), 1u);
  EXPECT_EQ(outcome.errors[0].code, 50u);
  EXPECT_EQ(outcome.errors[0].message, L"Remote client does not support requested operation");
  EXPECT_TRUE(hop->Methods().empty());
}

// A peer that never sends a short chunk ends the listing with 13 instead of looping forever.
TEST_F(RemoteFileOperationTest, AListingThatNeverEndsIsMalformed) {
  hop->listedFiles = SIZE_MAX / 2;
  engine->BeginGetFileList(256, false);
  Finish();
  ASSERT_EQ(outcome.errors.size(), 1u);
  EXPECT_EQ(outcome.errors[0].code, 13u);
  EXPECT_TRUE(outcome.completed.empty());
  EXPECT_LE(hop->Methods().size(),
            RemoteFileOperationServer::kMaxListedFiles / kHeaderFileListCapacity + 1);
}

}  // namespace
