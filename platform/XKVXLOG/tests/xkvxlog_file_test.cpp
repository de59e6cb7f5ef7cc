// The log file as several processes share it: writer processes (xkvxlog_test_writer.exe) log
// numbered records to one file with a small rotation size, and what they leave is read back.
// Also what one process leaves through the library's queue, however it ends.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "writer/LogWriterRecords.h"

namespace {

constexpr uint64_t kMaxBytes = 32 * 1024;

std::wstring BinFolder() {
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// This process's environment without the logging settings, plus the given ones.
std::wstring EnvironmentWith(const std::map<std::wstring, std::wstring>& settings) {
  std::wstring block;
  wchar_t* strings = GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1) {
    std::wstring text(entry);
    if (_wcsnicmp(text.c_str(), L"KVXLOG_", 7) == 0) continue;
    block.append(text).push_back(L'\0');
  }
  FreeEnvironmentStringsW(strings);
  for (const auto& [name, value] : settings) block.append(name + L"=" + value).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// Starts a helper process of the tests with every standard handle on NUL (Wine processes must
// not sit on pipes); the process handle, or null.
HANDLE StartHelper(const wchar_t* program, const std::wstring& arguments,
                   std::wstring environment) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
  std::wstring commandLine = L"\"" + BinFolder() + program + L"\" " + arguments;
  PROCESS_INFORMATION process{};
  BOOL started =
      CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                     &environment[0], nullptr, &startup, &process);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!started) return nullptr;
  CloseHandle(process.hThread);
  return process.hProcess;
}

// A writer process ("ID COUNT [START_EVENT|-] [INI|-] [MODE]").
HANDLE StartWriter(const std::wstring& arguments, std::wstring environment) {
  return StartHelper(L"xkvxlog_test_writer.exe", arguments, std::move(environment));
}

// Waits for a writer to end; true when it ended with exit code 0. Closes the handle.
bool WriterSucceeded(HANDLE writer) {
  DWORD exitCode = 1;
  const bool ended = WaitForSingleObject(writer, 60000) == WAIT_OBJECT_0;
  GetExitCodeProcess(writer, &exitCode);
  CloseHandle(writer);
  return ended && exitCode == 0;
}

// A log file path of the test's own; the file and its rotated form are removed with it.
class ScratchLog {
 public:
  ScratchLog() {
    static int made = 0;
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    m_path = std::string(folder) + "kvxlog-shared-" + std::to_string(GetCurrentProcessId()) +
             "-" + std::to_string(++made) + ".log";
    Remove();
  }
  ~ScratchLog() { Remove(); }
  const std::string& Path() const { return m_path; }
  std::string Rotated() const { return m_path + ".old"; }

 private:
  void Remove() {
    DeleteFileA(m_path.c_str());
    DeleteFileA(Rotated().c_str());
  }
  std::string m_path;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct WriterRecord {
  uint32_t writer;
  uint32_t seq;
};

// Reads the file's lines as whole records of the writers (or their registrations and flushes):
// the numbered records in file order, the others counted; lines that are no whole record are
// counted in `broken` and the first few shown.
std::vector<WriterRecord> ReadWholeRecords(const std::string& path, int& inits, int& flushes,
                                           int& broken) {
  static const std::regex kStamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} +\d+ +\d+ )");
  static const std::regex kRecord(
      R"(INFO\|LogWriter\|Log(?:Writer|Loader)Main\.cpp:\d+\|writer=(\d+) seq=(\d+) (.*))");
  static const std::regex kFlush(R"(FLUSH\|LogWriter\|LogWriterMain\.cpp:\d+\|)");
  static const std::regex kInit(R"(INIT\|LogWriter\|LogWriterMain\.cpp:\d+\|.*)");
  std::vector<WriterRecord> records;
  const std::string text = ReadAll(path);
  EXPECT_TRUE(text.empty() || text.back() == '\n') << path << " ends within a line";
  std::istringstream lines(text);
  int number = 0;
  auto reject = [&](const std::string& line) {
    if (++broken <= 3) ADD_FAILURE() << path << ":" << number << " is no whole record: " << line;
  };
  for (std::string line; std::getline(lines, line);) {
    ++number;
    std::smatch stamp, match;
    if (!std::regex_search(line, stamp, kStamp)) {
      reject(line);
      continue;
    }
    const std::string record = stamp.suffix();
    if (std::regex_match(record, kFlush)) {
      ++flushes;
      continue;
    }
    if (std::regex_match(record, kInit)) {
      ++inits;
      continue;
    }
    if (!std::regex_match(record, match, kRecord)) {
      reject(line);
      continue;
    }
    const auto seq = static_cast<uint32_t>(std::stoul(match[2]));
    std::string padding = logwritertest::Padding(seq);
    for (char& c : padding) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    if (padding != match[3].str()) {
      reject(line);
      continue;
    }
    records.push_back({static_cast<uint32_t>(std::stoul(match[1])), seq});
  }
  return records;
}

uint64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

TEST(XkvxLogSharedFile, WritersInSeveralProcessesLeaveWholeRecordsAndRotateWithinTheLimit) {
  constexpr uint32_t kWriters = 3;
  constexpr uint32_t kRecordsEach = 2500;  // about 30 rotations of 32 KiB
  ScratchLog log;
  const std::wstring environment =
      EnvironmentWith({{L"KVXLOG_FILE", Widen(log.Path())},
                       {L"KVXLOG_MAX_BYTES", std::to_wstring(kMaxBytes)},
                       {L"KVXLOG_LEVEL", L"info"}});
  const std::wstring startName =
      L"Local\\KvxLogWritersStart-" + std::to_wstring(GetCurrentProcessId());
  HANDLE start = CreateEventW(nullptr, TRUE, FALSE, startName.c_str());
  ASSERT_NE(nullptr, start);
  std::vector<HANDLE> writers;
  for (uint32_t id = 0; id < kWriters; ++id) {
    HANDLE writer = StartWriter(
        std::to_wstring(id) + L" " + std::to_wstring(kRecordsEach) + L" " + startName, environment);
    EXPECT_NE(nullptr, writer) << GetLastError();
    if (writer) writers.push_back(writer);
  }
  SetEvent(start);
  for (HANDLE writer : writers) EXPECT_TRUE(WriterSucceeded(writer));
  CloseHandle(start);
  ASSERT_EQ(kWriters, writers.size());

  // Both files within the limit, and the older one filled close to it.
  EXPECT_LE(FileSize(log.Rotated()), kMaxBytes);
  EXPECT_GT(FileSize(log.Rotated()), kMaxBytes - 1024);
  EXPECT_LE(FileSize(log.Path()), kMaxBytes);

  int inits = 0, flushes = 0, broken = 0;
  std::vector<WriterRecord> records = ReadWholeRecords(log.Rotated(), inits, flushes, broken);
  std::vector<WriterRecord> current = ReadWholeRecords(log.Path(), inits, flushes, broken);
  records.insert(records.end(), current.begin(), current.end());
  EXPECT_EQ(0, broken) << "lines that are no whole record";

  // What is left of a writer (one that finished early may have been rotated away) is its
  // newest records and its flush, none missing in between: no record went into a file that
  // was rotated away under it.
  std::map<uint32_t, std::vector<uint32_t>> seqs;
  for (const auto& r : records) seqs[r.writer].push_back(r.seq);
  ASSERT_FALSE(seqs.empty());
  EXPECT_GE(flushes, static_cast<int>(seqs.size()));
  EXPECT_LE(flushes, static_cast<int>(kWriters));
  for (const auto& [writer, numbers] : seqs) {
    SCOPED_TRACE(testing::Message() << "writer " << writer);
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(kRecordsEach - 1, numbers.back());
    for (size_t i = 1; i < numbers.size(); ++i) {
      ASSERT_EQ(numbers[i - 1] + 1, numbers[i]) << "a gap or a record out of order";
    }
  }
}

// Records go to the file through the library's queue and its writer thread: whichever way the
// process logs and ends, every record reaches the file whole, in order and once.
TEST(XkvxLogSharedFile, QueuedRecordsAllReachTheFileWholeAndInOrder) {
  constexpr uint32_t kRecords = 3000;
  struct Case {
    const char* name;
    const wchar_t* program;
    const wchar_t* arguments;  // after "ID COUNT"
    uint32_t id;
    std::vector<uint32_t> writers;
    int flushes;
  } cases[] = {
      {"flushed", L"xkvxlog_test_writer.exe", L"- - flush", 1, {1}, 1},
      // The writer finds its records in the file as soon as the flush returns.
      {"read back right after the flush", L"xkvxlog_test_writer.exe", L"- - check", 2, {2}, 1},
      // Four threads fill the queue beyond its bound: the callers write what does not fit.
      {"four threads at once", L"xkvxlog_test_writer.exe", L"- - threads", 3, {30, 31, 32, 33}, 1},
      {"the process ends without a flush", L"xkvxlog_test_writer.exe", L"- - exit", 4, {4}, 0},
      {"the library is unloaded without a flush", L"xkvxlog_test_loader.exe", L"", 5, {5}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchLog log;
    HANDLE helper = StartHelper(
        c.program,
        std::to_wstring(c.id) + L" " + std::to_wstring(kRecords) + L" " + c.arguments,
        EnvironmentWith({{L"KVXLOG_FILE", Widen(log.Path())},
                         {L"KVXLOG_MAX_BYTES", L"1000000000"},
                         {L"KVXLOG_LEVEL", L"info"}}));
    ASSERT_NE(nullptr, helper);
    EXPECT_TRUE(WriterSucceeded(helper));
    int inits = 0, flushes = 0, broken = 0;
    std::vector<WriterRecord> records = ReadWholeRecords(log.Path(), inits, flushes, broken);
    EXPECT_EQ(0, broken);
    EXPECT_EQ(c.flushes, flushes);
    std::map<uint32_t, std::vector<uint32_t>> seqs;
    for (const auto& r : records) seqs[r.writer].push_back(r.seq);
    EXPECT_EQ(c.writers.size(), seqs.size());
    for (uint32_t writer : c.writers) {
      SCOPED_TRACE(testing::Message() << "writer " << writer);
      const std::vector<uint32_t>& numbers = seqs[writer];
      ASSERT_EQ(kRecords, numbers.size());
      for (uint32_t i = 0; i < kRecords; ++i) {
        ASSERT_EQ(i, numbers[i]) << "a record missing, repeated or out of order";
      }
    }
  }
}

// The plug-in registers its own tag without an INI before the helpers register theirs with the
// plug-in's INI: the INI's file then takes the records, unless the environment names one.
TEST(XkvxLogSharedFile, TheFirstIniFileNamesTheLogFileUnlessTheEnvironmentDoes) {
  ScratchLog iniLog, environmentLog;
  char folder[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, folder);
  const std::string ini =
      std::string(folder) + "kvxlog-writer-" + std::to_string(GetCurrentProcessId()) + ".ini";
  ASSERT_TRUE(WritePrivateProfileStringA("XKVXLOG", "File", iniLog.Path().c_str(), ini.c_str()));
  struct Case {
    const char* name;
    std::map<std::wstring, std::wstring> environment;
    const ScratchLog& expected;
    const ScratchLog& unused;
  } cases[] = {
      {"INI only", {}, iniLog, environmentLog},
      {"the environment names a file",
       {{L"KVXLOG_FILE", Widen(environmentLog.Path())}},
       environmentLog,
       iniLog},
  };
  constexpr uint32_t kRecords = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE writer = StartWriter(L"7 " + std::to_wstring(kRecords) + L" - \"" + Widen(ini) + L"\"",
                                EnvironmentWith(c.environment));
    ASSERT_NE(nullptr, writer);
    ASSERT_TRUE(WriterSucceeded(writer));
    int inits = 0, flushes = 0, broken = 0;
    std::vector<WriterRecord> records = ReadWholeRecords(c.expected.Path(), inits, flushes, broken);
    EXPECT_EQ(kRecords, records.size());
    EXPECT_EQ(1, flushes);
    EXPECT_EQ(0, broken);
    EXPECT_EQ(0u, FileSize(c.unused.Path()));
    DeleteFileA(c.expected.Path().c_str());
  }
  DeleteFileA(ini.c_str());
}

}  // namespace
