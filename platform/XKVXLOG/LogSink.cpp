#include "LogSink.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace xkvxlog {
namespace {

constexpr size_t kMaxRecordsInMemory = 50000;
constexpr uint64_t kDefaultMaxFileBytes = 16ull * 1024 * 1024;
// Smaller limits (tests use a few KiB to rotate quickly) would rotate at nearly every record.
constexpr uint64_t kMinMaxFileBytes = 1024;

Level ParseLevel(const std::string& text, Level fallback) {
  if (_stricmp(text.c_str(), "trace") == 0) return Level::Trace;
  if (_stricmp(text.c_str(), "info") == 0) return Level::Info;
  if (_stricmp(text.c_str(), "error") == 0) return Level::Error;
  if (_stricmp(text.c_str(), "off") == 0) return Level::Off;
  return fallback;
}

// A size in bytes, decimal; the fallback for anything else and for sizes below the minimum.
uint64_t ParseMaxBytes(const std::string& text, uint64_t fallback) {
  if (text.empty() || text.size() > 19 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return fallback;
  }
  uint64_t value = std::strtoull(text.c_str(), nullptr, 10);
  return value >= kMinMaxFileBytes ? value : fallback;
}

std::string EnvText(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

const char* BaseName(const char* path) {
  if (!path) return "";
  const char* base = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '\\' || *p == '/') base = p + 1;
  }
  return base;
}

// Looked up while the library loads, not when the process ends.
using ShutdownQuery = BOOLEAN(WINAPI*)();
const ShutdownQuery g_shutdownInProgress = reinterpret_cast<ShutdownQuery>(reinterpret_cast<void*>(
    GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlDllShutdownInProgress")));

// Whether the process is ending: its other threads are gone and the libraries are detaching.
bool IsProcessEnding() { return g_shutdownInProgress && g_shutdownInProgress(); }

std::string DefaultFilePath() {
  char temp[MAX_PATH + 1] = {};
  DWORD n = GetTempPathA(MAX_PATH, temp);
  std::string folder = (n > 0 && n < MAX_PATH) ? std::string(temp) : std::string(".\\");
  return folder + "XKVXLOG.log";
}

}  // namespace

// Never destroyed: libraries log from their detach code and static destructors until the
// process is gone, and a thread ended by the exit may have left the records half-changed. Every
// record is in the system's hands already; the system closes the file.
LogSink& LogSink::Instance() {
  static LogSink* sink = new LogSink();
  return *sink;
}

LogSink::LogSink() {
  m_filePath = EnvText("KVXLOG_FILE");
  m_fileFromEnvironment = !m_filePath.empty();
  m_fileLevel = ParseLevel(EnvText("KVXLOG_LEVEL"), Level::Info);
  m_capture = EnvText("KVXLOG_CAPTURE") == "1";
  m_maxFileBytes = ParseMaxBytes(EnvText("KVXLOG_MAX_BYTES"), kDefaultMaxFileBytes);
}

void LogSink::Configure(const char* iniPath) {
  if (!iniPath || !*iniPath) return;
  std::lock_guard<std::timed_mutex> guard(m_lock);
  if (m_configuredByIni) return;
  m_configuredByIni = true;
  char value[MAX_PATH + 1] = {};
  // Records may have gone to the default file already (the plug-in registers its own tag
  // without an INI first); from here on they go to the INI's file.
  if (!m_fileFromEnvironment &&
      GetPrivateProfileStringA("XKVXLOG", "File", "", value, sizeof(value), iniPath) > 0) {
    m_filePath = value;
    m_file.reset();
  }
  if (EnvText("KVXLOG_LEVEL").empty() &&
      GetPrivateProfileStringA("XKVXLOG", "Level", "", value, sizeof(value), iniPath) > 0) {
    m_fileLevel = ParseLevel(value, m_fileLevel);
  }
  if (EnvText("KVXLOG_MAX_BYTES").empty() &&
      GetPrivateProfileStringA("XKVXLOG", "MaxBytes", "", value, sizeof(value), iniPath) > 0) {
    m_maxFileBytes = ParseMaxBytes(value, m_maxFileBytes);
  }
}

void LogSink::WriteToFileLocked(const std::string& record) {
  if (!m_file) {
    if (m_filePath.empty()) m_filePath = DefaultFilePath();
    m_file = std::make_unique<LogFile>(m_filePath, m_maxFileBytes);
  }
  SYSTEMTIME now;
  GetLocalTime(&now);
  char stamp[64];
  int n = std::snprintf(stamp, sizeof(stamp), "%04u-%02u-%02u %02u:%02u:%02u.%03u %5lu %5lu ",
                        now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                        now.wMilliseconds, GetCurrentProcessId(), GetCurrentThreadId());
  std::string line;
  line.reserve(static_cast<size_t>(n > 0 ? n : 0) + record.size());
  line.append(stamp, n > 0 ? static_cast<size_t>(n) : 0).append(record);
  // One record, one line: a text's own line breaks (system error texts end in one) would start
  // lines that are no record.
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    if (line[i] == '\r' || line[i] == '\n') line[i] = ' ';
  }
  m_file->Append(line);
}

void LogSink::Write(const char* level, Level severity, const char* tag, const char* file, int line,
                    const std::string& text) {
  std::string record;
  record.reserve(64 + text.size());
  record.append(level).append("|").append(tag ? tag : "").append("|").append(BaseName(file));
  record.append(":").append(std::to_string(line)).append("|").append(text).append("\n");

  // While the process ends, the lock may belong to a thread the exit has ended (ProcessEndLock.h).
  std::unique_lock<std::timed_mutex> guard;
  if (!m_processEndLock.Lock(m_lock, guard, IsProcessEnding())) return;
  if (m_capture) {
    m_records.push_back(record);
    if (m_records.size() > kMaxRecordsInMemory) m_records.pop_front();
  }
  if (severity < m_fileLevel || m_fileLevel == Level::Off) return;
  WriteToFileLocked(record);
}

// Every record is handed to the system by its own write, so the process holds nothing back;
// the flush leaves its record in the file to mark the point.
void LogSink::Flush(const char* tag, const char* file, int line) {
  Write("FLUSH", Level::Error, tag, file, line, "");
}

size_t LogSink::Read(char* buffer, size_t size) {
  std::lock_guard<std::timed_mutex> guard(m_lock);
  size_t needed = 0;
  for (const auto& r : m_records) needed += r.size();
  if (!buffer) return needed;
  size_t at = 0;
  for (const auto& r : m_records) {
    if (at + r.size() > size) break;
    std::memcpy(buffer + at, r.data(), r.size());
    at += r.size();
  }
  if (at < size) buffer[at] = '\0';
  return needed;
}

void LogSink::Clear() {
  std::lock_guard<std::timed_mutex> guard(m_lock);
  m_records.clear();
}

}  // namespace xkvxlog
