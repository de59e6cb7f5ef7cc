// Scoped kernel handle: 0 and -1 are empty, an owned handle is closed with CloseHandle.
#pragma once

#include <windows.h>

#include "CommonLib/AutoReleaseObject.h"

class ScopedHandle2 : public AutoReleaseObject<void*, 0, -1> {
 public:
  ScopedHandle2() = default;
  // Takes the handle over (an empty value is held without ownership effects).
  explicit ScopedHandle2(HANDLE handle) : AutoReleaseObject(handle, true, &ScopedHandle2::Close) {}
  ScopedHandle2(ScopedHandle2&&) noexcept = default;
  ScopedHandle2& operator=(ScopedHandle2&&) noexcept = default;
  ~ScopedHandle2() override = default;

  // Closes the held handle and takes the new one over.
  void Reset(HANDLE handle = nullptr) { ResetOwned(handle, &ScopedHandle2::Close); }

 private:
  static void Close(void* handle) { ::CloseHandle(handle); }
};
