// A HID manager that reaches no device: every operation logs the refusal with status 12 and
// answers ERR_NOT_SUPPORTED without touching its arguments (out arguments stay as the caller
// left them, the callback is never called). The plug-in hands it out wherever no device
// manager is available, so that callers never hold a null manager.
//
// Header-only; logs under the tag of the library that includes it (KVX_LOG_TAG).
#pragma once

#include <string>

#include "CommonLib/Log.h"
#include "kvxusblb/RefusingHidManager.h"

class NotSupportedHidManager : public RefusingHidManager<NotSupportedHidManager> {
 public:
  NotSupportedHidManager() = default;
  ~NotSupportedHidManager() override = default;

 private:
  friend class RefusingHidManager<NotSupportedHidManager>;

  static HidManagerError Refuse(const char* operation) {
    KVX_LOG_ERROR_CODE(ERR_NOT_SUPPORTED,
                       (std::string("NotSupportedHidManager::") + operation).c_str());
    return ERR_NOT_SUPPORTED;
  }
  // No device is reachable through this manager: the count is 0, not the status.
  static uint32_t CountAfterRefusal(HidManagerError) { return 0; }
};
