#include "LogFile.h"

#include <atomic>

#include <cctype>
#include <cstdio>
#include <utility>

namespace xkvxlog {
namespace {

// A process that hangs while holding the file's mutex must not stop everybody's logging: after
// this long a record is appended without the mutex (still whole, but no rotation is attempted).
constexpr DWORD kMutexWaitMs = 5000;
// Under Wine a thread that the process's exit ended may go on for a moment with the write it
// was in, after the system has counted it gone (its mutex is free then): before the process
// end writes what such a write left out, the file must have stopped growing for this many
// checks a millisecond apart, at most this many checks in all.
constexpr int kStillChecks = 5;
constexpr int kMaxSizeChecks = 200;

// Kernel-object names may not contain '\', and one file may be spelled in different cases; the
// objects are named after a hash of the full, upper-cased path.
std::string ObjectNameStem(const std::string& path) {
  char full[MAX_PATH * 2] = {};
  DWORD n = GetFullPathNameA(path.c_str(), sizeof(full), full, nullptr);
  std::string key = (n > 0 && n < sizeof(full)) ? std::string(full, n) : path;
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (char c : key) {
    hash ^= static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c)));
    hash *= 1099511628211ull;
  }
  char stem[64];
  std::snprintf(stem, sizeof(stem), "Local\\XKVXLOG.%016llx",
                static_cast<unsigned long long>(hash));
  return stem;
}

// Holds the file's mutex for a scope. A mutex abandoned by a process that ended while holding
// it is taken over: what it guards (whole records, a rotation count) is never half-written.
class FileMutexLock {
 public:
  explicit FileMutexLock(HANDLE mutex) {
    if (!mutex) return;
    DWORD result = WaitForSingleObject(mutex, kMutexWaitMs);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) m_mutex = mutex;
  }
  ~FileMutexLock() {
    if (m_mutex) ReleaseMutex(m_mutex);
  }
  FileMutexLock(const FileMutexLock&) = delete;
  FileMutexLock& operator=(const FileMutexLock&) = delete;
  bool Locked() const { return m_mutex != nullptr; }

 private:
  HANDLE m_mutex = nullptr;
};

BOOL SystemWrite(HANDLE file, const void* data, DWORD size, DWORD* written) {
  return WriteFile(file, data, size, written, nullptr);
}

}  // namespace

LogFile::LogFile(std::string path, uint64_t maxBytes, WriteCall write)
    : m_path(std::move(path)), m_maxBytes(maxBytes), m_write(write ? write : &SystemWrite) {}

bool LogFile::OpenSharedObjects() {
  if (m_sharedTried) return m_mutex.IsValid() && m_shared.IsValid();
  m_sharedTried = true;
  const std::string stem = ObjectNameStem(m_path);
  m_mutex.Reset(CreateMutexA(nullptr, FALSE, (stem + ".Lock").c_str()));
  // A fresh mapping is zero-filled: the first process starts the count at 0.
  m_mapping.Reset(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                     sizeof(SharedLogState), (stem + ".State").c_str()));
  if (m_mapping.IsValid()) {
    m_shared = SharedView(MapViewOfFile(m_mapping.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0,
                                        sizeof(SharedLogState)));
  }
  return m_mutex.IsValid() && m_shared.IsValid();
}

bool LogFile::OpenFileLocked() {
  m_file.Reset(CreateFileA(m_path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (m_shared.IsValid()) m_rotationsSeen = m_shared.State()->rotations;
  return m_file.IsValid();
}

void LogFile::RotateLocked() {
  m_file.Reset();
  // When the rename fails (another program holds the file without sharing deletion), the file
  // grows on rather than losing records.
  if (MoveFileExA(m_path.c_str(), RotatedPath(m_path).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    InterlockedIncrement(&m_shared.State()->rotations);
  }
  OpenFileLocked();
}

bool LogFile::WriteLocked(const std::string& text) {
  DWORD written = 0;
  return m_write(m_file.Get(), text.data(), static_cast<DWORD>(text.size()), &written) &&
         written == text.size();
}

uint64_t LogFile::SizeLocked() const {
  LARGE_INTEGER size{};
  return GetFileSizeEx(m_file.Get(), &size) && size.QuadPart > 0
             ? static_cast<uint64_t>(size.QuadPart)
             : 0;
}

bool LogFile::Append(const std::string& line) {
  size_t written = 0;
  return AppendLines({line}, written);
}

bool LogFile::AppendLines(const std::vector<std::string>& lines, size_t& written) {
  if (written >= lines.size()) return true;
  const bool shared = OpenSharedObjects();
  FileMutexLock lock(shared ? m_mutex.Get() : nullptr);
  const bool mayRotate = lock.Locked();
  // Another process rotated since this one opened its handle: the handle is on the .old file.
  if (!m_file.IsValid() || (mayRotate && m_rotationsSeen != m_shared.State()->rotations)) {
    if (!OpenFileLocked()) return false;
  }
  // The size comes from the file itself: every process appends to it.
  uint64_t size = SizeLocked();
  m_run.clear();
  for (size_t i = written; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (mayRotate && size + m_run.size() > 0 && size + m_run.size() + line.size() > m_maxBytes) {
      if (!m_run.empty()) {
        if (!WriteRunLocked(lines, i)) return false;
        written = i;
        m_run.clear();
      }
      RotateLocked();
      if (!m_file.IsValid()) return false;
      size = SizeLocked();  // not 0 when the rename failed and the file grows on
    }
    m_run.append(line);
  }
  if (!WriteRunLocked(lines, lines.size())) return false;
  written = lines.size();
  return true;
}

bool LogFile::WriteRunLocked(const std::vector<std::string>& lines, size_t next) {
  m_runStart = SizeLocked();
  m_runLines = &lines;
  m_runNext = next;
  // The process end reads these from the detaching thread after this one was ended: they must
  // be in memory before the write begins and cleared only after it returned.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  m_runPending = true;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const bool ok = WriteLocked(m_run);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  m_runPending = false;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  return ok;
}

size_t LogFile::FinishRunAtProcessEnd(const std::vector<std::string>& lines, size_t written) {
  if (!m_runPending || m_runLines != &lines || written >= m_runNext) return written;
  const uint64_t end = m_runStart + m_run.size();
  const uint64_t size = SizeWhenStill(end);
  if (size < end) {
    // Nothing or only the front of the run got there: the rest goes after it.
    const uint64_t done = size > m_runStart ? size - m_runStart : 0;
    DWORD wrote = 0;
    m_write(m_file.Get(), m_run.data() + done, static_cast<DWORD>(m_run.size() - done), &wrote);
  }
  m_runPending = false;
  return m_runNext;
}

uint64_t LogFile::SizeWhenStill(uint64_t end) const {
  uint64_t size = SizeLocked();
  for (int still = 0, checks = 0; size < end && still < kStillChecks && checks < kMaxSizeChecks;
       ++checks) {
    Sleep(1);
    const uint64_t now = SizeLocked();
    still = now == size ? still + 1 : 0;
    size = now;
  }
  return size;
}

bool LogFile::AppendLinesAtProcessEnd(const std::vector<std::string>& lines, size_t written) {
  if (!m_file.IsValid()) return false;
  FileMutexLock lock(m_sharedTried && m_mutex.IsValid() ? m_mutex.Get() : nullptr);
  written = FinishRunAtProcessEnd(lines, written);
  for (size_t i = written; i < lines.size(); ++i) WriteLocked(lines[i]);
  return true;
}

}  // namespace xkvxlog
