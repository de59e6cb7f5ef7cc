// Waits for any one of several handles, with the outcome as a small result record.
#pragma once

#include <windows.h>

#include <cstdint>

class Wait {
 public:
  struct Result {
    // The position of the signalled handle when Succeeded, else one of the negative codes.
    int32_t Index;
    bool Succeeded;
  };

  static constexpr int32_t kAbandoned = -1;
  static constexpr int32_t kTimeout = -2;
  static constexpr int32_t kFailed = -3;
  static constexpr int32_t kUnexpected = -4;

  static Result ForAnyOfMultipleObjects(uint32_t count, const HANDLE* handles,
                                        uint32_t timeoutInMs);
  static Result InfiniteForAnyOfMultipleObjects(uint32_t count, const HANDLE* handles);
};
