#include "LogFile.h"

#include <cctype>
#include <cstdio>
#include <utility>

namespace xkvxlog {
namespace {

// A process that hangs while holding the file's mutex must not stop everybody's logging: after
// this long a record is appended without the mutex (still whole, but no rotation is attempted).
constexpr DWORD kMutexWaitMs = 5000;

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

}  // namespace

LogFile::LogFile(std::string path, uint64_t maxBytes)
    : m_path(std::move(path)), m_maxBytes(maxBytes) {}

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
  return WriteFile(m_file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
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
  std::string run;
  for (size_t i = written; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (mayRotate && size + run.size() > 0 && size + run.size() + line.size() > m_maxBytes) {
      if (!run.empty()) {
        if (!WriteLocked(run)) return false;
        written = i;
        run.clear();
      }
      RotateLocked();
      if (!m_file.IsValid()) return false;
      size = SizeLocked();  // not 0 when the rename failed and the file grows on
    }
    run.append(line);
  }
  if (!WriteLocked(run)) return false;
  written = lines.size();
  return true;
}

bool LogFile::AppendLinesAtProcessEnd(const std::vector<std::string>& lines, size_t written) {
  if (!m_file.IsValid()) return false;
  FileMutexLock lock(m_sharedTried && m_mutex.IsValid() ? m_mutex.Get() : nullptr);
  for (size_t i = written; i < lines.size(); ++i) WriteLocked(lines[i]);
  return true;
}

}  // namespace xkvxlog
