// An initialised CRITICAL_SECTION owned by its object; also usable with std::lock_guard and
// std::unique_lock.
#pragma once

#include <windows.h>

class CriticalSection {
 public:
  CriticalSection() { ::InitializeCriticalSection(&m_section); }
  ~CriticalSection() { ::DeleteCriticalSection(&m_section); }

  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  CRITICAL_SECTION* Get() { return &m_section; }

  void lock() { ::EnterCriticalSection(&m_section); }
  void unlock() { ::LeaveCriticalSection(&m_section); }
  bool try_lock() { return ::TryEnterCriticalSection(&m_section) != FALSE; }

 private:
  CRITICAL_SECTION m_section;
};
