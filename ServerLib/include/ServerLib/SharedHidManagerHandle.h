// A manager handed out as the sole owner while other objects share the manager it forwards to:
// the factory's fixed sets hand out their manager this way, so that their file operations and
// the expansion's device-operation extension can share or watch it. Every slot goes straight to
// that manager.
#pragma once

#include <memory>
#include <utility>

#include "kvxusblb/ForwardingHidManager.h"

class SharedHidManagerHandle final : public ForwardingHidManager<SharedHidManagerHandle> {
 public:
  explicit SharedHidManagerHandle(std::shared_ptr<CHidManagerBase> manager) : m_manager(std::move(manager)) {}

  // The manager every call goes to.
  CHidManagerBase& Target() const { return *m_manager; }

 private:
  friend class ForwardingHidManager<SharedHidManagerHandle>;
  // The handle's own reference keeps the target for every call.
  CHidManagerBase* HoldTarget() const { return m_manager.get(); }

  const std::shared_ptr<CHidManagerBase> m_manager;
};
