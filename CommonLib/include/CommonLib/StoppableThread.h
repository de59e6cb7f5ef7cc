// A thread with a stop event and a bounded join. The thread function watches the stop event
// (GetStopEventHandle) and returns when it is set.
//
// The stop event and the function live in a state shared with the running thread, so a thread
// that has not ended when its owner gives up waiting (or destroys the object) still has a valid
// stop event: nothing it uses is freed under it. The thread handle of such a thread is left open
// deliberately (and logged) rather than closed while the thread runs.
//
// Logs under the tag of the library that uses it.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "CommonLib/HandleHolder.h"
#include "CommonLib/Log.h"

class StoppableThread {
 public:
  using ThreadFunction = std::function<DWORD()>;
  // A thread function that is handed its stop event; the handle stays valid for the whole run,
  // even when the owner has given up on the thread and destroyed this object.
  using ThreadFunctionWithStopEvent = std::function<DWORD(HANDLE stopEvent)>;

  static constexpr SIZE_T kMinimumStackSize = 0x500000;  // 5 MiB
  static constexpr DWORD kStopTimeoutMs = 30000;

  explicit StoppableThread(const char* logTag = KVX_LOG_TAG);
  // Closes both handles; does not stop the thread (the owner stops it first).
  ~StoppableThread();

  StoppableThread(const StoppableThread&) = delete;
  StoppableThread& operator=(const StoppableThread&) = delete;

  // Creates the stop event and the thread, which runs the function once. Refused (false) when
  // the object has been started before: every new thread needs a new object.
  bool Start(ThreadFunction function, DWORD creationFlags = 0, SIZE_T stackSize = 0);
  bool Start(ThreadFunctionWithStopEvent function, DWORD creationFlags = 0, SIZE_T stackSize = 0);

  // Sets the stop event; with wait, waits up to timeoutMs for the thread to end. The thread is
  // never terminated: after a time-out it keeps running on its own state.
  void Stop(bool wait, DWORD timeoutMs = kStopTimeoutMs);

  HANDLE GetStopEventHandle() const;
  HANDLE GetThreadHandle() const { return HandleOf(_phThread); }

 private:
  struct SharedState;

  static DWORD WINAPI ThreadProc(LPVOID parameter);
  bool HasThreadEnded() const;
  bool StartThread(ThreadFunctionWithStopEvent function, DWORD creationFlags, SIZE_T stackSize);

  const char* m_logTag;
  std::shared_ptr<SharedState> m_state;
  std::unique_ptr<HandleHolder> _phThread;
};
