// The HID manager of each remote client when this plug-in is the middle layer of a double hop:
// the server library's manager, which reaches the devices of the next hop instead of local
// ones. Process-wide and replaceable like HidManagerCreator, so that tests of the remote client
// need no next hop.
#pragma once

#include "ClientLib/InstalledCreator.h"
#include <functional>
#include <memory>
#include <string>

#include "ServerLib/HidManagerFactory.h"

class CHidManagerBase;

class MiddleLayerManagerCreator {
 public:
  // Builds one manager; may throw, a null result counts as a failure.
  using Function = std::function<std::shared_ptr<CHidManagerBase>()>;

  // Installs the creator used from now on and returns the one it replaces (empty when the
  // default was in use). An empty function restores the default. Thread-safe.
  static Function Set(Function creator);

  // Creates a manager through the installed creator (or the default), outside the lock.
  static std::shared_ptr<CHidManagerBase> Create();

  // The default: the factory's manager set with file operations, its expansion told the
  // dispatcher folder.
  static std::shared_ptr<CHidManagerBase> CreateDefault();

  // What the default does with the factory's result: the expansion learns the dispatcher
  // folder, and only the manager is kept. The manager holds what else of the set it needs, so
  // the file-operation engine and the expansion of the result may go.
  static std::shared_ptr<CHidManagerBase> KeepManager(HidManagerFactory::CreateResult result,
                                                       const std::wstring& dispatcherFolder);

  // "<Program Files>\Corvane Zevavu\Dispatcher\", where the dispatcher program is installed;
  // empty when the shell cannot tell the Program Files folder.
  static std::wstring DispatcherFolder();

  // Installs a creator for the lifetime of the object and puts the previous one back after.
  using ScopedOverride = ScopedCreatorOverride<MiddleLayerManagerCreator>;
};
