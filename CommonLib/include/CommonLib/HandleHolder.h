// A kernel handle (or any pointer-sized value) together with the function that closes it.
// Always created on the heap and held through a unique pointer, so replacing or dropping the
// pointer closes the previous value exactly once.
#pragma once

#include <functional>
#include <memory>

struct HandleHolder {
  using Closer = std::function<void(void*)>;

  HandleHolder(void* handle, Closer closeFunction);
  ~HandleHolder();

  HandleHolder(const HandleHolder&) = delete;
  HandleHolder& operator=(const HandleHolder&) = delete;

  // 0 and -1 (INVALID_HANDLE_VALUE) both mean "nothing to close".
  static bool IsEmptyValue(void* handle);
  bool IsEmpty() const { return IsEmptyValue(value); }
  void* Get() const { return value; }

  void* value;
  Closer closer;
};

using HandleHolderPtr = std::unique_ptr<HandleHolder>;

// A holder whose closer is CloseHandle.
HandleHolderPtr MakeKernelHandleHolder(void* handle);

// The handle of a holder that may be missing; null for a missing holder.
inline void* HandleOf(const HandleHolderPtr& holder) { return holder ? holder->value : nullptr; }
