#include "LogSink.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace xkvxlog {
namespace {

constexpr size_t kMaxRecordsInMemory = 50000;
// A burst beyond this is written by the thread that logs it rather than held in memory.
constexpr size_t kMaxQueuedRecords = 8192;
constexpr size_t kMaxQueuedBytes = 2 * 1024 * 1024;
// The writer gathers what comes in this long after a wake into one batch: fewer wakes for the
// threads that log and fewer holds of the file's mutex (a server call each under Wine).
constexpr DWORD kGatherMs = 2;
// An idle writer ends (and lets the library unload); the next record starts another.
constexpr DWORD kWriterIdleMs = 500;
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

std::string DefaultFilePath() {
  char temp[MAX_PATH + 1] = {};
  DWORD n = GetTempPathA(MAX_PATH, temp);
  std::string folder = (n > 0 && n < MAX_PATH) ? std::string(temp) : std::string(".\\");
  return folder + "XKVXLOG.log";
}

std::atomic<LogSink*> g_existing{nullptr};

// Looked up while the library loads, not when the process ends.
using ShutdownQuery = BOOLEAN(WINAPI*)();
const ShutdownQuery g_shutdownInProgress = reinterpret_cast<ShutdownQuery>(reinterpret_cast<void*>(
    GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlDllShutdownInProgress")));

// Whether the process is ending: its other threads are gone and the libraries are detaching.
bool IsProcessEnding() { return g_shutdownInProgress && g_shutdownInProgress(); }

}  // namespace

// Never destroyed: libraries log from their detach code and static destructors until the
// process is gone, and a thread ended by the exit may have left the queue half-changed. What is
// queued then is written by the library's own detach (WriteLeftAtProcessEnd).
LogSink& LogSink::Instance() {
  static LogSink* sink = new LogSink();
  return *sink;
}

LogSink* LogSink::Existing() { return g_existing.load(); }

LogSink::LogSink() : m_wake(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  g_existing.store(this);
  m_filePath = EnvText("KVXLOG_FILE");
  m_fileFromEnvironment = !m_filePath.empty();
  m_fileLevel = ParseLevel(EnvText("KVXLOG_LEVEL"), Level::Info);
  m_capture = EnvText("KVXLOG_CAPTURE") == "1";
  m_maxFileBytes = ParseMaxBytes(EnvText("KVXLOG_MAX_BYTES"), kDefaultMaxFileBytes);
}

void LogSink::Configure(const char* iniPath) {
  if (!iniPath || !*iniPath) return;
  std::lock_guard<std::timed_mutex> file(m_fileLock);
  {
    std::lock_guard<std::timed_mutex> guard(m_lock);
    if (m_configuredByIni) return;
    m_configuredByIni = true;
  }
  // Records may have gone to the default file already (the plug-in registers its own tag
  // without an INI first): those queued so far still go there. From here on records go to the
  // INI's file.
  WriteQueuedLocked();
  char value[MAX_PATH + 1] = {};
  if (!m_fileFromEnvironment &&
      GetPrivateProfileStringA("XKVXLOG", "File", "", value, sizeof(value), iniPath) > 0) {
    m_filePath = value;
    m_file.reset();
    m_fileOpen = false;
  }
  if (EnvText("KVXLOG_LEVEL").empty() &&
      GetPrivateProfileStringA("XKVXLOG", "Level", "", value, sizeof(value), iniPath) > 0) {
    std::lock_guard<std::timed_mutex> guard(m_lock);
    m_fileLevel = ParseLevel(value, m_fileLevel);
  }
  if (EnvText("KVXLOG_MAX_BYTES").empty() &&
      GetPrivateProfileStringA("XKVXLOG", "MaxBytes", "", value, sizeof(value), iniPath) > 0) {
    m_maxFileBytes = ParseMaxBytes(value, m_maxFileBytes);
    m_file.reset();
    m_fileOpen = false;
  }
}

std::string LogSink::FileLine(const std::string& record) {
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
  return line;
}

void LogSink::Write(const char* level, Level severity, const char* tag, const char* file, int line,
                    const std::string& text) {
  std::string record;
  record.reserve(64 + text.size());
  record.append(level).append("|").append(tag ? tag : "").append("|").append(BaseName(file));
  record.append(":").append(std::to_string(line)).append("|").append(text).append("\n");
  const Level fileLevel = m_fileLevel;
  const bool toFile = fileLevel != Level::Off && severity >= fileLevel;
  std::string fileLine = toFile ? FileLine(record) : std::string();

  bool full = false, start = false, wake = false;
  const bool ending = IsProcessEnding();
  {
    std::unique_lock<std::timed_mutex> guard;
    if (!m_processEndLock.Lock(m_lock, guard, ending)) return;
    if (m_capture) {
      m_records.push_back(std::move(record));
      if (m_records.size() > kMaxRecordsInMemory) m_records.pop_front();
    }
    if (!toFile) return;
    wake = m_queue.empty();
    m_queuedBytes += fileLine.size();
    m_queue.push_back(std::move(fileLine));
    full = m_queue.size() >= kMaxQueuedRecords || m_queuedBytes >= kMaxQueuedBytes;
    if (!full && !m_writerRunning && !ending) start = m_writerRunning = true;
  }
  // While the process ends the writer is gone and the file lock may be an ended thread's: the
  // record stays queued for the library's detach, which writes what is left.
  if (ending) return;
  if (full || !m_fileOpen) {
    // A burst waits for the file rather than growing without limit; the first record opens it.
    WriteQueued();
    if (start) StartWriter();
  } else if (start) {
    StartWriter();
  } else if (wake) {
    SetEvent(m_wake.Get());
  }
}

void LogSink::Flush(const char* tag, const char* file, int line) {
  Write("FLUSH", Level::Error, tag, file, line, "");
  if (IsProcessEnding()) return;  // the library's detach writes what is queued
  // The flushing thread writes the queue itself: it may hold the loader lock (a plug-in's
  // unload), which a thread of the library needs to start or end, so waiting for the writer
  // thread could wait forever. The file lock waits only for a batch being written.
  WriteQueued();
}

LogFile& LogSink::FileLocked() {
  if (!m_file) {
    if (m_filePath.empty()) m_filePath = DefaultFilePath();
    m_file = std::make_unique<LogFile>(m_filePath, m_maxFileBytes);
  }
  return *m_file;
}

void LogSink::WriteQueued() {
  std::lock_guard<std::timed_mutex> file(m_fileLock);
  WriteQueuedLocked();
}

void LogSink::WriteQueuedLocked() {
  {
    std::lock_guard<std::timed_mutex> guard(m_lock);
    m_batch.swap(m_queue);  // m_batch is empty here; the queue keeps its storage for reuse
    m_queuedBytes = 0;
  }
  // A batch the file refuses (it cannot be opened) is dropped, as a record was before.
  if (!m_batch.empty()) {
    LogFile& file = FileLocked();
    file.AppendLines(m_batch, m_batchWritten);
    m_fileOpen = file.IsOpen();
  }
  // Should the process end in between, nothing of the batch is left to write.
  m_batchWritten = m_batch.size();
  std::atomic_signal_fence(std::memory_order_seq_cst);
  m_batch.clear();
  std::atomic_signal_fence(std::memory_order_seq_cst);
  m_batchWritten = 0;
}

void LogSink::StartWriter() {
  // The writer holds the library loaded while it runs: an unload waits for it to end idle
  // instead of unmapping the code it runs.
  HMODULE module = nullptr;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                         reinterpret_cast<LPCWSTR>(&LogSink::WriterMain), &module)) {
    HANDLE thread = CreateThread(nullptr, 0, &LogSink::WriterMain, module, 0, nullptr);
    if (thread) {
      CloseHandle(thread);
      return;
    }
    FreeLibrary(module);
  }
  {
    std::lock_guard<std::timed_mutex> guard(m_lock);
    m_writerRunning = false;
  }
  WriteQueued();
}

DWORD WINAPI LogSink::WriterMain(void* module) {
  LogSink& sink = Instance();
  do {
    sink.WriteQueued();
  } while (!sink.WriterRoundDone());
  FreeLibraryAndExitThread(static_cast<HMODULE>(module), 0);
  return 0;
}

bool LogSink::WriterRoundDone() {
  if (WaitForSingleObject(m_wake.Get(), kWriterIdleMs) == WAIT_OBJECT_0) {
    Sleep(kGatherMs);
    return false;
  }
  std::lock_guard<std::timed_mutex> guard(m_lock);
  if (!m_queue.empty()) return false;
  m_writerRunning = false;
  return true;
}

void LogSink::WriteLeftAtUnload() { WriteQueued(); }

void LogSink::WriteLeftAtProcessEnd() {
  // A lock held by a thread that the process end stopped stays held: what it guards may be half
  // changed. A writer stopped within a batch left the batch and how much of it is written.
  const bool fileFree = m_fileLock.try_lock();
  const bool queueFree = m_lock.try_lock();
  if (m_file) {
    if (!fileFree && m_batchWritten < m_batch.size()) {
      m_file->AppendLinesAtProcessEnd(m_batch, m_batchWritten);
    }
    if (queueFree) m_file->AppendLinesAtProcessEnd(m_queue, 0);
  }
  if (queueFree) m_lock.unlock();
  if (fileFree) m_fileLock.unlock();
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
