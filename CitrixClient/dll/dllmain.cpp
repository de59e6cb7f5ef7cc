// XKVXNC2.DLL: the library entry and the exported `Load`.
#include <windows.h>

#include <string>

#include <memory>
#include <optional>

#include "CitrixClient/CitrixClientImpl.h"
#include "CitrixClient/VdGlue.h"
#include "ClientLib/HidManagerCreator.h"
#include "CommonLib/KVXLogHelper.h"
#include "CommonLib/Log.h"
#include "kvxusblb/HidManager.h"
#include "kvxusblb/HidSystem.h"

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

// The devices attached to this machine are reached through the Win32 HID system and the local
// device manager, one per remote client. Installed before any device thread can start.
void InstallDeviceAccess() {
  kvxusb::SetHidSystem(kvxusb::Win32HidSystem());
  HidManagerCreator::Set([](bool, std::optional<uint64_t>) -> std::shared_ptr<CHidManagerBase> {
    return std::make_shared<CHidManager>();
  });
}

}  // namespace

extern "C" __declspec(dllexport) int Load(VdLoadRecord* load) { return VdGlue::Load(load); }

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  InitializeLogModules();
  InstallDeviceAccess();
  // The plug-in's process-wide state is built while the library loads, as the engine expects.
  CitrixClientImpl::Instance();
  return TRUE;
}
