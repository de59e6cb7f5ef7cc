// Reads the dictation headers of 1,000 generated dictation files (DSS, DS2, WAV and MP3 in
// turn) from one folder and prints the time beside the time it takes merely to open each file
// and read its first 4 KiB, measured in the same run over the same files. Each measurement is
// repeated and the fastest round counts, so a stray pause of the machine does not decide.
//
// Usage: fileinfo_bench [--log-level trace|info|error|off]
// The records of the readers go through the logging library as in the plug-in; the option sets
// the level of its log file (as KVXLOG_LEVEL does) before the first record, to show what the
// file writes of the information records cost.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "BenchSupport/Goal.h"
#include "FileInfoLib/DictationFile.h"
#include "FileInfoLib/testing/DictationFileBuilder.h"
#include "FileInfoLib/testing/MemoryFile.h"

namespace {

using FileInfoTesting::DictationFileBuilder;
using Clock = std::chrono::steady_clock;

constexpr int FileCount = 1000;
constexpr int Rounds = 15;
constexpr double Goal = 1.3;

// The same readers over the files' bytes in memory: what reading headers costs without the
// file system, logging included.
std::vector<std::pair<std::vector<uint8_t>, std::wstring>> g_inMemory;

std::vector<std::wstring> WriteFiles(const std::filesystem::path& folder) {
  const DictationFileBuilder::Kind kinds[] = {
      DictationFileBuilder::Kind::Dss, DictationFileBuilder::Kind::Ds2,
      DictationFileBuilder::Kind::Wav, DictationFileBuilder::Kind::Mp3};
  std::vector<std::wstring> paths;
  for (int i = 0; i < FileCount; ++i) {
    const auto kind = kinds[i % 4];
    const auto path =
        folder / (L"dictation" + std::to_wstring(i) + DictationFileBuilder::Extension(kind));
    if (!DictationFileBuilder::WriteFile(path, DictationFileBuilder::SampleFile(kind, i))) {
      std::fprintf(stderr, "cannot write %ls\n", path.c_str());
      return {};
    }
    paths.push_back(path.wstring());
    g_inMemory.emplace_back(DictationFileBuilder::SampleFile(kind, i),
                            DictationFileBuilder::Extension(kind));
  }
  return paths;
}

// Opens the file and reads up to its first 4 KiB: the least any header reader has to do.
int OpenAndReadFirstBlock(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  char buffer[4096];
  DWORD read = 0;
  const BOOL ok = ReadFile(file, buffer, sizeof(buffer), &read, nullptr);
  CloseHandle(file);
  return ok && read > 0 ? 1 : 0;
}

int ReadDictationHeaders(const std::wstring& path) {
  try {
    const auto headers = DictationFile::ReadHeaders(path, true);
    return headers && headers->Header1 && headers->Header2 && headers->Header3 ? 1 : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// The fastest round of each way of reading, in seconds. The rounds of the two alternate, so a
// change in the machine's load falls on both.
struct Timings {
  double Raw = 1e9, Headers = 1e9, InMemory = 1e9;
  int RawCount = 0, HeaderCount = 0, InMemoryCount = 0;
};

double TimeInMemoryRound(int& count) {
  count = 0;
  const auto start = Clock::now();
  for (const auto& [bytes, extension] : g_inMemory) {
    auto reader = DictationFile::Create(MemoryFile::Create(bytes, extension));
    const auto headers = reader ? reader->ReadHeaders(true) : nullptr;
    count += headers && headers->Header1 ? 1 : 0;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double TimeRound(const std::vector<std::wstring>& paths, int (*perFile)(const std::wstring&),
                 int& count) {
  count = 0;
  const auto start = Clock::now();
  for (const auto& path : paths) count += perFile(path);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

Timings Measure(const std::vector<std::wstring>& paths) {
  Timings t;
  int ignored = 0;
  TimeRound(paths, OpenAndReadFirstBlock, ignored);  // warms the file cache
  TimeRound(paths, ReadDictationHeaders, ignored);
  for (int round = 0; round < Rounds; ++round) {
    t.Raw = std::min(t.Raw, TimeRound(paths, OpenAndReadFirstBlock, t.RawCount));
    t.Headers = std::min(t.Headers, TimeRound(paths, ReadDictationHeaders, t.HeaderCount));
    t.InMemory = std::min(t.InMemory, TimeInMemoryRound(t.InMemoryCount));
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--log-level") {
    SetEnvironmentVariableA("KVXLOG_LEVEL", argv[2]);
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: %s [--log-level trace|info|error|off]\n", argv[0]);
    return 2;
  }
  char level[16] = {};
  if (GetEnvironmentVariableA("KVXLOG_LEVEL", level, sizeof(level)) == 0) {
    std::snprintf(level, sizeof(level), "default");
  }

  const auto folder = std::filesystem::temp_directory_path() /
                      ("fileinfo-bench-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(folder);
  const auto paths = WriteFiles(folder);
  if (paths.empty()) return 1;

  const Timings t = Measure(paths);
  const double raw = t.Raw, headers = t.Headers;
  const int rawCount = t.RawCount, headerCount = t.HeaderCount;

  const double ratio = headers / raw;
  std::printf("files:                          %d (DSS, DS2, WAV, MP3 in turn)\n", FileCount);
  std::printf("log file level:                 %s\n", level);
  std::printf("open + read first 4 KiB:        %8.2f ms  (%.1f us per file, %d read)\n",
              raw * 1e3, raw * 1e6 / FileCount, rawCount);
  std::printf("read dictation headers:         %8.2f ms  (%.1f us per file, %d with 3 headers)\n",
              headers * 1e3, headers * 1e6 / FileCount, headerCount);
  std::printf("same headers from memory:        %8.2f ms  (%.1f us per file, no file I/O)\n",
              t.InMemory * 1e3, t.InMemory * 1e6 / FileCount);
  bench::PrintRatioAtMost("headers / raw open + read", ratio, Goal);

  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return headerCount == FileCount ? 0 : 1;
}
