#include "LogSink.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace xkvxlog {
namespace {

constexpr size_t kMaxRecordsInMemory = 50000;
constexpr long kMaxFileBytes = 16L * 1024 * 1024;

Level ParseLevel(const std::string& text, Level fallback) {
  if (_stricmp(text.c_str(), "trace") == 0) return Level::Trace;
  if (_stricmp(text.c_str(), "info") == 0) return Level::Info;
  if (_stricmp(text.c_str(), "error") == 0) return Level::Error;
  if (_stricmp(text.c_str(), "off") == 0) return Level::Off;
  return fallback;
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

std::string DefaultFilePath() {
  char temp[MAX_PATH + 1] = {};
  DWORD n = GetTempPathA(MAX_PATH, temp);
  std::string folder = (n > 0 && n < MAX_PATH) ? std::string(temp) : std::string(".\\");
  return folder + "XKVXLOG.log";
}

}  // namespace

LogSink& LogSink::Instance() {
  static LogSink sink;
  return sink;
}

LogSink::LogSink() {
  m_filePath = EnvText("KVXLOG_FILE");
  m_fileLevel = ParseLevel(EnvText("KVXLOG_LEVEL"), Level::Info);
  m_capture = EnvText("KVXLOG_CAPTURE") == "1";
}

void LogSink::Configure(const char* iniPath) {
  if (!iniPath || !*iniPath) return;
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_configuredByIni) return;
  m_configuredByIni = true;
  char value[MAX_PATH + 1] = {};
  if (m_filePath.empty() &&
      GetPrivateProfileStringA("XKVXLOG", "File", "", value, sizeof(value), iniPath) > 0) {
    m_filePath = value;
  }
  if (EnvText("KVXLOG_LEVEL").empty() &&
      GetPrivateProfileStringA("XKVXLOG", "Level", "", value, sizeof(value), iniPath) > 0) {
    m_fileLevel = ParseLevel(value, m_fileLevel);
  }
}

void LogSink::OpenFileLocked() {
  if (m_file || m_fileLevel == Level::Off) return;
  if (m_filePath.empty()) m_filePath = DefaultFilePath();
  m_file = std::fopen(m_filePath.c_str(), "ab");
  if (m_file) {
    std::fseek(static_cast<FILE*>(m_file), 0, SEEK_END);
    m_fileBytes = std::ftell(static_cast<FILE*>(m_file));
  }
}

void LogSink::RotateIfLargeLocked() {
  auto* file = static_cast<FILE*>(m_file);
  if (!file || m_fileBytes < kMaxFileBytes) return;
  std::fclose(file);
  m_file = nullptr;
  std::string old = m_filePath + ".old";
  MoveFileExA(m_filePath.c_str(), old.c_str(), MOVEFILE_REPLACE_EXISTING);
  OpenFileLocked();
}

void LogSink::Write(const char* level, Level severity, const char* tag, const char* file,
                    int line, const std::string& text) {
  std::string record;
  record.reserve(64 + text.size());
  record.append(level).append("|").append(tag ? tag : "").append("|").append(BaseName(file));
  record.append(":").append(std::to_string(line)).append("|").append(text).append("\n");

  std::lock_guard<std::mutex> guard(m_lock);
  if (m_capture) {
    m_records.push_back(record);
    if (m_records.size() > kMaxRecordsInMemory) m_records.pop_front();
  }
  if (severity < m_fileLevel || m_fileLevel == Level::Off) return;
  OpenFileLocked();
  if (auto* out = static_cast<FILE*>(m_file)) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    int written = std::fprintf(out, "%04u-%02u-%02u %02u:%02u:%02u.%03u %5lu %5lu %s", now.wYear, now.wMonth,
                 now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds,
                 GetCurrentProcessId(), GetCurrentThreadId(), record.c_str());
    if (written > 0) m_fileBytes += written;
    RotateIfLargeLocked();
  }
}

void LogSink::Flush(const char* tag, const char* file, int line) {
  Write("FLUSH", Level::Error, tag, file, line, "");
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_file) std::fflush(static_cast<FILE*>(m_file));
}

size_t LogSink::Read(char* buffer, size_t size) {
  std::lock_guard<std::mutex> guard(m_lock);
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
  std::lock_guard<std::mutex> guard(m_lock);
  m_records.clear();
}

}  // namespace xkvxlog
