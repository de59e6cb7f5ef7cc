// Holds a critical section for the scope of the object; calls onExit (when set) after leaving it.
#pragma once

#include <windows.h>

#include <functional>

class ScopedCriticalSectionLock {
 public:
  explicit ScopedCriticalSectionLock(CRITICAL_SECTION* section,
                                     std::function<void()> onExit = nullptr);
  ~ScopedCriticalSectionLock();

  ScopedCriticalSectionLock(const ScopedCriticalSectionLock&) = delete;
  ScopedCriticalSectionLock& operator=(const ScopedCriticalSectionLock&) = delete;

 private:
  CRITICAL_SECTION* m_section;
  std::function<void()> m_onExit;
};
