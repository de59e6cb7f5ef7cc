// Copies a 100 MiB file between a recorder drive and the remote side through the protocol, in
// both directions, and prints each beside the least the client has to do with the same bytes,
// measured in the same run:
// - from the device: one open, then read chunks of up to 200000 bytes, each answer cut into
//   channel writes that the engine host drains with its poll, and the end-of-file chunk with
//   the digest; beside reading the file in the same blocks and hashing it with SHA-256;
// - to the device: one open, then write chunks of 4900 bytes, each answered through the
//   channel, and the end chunk with the digest; beside writing the same bytes in the same
//   blocks to a file of the drive and hashing them.
// The rounds alternate and the fastest of each counts, so a stray pause of the machine does not
// decide.
//
// Where the time goes is printed below each copy: the protocol copy's requests split at the
// first and the last channel write of each answer (the engine thread's part up to the first
// write, the poll's writes, the way back to the sender), and the same operations of the
// file-operation client measured alone with the file system's calls timed, next to the read,
// write and SHA-256 alone.
//
// The drive is a folder of the benchmark's own, mapped as a drive letter in the Wine prefix;
// the plug-in is the library linked into this program, over a HID manager whose recorder
// reports that drive.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#define KVX_LOG_TAG "FileCopyBench"
#include "BenchSupport/DriveRecorderManager.h"
#include "BenchSupport/Goal.h"
#include "BenchSupport/JoinedChunks.h"
#include "BenchSupport/PluginOpen.h"
#include "BenchSupport/RequestPacket.h"
#include "BenchSupport/TestPattern.h"
#include "BenchSupport/Timing.h"
#include "BenchSupport/WithoutLogCapture.h"
#include "CitrixClient/VdGlue.h"
#include "ClientLib/HidManagerCreator.h"
#include "ClientLib/RemoteFileOperationClient.h"
#include "ClientLib/testing/ScopedRecorderDrive.h"
#include "CommonLib/SHA256.h"
#include "EngineHost/EngineHost.h"
#include "RemoteProtocol/FileOperationRecords.h"

namespace {

using namespace RemoteProtocol;
using ReadChunkResponse = HidManagerRemote_CopyFileFromDeviceReadChunk_Response;
using OpenRequest = HidManagerRemote_CopyFileFromDeviceOpen_Request;
using OpenResponse = HidManagerRemote_CopyFileFromDeviceOpen_Response;
using WriteChunkRequest = HidManagerRemote_CopyFileToDeviceWriteChunk_Request;
using WriteChunkResponse = HidManagerRemote_CopyFileToDeviceWriteChunk_Response;

constexpr uint64_t kFileSize = 100ull * 1024 * 1024;
constexpr int kRounds = 5;
// The copies keep up with these shares of what the same file work alone reaches.
constexpr double kCopyFromGoal = 0.9;
constexpr double kCopyToGoal = 0.8;
constexpr uint32_t kClient = 1;
constexpr uint32_t kRecorder = bench::DriveRecorderManager::kRecorder;
constexpr uint16_t kOpen = 1, kCopyFromOpen = 40, kReadChunk = 41, kCopyToOpen = 46,
                   kWriteChunk = 47;
const wchar_t kFileName[] = L"FolderA\\long-dictation.dss";
const wchar_t kUploadName[] = L"FolderA\\uploaded.dss";
const wchar_t kRawWriteName[] = L"FolderA\\raw-write.dss";

// The system's file calls with the time spent in reads and writes added up.
class TimedFileSystem : public RemoteFileOperationFileSystem {
 public:
  BOOL ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* read) override {
    const LONGLONG start = bench::Now();
    const BOOL ok = RemoteFileOperationFileSystem::ReadFile(file, buffer, size, read);
    readTicks += bench::Now() - start;
    return ok;
  }
  BOOL WriteFile(HANDLE file, const void* buffer, DWORD size, DWORD* written) override {
    const LONGLONG start = bench::Now();
    const BOOL ok = RemoteFileOperationFileSystem::WriteFile(file, buffer, size, written);
    writeTicks += bench::Now() - start;
    return ok;
  }
  LONGLONG readTicks = 0;
  LONGLONG writeTicks = 0;
};

double Milliseconds(LONGLONG ticks) { return bench::TicksToMicroseconds(ticks) / 1000.0; }
double MegabytesPerSecond(double ms) { return (kFileSize / (1024.0 * 1024.0)) / (ms / 1000.0); }

std::vector<uint8_t> Request(uint16_t methodId, const void* arguments, size_t size) {
  return bench::RequestPacket(kClient, methodId, arguments, size);
}

// Where the time of a protocol copy's requests goes, split at the first and the last channel
// write of each answer.
struct RequestTimes {
  LONGLONG toFirstWrite = 0;  // the hand-over to the engine thread, dispatch, step, framing
  LONGLONG writes = 0;        // the poll's channel writes of the answer
  LONGLONG back = 0;          // from the last write until the sender has the answer
};

// What the remote side receives of one answer, with the time of its first and last channel
// write.
class Receiver {
 public:
  // Takes every chunk the engine host writes from now on.
  explicit Receiver(enginehost::EngineHost& engine)
      : m_engine(engine), m_joined(engine, [this] {
          const LONGLONG now = bench::Now();
          if (m_chunks++ == 0) m_firstWrite = now;
          m_lastWrite = now;
        }) {}

  // Delivers one request and joins the answer. The content (after client id, method id and
  // result) is then at Content(); false when the answer is short or its result is not 0.
  bool Call(const std::vector<uint8_t>& packet, size_t* chunks = nullptr) {
    m_joined.Clear();
    m_chunks = 0;
    const LONGLONG start = bench::Now();
    m_engine.DeliverAndDrain(packet);
    const LONGLONG end = bench::Now();
    if (m_chunks > 0) {
      m_times.toFirstWrite += m_firstWrite - start;
      m_times.writes += m_lastWrite - m_firstWrite;
      m_times.back += end - m_lastWrite;
    }
    if (chunks) *chunks += m_chunks;
    return m_joined.Succeeded();
  }
  const uint8_t* Content() const { return m_joined.Content(); }
  size_t ContentSize() const { return m_joined.ContentSize(); }
  // The split of every call since the last take.
  RequestTimes TakeTimes() { return std::exchange(m_times, RequestTimes{}); }

 private:
  enginehost::EngineHost& m_engine;
  // The engine thread fills these while Call waits.
  size_t m_chunks = 0;
  LONGLONG m_firstWrite = 0;
  LONGLONG m_lastWrite = 0;
  RequestTimes m_times;
  bench::JoinedChunks m_joined;  // last: its observer uses the members above
};

template <typename T>
T FieldAt(const uint8_t* record, size_t offset) {
  T value;
  std::memcpy(&value, record + offset, sizeof(value));
  return value;
}

OpenRequest OpenRequestFor(const wchar_t* name, uint64_t transferId) {
  OpenRequest open;
  std::memset(&open, 0, sizeof(open));
  for (size_t i = 0; name[i]; ++i) open.FileName[i] = static_cast<char16_t>(name[i]);
  open.hidDevId = kRecorder;
  open.TransferId = transferId;
  return open;
}

struct ProtocolCopy {
  bool ok = false;
  uint64_t bytes = 0;
  size_t requests = 0;
  size_t channelWrites = 0;
  double ms = 0;
  RequestTimes times;
  std::vector<uint8_t> digest;          // from the device: the client's, of the end chunk
  std::vector<uint8_t> receivedDigest;  // of the data that arrived (when asked for)
};

// Opens a copy in either direction; false when the open was refused.
bool OpenCopy(Receiver& receiver, uint16_t methodId, const wchar_t* name, uint64_t transferId,
              ProtocolCopy& copy) {
  const OpenRequest open = OpenRequestFor(name, transferId);
  const bool answered = receiver.Call(Request(methodId, &open, sizeof(open)));
  ++copy.requests;
  OpenResponse opened;
  if (!answered || receiver.ContentSize() != sizeof(opened)) return false;
  std::memcpy(&opened, receiver.Content(), sizeof(opened));
  if (opened.Error != 0) {
    std::fprintf(stderr, "open %u failed with %u\n", methodId, opened.Error);
    return false;
  }
  return true;
}

ProtocolCopy CopyFromDevice(Receiver& receiver, uint64_t transferId, bool hashReceived) {
  ProtocolCopy copy;
  const LONGLONG start = bench::Now();
  receiver.TakeTimes();
  if (!OpenCopy(receiver, kCopyFromOpen, kFileName, transferId, copy)) return copy;

  std::vector<uint8_t> id;
  bench::PutU64(id, transferId);
  const std::vector<uint8_t> readRequest = Request(kReadChunk, id.data(), id.size());
  SHA256 received;
  for (;;) {
    const bool answered = receiver.Call(readRequest, &copy.channelWrites);
    ++copy.requests;
    if (!answered || receiver.ContentSize() != sizeof(ReadChunkResponse)) return copy;
    // The fields are read where they lie in the joined answer; the data is not copied again.
    const uint8_t* chunk = receiver.Content();
    const uint8_t kind = FieldAt<uint8_t>(chunk, offsetof(ReadChunkResponse, Kind));
    const uint8_t* data = chunk + offsetof(ReadChunkResponse, Data);
    if (kind == kFileRecordKindData) {
      const uint32_t size = FieldAt<uint32_t>(chunk, offsetof(ReadChunkResponse, ActualDataSize));
      if (size > kReadChunkCapacity) return copy;
      copy.bytes += size;
      if (hashReceived) received.Update(data, size);
      continue;
    }
    if (kind != kFileRecordKindEnd) {
      std::fprintf(stderr, "read chunk failed with %u\n",
                   FieldAt<uint32_t>(chunk, offsetof(ReadChunkResponse, Error.ErrorCode)));
      return copy;
    }
    copy.digest.assign(data, data + SHA256::kDigestSize);
    break;
  }
  copy.ms = Milliseconds(bench::Now() - start);
  copy.times = receiver.TakeTimes();
  if (hashReceived) {
    copy.receivedDigest.resize(SHA256::kDigestSize);
    received.Update(nullptr, 0);
    received.Finish(copy.receivedDigest.data());
  }
  copy.ok = true;
  return copy;
}

// Sends one write chunk; false when it was not answered with error 0.
bool SendWriteChunk(Receiver& receiver, WriteChunkRequest& chunk, ProtocolCopy& copy) {
  const std::vector<uint8_t> packet = Request(kWriteChunk, &chunk, sizeof(chunk));
  const bool answered = receiver.Call(packet, &copy.channelWrites);
  ++copy.requests;
  if (!answered || receiver.ContentSize() != sizeof(WriteChunkResponse)) return false;
  const uint32_t error =
      FieldAt<uint32_t>(receiver.Content(), offsetof(WriteChunkResponse, Error));
  if (error != 0) std::fprintf(stderr, "write chunk failed with %u\n", error);
  return error == 0;
}

ProtocolCopy CopyToDevice(Receiver& receiver, uint64_t transferId,
                          const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& digest) {
  ProtocolCopy copy;
  const LONGLONG start = bench::Now();
  receiver.TakeTimes();
  if (!OpenCopy(receiver, kCopyToOpen, kUploadName, transferId, copy)) return copy;
  auto chunk = std::make_unique<WriteChunkRequest>();
  std::memset(chunk.get(), 0, sizeof(*chunk));
  chunk->TransferId = transferId;
  chunk->Kind = kFileRecordKindData;
  for (size_t at = 0; at < bytes.size(); at += kWriteChunkCapacity) {
    const uint32_t size =
        static_cast<uint32_t>(std::min<size_t>(kWriteChunkCapacity, bytes.size() - at));
    std::memcpy(chunk->Data, bytes.data() + at, size);
    chunk->DataSize = size;
    if (!SendWriteChunk(receiver, *chunk, copy)) return copy;
    copy.bytes += size;
  }
  std::memset(chunk->Data, 0, sizeof(chunk->Data));
  std::memcpy(chunk->Data, digest.data(), digest.size());
  chunk->Kind = kFileRecordKindEnd;
  chunk->DataSize = 0;
  if (!SendWriteChunk(receiver, *chunk, copy)) return copy;
  copy.ms = Milliseconds(bench::Now() - start);
  copy.times = receiver.TakeTimes();
  copy.ok = true;
  return copy;
}

// The same client operations as the protocol copy calls, without the channel: the step alone,
// with the time in the file system's reads and writes.
struct StepAlone {
  double ms = 0;
  double fileMs = 0;  // in ReadFile or WriteFile
  bool ok = false;
};

StepAlone CopyFromDeviceAlone(const std::string& root, uint64_t transferId) {
  auto fileSystem = std::make_shared<TimedFileSystem>();
  RemoteFileOperationClient client(std::make_shared<bench::DriveRecorderManager>(root), fileSystem);
  auto opened = std::make_unique<OpenResponse>();
  auto chunk = std::make_unique<ReadChunkResponse>();
  StepAlone step;
  const LONGLONG start = bench::Now();
  client.CopyFileFromDeviceOpen(OpenRequestFor(kFileName, transferId), *opened);
  if (opened->Error != 0) return step;
  do {
    client.CopyFileFromDeviceReadChunk(transferId, *chunk);
  } while (chunk->Kind == kFileRecordKindData);
  step.ms = Milliseconds(bench::Now() - start);
  step.fileMs = Milliseconds(fileSystem->readTicks);
  step.ok = chunk->Kind == kFileRecordKindEnd;
  return step;
}

StepAlone CopyToDeviceAlone(const std::string& root, uint64_t transferId,
                            const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& digest) {
  auto fileSystem = std::make_shared<TimedFileSystem>();
  RemoteFileOperationClient client(std::make_shared<bench::DriveRecorderManager>(root), fileSystem);
  auto opened = std::make_unique<OpenResponse>();
  auto chunk = std::make_unique<WriteChunkRequest>();
  auto answer = std::make_unique<WriteChunkResponse>();
  std::memset(chunk.get(), 0, sizeof(*chunk));
  chunk->TransferId = transferId;
  chunk->Kind = kFileRecordKindData;
  StepAlone step;
  const LONGLONG start = bench::Now();
  client.CopyFileToDeviceOpen(OpenRequestFor(kUploadName, transferId), *opened);
  if (opened->Error != 0) return step;
  for (size_t at = 0; at < bytes.size(); at += kWriteChunkCapacity) {
    const uint32_t size =
        static_cast<uint32_t>(std::min<size_t>(kWriteChunkCapacity, bytes.size() - at));
    std::memcpy(chunk->Data, bytes.data() + at, size);
    chunk->DataSize = size;
    client.CopyFileToDeviceWriteChunk(*chunk, *answer);
    if (answer->Error != 0) return step;
  }
  std::memcpy(chunk->Data, digest.data(), digest.size());
  chunk->Kind = kFileRecordKindEnd;
  client.CopyFileToDeviceWriteChunk(*chunk, *answer);
  step.ms = Milliseconds(bench::Now() - start);
  step.fileMs = Milliseconds(fileSystem->writeTicks);
  step.ok = answer->Error == 0;
  return step;
}

// The least the client has to do for a copy from the device: read the file in chunks of the
// same size and hash it; and each of the two alone.
struct FileWork {
  double ms = 0;
  std::vector<uint8_t> digest;
};

FileWork ReadAndHash(const std::wstring& path, bool hash) {
  FileWork work;
  const LONGLONG start = bench::Now();
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return work;
  std::vector<uint8_t> buffer(kReadChunkCapacity);
  SHA256 sha;
  sha.Update(nullptr, 0);
  DWORD read = 0;
  while (ReadFile(file, buffer.data(), kReadChunkCapacity, &read, nullptr) && read > 0) {
    if (hash) sha.Update(buffer.data(), read);
  }
  CloseHandle(file);
  work.digest.resize(SHA256::kDigestSize);
  sha.Finish(work.digest.data());
  work.ms = Milliseconds(bench::Now() - start);
  return work;
}

// For a copy to the device: write the bytes in 4900-byte blocks to a new file of the drive and
// hash them.
FileWork WriteAndHash(const std::wstring& path, const std::vector<uint8_t>& bytes, bool hash) {
  FileWork work;
  const LONGLONG start = bench::Now();
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return work;
  SHA256 sha;
  sha.Update(nullptr, 0);
  for (size_t at = 0; at < bytes.size(); at += kWriteChunkCapacity) {
    const DWORD size = static_cast<DWORD>(std::min<size_t>(kWriteChunkCapacity, bytes.size() - at));
    DWORD written = 0;
    ::WriteFile(file, bytes.data() + at, size, &written, nullptr);
    if (hash) sha.Update(bytes.data() + at, size);
  }
  CloseHandle(file);
  work.digest.resize(SHA256::kDigestSize);
  sha.Finish(work.digest.data());
  work.ms = Milliseconds(bench::Now() - start);
  return work;
}

// SHA-256 alone over bytes in memory, in blocks of the given size.
double HashAlone(const std::vector<uint8_t>& bytes, size_t block) {
  const LONGLONG start = bench::Now();
  SHA256 sha;
  sha.Update(nullptr, 0);
  for (size_t at = 0; at < bytes.size(); at += block) {
    sha.Update(bytes.data() + at, static_cast<uint32_t>(std::min(block, bytes.size() - at)));
  }
  uint8_t digest[SHA256::kDigestSize];
  sha.Finish(digest);
  return Milliseconds(bench::Now() - start);
}

// The fastest of each measure over the rounds.
struct Fastest {
  double protocol = 1e30, direct = 1e30, onEngineThread = 1e30;
  ProtocolCopy copy;  // of the fastest protocol round, with its split
  void Protocol(const ProtocolCopy& c) {
    if (c.ms < protocol) {
      protocol = c.ms;
      copy = c;
    }
  }
  void Direct(double ms) { direct = std::min(direct, ms); }
  void OnEngineThread(double ms) { onEngineThread = std::min(onEngineThread, ms); }
};

// The same copy with every request delivered by the engine thread itself, as an engine does
// when a packet arrives: what the hand-over from the sender's thread to the engine host's
// thread and back costs is the difference.
template <typename Copy>
ProtocolCopy OnEngineThread(enginehost::EngineHost& engine, Copy copy) {
  ProtocolCopy result;
  engine.RunOnEngineThread([&] { result = copy(); });
  return result;
}

// The speed ratio twice: as the client engine delivers (a packet's data arrival and the poll
// on the engine's one thread), and with this program's sender on a thread of its own, where
// every request also pays the hand-over to the engine host's thread and back. The first is
// what the plug-in costs; the second shows what a sender a thread away adds.
void PrintGoals(const char* what, const Fastest& fastest, double goal) {
  const std::string onEngine = std::string(what) + ", on the engine thread";
  const std::string handedOver = std::string(what) + ", handed over";
  bench::PrintRatioAtLeast(onEngine.c_str(), fastest.direct / fastest.onEngineThread, goal);
  bench::PrintRatioAtLeast(handedOver.c_str(), fastest.direct / fastest.protocol, goal);
}

void PrintLine(const char* what, double ms) {
  std::printf("    %-50s %9.1f ms\n", what, ms);
}

void PrintSplit(const Fastest& fastest) {
  const ProtocolCopy& copy = fastest.copy;
  std::printf("  where the fastest protocol round's time went:\n");
  PrintLine("to the engine thread and up to each answer's first write",
            Milliseconds(copy.times.toFirstWrite));
  PrintLine("poll: the answers' channel writes", Milliseconds(copy.times.writes));
  PrintLine("from the last write back to the sender", Milliseconds(copy.times.back));
  PrintLine("sender's own work between requests",
            copy.ms - Milliseconds(copy.times.toFirstWrite + copy.times.writes + copy.times.back));
  PrintLine("the same requests sent by the engine thread itself", fastest.onEngineThread);
  std::printf("    %-58s %9.1f us\n", "the hand-over's share (the difference), per request",
              1000.0 * (copy.ms - fastest.onEngineThread) / static_cast<double>(copy.requests));
}

int Fail(const char* what) {
  std::fprintf(stderr, "file_copy_bench: %s\n", what);
  return 1;
}

}  // namespace

int main() {
  const int again = bench::RunAgainWithoutLogCapture();
  if (again >= 0) return again;
  clientlibtesting::ScopedRecorderDrive drive;
  if (!drive.Ok()) return Fail(drive.Error().c_str());
  const std::vector<uint8_t> bytes = bench::PatternBytes(kFileSize);
  if (!drive.Write(kFileName, bytes)) return Fail("cannot write the file");

  const std::string root = drive.NarrowRoot();
  HidManagerCreator::ScopedOverride creator(
      [root](bool, std::optional<uint64_t>) -> std::shared_ptr<CHidManagerBase> {
        return std::make_shared<bench::DriveRecorderManager>(root);
      });
  enginehost::EngineHost engine;
  if (!bench::OpenLoadedPlugin(engine, engine.LoadEntry(&VdGlue::Load), "file_copy_bench: ")) {
    return 1;
  }
  Receiver receiver(engine);
  uint32_t noOlympus = 0;
  receiver.Call(Request(kOpen, &noOlympus, sizeof(noOlympus)));

  // Once with the receiver's own hash and once read back, to show that what arrived is the file.
  const std::vector<uint8_t> expected = ReadAndHash(drive.Path(kFileName), true).digest;
  const ProtocolCopy check = CopyFromDevice(receiver, 1, true);
  if (!check.ok || check.bytes != kFileSize || check.digest != expected ||
      check.receivedDigest != expected) {
    return Fail("the copy from the device through the protocol is wrong");
  }
  if (!CopyToDevice(receiver, 2, bytes, expected).ok || drive.Read(kUploadName) != bytes) {
    return Fail("the copy to the device through the protocol is wrong");
  }

  Fastest from, to;
  for (int round = 0; round < kRounds; ++round) {
    from.Protocol(CopyFromDevice(receiver, 100 + round, false));
    if (!from.copy.ok || from.copy.digest != expected) return Fail("a copy from the device failed");
    const FileWork read = ReadAndHash(drive.Path(kFileName), true);
    if (read.digest != expected) return Fail("reading the file gave another digest");
    from.Direct(read.ms);

    to.Protocol(CopyToDevice(receiver, 200 + round, bytes, expected));
    if (!to.copy.ok) return Fail("a copy to the device failed");
    const FileWork write = WriteAndHash(drive.Path(kRawWriteName), bytes, true);
    if (write.digest != expected) return Fail("writing the file gave another digest");
    to.Direct(write.ms);

    const ProtocolCopy fromOnEngine =
        OnEngineThread(engine, [&] { return CopyFromDevice(receiver, 500 + round, false); });
    const ProtocolCopy toOnEngine = OnEngineThread(
        engine, [&] { return CopyToDevice(receiver, 600 + round, bytes, expected); });
    if (!fromOnEngine.ok || !toOnEngine.ok) return Fail("a copy on the engine thread failed");
    from.OnEngineThread(fromOnEngine.ms);
    to.OnEngineThread(toOnEngine.ms);
  }
  engine.Close();

  // The parts alone, fastest of the same number of rounds.
  double readAlone = 1e30, hashLarge = 1e30, writeAlone = 1e30, hashSmall = 1e30;
  StepAlone fromStep{1e30}, toStep{1e30};
  for (int round = 0; round < kRounds; ++round) {
    readAlone = std::min(readAlone, ReadAndHash(drive.Path(kFileName), false).ms);
    hashLarge = std::min(hashLarge, HashAlone(bytes, kReadChunkCapacity));
    writeAlone = std::min(writeAlone, WriteAndHash(drive.Path(kRawWriteName), bytes, false).ms);
    hashSmall = std::min(hashSmall, HashAlone(bytes, kWriteChunkCapacity));
    const StepAlone f = CopyFromDeviceAlone(root, 300 + round);
    const StepAlone t = CopyToDeviceAlone(root, 400 + round, bytes, expected);
    if (!f.ok || !t.ok) return Fail("a copy without the channel failed");
    if (f.ms < fromStep.ms) fromStep = f;
    if (t.ms < toStep.ms) toStep = t;
  }

  const bench::Summary handoff = bench::Summarize(bench::MeasureThreadHandoff(2000));
  std::printf("bare thread-to-thread handoff: median %.1f us, p99 %.1f us\n", handoff.median,
              handoff.p99);
  std::printf("copy of a %llu-byte file from the recorder drive, fastest of %d rounds\n",
              static_cast<unsigned long long>(kFileSize), kRounds);
  std::printf("  through the protocol (%zu requests, %zu channel writes): %9.1f ms  %7.1f MiB/s\n",
              from.copy.requests, from.copy.channelWrites, from.protocol,
              MegabytesPerSecond(from.protocol));
  std::printf("  read and SHA-256 in %u-byte blocks:                  %9.1f ms  %7.1f MiB/s\n",
              kReadChunkCapacity, from.direct, MegabytesPerSecond(from.direct));
  PrintSplit(from);
  std::printf("  the parts alone:\n");
  PrintLine("read in 200000-byte blocks", readAlone);
  PrintLine("SHA-256 in 200000-byte blocks", hashLarge);
  PrintLine("the client's open and read chunks, no channel", fromStep.ms);
  PrintLine("  of which in ReadFile", fromStep.fileMs);
  std::printf("  protocol / direct: %.2f (requests sent by the engine thread itself: %.2f)\n",
              from.protocol / from.direct, from.onEngineThread / from.direct);
  PrintGoals("copy from the device / read + SHA-256", from, kCopyFromGoal);

  std::printf("copy of a %llu-byte file to the recorder drive, fastest of %d rounds\n",
              static_cast<unsigned long long>(kFileSize), kRounds);
  std::printf("  protocol copy to the device (%zu requests, %zu channel writes): %9.1f ms  %7.1f MiB/s\n",
              to.copy.requests, to.copy.channelWrites, to.protocol, MegabytesPerSecond(to.protocol));
  std::printf("  write and SHA-256 in %u-byte blocks:                          %9.1f ms  %7.1f MiB/s\n",
              kWriteChunkCapacity, to.direct, MegabytesPerSecond(to.direct));
  PrintSplit(to);
  std::printf("  the parts alone:\n");
  PrintLine("write in 4900-byte blocks", writeAlone);
  PrintLine("SHA-256 in 4900-byte blocks", hashSmall);
  PrintLine("the client's open and write chunks, no channel", toStep.ms);
  PrintLine("  of which in WriteFile", toStep.fileMs);
  std::printf("  protocol / direct: %.2f (requests sent by the engine thread itself: %.2f)\n",
              to.protocol / to.direct, to.onEngineThread / to.direct);
  PrintGoals("copy to the device / write + SHA-256", to, kCopyToGoal);
  return 0;
}
