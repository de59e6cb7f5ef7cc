// The plug-in's side of `Load` and of the library's process attach: the table of driver
// procedures, each forwarding to the process-wide CitrixClientImpl on the engine's thread.
#pragma once

#include "VdSdk/VdEngine.h"

namespace VdGlue {

// Fills the load record with the procedure table and keeps the engine call. 0, or
// VD_STATUS_INVALID_PARAMETER for a missing or short record or a missing engine call.
int Load(VdLoadRecord* load);

// The table `Load` hands over (VD_PROC_COUNT entries).
const VdDriverProcedure* Procedures();

// The library's process attach, for every build of the plug-in DLL: registers the log modules,
// lets the build install its device access (before any device thread can start) and builds the
// process-wide state. False, logged, when any of it failed: the library then refuses to load.
bool AttachProcess(void (*installDeviceAccess)());

// The library's process detach. When it is unloaded while the process goes on, windows of ours
// whose destruction is still pending are finished (this thread's) or left to the default
// procedure (other threads'), since their window procedure is about to go.
void DetachProcess(bool processEnding);

}  // namespace VdGlue
