#include "CommonLib/HandleHolder.h"

#include <windows.h>

HandleHolder::HandleHolder(void* handle, Closer closeFunction)
    : value(handle), closer(std::move(closeFunction)) {}

HandleHolder::~HandleHolder() {
  if (!IsEmpty() && closer) {
    closer(value);
  }
}

bool HandleHolder::IsEmptyValue(void* handle) {
  return handle == nullptr || handle == INVALID_HANDLE_VALUE;
}

HandleHolderPtr MakeKernelHandleHolder(void* handle) {
  return std::make_unique<HandleHolder>(handle, [](void* h) { ::CloseHandle(h); });
}
