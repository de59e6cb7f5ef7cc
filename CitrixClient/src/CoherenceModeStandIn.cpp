#include "CitrixClient/CoherenceModeStandIn.h"

#include "CommonLib/Log.h"

void CoherenceModeStandIn::ActivateContext(uint64_t participantContextId) {
  KVX_TRACE("CoherenceMode::ActivateContext");
  KVX_LOG_VALUE("participantContextId", "%I64u", participantContextId);
}

void CoherenceModeStandIn::DeactivateContext(uint64_t participantContextId) {
  KVX_TRACE("CoherenceMode::DectivateContext");
  KVX_LOG_VALUE("participantContextId", "%I64u", participantContextId);
}
