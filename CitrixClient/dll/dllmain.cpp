// XKVXNC2.DLL: the library entry and the exported `Load`.
#include <windows.h>

#include <memory>
#include <optional>

#include "CitrixClient/VdGlue.h"
#include "ClientLib/HidManagerCreator.h"
#include "CoherenceModeLib/CoherenceModeHidManager.h"
#include "kvxusblb/HidSystem.h"

namespace {

// The devices attached to this machine are reached through the Win32 HID system and the local
// device manager, which follows the focus in coherence mode, one per remote client. Installed before any device thread can start.
void InstallDeviceAccess() {
  kvxusb::SetHidSystem(kvxusb::Win32HidSystem());
  HidManagerCreator::Set([](bool allowCoherenceMode, std::optional<uint64_t> participantContextId)
                             -> std::shared_ptr<CHidManagerBase> {
    return std::make_shared<CoherenceModeHidManager>(allowCoherenceMode, participantContextId);
  });
}

}  // namespace

extern "C" __declspec(dllexport) int Load(VdLoadRecord* load) { return VdGlue::Load(load); }

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH) VdGlue::DetachProcess(reserved != nullptr);
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  return VdGlue::AttachProcess(&InstallDeviceAccess) ? TRUE : FALSE;
}
