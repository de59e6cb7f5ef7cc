// A value behind a slim reader/writer lock, with a name for the traces. `change` waits for the
// lock, `try_change` gives up at once when it is busy, `copy` reads under the shared lock.
// The lock is not recursive: a function run by change or try_change must not reach the same
// container again.
#pragma once

#include <windows.h>

#include <string>
#include <utility>

#include "CommonLib/Log.h"

template <class T>
class SharedAccessContainer {
 public:
  explicit SharedAccessContainer(const char* name, T value = T()) : m_value(std::move(value)), m_name(name) {}
  SharedAccessContainer(const SharedAccessContainer&) = delete;
  SharedAccessContainer& operator=(const SharedAccessContainer&) = delete;

  template <class Function>
  void change(Function&& function) {
    Trace("::change - ENTER");
    ::AcquireSRWLockExclusive(&m_lock);
    Unlock unlock{&m_lock, true};
    function(m_value);
    unlock.Release();
    Trace("::change - LEAVE");
  }

  template <class Function>
  bool try_change(Function&& function) {
    Trace("::try_change - ENTER");
    if (!::TryAcquireSRWLockExclusive(&m_lock)) {
      Trace("::try_change - LEAVE (failed)");
      return false;
    }
    Unlock unlock{&m_lock, true};
    function(m_value);
    unlock.Release();
    Trace("::try_change - LEAVE");
    return true;
  }

  T copy() const {
    ::AcquireSRWLockShared(&m_lock);
    Unlock unlock{&m_lock, false};
    return m_value;
  }

  const char* name() const { return m_name; }

 private:
  // Releases the lock also when the function throws.
  struct Unlock {
    SRWLOCK* lock;
    bool exclusive;
    bool held = true;
    void Release() {
      if (!held) return;
      held = false;
      if (exclusive) {
        ::ReleaseSRWLockExclusive(lock);
      } else {
        ::ReleaseSRWLockShared(lock);
      }
    }
    ~Unlock() { Release(); }
  };

  void Trace(const char* what) const {
    const std::string text = std::string("SharedAccessContainer[") + m_name + "]" + what;
    KVX_TRACE(text.c_str());
  }

  T m_value;
  const char* const m_name;
  mutable SRWLOCK m_lock = SRWLOCK_INIT;
};
