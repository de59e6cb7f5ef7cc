// Copies a 100 MiB file from a recorder drive through the remote protocol and prints the time
// beside the time it takes merely to read the same file and hash it with SHA-256, measured in
// the same run. The protocol copy is what the remote side sees: one open, then read chunks of
// up to 200000 bytes, each answer cut into channel writes that the engine host drains with its
// poll, and the end-of-file chunk with the digest. The rounds alternate and the fastest of each
// counts, so a stray pause of the machine does not decide.
//
// The drive is a folder of the benchmark's own, mapped as a drive letter in the Wine prefix;
// the plug-in is the library linked into this program, over a HID manager whose recorder
// reports that drive.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#define KVX_LOG_TAG "FileCopyBench"
#include "BenchSupport/Goal.h"
#include "CitrixClient/VdGlue.h"
#include "ClientLib/HidManagerCreator.h"
#include "ClientLib/testing/ScopedRecorderDrive.h"
#include "CommonLib/SHA256.h"
#include "EngineHost/EngineHost.h"
#include "RemoteProtocol/FileOperationRecords.h"
#include "kvxusblb/NotSupportedHidManager.h"

namespace {

using namespace RemoteProtocol;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kFileSize = 100ull * 1024 * 1024;
constexpr int kRounds = 5;
// The copy keeps up with this share of what reading and hashing the file alone reaches.
constexpr double kCopyFromGoal = 0.9;
constexpr uint32_t kClient = 1;
constexpr uint32_t kRecorder = 257;
constexpr uint16_t kOpen = 1, kCopyFromOpen = 40, kReadChunk = 41;
const wchar_t kFileName[] = L"FolderA\\long-dictation.dss";

// The recorder of the benchmark: its drive is the mapped letter.
class RecorderManager : public NotSupportedHidManager {
 public:
  explicit RecorderManager(std::string root) : m_Root(std::move(root)) {}
  HidManagerError Open(uint32_t, uint64_t, void*, int32_t, uint64_t, OrvelloSupport,
                       QuenmarkSupport, Dolvane4Support) override {
    return 0;
  }
  HidManagerError GetDeviceInfoFromId(uint32_t hidDevId, _KVXUSB_DeviceInfo* info) override {
    if (hidDevId != kRecorder || info == nullptr) return 30;
    std::memcpy(info->strDeviceData, m_Root.c_str(), m_Root.size() + 1);
    return 0;
  }

 private:
  std::string m_Root;
};

void PutU16(std::vector<uint8_t>& bytes, uint16_t v) {
  bytes.push_back(static_cast<uint8_t>(v));
  bytes.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(std::vector<uint8_t>& bytes, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU64(std::vector<uint8_t>& bytes, uint64_t v) {
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> Request(uint16_t methodId, const void* arguments, size_t size) {
  std::vector<uint8_t> packet;
  PutU32(packet, kClient);
  PutU16(packet, methodId);
  PutU32(packet, 0);
  const auto* p = static_cast<const uint8_t*>(arguments);
  packet.insert(packet.end(), p, p + size);
  return packet;
}

// What the remote side receives of one answer: the channel writes joined in a buffer that is
// kept from one request to the next, as a receiver with a buffer of its own would.
class Receiver {
 public:
  // Takes every chunk the engine host writes from now on.
  explicit Receiver(enginehost::EngineHost& engine) : m_engine(engine) {
    enginehost::EngineOptions options = engine.Options();
    options.keepWritten = false;
    engine.SetOptions(options);
    engine.SetChunkObserver([this](const enginehost::WrittenChunk& chunk) {
      m_bytes.insert(m_bytes.end(), chunk.data.begin(), chunk.data.end());
      ++m_chunks;
    });
  }
  ~Receiver() { m_engine.SetChunkObserver(nullptr); }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // Delivers one request and joins the answer. The content (after client id, method id and
  // result) is then at Content(); false when the answer is short or its result is not 0.
  bool Call(const std::vector<uint8_t>& packet, size_t* chunks = nullptr) {
    m_bytes.clear();
    m_chunks = 0;
    m_engine.DeliverAndDrain(packet);
    if (chunks) *chunks += m_chunks;
    uint32_t result = 1;
    if (m_bytes.size() >= kAnswerHead) std::memcpy(&result, m_bytes.data() + 6, 4);
    return result == 0;
  }
  const uint8_t* Content() const { return m_bytes.data() + kAnswerHead; }
  size_t ContentSize() const {
    return m_bytes.size() < kAnswerHead ? 0 : m_bytes.size() - kAnswerHead;
  }

 private:
  static constexpr size_t kAnswerHead = 10;  // client id, method id, result
  enginehost::EngineHost& m_engine;
  std::vector<uint8_t> m_bytes;  // the engine thread fills it while Call waits
  size_t m_chunks = 0;
};

template <typename T>
T FieldAt(const uint8_t* record, size_t offset) {
  T value;
  std::memcpy(&value, record + offset, sizeof(value));
  return value;
}

struct ProtocolCopy {
  bool ok = false;
  uint64_t bytes = 0;
  size_t requests = 0;
  size_t channelWrites = 0;
  std::vector<uint8_t> digest;          // the client's, from the end-of-file chunk
  std::vector<uint8_t> receivedDigest;  // of the data that arrived (when asked for)
};

ProtocolCopy CopyThroughProtocol(Receiver& receiver, uint64_t transferId, bool hashReceived) {
  using ChunkResponse = HidManagerRemote_CopyFileFromDeviceReadChunk_Response;
  ProtocolCopy copy;
  HidManagerRemote_CopyFileFromDeviceOpen_Request open;
  std::memset(&open, 0, sizeof(open));
  for (size_t i = 0; kFileName[i]; ++i) open.FileName[i] = static_cast<char16_t>(kFileName[i]);
  open.hidDevId = kRecorder;
  open.TransferId = transferId;
  bool answered = receiver.Call(Request(kCopyFromOpen, &open, sizeof(open)));
  ++copy.requests;
  HidManagerRemote_CopyFileFromDeviceOpen_Response opened;
  if (!answered || receiver.ContentSize() != sizeof(opened)) return copy;
  std::memcpy(&opened, receiver.Content(), sizeof(opened));
  if (opened.Error != 0) {
    std::fprintf(stderr, "open failed with %u\n", opened.Error);
    return copy;
  }

  std::vector<uint8_t> id;
  PutU64(id, transferId);
  const std::vector<uint8_t> readRequest = Request(kReadChunk, id.data(), id.size());
  SHA256 received;
  for (;;) {
    answered = receiver.Call(readRequest, &copy.channelWrites);
    ++copy.requests;
    if (!answered || receiver.ContentSize() != sizeof(ChunkResponse)) return copy;
    // The fields are read where they lie in the joined answer; the data is not copied again.
    const uint8_t* chunk = receiver.Content();
    const uint8_t kind = FieldAt<uint8_t>(chunk, offsetof(ChunkResponse, Kind));
    const uint8_t* data = chunk + offsetof(ChunkResponse, Data);
    if (kind == kFileRecordKindData) {
      const uint32_t size = FieldAt<uint32_t>(chunk, offsetof(ChunkResponse, ActualDataSize));
      if (size > kReadChunkCapacity) return copy;
      copy.bytes += size;
      if (hashReceived) received.Update(data, size);
      continue;
    }
    if (kind != kFileRecordKindEnd) {
      std::fprintf(stderr, "read chunk failed with %u\n",
                   FieldAt<uint32_t>(chunk, offsetof(ChunkResponse, Error.ErrorCode)));
      return copy;
    }
    copy.digest.assign(data, data + SHA256::kDigestSize);
    break;
  }
  if (hashReceived) {
    copy.receivedDigest.resize(SHA256::kDigestSize);
    received.Update(nullptr, 0);
    received.Finish(copy.receivedDigest.data());
  }
  copy.ok = true;
  return copy;
}

// The least the client has to do: read the file in chunks of the same size and hash it.
std::vector<uint8_t> ReadAndHash(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::vector<uint8_t> buffer(kReadChunkCapacity);
  SHA256 hash;
  hash.Update(nullptr, 0);
  DWORD read = 0;
  while (ReadFile(file, buffer.data(), kReadChunkCapacity, &read, nullptr) && read > 0) {
    hash.Update(buffer.data(), read);
  }
  CloseHandle(file);
  std::vector<uint8_t> digest(SHA256::kDigestSize);
  hash.Finish(digest.data());
  return digest;
}

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double MegabytesPerSecond(double ms) { return (kFileSize / (1024.0 * 1024.0)) / (ms / 1000.0); }

// The logging library reads its settings once, when the process first logs; the test scripts
// turn the in-memory record capture on for every program they run. The benchmark measures the
// plug-in as it runs in production, so with capture on it runs itself again with capture off
// and answers what that run answers; -1 when it does not need to.
int RunAgainWithoutCapture() {
  wchar_t value[8] = {};
  DWORD length = GetEnvironmentVariableW(L"KVXLOG_CAPTURE", value, 8);
  if (length == 0 || length >= 8 || std::wcscmp(value, L"0") == 0) return -1;
  if (!SetEnvironmentVariableW(L"KVXLOG_CAPTURE", L"0")) return -1;
  std::vector<wchar_t> self(MAX_PATH + 1);
  DWORD selfLength = GetModuleFileNameW(nullptr, self.data(), MAX_PATH);
  if (selfLength == 0 || selfLength >= MAX_PATH) return -1;
  std::wstring commandLine = GetCommandLineW();
  std::vector<wchar_t> command(commandLine.begin(), commandLine.end());
  command.push_back(L'\0');

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (h && h != INVALID_HANDLE_VALUE) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  PROCESS_INFORMATION process{};
  std::fflush(stdout);
  if (!CreateProcessW(self.data(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fprintf(stderr, "file_copy_bench: cannot run again without log capture (%lu)\n",
                 GetLastError());
    return 1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(exitCode);
}

}  // namespace

int main() {
  const int again = RunAgainWithoutCapture();
  if (again >= 0) return again;
  clientlibtesting::ScopedRecorderDrive drive;
  if (!drive.Ok()) {
    std::fprintf(stderr, "file_copy_bench: %s\n", drive.Error().c_str());
    return 1;
  }
  {
    std::vector<uint8_t> bytes(kFileSize);
    uint32_t x = 12345;
    for (auto& b : bytes) {
      x = x * 1103515245u + 12345u;
      b = static_cast<uint8_t>(x >> 16);
    }
    if (!drive.Write(kFileName, bytes)) {
      std::fprintf(stderr, "file_copy_bench: cannot write the file\n");
      return 1;
    }
  }

  const std::string root = drive.NarrowRoot();
  HidManagerCreator::ScopedOverride creator(
      [root](bool, std::optional<uint64_t>) -> std::shared_ptr<CHidManagerBase> {
        return std::make_shared<RecorderManager>(root);
      });
  enginehost::EngineHost engine;
  if (engine.LoadEntry(&VdGlue::Load) != VD_STATUS_SUCCESS || engine.Open() != VD_STATUS_SUCCESS) {
    std::fprintf(stderr, "file_copy_bench: the plug-in did not open: %s\n",
                 engine.LoadError().c_str());
    return 1;
  }
  Receiver receiver(engine);
  uint32_t noOlympus = 0;
  receiver.Call(Request(kOpen, &noOlympus, sizeof(noOlympus)));

  // Once with the receiver's own hash, to show that what arrived is the file.
  const std::vector<uint8_t> expected = ReadAndHash(drive.Path(kFileName));
  ProtocolCopy check = CopyThroughProtocol(receiver, 1, true);
  if (!check.ok || check.bytes != kFileSize || check.digest != expected ||
      check.receivedDigest != expected) {
    std::fprintf(stderr, "file_copy_bench: the copy through the protocol is wrong\n");
    return 1;
  }

  double bestProtocol = 1e30, bestDirect = 1e30;
  ProtocolCopy last;
  for (int round = 0; round < kRounds; ++round) {
    auto start = Clock::now();
    last = CopyThroughProtocol(receiver, 100 + round, false);
    bestProtocol = std::min(bestProtocol, Milliseconds(Clock::now() - start));
    if (!last.ok || last.digest != expected) {
      std::fprintf(stderr, "file_copy_bench: round %d of the protocol copy failed\n", round);
      return 1;
    }
    start = Clock::now();
    if (ReadAndHash(drive.Path(kFileName)) != expected) return 1;
    bestDirect = std::min(bestDirect, Milliseconds(Clock::now() - start));
  }
  engine.Close();

  std::printf("copy of a %llu-byte file from the recorder drive, fastest of %d rounds\n",
              static_cast<unsigned long long>(kFileSize), kRounds);
  std::printf("  through the protocol (%zu requests, %zu channel writes): %9.1f ms  %7.1f MiB/s\n",
              last.requests, last.channelWrites, bestProtocol, MegabytesPerSecond(bestProtocol));
  std::printf("  read and SHA-256 in %u-byte blocks:                  %9.1f ms  %7.1f MiB/s\n",
              kReadChunkCapacity, bestDirect, MegabytesPerSecond(bestDirect));
  std::printf("  protocol / direct: %.2f\n", bestProtocol / bestDirect);
  bench::PrintRatioAtLeast("speed protocol copy / read + SHA-256", bestDirect / bestProtocol,
                           kCopyFromGoal);
  return 0;
}
