// What the sources of CHidManager share.
#pragma once

#include <windows.h>

#include "kvxusblb/HidManager.h"

// Holds the manager's lock for a scope. The lock is a critical section, so the notification
// thread may re-enter the manager from inside a callback it delivers.
class CHidManager::LockScope {
 public:
  explicit LockScope(CHidManager& manager) : m_section(&manager.m_csLock) {
    EnterCriticalSection(m_section);
  }
  ~LockScope() { Release(); }
  // Leaves the lock before the end of the scope.
  void Release() {
    if (m_section != nullptr) {
      LeaveCriticalSection(m_section);
      m_section = nullptr;
    }
  }
  LockScope(const LockScope&) = delete;
  LockScope& operator=(const LockScope&) = delete;

 private:
  CRITICAL_SECTION* m_section;
};
