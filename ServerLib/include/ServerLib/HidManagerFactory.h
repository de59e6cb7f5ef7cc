// Builds the server-side HID manager that the remote HID-manager client uses when it is the
// middle layer of a double hop: the mode-switching wrapper in the normal case, or, by the
// registry override, a fixed local manager, a fixed compatibility server or the not-supported
// manager. Every set shares one expansion.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "ServerLib/RedirectionServerExpansion.h"

class CHidManagerBase;
class FileOperationBase;

class HidManagerFactory {
 public:
  struct CreateResult {
    std::unique_ptr<CHidManagerBase> manager;             // never empty
    std::shared_ptr<FileOperationBase> fileOperations;    // empty for the error manager
    std::shared_ptr<RedirectionServerExpansion> expansion;  // never empty
    // 0 local or error manager, the mode for a fixed compatibility mode, 4 the wrapper.
    uint32_t code = 0;
  };

  static CreateResult Create(HINSTANCE hSDK, RedirectionServerExpansion::TelemetryFunction telemetry,
                             bool enableFileOperations);
};
