#include "CommonLib/ScopedMutexLock.h"

#include "CommonLib/Log.h"

ScopedMutexLock::ScopedMutexLock(HANDLE mutex) {
  const DWORD result = ::WaitForSingleObject(mutex, INFINITE);
  switch (result) {
    case WAIT_OBJECT_0:
      m_mutex = mutex;
      m_locked = true;
      m_consistent = true;
      KVX_LOG_INFO("mutex lock acquired");
      break;
    case WAIT_ABANDONED:
      // The previous owner ended without releasing: we own it now, but what it guards may be
      // half-written.
      m_mutex = mutex;
      m_locked = true;
      m_consistent = false;
      KVX_LOG_INFO("mutex lock acquired but in inconsistent state");
      break;
    case WAIT_FAILED:
      KVX_LOG_ERROR_CODE(::GetLastError(), "mutex lock failed");
      break;
    default:
      KVX_LOG_ERROR_CODE(result, "unexpected result in mutex lock");
      break;
  }
}

ScopedMutexLock::~ScopedMutexLock() {
  if (m_locked) {
    ::ReleaseMutex(m_mutex);
  }
}
