#include "CitrixClient/CoherenceModeFocusSwitch.h"

#include "CoherenceModeLib/CoherenceMode.h"

void CoherenceModeFocusSwitch::ActivateContext(uint64_t participantContextId) {
  CoherenceMode::ActivateContext(participantContextId);
}

void CoherenceModeFocusSwitch::DeactivateContext(uint64_t participantContextId) {
  CoherenceMode::DeactivateContext(participantContextId);
}
