// Holds a (typically named, cross-process) mutex for the scope of the object. The wait has no
// time-out. A mutex abandoned by its previous owner is still acquired, but reported as not
// consistent: what it guards may be half-written.
#pragma once

#include <windows.h>

#include <utility>

class ScopedMutexLock {
 public:
  explicit ScopedMutexLock(HANDLE mutex);
  ~ScopedMutexLock();

  ScopedMutexLock(const ScopedMutexLock&) = delete;
  ScopedMutexLock& operator=(const ScopedMutexLock&) = delete;

  // {locked, consistent}
  std::pair<bool, bool> GetState() const { return {m_locked, m_consistent}; }
  bool IsLocked() const { return m_locked; }
  bool IsConsistent() const { return m_consistent; }

 private:
  HANDLE m_mutex = nullptr;  // null when not locked
  bool m_locked = false;
  bool m_consistent = false;
};
