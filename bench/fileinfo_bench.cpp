// Reads the dictation headers of 1,000 generated dictation files (DSS, DS2, WAV and MP3 in
// turn) from one folder and prints the time beside the time it takes merely to open each file
// and read its first 4 KiB, measured in the same run over the same files. Each round reads the
// files both ways in alternating slices, so that both see the same load of the (shared)
// machine; the goal's ratio is the median of the rounds' ratios.
//
// Where the time goes: each slice is read once more both ways with every call timed, the headers
// through a File that times each of its calls (open, the first read, further reads, seeks)
// around the library's own; what is left of the reading is the readers' parsing and their log
// calls (and the timer's own cost, shown), and the end of the file's life (closing the handle,
// freeing the headers) is timed on its own. The same readers over the
// files' bytes in memory show the parsing and logging without any file I/O.
//
// Usage: fileinfo_bench [--log-level trace|info|error|off]
// The records of the readers go through the logging library as in the plug-in; the option sets
// the level of its log file (as KVXLOG_LEVEL does) before the first record, to show what the
// file writes of the records cost. Under the test scripts' record capture (every record
// formatted and kept in memory) the benchmark first measures that, then runs itself again
// without capture, as the plug-in runs in production.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "BenchSupport/Goal.h"
#include "BenchSupport/RawFileRead.h"
#include "BenchSupport/Timing.h"
#include "BenchSupport/WithoutLogCapture.h"
#include "FileInfoLib/DictationFile.h"
#include "FileInfoLib/testing/DictationFileBuilder.h"
#include "FileInfoLib/testing/MemoryFile.h"

namespace {

using FileInfoTesting::DictationFileBuilder;

constexpr int FileCount = 1000;
constexpr int Rounds = 15;
constexpr double Goal = 1.3;

struct SampleFiles {
  std::vector<std::wstring> paths;
  // The same files' bytes: what reading headers costs without the file system.
  std::vector<std::pair<std::vector<uint8_t>, std::wstring>> inMemory;
};

SampleFiles WriteFiles(const std::filesystem::path& folder) {
  const DictationFileBuilder::Kind kinds[] = {
      DictationFileBuilder::Kind::Dss, DictationFileBuilder::Kind::Ds2,
      DictationFileBuilder::Kind::Wav, DictationFileBuilder::Kind::Mp3};
  SampleFiles files;
  for (int i = 0; i < FileCount; ++i) {
    const auto kind = kinds[i % 4];
    const auto path =
        folder / (L"dictation" + std::to_wstring(i) + DictationFileBuilder::Extension(kind));
    auto bytes = DictationFileBuilder::SampleFile(kind, i);
    if (!DictationFileBuilder::WriteFile(path, bytes)) {
      std::fprintf(stderr, "cannot write %ls\n", path.c_str());
      return {};
    }
    files.paths.push_back(path.wstring());
    files.inMemory.emplace_back(std::move(bytes), DictationFileBuilder::Extension(kind));
  }
  return files;
}

// The same, each system call timed: what the headers' file calls compare with.
struct RawCalls {
  LONGLONG open = 0, read = 0, close = 0, total = 0;
};

int OpenAndReadFirstBlockTimed(const std::wstring& path, RawCalls& calls) {
  const LONGLONG start = bench::Now();
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  const LONGLONG opened = bench::Now();
  calls.open += opened - start;
  if (file == INVALID_HANDLE_VALUE) return 0;
  char buffer[4096];
  DWORD read = 0;
  const BOOL ok = ReadFile(file, buffer, sizeof(buffer), &read, nullptr);
  const LONGLONG done = bench::Now();
  CloseHandle(file);
  const LONGLONG closed = bench::Now();
  calls.read += done - opened;
  calls.close += closed - done;
  calls.total += closed - start;
  return ok && read > 0 ? 1 : 0;
}

bool HasThreeHeaders(const std::shared_ptr<DSSHeaders>& headers) {
  return headers && headers->Header1 && headers->Header2 && headers->Header3;
}

int ReadDictationHeaders(const std::wstring& path) {
  try {
    return HasThreeHeaders(DictationFile::ReadHeaders(path, true)) ? 1 : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// Ticks spent in each kind of file call, and how many calls there were.
struct FileCalls {
  LONGLONG open = 0, firstRead = 0, furtherReads = 0, seeks = 0, close = 0, total = 0;
  long long furtherReadCount = 0, seekCount = 0;
};

// The library's own file, each call timed.
class TimedFile final : public File {
 public:
  TimedFile(std::shared_ptr<File> inner, FileCalls& calls)
      : m_inner(std::move(inner)), m_calls(calls) {}
  std::wstring GetExtension() override { return m_inner->GetExtension(); }
  void Open() override {
    Timed(m_calls.open, [&] { m_inner->Open(); });
  }
  void SeekTo(int64_t position) override {
    ++m_calls.seekCount;
    Timed(m_calls.seeks, [&] { m_inner->SeekTo(position); });
  }
  void SeekForward(int64_t offset) override {
    ++m_calls.seekCount;
    Timed(m_calls.seeks, [&] { m_inner->SeekForward(offset); });
  }
  bool TryReadBuffer(void* buffer, uint32_t size) override {
    bool filled = false;
    if (m_readBefore) ++m_calls.furtherReadCount;
    Timed(m_readBefore ? m_calls.furtherReads : m_calls.firstRead,
          [&] { filled = m_inner->TryReadBuffer(buffer, size); });
    m_readBefore = true;
    return filled;
  }

 private:
  template <typename Call>
  static void Timed(LONGLONG& total, Call call) {
    const bench::AddElapsedTo add(total);
    call();
  }

  std::shared_ptr<File> m_inner;
  FileCalls& m_calls;
  bool m_readBefore = false;
};

// DictationFile::ReadHeaders step by step over a timed file; the end of the file's life (the
// handle closed, the headers freed) is timed apart.
int ReadTimedHeaders(const std::wstring& path, FileCalls& calls) {
  const LONGLONG start = bench::Now();
  int found = 0;
  std::shared_ptr<File> file = std::make_shared<TimedFile>(File::Create(path), calls);
  std::shared_ptr<DictationFile> reader;
  std::shared_ptr<DSSHeaders> headers;
  try {
    file->Open();
    reader = DictationFile::Create(file);
    headers = reader ? reader->ReadHeaders(true) : nullptr;
    found = HasThreeHeaders(headers) ? 1 : 0;
  } catch (const std::exception&) {
  }
  const LONGLONG read = bench::Now();
  headers.reset();
  reader.reset();
  file.reset();
  const LONGLONG end = bench::Now();
  calls.close += end - read;
  calls.total += end - start;
  return found;
}

// The fastest round of each way of reading, in ticks, and the ratio of each round. The rounds
// of all of them alternate, so a change in the machine's load falls on each.
struct Timings {
  LONGLONG raw = 0, headers = 0, inMemory = 0, timed = 0;
  FileCalls calls;  // of the fastest timed round
  std::vector<double> ratios;  // headers / raw of each round, sorted at the end
  RawCalls rawCalls;  // of the same round
  int rawCount = 0, headerCount = 0, inMemoryCount = 0;
};

void KeepFastest(LONGLONG& best, LONGLONG candidate) {
  if (best == 0 || candidate < best) best = candidate;
}

LONGLONG TimeFiles(const std::wstring* first, const std::wstring* last,
                   int (*perFile)(const std::wstring&), int& count) {
  const LONGLONG start = bench::Now();
  for (const std::wstring* path = first; path != last; ++path) count += perFile(*path);
  return bench::Now() - start;
}

LONGLONG TimeInMemoryRound(const SampleFiles& files, int& count) {
  count = 0;
  const LONGLONG start = bench::Now();
  for (const auto& [bytes, extension] : files.inMemory) {
    auto reader = DictationFile::Create(MemoryFile::Create(bytes, extension));
    count += reader && HasThreeHeaders(reader->ReadHeaders(true)) ? 1 : 0;
  }
  return bench::Now() - start;
}

// A round reads all files both ways, slice by slice (raw, then headers), so that the two see
// the same load of the machine; its ratio is one sample.
constexpr int SliceSize = 50;

void MeasureRound(const SampleFiles& files, Timings& t) {
  LONGLONG raw = 0, headers = 0;
  RawCalls rawCalls;
  FileCalls calls;
  t.rawCount = t.headerCount = 0;
  const std::wstring* all = files.paths.data();
  for (size_t at = 0; at < files.paths.size(); at += SliceSize) {
    const std::wstring* first = all + at;
    const std::wstring* last = all + std::min(files.paths.size(), at + SliceSize);
    raw += TimeFiles(first, last, bench::OpenAndReadFirstBlock, t.rawCount);
    headers += TimeFiles(first, last, ReadDictationHeaders, t.headerCount);
    // The breakdown's timed reads of the same slice, after the measured ones.
    for (const std::wstring* path = first; path != last; ++path) {
      OpenAndReadFirstBlockTimed(*path, rawCalls);
      ReadTimedHeaders(*path, calls);
    }
  }
  KeepFastest(t.raw, raw);
  KeepFastest(t.headers, headers);
  t.ratios.push_back(static_cast<double>(headers) / static_cast<double>(raw));
  if (t.timed == 0 || calls.total < t.timed) {
    t.timed = calls.total;
    t.calls = calls;
    t.rawCalls = rawCalls;
  }
}

Timings Measure(const SampleFiles& files) {
  Timings t;
  MeasureRound(files, t);  // warms the file cache; does not count
  t = Timings();
  for (int round = 0; round < Rounds; ++round) {
    MeasureRound(files, t);
    KeepFastest(t.inMemory, TimeInMemoryRound(files, t.inMemoryCount));
  }
  std::sort(t.ratios.begin(), t.ratios.end());
  return t;
}

double MedianRatio(const Timings& t) { return t.ratios[t.ratios.size() / 2]; }

// What reading the counter twice costs, in microseconds: the timed round pays it per call.
double TimerPairMicroseconds() {
  constexpr int Pairs = 10000;
  LONGLONG sink = 0;
  const LONGLONG start = bench::Now();
  for (int i = 0; i < Pairs; ++i) sink += bench::Now() - bench::Now();
  const LONGLONG elapsed = bench::Now() - start + (sink & 0);
  return bench::TicksToMicroseconds(elapsed) / Pairs;
}

double UsPerFile(LONGLONG ticks) { return bench::TicksToMicroseconds(ticks) / FileCount; }

// One line of the breakdown, with the raw read's share of the same kind beside it (when it has
// one).
void PrintPart(const char* what, LONGLONG ticks, LONGLONG whole, const char* note = "",
               LONGLONG raw = -1) {
  char rawText[32] = "";
  if (raw >= 0) std::snprintf(rawText, sizeof(rawText), "  raw %6.1f us", UsPerFile(raw));
  std::printf("  %-38s %6.1f us per file  %5.1f%%%s%s\n", what, UsPerFile(ticks),
              whole > 0 ? 100.0 * static_cast<double>(ticks) / static_cast<double>(whole) : 0.0,
              rawText, note);
}

void PrintBreakdown(const Timings& t) {
  const FileCalls& c = t.calls;
  const LONGLONG fileCalls = c.open + c.firstRead + c.furtherReads + c.seeks;
  const LONGLONG readers = c.total - c.close - fileCalls;
  char furtherNote[64], seekNote[64];
  std::snprintf(furtherNote, sizeof(furtherNote), "  (%.1f per file)",
                static_cast<double>(c.furtherReadCount) / FileCount);
  std::snprintf(seekNote, sizeof(seekNote), "  (%.1f per file)",
                static_cast<double>(c.seekCount) / FileCount);
  const RawCalls& r = t.rawCalls;
  std::printf("where the time of reading headers goes (a timed round, %.1f us per file; the raw "
              "open + read timed the same way %.1f us):\n",
              UsPerFile(c.total), UsPerFile(r.total));
  PrintPart("open (CreateFileW)", c.open, c.total, "", r.open);
  PrintPart("first read (one system read)", c.firstRead, c.total, "", r.read);
  PrintPart("further reads", c.furtherReads, c.total, furtherNote);
  PrintPart("seeks", c.seeks, c.total, seekNote);
  char timerNote[64];
  const long long timedCalls = 1 + 1 + c.furtherReadCount + c.seekCount;  // open, first read
  std::snprintf(timerNote, sizeof(timerNote), "  (of which the timer ~%.1f us)",
                TimerPairMicroseconds() * static_cast<double>(timedCalls) / FileCount);
  PrintPart("parsing and log calls of the readers", readers, c.total, timerNote);
  PrintPart("close and free (handle, headers)", c.close, c.total, "", r.close);
}

int MeasureAndPrint(const char* level) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("fileinfo-bench-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(folder);
  const SampleFiles files = WriteFiles(folder);
  if (files.paths.empty()) return 1;
  const Timings t = Measure(files);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);

  if (bench::LogCaptureOn()) {
    // The tests' setting: every record, trace level included, formatted and kept.
    std::printf("with the tests' record capture (every record formatted and kept in memory):\n");
    std::printf("  headers %.1f us, from memory %.1f us, raw %.1f us per file: median ratio %.2f "
                "(not the goal's measure; the run below is)\n",
                UsPerFile(t.headers), UsPerFile(t.inMemory), UsPerFile(t.raw), MedianRatio(t));
    return t.headerCount == FileCount ? 0 : 1;
  }
  std::printf("files:                          %d (DSS, DS2, WAV, MP3 in turn)\n", FileCount);
  std::printf("log file level:                 %s, no record capture\n", level);
  std::printf("open + read first 4 KiB:        %8.2f ms  (%.1f us per file, %d read)\n",
              bench::TicksToSeconds(t.raw) * 1e3, UsPerFile(t.raw), t.rawCount);
  std::printf("read dictation headers:         %8.2f ms  (%.1f us per file, %d with 3 headers)\n",
              bench::TicksToSeconds(t.headers) * 1e3, UsPerFile(t.headers), t.headerCount);
  std::printf("same headers from memory:       %8.2f ms  (%.1f us per file, no file I/O)\n",
              bench::TicksToSeconds(t.inMemory) * 1e3, UsPerFile(t.inMemory));
  PrintBreakdown(t);
  std::printf("ratio per round (raw and headers in alternating slices of %d files), sorted:",
              SliceSize);
  for (double ratio : t.ratios) std::printf(" %.2f", ratio);
  std::printf("\n");
  bench::PrintRatioAtMost("headers / raw open + read (median)", MedianRatio(t), Goal);
  return t.headerCount == FileCount ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!bench::ApplyLogLevelOption(argc, argv)) return 2;
  const std::string level = bench::LogFileLevel();
  if (bench::LogCaptureOn()) {
    const int captured = MeasureAndPrint(level.c_str());
    const int again = bench::RunAgainWithoutLogCapture();
    return captured != 0 ? captured : again;
  }
  return MeasureAndPrint(level.c_str());
}
