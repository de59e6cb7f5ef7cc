// The process-wide factory of the remote clients' HID managers.
#include "ClientLib/HidManagerCreator.h"

#include <mutex>
#include <utility>

#include "kvxusblb/NotSupportedHidManager.h"

namespace {

std::mutex& CreatorLock() {
  static std::mutex lock;
  return lock;
}

HidManagerCreator::Function& InstalledCreator() {
  static HidManagerCreator::Function creator;
  return creator;
}

}  // namespace

HidManagerCreator::Function HidManagerCreator::Set(Function creator) {
  std::lock_guard<std::mutex> lock(CreatorLock());
  Function previous = std::move(InstalledCreator());
  InstalledCreator() = std::move(creator);
  return previous;
}

std::shared_ptr<CHidManagerBase> HidManagerCreator::Create(
    bool allowCoherenceMode, std::optional<uint64_t> participantContextId) {
  Function creator;
  {
    std::lock_guard<std::mutex> lock(CreatorLock());
    creator = InstalledCreator();
  }
  if (!creator) return CreateDefault(allowCoherenceMode, participantContextId);
  return creator(allowCoherenceMode, participantContextId);
}

std::shared_ptr<CHidManagerBase> HidManagerCreator::CreateDefault(
    bool /*allowCoherenceMode*/, std::optional<uint64_t> /*participantContextId*/) {
  return std::make_shared<NotSupportedHidManager>();
}
