// A HID manager for the places where the server library has no way to the devices: every
// operation logs "ErrorHidManagerBase::<operation>" with the manager's code, leaves its
// arguments alone (out arguments stay as the caller left them, no callback is ever called) and
// answers that code, GetNumHidDevices included. Callers thus never hold a null manager.
//
// Two codes are in use: 12 (not supported) and 44 (the remote side of the session is gone, the
// base of DisconnectedHidManager). The objects hold no state; any thread may call them.
#pragma once

#include <cstdint>
#include <vector>

#include "kvxusblb/RefusingHidManager.h"

// Logs the refusal under the server library's tag and returns code.
HidManagerError RefuseErrorHidManagerOperation(HidManagerError code, const char* operation);

template <HidManagerError Code>
class ErrorHidManagerBase : public RefusingHidManager<ErrorHidManagerBase<Code>> {
 public:
  static constexpr HidManagerError kCode = Code;

  ErrorHidManagerBase() = default;
  ~ErrorHidManagerBase() override = default;

 protected:
  friend class RefusingHidManager<ErrorHidManagerBase<Code>>;

  static HidManagerError Refuse(const char* operation) {
    return RefuseErrorHidManagerOperation(Code, operation);
  }
  // GetNumHidDevices answers the code itself, as every other operation does.
  static uint32_t CountAfterRefusal(HidManagerError code) { return code; }
};

// The not-supported manager that the server library falls back to while it has no manager of
// its own. Created on first use and never deleted: it is stateless, and callers may still
// reach it while the process ends.
ErrorHidManagerBase<ERR_NOT_SUPPORTED>& SharedNotSupportedHidManager();
