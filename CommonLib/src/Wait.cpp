/*
 * Waits until any one of several handles is signalled and maps the raw Windows result to an index
 * with true, or to a code for the failure with false. Both public waits share one helper and
 * differ only in the timeout.
 */
#include "CommonLib/Wait.h"

#include "CommonLib/Log.h"

namespace {

Wait::Result WaitForAny(uint32_t count, const HANDLE* handles, DWORD timeout) {
  const DWORD result = ::WaitForMultipleObjects(count, handles, FALSE, timeout);
  // With count 3, the results 0 to 2 are positions in handles; if several are signalled, Windows
  // reports the lowest.
  if (result < WAIT_OBJECT_0 + count) {
    const auto index = static_cast<int32_t>(result - WAIT_OBJECT_0);
    KVX_LOG_VALUE("index", "%d", index);
    return {index, true};
  }
  // A mutex whose owner ended without releasing it. Its position goes to the log only; the caller
  // gets kAbandoned.
  if (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + count) {
    KVX_LOG_ERROR_CODE(result - WAIT_ABANDONED_0,
                       "unexpected WAIT_ABANDONED in Wait::InfiniteForAnyOfMultipleObjects");
    return {Wait::kAbandoned, false};
  }
  if (result == WAIT_TIMEOUT) {
    KVX_LOG_INFO("WAIT_TIMEOUT in Wait::InfiniteForAnyOfMultipleObjects");
    return {Wait::kTimeout, false};
  }
  if (result == WAIT_FAILED) {
    KVX_LOG_ERROR_CODE(::GetLastError(),
                       "WaitForMultipleObjects failed in Wait::InfiniteForAnyOfMultipleObjects");
    return {Wait::kFailed, false};
  }
  KVX_LOG_ERROR_CODE(result, "unexpected response in Wait::InfiniteForAnyOfMultipleObjects");
  return {Wait::kUnexpected, false};
}

}  // namespace

Wait::Result Wait::ForAnyOfMultipleObjects(uint32_t count, const HANDLE* handles,
                                           uint32_t timeoutInMs) {
  KVX_TRACE("Wait::ForAnyOfMultipleObjects");
  return WaitForAny(count, handles, timeoutInMs);
}

Wait::Result Wait::InfiniteForAnyOfMultipleObjects(uint32_t count, const HANDLE* handles) {
  KVX_TRACE("Wait::InfiniteForAnyOfMultipleObjects");
  return WaitForAny(count, handles, INFINITE);
}
