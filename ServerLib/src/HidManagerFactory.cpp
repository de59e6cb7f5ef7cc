#include "ServerLib/HidManagerFactory.h"

#include <map>
#include <optional>
#include <utility>

#include "CoherenceModeLib/CoherenceModeHidManager.h"
#include "CommonLib/Log.h"
#include "ServerLib/ErrorHidManagerBase.h"
#include "ServerLib/FileOperationBase.h"
#include "ServerLib/FileOperationWrapper.h"
#include "ServerLib/HidManagerWrapper.h"
#include "ServerLib/LocalFileOperation.h"
#include "ServerLib/RedirectionSettings.h"
#include "ServerLib/RemoteFileOperationServer.h"
#include "ServerLib/Remote/HidManagerRemoteServer.h"
#include "ServerLib/SharedHidManagerHandle.h"

namespace {

using CreateResult = HidManagerFactory::CreateResult;

// The result code of each fixed compatibility mode; built once, thread-safely, on first use.
const std::map<HidManagerMode, uint32_t>& CompatibilityModeCodes() {
  static const std::map<HidManagerMode, uint32_t> codes = {
      {HidManagerMode::WTSCompatibility, 1},
      {HidManagerMode::CitrixCompatibility, 2},
      {HidManagerMode::VMwareCompatibility, 3},
  };
  return codes;
}

bool IsFirstChannelMode(HidManagerMode mode) {
  return mode == HidManagerMode::WTS1 || mode == HidManagerMode::Citrix1 ||
         mode == HidManagerMode::VMware1;
}

void CreateWrapper(CreateResult& result, std::optional<HidManagerMode> override) {
  KVX_LOG_INFO("creating HidManagerWrapper");
  auto fileOperations = std::make_shared<FileOperationWrapper>();
  result.manager = std::make_unique<HidManagerWrapper>(result.expansion, override, fileOperations);
  result.fileOperations = std::move(fileOperations);
  result.code = 4;
}

void CreateLocal(CreateResult& result) {
  KVX_LOG_INFO("fixed local mode");
  auto manager = std::make_shared<CoherenceModeHidManager>(true, std::nullopt);
  result.fileOperations = std::make_shared<LocalFileOperation>(manager.get());
  result.expansion->CreateDeviceOperationExtensionForLocal(manager);
  // The extension watches the manager the caller owns through the handle.
  result.manager = std::make_unique<SharedHidManagerHandle>(std::move(manager));
  result.code = 0;
}

void CreateCompatibilityServer(CreateResult& result, HidManagerMode mode, uint32_t code) {
  KVX_LOG_INFO("fixed compatibility mode");
  auto server = std::make_shared<HidManagerRemoteServer>(mode, result.expansion);
  result.fileOperations = std::make_shared<RemoteFileOperationServer>(server);
  result.expansion->CreateDeviceOperationExtensionForRemote(server, nullptr);
  // The caller's manager and the file operations share the server.
  result.manager = std::make_unique<SharedHidManagerHandle>(std::move(server));
  result.code = code;
}

void CreateNotSupported(CreateResult& result, const char* message) {
  KVX_LOG_ERROR("", message);
  auto manager = std::make_shared<ErrorHidManagerBase<ERR_NOT_SUPPORTED>>();
  result.expansion->CreateDeviceOperationExtensionForLocal(manager);
  result.manager = std::make_unique<SharedHidManagerHandle>(std::move(manager));
  result.code = 0;
}

}  // namespace

HidManagerFactory::CreateResult HidManagerFactory::Create(
    HINSTANCE hSDK, RedirectionServerExpansion::TelemetryFunction telemetry,
    bool enableFileOperations) {
  KVX_TRACE("HidManagerFactory::Create");
  CreateResult result;
  result.expansion = std::make_shared<RedirectionServerExpansion>(hSDK, std::move(telemetry),
                                                                  enableFileOperations);
  const std::optional<HidManagerMode> override = ReadModeOverride();
  if (!override) {
    CreateWrapper(result, std::nullopt);
  } else if (*override == HidManagerMode::Local) {
    CreateLocal(result);
  } else if (const auto code = CompatibilityModeCodes().find(*override);
             code != CompatibilityModeCodes().end()) {
    CreateCompatibilityServer(result, *override, code->second);
  } else if (IsFirstChannelMode(*override) && IsOldDispatcherInstalled()) {
    CreateNotSupported(result, "Dispatcher installed, cannot use first channel");
  } else if (static_cast<uint32_t>(*override) >= 4 && static_cast<uint32_t>(*override) <= 10) {
    CreateWrapper(result, override);
  } else {
    CreateNotSupported(result, "invalid override");
  }
  return result;
}
