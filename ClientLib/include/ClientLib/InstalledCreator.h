// A process-wide creator that tests replace: the function installed (empty: the default is
// used), swapped and read under a lock, and a scope that installs one and puts the previous
// one back. The remote client's manager creators are built on it.
#pragma once

#include <mutex>
#include <utility>

template <typename Function>
class InstalledCreator {
 public:
  // Installs creator and returns the one it replaces (empty when the default was in use).
  Function Set(Function creator) {
    std::lock_guard<std::mutex> lock(m_lock);
    return std::exchange(m_creator, std::move(creator));
  }

  // A copy of the installed creator, so that it runs outside the lock.
  Function Get() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_creator;
  }

 private:
  std::mutex m_lock;
  Function m_creator;
};

// Installs a creator of Owner (a class with static Set) for the lifetime of the object and
// puts the previous one back after.
template <typename Owner>
class ScopedCreatorOverride {
 public:
  explicit ScopedCreatorOverride(typename Owner::Function creator)
      : m_previous(Owner::Set(std::move(creator))) {}
  ~ScopedCreatorOverride() { Owner::Set(std::move(m_previous)); }
  ScopedCreatorOverride(const ScopedCreatorOverride&) = delete;
  ScopedCreatorOverride& operator=(const ScopedCreatorOverride&) = delete;

 private:
  typename Owner::Function m_previous;
};
