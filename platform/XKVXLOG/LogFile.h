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
  // How a write reaches the file: WriteFile, or a test's stand-in (one that ends its thread
  // in the middle of a write, as the process's exit may).
  using WriteCall = BOOL (*)(HANDLE file, const void* data, DWORD size, DWORD* written);

  // Nothing is opened yet; the first Append opens the file and the shared objects.
  LogFile(std::string path, uint64_t maxBytes, WriteCall write = nullptr);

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
  // first finishes a write an ended thread was in the middle of (its lines, if they are those
  // given, are not written twice), then appends lines[written..] one write each without
  // allocating, to the file already open, and without rotating (renaming needs the heap).
  // False when no file is open.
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
  // Writes m_run, the lines of `lines` before index `next` not yet written, noting first where
  // it goes, so that the process end can tell how much of it reached the file.
  bool WriteRunLocked(const std::vector<std::string>& lines, size_t next);
  uint64_t SizeLocked() const;
  // The file's size once it has stopped growing, or at once when it reaches `end`.
  uint64_t SizeWhenStill(uint64_t end) const;
  // At the process end, when a thread was ended during its write of a run of these lines: the
  // part of the run that had not reached the file is written, and the index of the line after
  // the run returned; else `written`.
  size_t FinishRunAtProcessEnd(const std::vector<std::string>& lines, size_t written);

  const std::string m_path;
  const uint64_t m_maxBytes;
  const WriteCall m_write;
  bool m_sharedTried = false;
  ScopedHandle2 m_mutex;
  ScopedHandle2 m_mapping;
  SharedView m_shared;
  ScopedHandle2 m_file;
  LONG m_rotationsSeen = 0;  // the shared count when m_file was opened

  // The lines of one write, kept from one batch to the next (no allocation per batch), and
  // while a write is in progress where in the file it starts and which lines it holds. A
  // thread ended by the process's exit during its write leaves no count of what it wrote; the
  // file's size then tells whether the write got there, so no line is written twice.
  std::string m_run;
  bool m_runPending = false;
  uint64_t m_runStart = 0;
  const std::vector<std::string>* m_runLines = nullptr;  // whose lines the run holds
  size_t m_runNext = 0;  // the index of the line after the run
};

}  // namespace xkvxlog
