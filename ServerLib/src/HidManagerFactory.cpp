// Placeholder until the wrapper is built: every set is the not-supported manager.
#include "ServerLib/HidManagerFactory.h"

#include "ServerLib/ErrorHidManagerBase.h"
#include "ServerLib/FileOperationBase.h"

HidManagerFactory::CreateResult HidManagerFactory::Create(
    HINSTANCE hSDK, RedirectionServerExpansion::TelemetryFunction telemetry,
    bool enableFileOperations) {
  CreateResult result;
  result.expansion = std::make_shared<RedirectionServerExpansion>(hSDK, std::move(telemetry),
                                                                  enableFileOperations);
  result.manager = std::make_unique<ErrorHidManagerBase<ERR_NOT_SUPPORTED>>();
  return result;
}
