// XKVXNC2.DLL, simulated-bus build (bin/sim): the plug-in as the engine loads it, with its
// devices on a simulated HID bus that the host drives through the exported control functions
// (SimControl/SimBusControl.h). Everything else is the production plug-in's code.
#include <windows.h>

#include "CitrixClient/VdGlue.h"
#include "SimDeviceAccess.h"

extern "C" __declspec(dllexport) int Load(VdLoadRecord* load) { return VdGlue::Load(load); }

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH) VdGlue::DetachProcess(reserved != nullptr);
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  // The bus itself starts threads, so it is made on first use, not here under the loader lock.
  return VdGlue::AttachProcess(&simplugin::InstallDeviceAccess) ? TRUE : FALSE;
}
