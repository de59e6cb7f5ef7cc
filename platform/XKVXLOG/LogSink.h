// The record store behind XKVXLOG.dll: an in-memory ring for tests and an optional file.
//
// A record is formatted on the caller's thread (time, process and thread are the caller's) and
// queued; the library's writer thread appends what is queued in batches, one hold of the file's
// mutex per batch, so that a thread that logs (a device's reader above all) does not wait for
// the file. The in-memory records are kept at once. Nothing queued is lost: a full queue is
// written by the caller that filled it, a flush writes the queue from the flushing thread, and
// the library writes what is left when it is unloaded or the process ends.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CommonLib/ScopedHandle2.h"
#include "LogFile.h"
#include "ProcessEndLock.h"

namespace xkvxlog {

enum class Level { Trace = 0, Info = 1, Error = 2, Off = 3 };

class LogSink {
 public:
  static LogSink& Instance();
  // The sink when it exists (the library's detach must not make one).
  static LogSink* Existing();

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
  // Records a flush and returns once it and everything queued before it are in the file.
  void Flush(const char* tag, const char* file, int line);
  size_t Read(char* buffer, size_t size);
  void Clear();

  // At an unload, on the thread that detaches the library (the writer thread has ended: it holds
  // the library loaded while it runs): writes what is queued.
  void WriteLeftAtUnload();
  // At the process end, after the system ended every other thread wherever it was: writes what
  // is queued and what a writer ended in the middle of a batch did not write, without waiting
  // for a lock and without allocating (an ended thread may have held the heap's lock).
  void WriteLeftAtProcessEnd();

 private:
  LogSink();
  static std::string FileLine(const std::string& record);
  // Writes what is queued now, on the calling thread, after whatever batch is being written.
  void WriteQueued();
  void WriteQueuedLocked();
  LogFile& FileLocked();
  void StartWriter();
  static DWORD WINAPI WriterMain(void* module);
  bool WriterRoundDone();

  // Records in memory, the queue and the writer thread's state.
  std::timed_mutex m_lock;
  // While the process ends, a lock may belong to a thread the exit has ended (ProcessEndLock.h).
  ProcessEndLock m_processEndLock;
  std::deque<std::string> m_records;
  std::vector<std::string> m_queue;
  size_t m_queuedBytes = 0;
  bool m_writerRunning = false;
  ScopedHandle2 m_wake;  // set when the queue gets its first record

  // The file, whoever writes it (writer thread or a flushing caller); taken before m_lock.
  std::timed_mutex m_fileLock;
  std::string m_filePath;
  bool m_fileFromEnvironment = false;
  std::unique_ptr<LogFile> m_file;  // opened at the first record for the file
  uint64_t m_maxFileBytes;
  std::vector<std::string> m_batch;  // taken from the queue, being written
  size_t m_batchWritten = 0;
  // Whether the file is open: until it is, records are written by the caller, so that what is
  // queued at the process end has an open file to go to.
  std::atomic<bool> m_fileOpen{false};

  std::atomic<Level> m_fileLevel{Level::Info};
  bool m_configuredByIni = false;
  bool m_capture = false;  // keep records in memory for tests (KVXLOG_CAPTURE=1)
};

}  // namespace xkvxlog
