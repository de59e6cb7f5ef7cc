// The record store behind XKVXLOG.dll: an in-memory ring for tests and an optional file.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "LogFile.h"
#include "ProcessEndLock.h"

namespace xkvxlog {

enum class Level { Trace = 0, Info = 1, Error = 2, Off = 3 };

class LogSink {
 public:
  static LogSink& Instance();

  // Reads the file location, level and rotation size from the INI file ([XKVXLOG] File=,
  // Level=, MaxBytes=) unless the environment (KVXLOG_FILE, KVXLOG_LEVEL, KVXLOG_MAX_BYTES)
  // already set them. Only the first INI counts.
  void Configure(const char* iniPath);
  // Whether a record of this severity goes anywhere; callers skip formatting when it doesn't.
  bool Wants(Level severity) const {
    return m_capture || (m_fileLevel != Level::Off && severity >= m_fileLevel);
  }
  void Write(const char* level, Level severity, const char* tag, const char* file, int line,
             const std::string& text);
  void Flush(const char* tag, const char* file, int line);
  size_t Read(char* buffer, size_t size);
  void Clear();

 private:
  LogSink();
  void WriteToFileLocked(const std::string& record);

  std::timed_mutex m_lock;
  ProcessEndLock m_processEndLock;
  std::deque<std::string> m_records;
  std::string m_filePath;
  bool m_fileFromEnvironment = false;
  std::unique_ptr<LogFile> m_file;  // opened at the first record for the file
  Level m_fileLevel = Level::Info;
  bool m_configuredByIni = false;
  bool m_capture = false;  // keep records in memory for tests (KVXLOG_CAPTURE=1)
  uint64_t m_maxFileBytes;
};

}  // namespace xkvxlog
