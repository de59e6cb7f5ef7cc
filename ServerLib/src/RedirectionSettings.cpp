#include "ServerLib/RedirectionSettings.h"

#include <string>

#include "CommonLib/Log.h"
#include "CommonLib/ScopedRegistry.h"
#include "ServerLib/HidManagerModeHelper.h"

namespace {

constexpr wchar_t kRedirectionKey[] = L"SOFTWARE\\Corvane Zevavu\\Redirection";
constexpr wchar_t kControlPanelKey[] = L"SOFTWARE\\Corvane Zevavu\\Control Panel\\xkvxsbext";

std::optional<std::wstring> ReadOverrideText(HKEY root) {
  const ScopedRegistry key(root, kRedirectionKey, KEY_READ | KEY_WOW64_64KEY);
  return key.RegQueryValueExW(L"Override");
}

}  // namespace

std::optional<HidManagerMode> ReadModeOverride() {
  std::optional<std::wstring> text = ReadOverrideText(HKEY_LOCAL_MACHINE);
  if (!text) {
    text = ReadOverrideText(HKEY_CURRENT_USER);
  }
  if (!text) {
    return std::nullopt;
  }
  KVX_LOG_VALUE("overrideText", "%S", text->c_str());
  return HidManagerModeHelper::Parse(*text);
}

bool IsOldDispatcherInstalled() {
  const ScopedRegistry key(HKEY_LOCAL_MACHINE, kControlPanelKey, KEY_READ | KEY_WOW64_32KEY);
  if (!key.IsValid()) {
    return false;
  }
  // Only the type counts: a folder longer than a read buffer is an older dispatcher too.
  DWORD type = REG_NONE;
  const LSTATUS status =
      ::RegQueryValueExW(key.Get(), L"Dispatcher", nullptr, &type, nullptr, nullptr);
  if (status != ERROR_SUCCESS || type != REG_SZ) {
    return false;
  }
  KVX_LOG_INFO("Old dispatcher is installed");
  return true;
}
