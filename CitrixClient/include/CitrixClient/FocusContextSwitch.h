// Switches the devices of the machine between the plug-in instances' contexts when a context
// gains or loses the focus.
#pragma once

#include <cstdint>
#include <memory>

class FocusContextSwitch {
 public:
  virtual ~FocusContextSwitch() = default;
  virtual void ActivateContext(uint64_t participantContextId) = 0;
  virtual void DeactivateContext(uint64_t participantContextId) = 0;
};
