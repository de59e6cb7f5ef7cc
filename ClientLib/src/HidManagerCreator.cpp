// The process-wide factory of the remote clients' HID managers.
#include "ClientLib/HidManagerCreator.h"

#include <utility>

#include "kvxusblb/NotSupportedHidManager.h"

namespace {

InstalledCreator<HidManagerCreator::Function>& Installed() {
  static InstalledCreator<HidManagerCreator::Function> installed;
  return installed;
}

}  // namespace

HidManagerCreator::Function HidManagerCreator::Set(Function creator) {
  return Installed().Set(std::move(creator));
}

std::shared_ptr<CHidManagerBase> HidManagerCreator::Create(
    bool allowCoherenceMode, std::optional<uint64_t> participantContextId) {
  const Function creator = Installed().Get();
  if (!creator) return CreateDefault(allowCoherenceMode, participantContextId);
  return creator(allowCoherenceMode, participantContextId);
}

std::shared_ptr<CHidManagerBase> HidManagerCreator::CreateDefault(
    bool /*allowCoherenceMode*/, std::optional<uint64_t> /*participantContextId*/) {
  return std::make_shared<NotSupportedHidManager>();
}
