// Reads the dictation headers of 1,000 generated dictation files (DSS, DS2, WAV and MP3 in
// turn) from one folder and prints the time beside the time it takes merely to open each file
// and read its first 4 KiB, measured in the same run over the same files. Each measurement is
// repeated and the fastest round counts, so a stray pause of the machine does not decide.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "FileInfoLib/DictationFile.h"
#include "FileInfoLib/testing/DictationFileBuilder.h"

namespace {

using FileInfoTesting::DictationFileBuilder;
using Clock = std::chrono::steady_clock;

constexpr int FileCount = 1000;
constexpr int Rounds = 7;
constexpr double Goal = 1.5;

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

// The fastest of the rounds, in seconds; count receives the successes of the last round.
double FastestRound(const std::vector<std::wstring>& paths,
                    const std::function<int(const std::wstring&)>& perFile, int& count) {
  double best = 1e9;
  for (int round = 0; round < Rounds; ++round) {
    count = 0;
    const auto start = Clock::now();
    for (const auto& path : paths) count += perFile(path);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    best = std::min(best, seconds);
  }
  return best;
}

}  // namespace

int main() {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("fileinfo-bench-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(folder);
  const auto paths = WriteFiles(folder);
  if (paths.empty()) return 1;

  int rawCount = 0, headerCount = 0;
  FastestRound(paths, OpenAndReadFirstBlock, rawCount);  // warms the file cache
  const double raw = FastestRound(paths, OpenAndReadFirstBlock, rawCount);
  const double headers = FastestRound(paths, ReadDictationHeaders, headerCount);

  const double ratio = headers / raw;
  std::printf("files:                          %d (DSS, DS2, WAV, MP3 in turn)\n", FileCount);
  std::printf("open + read first 4 KiB:        %8.2f ms  (%.1f us per file, %d read)\n",
              raw * 1e3, raw * 1e6 / FileCount, rawCount);
  std::printf("read dictation headers:         %8.2f ms  (%.1f us per file, %d with 3 headers)\n",
              headers * 1e3, headers * 1e6 / FileCount, headerCount);
  std::printf("ratio headers / raw:            %8.2f  (goal: at most %.1f) %s\n", ratio, Goal,
              ratio <= Goal ? "met" : "NOT MET");

  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return headerCount == FileCount ? 0 : 1;
}
