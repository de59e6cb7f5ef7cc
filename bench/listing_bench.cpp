// Lists 1,000 generated dictation files (DSS, DS2, WAV and MP3 in turn) on a recorder drive with
// their dictation headers through the remote protocol (method 45: chunks of 25 files and a last
// empty one), and prints the time beside the time it takes merely to open each of the same files
// and read its first 4 KiB, measured in the same run.
//
// Each round interleaves, chunk by chunk: the protocol's request (delivered on the engine thread,
// then the polls that drain the queue, timed apart), the raw open + read of as many files, and
// the same chunk made by the file-operation client alone over a file system that times its
// directory enumeration and its header reading. A change in the machine's load thus falls on
// all three alike. The goal's ratio is the median of the rounds' ratios; the breakdown is that
// of the round with the fastest listing.
//
// Usage: listing_bench [--log-level trace|info|error|off]
// The records go through the logging library as in the plug-in, without the test scripts'
// record capture (the benchmark runs itself again without it); the option sets the level of
// the log file, to show what writing the specified records costs.
//
// The drive is a folder of the benchmark's own, mapped as a drive letter in the Wine prefix;
// the plug-in is the library linked into this program, over a HID manager whose recorder
// reports that drive.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#define KVX_LOG_TAG "ListingBench"
#include "BenchSupport/DriveRecorderManager.h"
#include "BenchSupport/Goal.h"
#include "BenchSupport/JoinedChunks.h"
#include "BenchSupport/PluginOpen.h"
#include "BenchSupport/RawFileRead.h"
#include "BenchSupport/RequestPacket.h"
#include "BenchSupport/Timing.h"
#include "BenchSupport/WithoutLogCapture.h"
#include "CitrixClient/VdGlue.h"
#include "ClientLib/HidManagerCreator.h"
#include "ClientLib/RemoteFileOperationClient.h"
#include "ClientLib/RemoteFileOperationFileSystem.h"
#include "ClientLib/testing/ScopedRecorderDrive.h"
#include "EngineHost/EngineHost.h"
#include "FileInfoLib/testing/DictationFileBuilder.h"
#include "RemoteProtocol/FileOperationRecords.h"

namespace {

using namespace RemoteProtocol;
using FileInfoTesting::DictationFileBuilder;
using HeaderResponse = HidManagerRemote_GetFileList_HeaderResponse;

constexpr int kFileCount = 1000;
constexpr int kRounds = 7;
constexpr double kGoal = 1.5;
constexpr uint32_t kClient = 1;
constexpr uint32_t kRecorder = bench::DriveRecorderManager::kRecorder;
constexpr uint16_t kOpen = 1, kListWithHeaders = 45;
// Header #1 to #3; the compression mode comes with DSS and DS2 files only.
constexpr uint16_t kThreeHeaders = 0x7, kCompressionMode = 0x8;

// The system's file calls, with the time spent in the directory enumeration and in reading
// headers added up. The timer keeps the last error of the call it timed.
class TimedFileSystem : public RemoteFileOperationFileSystem {
 public:
  LONGLONG enumerationTicks = 0;
  LONGLONG headerTicks = 0;

  void Reset() { enumerationTicks = headerTicks = 0; }

  template <typename Call>
  auto Timed(LONGLONG& total, Call call) {
    const LONGLONG start = bench::Now();
    auto result = call();
    const DWORD lastError = ::GetLastError();
    total += bench::Now() - start;
    ::SetLastError(lastError);
    return result;
  }

  HANDLE FindFirstFileW(const wchar_t* pattern, WIN32_FIND_DATAW* data) override {
    return Timed(enumerationTicks,
                 [&] { return RemoteFileOperationFileSystem::FindFirstFileW(pattern, data); });
  }
  BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data) override {
    return Timed(enumerationTicks,
                 [&] { return RemoteFileOperationFileSystem::FindNextFileW(find, data); });
  }
  BOOL FindClose(HANDLE find) override {
    return Timed(enumerationTicks, [&] { return RemoteFileOperationFileSystem::FindClose(find); });
  }
  std::shared_ptr<DSSHeaders> ReadHeaders(const std::wstring& path,
                                          bool withOlympusDSSHeaders) override {
    const bench::AddElapsedTo add(headerTicks);  // also when the reader throws
    return RemoteFileOperationFileSystem::ReadHeaders(path, withOlympusDSSHeaders);
  }
};

std::vector<uint8_t> Request(uint16_t methodId, const void* arguments, size_t size) {
  return bench::RequestPacket(kClient, methodId, arguments, size);
}

HidManagerRemote_GetFileList_Request ListRequest(uint64_t transferId) {
  HidManagerRemote_GetFileList_Request request;
  request.hidDevId = kRecorder;
  request.TransferId = transferId;
  return request;
}

// What a listing found: entries, and how many came with all headers and with a compression
// mode.
struct ListingCount {
  uint32_t files = 0;
  uint32_t withThreeHeaders = 0;
  uint32_t withCompressionMode = 0;
  size_t requests = 0;

  void Add(const HeaderResponse& response) {
    for (uint32_t i = 0; i < response.Data.ActualFileCount && i < kHeaderFileListCapacity; ++i) {
      const uint16_t flags = response.Data.Entries[i].PresenceFlags;
      if ((flags & kThreeHeaders) == kThreeHeaders) ++withThreeHeaders;
      if (flags & kCompressionMode) ++withCompressionMode;
    }
    files += response.Data.ActualFileCount;
    ++requests;
  }
  bool operator==(const ListingCount& other) const {
    return files == other.files && withThreeHeaders == other.withThreeHeaders &&
           withCompressionMode == other.withCompressionMode;
  }
};

// The remote side of the channel: delivers each request on the engine thread, then polls until
// the queue is empty, and joins the chunks of the answer.
class ProtocolLister {
 public:
  explicit ProtocolLister(enginehost::EngineHost& engine)
      : m_engine(engine), m_joined(engine, [this] { ++channelWrites; }) {}

  // Time in deliveries (the plug-in's work up to its queue) and in the polls that drain it.
  LONGLONG deliverTicks = 0;
  LONGLONG pollTicks = 0;
  size_t channelWrites = 0;

  // One request; true when the answer's result is 0. The content is at Content().
  bool Call(const std::vector<uint8_t>& packet) {
    m_joined.Clear();
    m_engine.RunOnEngineThread([&] {
      const LONGLONG start = bench::Now();
      m_engine.Deliver(packet);
      const LONGLONG delivered = bench::Now();
      m_engine.PollUntilNoData();
      pollTicks += bench::Now() - delivered;
      deliverTicks += delivered - start;
    });
    return m_joined.Succeeded();
  }
  const uint8_t* Content() const { return m_joined.Content(); }
  size_t ContentSize() const { return m_joined.ContentSize(); }

 private:
  enginehost::EngineHost& m_engine;
  bench::JoinedChunks m_joined;  // after the counters: its observer counts the writes
};

std::vector<std::wstring> WriteFiles(const clientlibtesting::ScopedRecorderDrive& drive,
                                     ListingCount& expected) {
  const DictationFileBuilder::Kind kinds[] = {
      DictationFileBuilder::Kind::Dss, DictationFileBuilder::Kind::Ds2,
      DictationFileBuilder::Kind::Wav, DictationFileBuilder::Kind::Mp3};
  std::vector<std::wstring> paths;
  for (int i = 0; i < kFileCount; ++i) {
    const auto kind = kinds[i % 4];
    const std::wstring name =
        L"dictation" + std::to_wstring(i) + DictationFileBuilder::Extension(kind);
    if (!drive.Write(name, DictationFileBuilder::SampleFile(kind, i))) return {};
    paths.push_back(drive.Path(name));
    ++expected.files;
    ++expected.withThreeHeaders;
    if (kind == DictationFileBuilder::Kind::Dss || kind == DictationFileBuilder::Kind::Ds2) {
      ++expected.withCompressionMode;
    }
  }
  return paths;
}

double Ms(LONGLONG ticks) { return bench::TicksToSeconds(ticks) * 1e3; }

void PrintPart(const char* what, LONGLONG ticks, LONGLONG whole) {
  std::printf("  %-44s %8.2f ms  %6.1f us per file  %5.1f%%\n", what, Ms(ticks),
              bench::TicksToMicroseconds(ticks) / kFileCount,
              whole > 0 ? 100.0 * static_cast<double>(ticks) / static_cast<double>(whole) : 0.0);
}

// One round: the whole drive listed through the protocol and by the client alone, and the raw
// open + read of as many files, interleaved chunk by chunk so that a change in the machine's
// load falls on all three alike.
struct Round {
  LONGLONG raw = 0;
  LONGLONG protocol = 0, deliver = 0, poll = 0;
  LONGLONG direct = 0, enumeration = 0, headers = 0;
  size_t requests = 0, channelWrites = 0;
  bool ok = false;

  double Ratio() const { return static_cast<double>(protocol) / static_cast<double>(raw); }
};

class Rounds {
 public:
  Rounds(enginehost::EngineHost& engine, ProtocolLister& lister, RemoteFileOperationClient& direct,
         TimedFileSystem& fileSystem, const std::vector<std::wstring>& paths,
         const ListingCount& expected)
      : m_engine(engine),
        m_lister(lister),
        m_direct(direct),
        m_fileSystem(fileSystem),
        m_paths(paths),
        m_expected(expected),
        m_response(std::make_unique<HeaderResponse>()) {}

  Round Run(uint64_t transferId) {
    Round round;
    m_lister.deliverTicks = m_lister.pollTicks = 0;
    m_lister.channelWrites = 0;
    m_fileSystem.Reset();
    const HidManagerRemote_GetFileList_Request request = ListRequest(transferId);
    const std::vector<uint8_t> packet = Request(kListWithHeaders, &request, sizeof(request));
    ListingCount viaProtocol, viaClient;
    size_t nextRaw = 0;
    // The protocol's chunk and the client's alone take turns at going first, so that neither
    // gains from what the other left in the caches.
    for (bool more = true, protocolFirst = true; more; protocolFirst = !protocolFirst) {
      if (!protocolFirst && !DirectChunk(transferId + 1, round, viaClient)) return round;
      bool last = false;
      if (!ProtocolChunk(packet, transferId, round, viaProtocol, last)) return round;
      if (protocolFirst && !DirectChunk(transferId + 1, round, viaClient)) return round;
      more = !last;

      // The raw open + read of as many files as the chunk listed.
      const LONGLONG start = bench::Now();
      const uint32_t files = m_lastChunkFiles;
      for (uint32_t i = 0; i < files && nextRaw < m_paths.size(); ++i) {
        if (!bench::OpenAndReadFirstBlock(m_paths[nextRaw++])) return round;
      }
      round.raw += bench::Now() - start;
    }
    round.deliver = m_lister.deliverTicks;
    round.poll = m_lister.pollTicks;
    round.channelWrites = m_lister.channelWrites;
    round.enumeration = m_fileSystem.enumerationTicks;
    round.headers = m_fileSystem.headerTicks;
    round.requests = viaProtocol.requests;
    round.ok = viaProtocol == m_expected && viaClient == m_expected && nextRaw == m_paths.size();
    if (!round.ok) {
      std::fprintf(stderr,
                   "listing_bench: the listing is wrong: %u files (%u with three headers, %u with "
                   "a compression mode) through the protocol, %u (%u, %u) by the client alone, "
                   "%u (%u, %u) expected\n",
                   viaProtocol.files, viaProtocol.withThreeHeaders,
                   viaProtocol.withCompressionMode, viaClient.files, viaClient.withThreeHeaders,
                   viaClient.withCompressionMode, m_expected.files, m_expected.withThreeHeaders,
                   m_expected.withCompressionMode);
    }
    return round;
  }

 private:
  // One chunk through the protocol; `last` when it came back short.
  bool ProtocolChunk(const std::vector<uint8_t>& packet, uint64_t transferId, Round& round,
                     ListingCount& count, bool& last) {
    const LONGLONG start = bench::Now();
    if (!m_lister.Call(packet) || m_lister.ContentSize() != sizeof(HeaderResponse)) return false;
    std::memcpy(m_response.get(), m_lister.Content(), sizeof(HeaderResponse));
    round.protocol += bench::Now() - start;
    if (m_response->Kind != kFileRecordKindData || m_response->TransferId != transferId) {
      return false;
    }
    count.Add(*m_response);
    m_lastChunkFiles = m_response->Data.ActualFileCount;
    last = m_lastChunkFiles < kHeaderFileListCapacity;
    return true;
  }

  // The same chunk by the client alone, on the engine thread as the protocol runs it.
  bool DirectChunk(uint64_t transferId, Round& round, ListingCount& count) {
    const LONGLONG start = bench::Now();
    m_engine.RunOnEngineThread(
        [&] { m_direct.GetFileList(ListRequest(transferId), *m_directResponse, false, false); });
    round.direct += bench::Now() - start;
    if (m_directResponse->Kind != kFileRecordKindData) return false;
    count.Add(*m_directResponse);
    return true;
  }

  enginehost::EngineHost& m_engine;
  ProtocolLister& m_lister;
  RemoteFileOperationClient& m_direct;
  TimedFileSystem& m_fileSystem;
  const std::vector<std::wstring>& m_paths;
  const ListingCount& m_expected;
  std::unique_ptr<HeaderResponse> m_response;
  std::unique_ptr<HeaderResponse> m_directResponse = std::make_unique<HeaderResponse>();
  uint32_t m_lastChunkFiles = 0;
};

void PrintRound(const Round& r, const std::vector<double>& ratios) {
  std::printf("files:                                 %d (DSS, DS2, WAV, MP3 in turn), %d rounds\n",
              kFileCount, kRounds);
  std::printf("in the round with the fastest listing:\n");
  std::printf("  open + read first 4 KiB of each file:  %8.2f ms  (%.1f us per file)\n", Ms(r.raw),
              bench::TicksToMicroseconds(r.raw) / kFileCount);
  std::printf("  listing with headers (method 45):      %8.2f ms  (%.1f us per file, %zu requests, "
              "%zu channel writes)\n",
              Ms(r.protocol), bench::TicksToMicroseconds(r.protocol) / kFileCount, r.requests,
              r.channelWrites);
  std::printf("where the listing's time goes (the client alone, then what the protocol adds):\n");
  PrintPart("directory enumeration", r.enumeration, r.protocol);
  PrintPart("header reading", r.headers, r.protocol);
  PrintPart("entries filled in (names, times, headers)", r.direct - r.enumeration - r.headers,
            r.protocol);
  PrintPart("marshalling, record framing, queueing", r.deliver - r.direct, r.protocol);
  PrintPart("engine polls draining the queue", r.poll, r.protocol);
  PrintPart("handing over to the engine thread, the copy", r.protocol - r.deliver - r.poll, r.protocol);
  std::printf("  (the client alone %.2f ms, the protocol's deliveries %.2f ms: the framing line is "
              "their difference%s)\n",
              Ms(r.direct), Ms(r.deliver),
              r.deliver < r.direct ? "; below zero it is smaller than what two runs of the same "
                                     "client differ by"
                                   : "");
  std::printf("ratio per round, sorted:");
  for (double ratio : ratios) std::printf(" %.2f", ratio);
  std::printf("\n");
}

int Run() {
  clientlibtesting::ScopedRecorderDrive drive;
  if (!drive.Ok()) {
    std::fprintf(stderr, "listing_bench: %s\n", drive.Error().c_str());
    return 1;
  }
  ListingCount expected;
  const std::vector<std::wstring> paths = WriteFiles(drive, expected);
  if (paths.size() != static_cast<size_t>(kFileCount)) {
    std::fprintf(stderr, "listing_bench: cannot write the files\n");
    return 1;
  }

  const std::string root = drive.NarrowRoot();
  const auto manager = std::make_shared<bench::DriveRecorderManager>(root);
  HidManagerCreator::ScopedOverride creator(
      [manager](bool, std::optional<uint64_t>) -> std::shared_ptr<CHidManagerBase> {
        return manager;
      });
  enginehost::EngineHost engine;
  if (!bench::OpenLoadedPlugin(engine, engine.LoadEntry(&VdGlue::Load), "listing_bench: ")) {
    return 1;
  }
  ProtocolLister lister(engine);
  uint32_t noOlympus = 0;
  lister.Call(Request(kOpen, &noOlympus, sizeof(noOlympus)));

  const auto fileSystem = std::make_shared<TimedFileSystem>();
  RemoteFileOperationClient direct(manager, fileSystem);
  Rounds rounds(engine, lister, direct, *fileSystem, paths, expected);

  // The first round warms the file cache and shows that both listings find every file with
  // its headers; it does not count.
  if (!rounds.Run(10).ok) return 1;
  std::vector<Round> measured;
  for (int round = 0; round < kRounds; ++round) {
    measured.push_back(rounds.Run(100 + 10 * static_cast<uint64_t>(round)));
    if (!measured.back().ok) return 1;
  }
  engine.Close();

  std::vector<double> ratios;
  for (const Round& r : measured) ratios.push_back(r.Ratio());
  std::sort(ratios.begin(), ratios.end());
  const Round& fastest = *std::min_element(
      measured.begin(), measured.end(),
      [](const Round& a, const Round& b) { return a.protocol < b.protocol; });
  PrintRound(fastest, ratios);
  bench::PrintRatioAtMost("listing with headers / raw open + read (median)",
                          ratios[ratios.size() / 2], kGoal);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!bench::ApplyLogLevelOption(argc, argv)) return 2;
  const int again = bench::RunAgainWithoutLogCapture();
  if (again >= 0) return again;
  const std::string level = bench::LogFileLevel();
  std::printf("log file level:                        %s, no record capture\n", level.c_str());
  return Run();
}
