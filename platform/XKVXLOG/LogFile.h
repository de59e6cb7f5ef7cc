// One log file shared by every process that logs to it (by default all engines of a user write
// %TEMP%\XKVXLOG.log). Each record goes out as one write on a handle opened for appending, so
// records of different processes never mix within a line. Appending, the size check and the
// rotation to "<file>.old" happen under a named mutex of the file; a rotation count in named
// shared memory tells the other processes that their handle now refers to the rotated file.
// The mutex covers each append, not only the rotation: Wine does not append atomically for a
// handle opened for appending (of two processes appending 20,000 lines each, nearly half the
// lines were overwritten), and the rotated file must not exceed the limit by appends that raced
// with the rename. Uncontended, the mutex costs a server call per record under Wine.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CommonLib/AutoReleaseObject.h"
#include "CommonLib/ScopedHandle2.h"

namespace xkvxlog {

// What the processes of one log file share.
struct SharedLogState {
  volatile LONG rotations;  // changed only under the file's mutex
};

class LogFile {
 public:
  // Nothing is opened yet; the first Append opens the file and the shared objects.
  LogFile(std::string path, uint64_t maxBytes);

  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Appends the line (which ends in '\n') in one write. Before that, when the line would take
  // the file beyond its limit, the file is renamed to "<file>.old" (replacing an earlier one)
  // and a new one started. False when nothing could be written.
  bool Append(const std::string& line);
  // Appends lines[written..] in order under one hold of the mutex, each line whole and as many
  // in one write as fit before the limit, each rotation as Append does it. `written` counts the
  // lines in the file so far, so that what a failure left behind can be written later.
  bool AppendLines(const std::vector<std::string>& lines, size_t& written);

  // At the process end, other threads ended wherever they were (one may hold the heap's lock):
  // appends lines[written..] one write each without allocating, to the file already open, and
  // without rotating (renaming needs the heap). False when no file is open.
  bool AppendLinesAtProcessEnd(const std::vector<std::string>& lines, size_t written);
  bool IsOpen() const { return m_file.IsValid(); }

  const std::string& Path() const { return m_path; }
  static std::string RotatedPath(const std::string& path) { return path + ".old"; }

 private:
  class SharedView : public AutoReleaseObject<void*, 0> {
   public:
    SharedView() = default;
    explicit SharedView(void* view) : AutoReleaseObject(view, true, &SharedView::Unmap) {}
    SharedView& operator=(SharedView&&) noexcept = default;
    ~SharedView() override = default;
    SharedLogState* State() const { return static_cast<SharedLogState*>(Get()); }

   private:
    static void Unmap(void* view) { ::UnmapViewOfFile(view); }
  };

  bool OpenSharedObjects();
  bool OpenFileLocked();
  void RotateLocked();
  bool WriteLocked(const std::string& text);
  uint64_t SizeLocked() const;

  const std::string m_path;
  const uint64_t m_maxBytes;
  bool m_sharedTried = false;
  ScopedHandle2 m_mutex;
  ScopedHandle2 m_mapping;
  SharedView m_shared;
  ScopedHandle2 m_file;
  LONG m_rotationsSeen = 0;  // the shared count when m_file was opened
};

}  // namespace xkvxlog
