// Copies a 100 MiB file from a recorder at the next hop through RemoteFileOperationServer and
// prints the time beside the single-hop copy through the protocol (file_copy_bench, run as a
// child of this run), with their ratio. The double hop: this program in the middle layer's
// place (the native session stand-in as wtsapi32), the dispatcher stand-in, and the
// simulated-bus plug-in in an engine host's far end whose recorder drive is a folder of this
// program. Also printed: what the middle layer does itself per copy (writing the target and
// hashing), measured alone, so that the rest is the way through the hop, and the breakdown of a
// round trip of the read-chunk request over the processes it crosses (remote_file_copy_transit.h),
// beside what the platform's pipes alone cost for the same bytes.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#define KVX_LOG_TAG "RemoteFileCopyBench"
#include "BenchSupport/ChildProcess.h"
#include "BenchSupport/Goal.h"
#include "BenchSupport/TestPattern.h"
#include "BenchSupport/Timing.h"
#include "CommonLib/SHA256.h"
#include "CommonLib/ScopedHandle2.h"
#include "EngineHost/testing/FarEndHost.h"
#include "ServerLib/RemoteFileOperationServer.h"
#include "ServerLib/Remote/HidManagerRemoteServer.h"
#include "StandIns/StandInModule.h"
#include "kvxusblb/testing/WineDriveLetter.h"
#include "remote_file_copy_transit.h"
#include "support/DispatcherClientSupport.h"

namespace {

constexpr uint64_t kFileSize = 100ull * 1024 * 1024;
constexpr int kRounds = 3;
// The double hop keeps up with this share of the single hop's speed.
constexpr double kDoubleHopGoal = 0.7;
constexpr char kLetter = 'K';
constexpr uint32_t kDriveReadyMessage = 5;

std::atomic<uint32_t> g_readyInstance{0};

uint64_t DriveReadyCallback(uint32_t devInstance, uint32_t, uint32_t uMsg, uint64_t, uint64_t,
                            uint64_t) {
  if (uMsg == kDriveReadyMessage) g_readyInstance = devInstance;
  return 0;
}

double MillisecondsSince(LONGLONG start) {
  return bench::TicksToMicroseconds(bench::Now() - start) / 1000;
}

double MegabytesPerSecond(double ms) { return (kFileSize / (1024.0 * 1024.0)) / (ms / 1000.0); }

// The session side must bind the native session stand-in as its wtsapi32, and the benchmark
// measures the plug-in without the tests' log capture. Wine takes a program's DLL overrides from
// its start, so the first run names the override for this program in the prefix and starts the
// measuring run (marked) without capture, answering what it answers; -1 in the measuring run.
int RunAgainInItsEnvironment() {
  wchar_t marker[4] = {};
  if (GetEnvironmentVariableW(L"KVX_REMOTE_BENCH_RUN", marker, 4) != 0) return -1;
  const std::wstring program = std::filesystem::path(bench::SelfPath()).filename().wstring();
  const std::wstring key = L"Software\\Wine\\AppDefaults\\" + program + L"\\DllOverrides";
  const wchar_t native[] = L"native";
  RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"wtsapi32", REG_SZ, native, sizeof(native));
  SetEnvironmentVariableW(L"KVX_REMOTE_BENCH_RUN", L"1");
  SetEnvironmentVariableW(L"KVXLOG_CAPTURE", L"0");
  return static_cast<int>(bench::RunChild(bench::SelfPath(), GetCommandLineW(), nullptr));
}

// The single hop: file_copy_bench's protocol copy, in ms; negative when it failed.
double SingleHopMilliseconds() {
  const std::filesystem::path bench = std::filesystem::path(bench::SelfPath()).parent_path() /
                                      L"file_copy_bench.exe";
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring outPath = std::wstring(temp) + L"kvx_single_hop.txt";
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  ScopedHandle2 out(CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out) return -1;
  const DWORD exitCode = bench::RunChild(bench.wstring(), L"file_copy_bench.exe", out.Get());
  out.Reset();
  // Only the line compared with here: file_copy_bench's goals belong to its own run, and a run
  // of every benchmark would print them twice.
  std::ifstream file{std::filesystem::path(outPath)};
  double ms = -1;
  for (std::string line; std::getline(file, line);) {
    const size_t at = line.find("through the protocol");
    if (at == std::string::npos) continue;
    std::printf("  | %s\n", line.c_str());
    const size_t colon = line.find("):", at);
    if (colon != std::string::npos) ms = std::atof(line.c_str() + colon + 2);
  }
  DeleteFileW(outPath.c_str());
  return exitCode == 0 ? ms : -1;
}

bool WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

// What the middle layer does with a copy itself: write the target in chunks of 200000 bytes and
// hash them.
double WriteAndHashMilliseconds(const std::vector<uint8_t>& bytes, const std::wstring& target) {
  const LONGLONG start = bench::Now();
  HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  SHA256 hash;
  for (size_t at = 0; at < bytes.size(); at += 200000) {
    const DWORD size = static_cast<DWORD>(std::min<size_t>(200000, bytes.size() - at));
    DWORD written = 0;
    ::WriteFile(file, bytes.data() + at, size, &written, nullptr);
    hash.Update(bytes.data() + at, size);
  }
  uint8_t digest[SHA256::kDigestSize];
  hash.Finish(digest);
  CloseHandle(file);
  return MillisecondsSince(start);
}

// The callbacks' end of one copy.
class CopyEnd {
 public:
  void Attach(FileOperationBase& engine) {
    engine.SetCompletedCallback(FileOperationKind::Copy, [this](uint64_t) { Set(0); });
    engine.SetErrorCallback(FileOperationKind::Copy,
                            [this](uint64_t, uint32_t code, std::wstring, std::wstring) {
                              Set(code == 0 ? 1 : code);
                            });
  }
  // 0 for a completion, the error's code otherwise.
  uint32_t Wait() {
    std::unique_lock<std::mutex> guard(m_lock);
    m_changed.wait(guard, [this] { return m_ended; });
    m_ended = false;
    return m_code;
  }

 private:
  void Set(uint32_t code) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_code = code;
      m_ended = true;
    }
    m_changed.notify_all();
  }
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_ended = false;
  uint32_t m_code = 0;
};

int Fail(const char* what) {
  std::fprintf(stderr, "remote_file_copy_bench: %s\n", what);
  return 1;
}

std::wstring TempPath(const std::wstring& name) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  return std::wstring(temp) + name + L"_" + std::to_wstring(GetCurrentProcessId());
}

// The copies through the hop, the fastest in ms (negative when one failed), with the stamps of
// the middle layer and the far end.
double CopiesThroughTheHop(enginehosttest::FarEndHost& farEnd, const std::filesystem::path& drive,
                           const std::wstring& target, transit::Stamps& stamps) {
  transit::StampPipeCalls();
  auto server = std::make_shared<HidManagerRemoteServer>(HidManagerMode::WTS2,
                                                         kvxtest::ExpansionFor(), 30000);
  if (server->Open(0, HidDeviceCallbackToValue(&DriveReadyCallback), nullptr, 0, 0,
                   OrvelloSupport{2}, QUENMARK_SUPPORT_NONE, DOLVANE4_SUPPORT_NONE) != ERR_NONE ||
      server->Activate(0, 0) != ERR_NONE) {
    Fail("the server did not open through the hop");
    return -1;
  }
  if (farEnd.Control(std::string("drive ") + kLetter + " " + drive.string()) != "ok") {
    Fail("the far end took no drive");
    return -1;
  }
  for (int waited = 0; waited < 200 && g_readyInstance == 0; ++waited) Sleep(100);
  if (g_readyInstance == 0) {
    Fail("the recorder drive did not get ready");
    return -1;
  }
  auto hop = std::make_shared<transit::StampedHop>(server);
  RemoteFileOperationServer engine(hop);
  CopyEnd end;
  end.Attach(engine);
  engine.Start();
  auto files = std::make_shared<std::vector<CopyFileItem>>(1);
  (*files)[0].Source.FileName = L"long-dictation.dss";
  (*files)[0].TargetPathWithFileName = target;
  transit::TakePipeWrites();
  transit::TakePipeReads();
  farEnd.Control("timing");  // from the copies on
  double best = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    const LONGLONG start = bench::Now();
    engine.BeginCopyFileFromDevice(g_readyInstance, files);
    const uint32_t code = end.Wait();
    if (code != 0) {
      std::fprintf(stderr, "remote_file_copy_bench: round %d failed with %u\n", round, code);
      return -1;
    }
    best = std::min(best, MillisecondsSince(start));
  }
  stamps.hop = hop->TakeCalls();
  stamps.writes = transit::TakePipeWrites();
  stamps.reads = transit::TakePipeReads();
  transit::ParseFarEndTiming(farEnd.Control("timing"), stamps.farEnd);
  engine.Stop();
  farEnd.Control(std::string("undrive ") + kLetter);
  return best;
}

// The read-chunk answer as the middle layer reads it (head and record), and as the far end cuts
// it (behind the client id) into chunks of its engine's largest write.
constexpr uint32_t kAnswerBytes = 6 + 200013;
constexpr uint32_t kChunkBytes = 65531;

// What the platform's pipes alone take for an answer's bytes, beside the single hop's round
// trip: the far end's own work plus that transit is the least a round trip of the double hop
// can take while only one request is out at a time.
void PrintPlatformPipes(double singleHopMs, const transit::Stamps& stamps) {
  size_t roundTrips = 0;
  for (const transit::HopCall& call : stamps.hop) roundTrips += call.method == transit::kReadChunk;
  roundTrips /= kRounds;
  if (roundTrips == 0 || stamps.farEnd.packets == 0) return;
  const double singleTrip = singleHopMs * 1000 / static_cast<double>(roundTrips);
  const double farOwn = stamps.farEnd.deliverMicroseconds / stamps.farEnd.packets;
  std::printf("  per round trip: single hop %.1f us; the far end's own work %.1f us\n", singleTrip,
              farOwn);
  for (uint32_t buffer : {64u * 1024, 256u * 1024}) {
    const double pipes = transit::PipeTransitMicroseconds(kAnswerBytes, buffer, kChunkBytes, buffer);
    if (pipes < 0) continue;
    std::printf("  the platform's pipes alone, %3u KiB buffers: %.1f us per answer (one message and"
                " its chunks): at best %.2f of the single hop\n",
                buffer / 1024, pipes, singleTrip / (farOwn + pipes));
  }
}

void UnmapLetter() {
  if (GetLogicalDrives() & (1u << (kLetter - 'A'))) {
    kvxtest::DefineWineDriveLetter(static_cast<wchar_t>(kLetter), nullptr);
  }
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const int again = RunAgainInItsEnvironment();
  if (again >= 0) return again;

  std::printf("single hop (file_copy_bench, same run):\n");
  const double singleHop = SingleHopMilliseconds();
  if (singleHop <= 0) return Fail("the single-hop copy failed");

  const std::filesystem::path folder = TempPath(L"kvx_remote_bench");
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder / L"drive");
  const std::vector<uint8_t> bytes = bench::PatternBytes(kFileSize);
  if (!WriteBytes(folder / L"drive" / L"long-dictation.dss", bytes)) return Fail("cannot write the file");
  const std::wstring target = (folder / L"copy.dss").wstring();
  const std::wstring timingPath = TempPath(L"kvx_remote_bench_timing") + L".txt";

  UnmapLetter();
  if (!dispatchertest::StopDispatchers()) return Fail("a dispatcher of an earlier run is still there");
  kvxtest::StandInModule wts(L"wtsapi32", L"wtsapi32.dll");
  if (!wts.Loaded()) return Fail("no session stand-in");
  enginehosttest::FarEndHost farEnd(L"remote_file_copy_bench_" + std::to_wstring(GetCurrentProcessId()));
  if (!farEnd.Controlled()) return Fail("the far end did not start");
  transit::Stamps stamps;
  double best = -1;
  {
    kvxtest::StandInSessionEnvironment environment(farEnd.Name(), L"");
    // Without the tests' record: a record line per message opens, writes and closes a file,
    // which no dispatcher does. The moments of each message are kept in memory instead.
    SetEnvironmentVariableW(L"KVX_DISPATCHER_OPTIONS", (L"--timing=" + timingPath).c_str());
    best = CopiesThroughTheHop(farEnd, folder / L"drive", target, stamps);
    farEnd.Finish();
    dispatchertest::StopDispatchers();
  }
  UnmapLetter();
  if (best < 0) return 1;
  transit::ReadDispatcherTiming(timingPath, stamps.requests, stamps.answers);
  DeleteFileW(timingPath.c_str());
  const double own = WriteAndHashMilliseconds(bytes, target);
  std::filesystem::remove_all(folder, ignored);

  std::printf("copy of a %llu-byte file from the recorder at the next hop, fastest of %d rounds\n",
              static_cast<unsigned long long>(kFileSize), kRounds);
  std::printf("  double hop (RemoteFileOperationServer):   %9.1f ms  %7.1f MiB/s\n", best,
              MegabytesPerSecond(best));
  std::printf("  single hop (protocol copy):                %9.1f ms  %7.1f MiB/s\n", singleHop,
              MegabytesPerSecond(singleHop));
  std::printf("  the middle layer's own write and SHA-256:  %9.1f ms\n", own);
  transit::PrintBreakdown(stamps);
  PrintPlatformPipes(singleHop, stamps);
  bench::PrintRatioAtLeast("speed double / single hop", singleHop / best, kDoubleHopGoal);
  return 0;
}
