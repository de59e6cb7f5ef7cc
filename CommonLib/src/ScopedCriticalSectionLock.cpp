#include "CommonLib/ScopedCriticalSectionLock.h"

#include <utility>

ScopedCriticalSectionLock::ScopedCriticalSectionLock(CRITICAL_SECTION* section,
                                                     std::function<void()> onExit)
    : m_section(section), m_onExit(std::move(onExit)) {
  ::EnterCriticalSection(m_section);
}

ScopedCriticalSectionLock::~ScopedCriticalSectionLock() {
  ::LeaveCriticalSection(m_section);
  if (m_onExit) {
    m_onExit();
  }
}
