// The plug-in's focus switch: the machine-wide registry of focus-following managers, walked on
// the published application's window thread.
#pragma once

#include "CitrixClient/FocusContextSwitch.h"

class CoherenceModeFocusSwitch : public FocusContextSwitch {
 public:
  void ActivateContext(uint64_t participantContextId) override;
  void DeactivateContext(uint64_t participantContextId) override;
};
