// A named event that this object never closes: it stays open until the process ends, so other
// processes that wait for it keep seeing it. Logs under the tag of the library that uses it.
#pragma once

#include <windows.h>

#include <cstdint>

#include "CommonLib/Log.h"

class NoCloseEvent {
 public:
  // eventName is not copied: it must outlive the object (callers pass table entries or literals).
  explicit NoCloseEvent(const wchar_t* eventName, const char* logTag = KVX_LOG_TAG);

  // Creates the event, manual reset and not signalled; false when a handle is held already or
  // the call fails.
  bool Create();
  // Opens the existing event for waiting (SYNCHRONIZE); false when a handle is held already or
  // the call fails.
  bool Open();

  bool Set();
  bool Reset();
  // True when signalled within the time; false on time-out or failure.
  bool Wait(uint32_t timeoutInMilliseconds);
  bool IsSet() { return Wait(0); }

  HANDLE GetHandle() const { return m_handle; }
  const wchar_t* GetName() const { return m_eventName; }

 private:
  const wchar_t* m_eventName;
  HANDLE m_handle = nullptr;
  const char* m_logTag;
};
