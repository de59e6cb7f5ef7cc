// The record store behind XKVXLOG.dll: an in-memory ring for tests and an optional file.
#pragma once

#include <deque>
#include <mutex>
#include <string>

namespace xkvxlog {

enum class Level { Trace = 0, Info = 1, Error = 2, Off = 3 };

class LogSink {
 public:
  static LogSink& Instance();

  // Reads the file location and level from the INI file ([XKVXLOG] File=, Level=) unless the
  // environment (KVXLOG_FILE, KVXLOG_LEVEL) already set them. Only the first INI counts.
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
  void OpenFileLocked();
  void RotateIfLargeLocked();

  std::mutex m_lock;
  std::deque<std::string> m_records;
  std::string m_filePath;
  void* m_file = nullptr;  // FILE*
  Level m_fileLevel = Level::Info;
  bool m_configuredByIni = false;
  bool m_capture = false;  // keep records in memory for tests (KVXLOG_CAPTURE=1)
  long m_fileBytes = 0;
};

}  // namespace xkvxlog
