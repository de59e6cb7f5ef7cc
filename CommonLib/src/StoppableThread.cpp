#include "CommonLib/StoppableThread.h"

#include <algorithm>
#include <utility>

#include "TaggedLog.h"

// What the running thread needs from its owner. The thread holds a reference for as long as it
// runs, so an owner that stops waiting, or is destroyed, cannot free the stop event under it.
struct StoppableThread::SharedState {
  std::unique_ptr<HandleHolder> _phStopThreadEvent;
  ThreadFunctionWithStopEvent function;
  bool started = false;
};

StoppableThread::StoppableThread(const char* logTag) : m_logTag(logTag) {}

StoppableThread::~StoppableThread() {
  if (_phThread && !_phThread->IsEmpty() && !HasThreadEnded()) {
    // Closing the handle would not stop the thread, but whoever looks at it later (a debugger,
    // a leak check) should see why it is still there.
    KVX_TAGGED_ERROR(m_logTag, "",
                     "thread still running in StoppableThread::~StoppableThread, handle left open");
    _phThread.release();  // deliberately leaked: the thread still runs
  }
  // The stop event closes when the last of this object and the thread lets go of the state.
}

HANDLE StoppableThread::GetStopEventHandle() const {
  return m_state ? HandleOf(m_state->_phStopThreadEvent) : nullptr;
}

bool StoppableThread::HasThreadEnded() const {
  return ::WaitForSingleObject(_phThread->value, 0) == WAIT_OBJECT_0;
}

bool StoppableThread::Start(ThreadFunction function, DWORD creationFlags, SIZE_T stackSize) {
  ThreadFunctionWithStopEvent adapted;
  if (function) {
    adapted = [inner = std::move(function)](HANDLE) { return inner(); };
  }
  return StartThread(std::move(adapted), creationFlags, stackSize);
}

bool StoppableThread::Start(ThreadFunctionWithStopEvent function, DWORD creationFlags,
                            SIZE_T stackSize) {
  return StartThread(std::move(function), creationFlags, stackSize);
}

bool StoppableThread::StartThread(ThreadFunctionWithStopEvent function, DWORD creationFlags,
                                  SIZE_T stackSize) {
  KVX_TAGGED_TRACE(m_logTag, "StoppableThread::Start");
  if (_phThread || (m_state && m_state->started)) {
    KVX_TAGGED_ERROR(m_logTag, "", "Start called again in StoppableThread::Start");
    return false;
  }

  auto state = std::make_shared<SharedState>();
  state->started = true;
  state->function = std::move(function);
  HANDLE stopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (stopEvent == nullptr) {
    KVX_TAGGED_ERROR_CODE(m_logTag, ::GetLastError(), "CreateEvent failed in StoppableThread::Start");
    m_state = std::move(state);
    return false;
  }
  state->_phStopThreadEvent = MakeKernelHandleHolder(stopEvent);
  KVX_TAGGED_VALUE(m_logTag, "StopThreadEvent in StoppableThread::Start", "%p", stopEvent);
  m_state = state;

  // The thread's own reference to the state; it takes it over when it runs.
  auto* threadReference = new std::shared_ptr<SharedState>(state);
  const SIZE_T actualStackSize = std::max(stackSize, kMinimumStackSize);
  HANDLE thread = ::CreateThread(nullptr, actualStackSize, &StoppableThread::ThreadProc,
                                 threadReference, creationFlags, nullptr);
  if (thread == nullptr) {
    KVX_TAGGED_ERROR_CODE(m_logTag, ::GetLastError(), "CreateThread failed in StoppableThread::Start");
    delete threadReference;
    return false;
  }
  _phThread = MakeKernelHandleHolder(thread);
  KVX_TAGGED_VALUE(m_logTag, "ThreadHandle in StoppableThread::Start", "%p", thread);
  return true;
}

DWORD WINAPI StoppableThread::ThreadProc(LPVOID parameter) {
  std::shared_ptr<SharedState> state;
  {
    std::unique_ptr<std::shared_ptr<SharedState>> reference(
        static_cast<std::shared_ptr<SharedState>*>(parameter));
    state = std::move(*reference);
  }
  ThreadFunctionWithStopEvent function = std::move(state->function);
  state->function = nullptr;
  if (!function) {
    return 0;
  }
  return function(HandleOf(state->_phStopThreadEvent));
}

void StoppableThread::Stop(bool wait, DWORD timeoutMs) {
  KVX_TAGGED_TRACE(m_logTag, "StoppableThread::Stop");
  HANDLE stopEvent = GetStopEventHandle();
  HANDLE thread = GetThreadHandle();
  if (stopEvent == nullptr) {
    KVX_TAGGED_ERROR(m_logTag, "", "_phStopThreadEvent is empty in StoppableThread");
  } else {
    KVX_TAGGED_VALUE(m_logTag, "_phStopThreadEvent", "%p", stopEvent);
  }
  if (thread == nullptr) {
    KVX_TAGGED_ERROR(m_logTag, "", "_phThread is empty in StoppableThread");
  } else {
    KVX_TAGGED_VALUE(m_logTag, "_phThread", "%p", thread);
  }

  if (stopEvent == nullptr) {
    KVX_TAGGED_ERROR(m_logTag, "", "no stop event in StoppableThread::Stop");
  } else if (!::SetEvent(stopEvent)) {
    KVX_TAGGED_ERROR_CODE(m_logTag, ::GetLastError(), "SetEvent failed in StoppableThread::Stop");
  }

  if (!wait) {
    return;
  }
  if (thread == nullptr) {
    KVX_TAGGED_ERROR(m_logTag, "", "no thread handle in StoppableThread::Stop");
    return;
  }
  const DWORD result = ::WaitForSingleObject(thread, timeoutMs);
  switch (result) {
    case WAIT_OBJECT_0:
      break;
    case WAIT_TIMEOUT:
      KVX_TAGGED_ERROR(m_logTag, "", "WaitForSingleObject timeout in StoppableThread::Stop");
      break;
    case WAIT_FAILED:
      KVX_TAGGED_ERROR_CODE(m_logTag, ::GetLastError(),
                            "WaitForSingleObject failed in StoppableThread::Stop");
      break;
    default:
      KVX_TAGGED_ERROR_CODE(m_logTag, result,
                            "unexptected WaitForSingleObject result in StoppableThread::Stop");
      break;
  }
}
