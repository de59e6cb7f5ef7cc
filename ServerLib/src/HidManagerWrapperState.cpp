#include "ServerLib/HidManagerWrapperState.h"

#include "CommonLib/Log.h"

void HidManagerWrapperState::Initialize() {
  KVX_TRACE("HidManagerWrapperState::Initialize");
  valid = 1;
  size = kSize;
  lastSource = static_cast<uint32_t>(DetectionSource::None);
}

bool HidManagerWrapperState::IsValid() const {
  KVX_TRACE("HidManagerWrapperState::IsValid");
  return valid != 0 && size >= kSize;
}

bool HidManagerWrapperState::CanReuseLastMode(DetectionSource source) const {
  if (source == DetectionSource::Initialization) return LastSource() != DetectionSource::None;
  return LastSource() == source;
}

void HidManagerWrapperState::Record(DetectionSource source, HidManagerMode mode) {
  lastSource = static_cast<uint32_t>(source);
  lastMode = static_cast<uint32_t>(mode);
}
