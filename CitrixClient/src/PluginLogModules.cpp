#include "CitrixClient/PluginLogModules.h"

#include <windows.h>

#include "CommonLib/KVXLogHelper.h"
#include "CommonLib/Log.h"

namespace {
constexpr char kModuleName[] = "XKVXNC2.DLL";
}  // namespace

std::string PluginIniPath(const char* moduleName) {
  HMODULE module = GetModuleHandleA(moduleName);
  if (!module) return std::string();
  char path[MAX_PATH + 1] = {};
  DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::string();
  std::string ini(path, length);
  size_t dot = ini.find_last_of('.');
  size_t slash = ini.find_last_of("\\/");
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ini.resize(dot);
  return ini + ".INI";
}

void InitializePluginLogModules() {
  KVX_LOG_INIT_MODULE(KVX_LOG_TAG, nullptr);
  const std::string ini = PluginIniPath(kModuleName);
  const char* iniPath = ini.empty() ? nullptr : ini.c_str();
  KVXLogHelperForMirevantCommonLib commonLib;
  KVXLogHelperForMirevantClientLib clientLib;
  KVXLogHelperForFileInfoLib fileInfoLib;
  commonLib.Initialize(iniPath);
  clientLib.Initialize(iniPath);
  fileInfoLib.Initialize(iniPath);
}
