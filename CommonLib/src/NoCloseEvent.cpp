#include "CommonLib/NoCloseEvent.h"

#include "TaggedLog.h"

NoCloseEvent::NoCloseEvent(const wchar_t* eventName, const char* logTag)
    : m_eventName(eventName), m_logTag(logTag) {}

bool NoCloseEvent::Create() {
  KVX_TAGGED_TRACE(m_logTag, "NoCloseEvent::Create");
  KVX_TAGGED_PARAM(m_logTag, "eventName", "%S", m_eventName ? m_eventName : L"");
  if (m_handle != nullptr) {
    KVX_TAGGED_ERROR(m_logTag, "", "Handle already created");
    return false;
  }
  HANDLE handle = ::CreateEventW(nullptr, TRUE, FALSE, m_eventName);
  if (handle == nullptr) {
    KVX_TAGGED_ERROR_CODE(m_logTag, ::GetLastError(), "CreateEventExW failed");
    return false;
  }
  m_handle = handle;
  return true;
}

bool NoCloseEvent::Open() {
  KVX_TAGGED_TRACE(m_logTag, "NoCloseEvent::Open");
  KVX_TAGGED_PARAM(m_logTag, "eventName", "%S", m_eventName ? m_eventName : L"");
  if (m_handle != nullptr) {
    KVX_TAGGED_ERROR(m_logTag, "", "Handle already created");
    return false;
  }
  HANDLE handle = ::OpenEventW(SYNCHRONIZE, FALSE, m_eventName);
  if (handle == nullptr) {
    KVX_TAGGED_ERROR_CODE(m_logTag, ::GetLastError(), "OpenEventW failed");
    return false;
  }
  m_handle = handle;
  return true;
}

bool NoCloseEvent::Set() {
  KVX_TAGGED_TRACE(m_logTag, "NoCloseEvent::Set");
  KVX_TAGGED_PARAM(m_logTag, "eventName", "%S", m_eventName ? m_eventName : L"");
  if (!::SetEvent(m_handle)) {
    KVX_TAGGED_ERROR_CODE(m_logTag, ::GetLastError(), "SetEvent failed");
    return false;
  }
  return true;
}

bool NoCloseEvent::Reset() {
  KVX_TAGGED_TRACE(m_logTag, "NoCloseEvent::Reset");
  KVX_TAGGED_PARAM(m_logTag, "eventName", "%S", m_eventName ? m_eventName : L"");
  if (!::ResetEvent(m_handle)) {
    KVX_TAGGED_ERROR_CODE(m_logTag, ::GetLastError(), "ResetEvent failed");
    return false;
  }
  return true;
}

bool NoCloseEvent::Wait(uint32_t timeoutInMilliseconds) {
  const DWORD result = ::WaitForSingleObject(m_handle, timeoutInMilliseconds);
  if (result == WAIT_OBJECT_0) {
    return true;
  }
  if (result != WAIT_TIMEOUT) {
    const DWORD code = result == WAIT_FAILED ? ::GetLastError() : result;
    KVX_TAGGED_ERROR_CODE(m_logTag, code, "WaitForSingleObject failed");
  }
  return false;
}
