#include "CommonLib/RemoteSessionCheck.h"

#include "CommonLib/Log.h"
#include "CommonLib/SessionSystem.h"

namespace {

constexpr uint32_t kForcedLocal = 2;
constexpr uint32_t kDetectOutsideRemoteSession = 1;

// The installer marks the session type; the first marked one in this order wins.
struct TypeSetting {
  const wchar_t* valueName;
  RemoteSessionType type;
  const char* infoText;
};
constexpr TypeSetting kTypeSettings[] = {
    {L"XWtsSrv", RemoteSessionType::WTS, "running in WTS mode"},
    {L"XVMwareSrv", RemoteSessionType::VMware, "running in VMware mode"},
    {L"XCitrixSrv", RemoteSessionType::Citrix, "running in Citrix mode"},
};

// The name of the force setting of the redirection type; null for an unknown type.
const wchar_t* ForceValueName(RedirectionType redirectionType) {
  switch (redirectionType) {
    case RedirectionType::DeviceControl:
      KVX_LOG_INFO("mirevant");
      return L"ControlMode";
    case RedirectionType::Audio:
      KVX_LOG_INFO("audio redirection");
      return L"AudioMode";
  }
  KVX_LOG_ERROR_CODE(redirectionType, "invalid redirectionType");
  return nullptr;
}

}  // namespace

uint32_t RemoteSessionCheck::ReadDWORDWithDefault(const ScopedRegistry& key, const wchar_t* name) {
  DWORD value = 0;
  DWORD type = REG_NONE;
  DWORD size = sizeof(value);
  const LSTATUS status = ::RegQueryValueExW(key.Get(), name, nullptr, &type,
                                            reinterpret_cast<BYTE*>(&value), &size);
  // A value larger than a DWORD reports ERROR_MORE_DATA but its type all the same.
  if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) {
    KVX_LOG_INFO("key not found: returning default value");
    return 0;
  }
  if (status != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(value)) {
    KVX_LOG_INFO("wrong type: returning default value");
    return 0;
  }
  return value;
}

RemoteSessionType RemoteSessionCheck::GetType(ScopedRegistry& key,
                                              RedirectionType redirectionType) {
  key.RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, KEY_READ);
  if (!key.IsValid()) {
    KVX_LOG_INFO("remote session key not found: local mode");
    return RemoteSessionType::Local;
  }
  const wchar_t* forceValueName = ForceValueName(redirectionType);
  if (!forceValueName) {
    return RemoteSessionType::Local;
  }
  const uint32_t forceMode = ReadDWORDWithDefault(key, forceValueName);
  KVX_LOG_VALUE("forceMode", "%u", forceMode);
  if (forceMode == kForcedLocal) {
    KVX_LOG_INFO("running in forced local mode");
    return RemoteSessionType::Local;
  }
  const int isInRemoteSession = SessionSystem().GetSystemMetrics(kRemoteSessionMetric);
  KVX_LOG_VALUE("isInRemoteSession", "%d", isInRemoteSession);
  if (isInRemoteSession == 0 && forceMode != kDetectOutsideRemoteSession) {
    KVX_LOG_INFO("running in automatic local mode");
    return RemoteSessionType::Local;
  }
  for (const TypeSetting& setting : kTypeSettings) {
    if (ReadDWORDWithDefault(key, setting.valueName) != 0) {
      KVX_LOG_INFO(setting.infoText);
      return setting.type;
    }
  }
  KVX_LOG_ERROR("", "unknown remote mode -> local mode");
  return RemoteSessionType::Local;
}

RemoteSessionType GetRemoteSessionType(RedirectionType redirectionType) {
  KVX_LOG_PARAM("redirectionType", "%u", static_cast<uint32_t>(redirectionType));
  ScopedRegistry key;
  return RemoteSessionCheck::GetType(key, redirectionType);
}

bool IsRemoteSessionType(RemoteSessionType type) {
  return type == RemoteSessionType::WTS || type == RemoteSessionType::Citrix ||
         type == RemoteSessionType::VMware;
}
