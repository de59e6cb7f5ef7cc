#include <string>

#include "CommonLib/Log.h"
#include "ServerLib/DisconnectedHidManager.h"
#include "ServerLib/ErrorHidManagerBase.h"

HidManagerError RefuseErrorHidManagerOperation(HidManagerError code, const char* operation) {
  KVX_LOG_ERROR_CODE(code, (std::string("ErrorHidManagerBase::") + operation).c_str());
  return code;
}

ErrorHidManagerBase<ERR_NOT_SUPPORTED>& SharedNotSupportedHidManager() {
  static auto* const manager = new ErrorHidManagerBase<ERR_NOT_SUPPORTED>();
  return *manager;
}

HidManagerError DisconnectedHidManager::SetLED(uint32_t, uint32_t, uint32_t, uint32_t) {
  KVX_TRACE("DisconnectedHidManager::SetLED");
  return ERR_NONE;
}

uint32_t DisconnectedHidManager::GetNumHidDevices(uint32_t) {
  KVX_TRACE("DisconnectedHidManager::GetNumHidDevices");
  return 0;
}

HidManagerError DisconnectedHidManager::DisplayState(uint32_t, uint32_t) {
  KVX_TRACE("DisconnectedHidManager::DisplayState");
  return ERR_NONE;
}
