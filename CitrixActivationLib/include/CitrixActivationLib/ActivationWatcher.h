// The watcher of the published application's window: once started it finds that window and
// reports its activation and deactivation to the two focus functions it was built with.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

class ActivationWatcher {
 public:
  using FocusFunction = std::function<void(HWND window)>;

  virtual ~ActivationWatcher() = default;

  // Starts the search thread: 0 when it runs, else non-zero (logged by the caller).
  virtual int InitAndStart() = 0;
};

// Builds the watcher the plug-in uses, with the functions for activation and deactivation.
using ActivationWatcherFactory = std::function<std::unique_ptr<ActivationWatcher>(
    ActivationWatcher::FocusFunction activated, ActivationWatcher::FocusFunction deactivated)>;
