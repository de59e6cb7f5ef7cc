#include "CitrixClient/VdGlue.h"

#include "CitrixClient/CitrixClientImpl.h"
#include "CitrixClient/PluginLogModules.h"
#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/HiddenWindow.h"
#include "CommonLib/Log.h"

namespace {

CitrixClientImpl& Impl() { return CitrixClientImpl::Instance(); }

// The table's procedures only forward: each driver procedure of CitrixClientImpl guards itself,
// and the instance exists since the library was loaded.

// The plug-in builds its state when the library loads and keeps it until the process ends; the
// engine's load and unload calls have nothing left to do.
int ProcLoad(VdDriverRecord*, void*, uint16_t*) { return VD_STATUS_SUCCESS; }
int ProcUnload(VdDriverRecord*, void*, uint16_t*) { return VD_STATUS_SUCCESS; }

int ProcOpen(VdDriverRecord* driver, void* record, uint16_t* size) {
  return Impl().DriverOpen(driver, record, size);
}

int ProcClose(VdDriverRecord* driver, void* record, uint16_t* size) {
  return Impl().DriverClose(driver, record, size);
}

int ProcInfo(VdDriverRecord* driver, void* record, uint16_t*) {
  return Impl().DriverInfo(driver, static_cast<VdInfoRequest*>(record));
}

int ProcPoll(VdDriverRecord* driver, void* record, uint16_t* size) {
  return Impl().DriverPoll(driver, record, size);
}

// The last-error query is answered here; every other query goes to DriverQueryInformation.
int ProcQueryInformation(VdDriverRecord* driver, void* record, uint16_t* size) {
  auto* query = static_cast<VdInformation*>(record);
  if (query && query->informationClass == VD_CLASS_LAST_ERROR) {
    if (!query->record || query->recordLength < sizeof(VdLastErrorRecord)) {
      query->bytesNeeded = sizeof(VdLastErrorRecord);
      return VD_STATUS_BUFFER_TOO_SMALL;
    }
    return Impl().DriverGetLastError(driver, static_cast<VdLastErrorRecord*>(query->record));
  }
  return Impl().DriverQueryInformation(driver, query, size);
}

int ProcSetInformation(VdDriverRecord* driver, void* record, uint16_t* size) {
  return Impl().DriverSetInformation(driver, static_cast<VdInformation*>(record), size);
}

const VdDriverProcedure kProcedures[VD_PROC_COUNT] = {
    ProcLoad, ProcUnload, ProcOpen, ProcClose, ProcInfo, ProcPoll, ProcQueryInformation,
    ProcSetInformation,
};

}  // namespace

namespace VdGlue {

int Load(VdLoadRecord* load) {
  return GuardedCall(KVX_GUARD_SITE("Load failed"), int{VD_STATUS_FAILURE}, [&] {
    KVX_TRACE("Load");
    if (!load || load->recordSize < sizeof(VdLoadRecord) || !load->engineCall) {
      KVX_LOG_ERROR("", "Load: no usable load record or engine call");
      return int{VD_STATUS_INVALID_PARAMETER};
    }
    Impl().SetEngineCall(load->engineCall);
    load->procedureCount = VD_PROC_COUNT;
    load->procedures = kProcedures;
    return int{VD_STATUS_SUCCESS};
  });
}

const VdDriverProcedure* Procedures() { return kProcedures; }

bool AttachProcess(void (*installDeviceAccess)()) {
  return GuardedCall(KVX_GUARD_SITE("process attach failed: the plug-in cannot load"), false, [&] {
    InitializePluginLogModules();
    installDeviceAccess();
    // The plug-in's process-wide state is built while the library loads, as the engine expects.
    CitrixClientImpl::Instance();
    return true;
  });
}

void DetachProcess(bool processEnding) {
  if (processEnding) return;  // the windows end with the process
  GuardedCall(KVX_GUARD_SITE("process detach failed"), false, [] {
    HiddenWindow::FinishPendingDestroys(true);
    return true;
  });
}

}  // namespace VdGlue
