// XKVXNC2.DLL, simulated-bus build (bin/sim): the plug-in as the engine loads it, with its
// devices on a simulated HID bus that the host drives through the exported control functions
// (SimControl/SimBusControl.h). Everything else is the production plug-in's code.
#include <windows.h>

#include <string>

#include "CitrixClient/CitrixClientImpl.h"
#include "CitrixClient/VdGlue.h"
#include "CommonLib/KVXLogHelper.h"
#include "CommonLib/Log.h"
#include "SimDeviceAccess.h"

namespace {

constexpr char kModuleName[] = "XKVXNC2.DLL";
constexpr char kModuleTag[] = "XKVXNC2.DLL";

// The module's own path with its extension replaced by ".INI"; empty when unknown.
std::string IniPathOfModule() {
  HMODULE module = GetModuleHandleA(kModuleName);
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

void InitializeLogModules() {
  KVX_LOG_INIT_MODULE(kModuleTag, nullptr);
  const std::string ini = IniPathOfModule();
  const char* iniPath = ini.empty() ? nullptr : ini.c_str();
  KVXLogHelperForMirevantCommonLib commonLib;
  KVXLogHelperForMirevantClientLib clientLib;
  KVXLogHelperForFileInfoLib fileInfoLib;
  commonLib.Initialize(iniPath);
  clientLib.Initialize(iniPath);
  fileInfoLib.Initialize(iniPath);
}

}  // namespace

extern "C" __declspec(dllexport) int Load(VdLoadRecord* load) { return VdGlue::Load(load); }

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  InitializeLogModules();
  // The bus itself starts threads, so it is made on first use, not here under the loader lock.
  simplugin::InstallDeviceAccess();
  CitrixClientImpl::Instance();
  return TRUE;
}
