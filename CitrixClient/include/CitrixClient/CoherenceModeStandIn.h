// Stands in for the machine-wide registry of focus-following managers until it exists: both
// operations only log.
#pragma once

#include "CitrixClient/FocusContextSwitch.h"

class CoherenceModeStandIn : public FocusContextSwitch {
 public:
  void ActivateContext(uint64_t participantContextId) override;
  void DeactivateContext(uint64_t participantContextId) override;
};
