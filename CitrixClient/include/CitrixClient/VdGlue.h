// The plug-in's side of `Load`: the table of driver procedures, each forwarding to the
// process-wide CitrixClientImpl on the engine's thread.
#pragma once

#include "VdSdk/VdEngine.h"

namespace VdGlue {

// Fills the load record with the procedure table and keeps the engine call. 0, or
// VD_STATUS_INVALID_PARAMETER for a missing or short record or a missing engine call.
int Load(VdLoadRecord* load);

// The table `Load` hands over (VD_PROC_COUNT entries).
const VdDriverProcedure* Procedures();

}  // namespace VdGlue
