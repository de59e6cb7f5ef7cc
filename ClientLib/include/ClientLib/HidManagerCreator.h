// The process-wide factory through which the remote client builds the local HID manager of
// each remote client. The plug-in installs the real manager at start-up; tests install doubles.
// Until something is installed, every manager answers "not supported" (12) to every operation.
#pragma once

#include "ClientLib/InstalledCreator.h"
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class CHidManagerBase;

class HidManagerCreator {
 public:
  // Builds one manager. allowCoherenceMode is true when the remote client was given a
  // participant context id; participantContextId is that id (the focus context of this
  // plug-in instance). The caller becomes the owner of the returned manager: whoever else keeps
  // a copy must not use the callback context given to Open after the caller lets go of it.
  // May throw; a null result counts as a failure.
  using Function = std::function<std::shared_ptr<CHidManagerBase>(
      bool allowCoherenceMode, std::optional<uint64_t> participantContextId)>;

  // Installs the creator used from now on and returns the one it replaces (empty when the
  // default was in use). An empty function restores the default. Thread-safe.
  static Function Set(Function creator);

  // Creates a manager through the installed creator (or the default). Thread-safe; the
  // creator runs outside the factory's own lock.
  static std::shared_ptr<CHidManagerBase> Create(bool allowCoherenceMode,
                                                 std::optional<uint64_t> participantContextId);

  // The default: a manager that answers 12 to every operation.
  static std::shared_ptr<CHidManagerBase> CreateDefault(
      bool allowCoherenceMode, std::optional<uint64_t> participantContextId);

  // Installs a creator for the lifetime of the object and puts the previous one back after.
  using ScopedOverride = ScopedCreatorOverride<HidManagerCreator>;
};
