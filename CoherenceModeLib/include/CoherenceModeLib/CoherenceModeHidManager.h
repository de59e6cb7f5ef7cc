// The HID manager that follows the focus of the published application's window. With coherence
// mode (allowed by its creator, opened with Dolvane4Support 2) it registers in the machine-wide
// registry once the published application has been found, and from then on activates or
// deactivates its devices whenever anyone sets its named activate or deactivate event. Without
// it, it is a CHidManager.
//
// Threads: the interface's caller (the engine thread); the listener thread, a StoppableThread
// that waits for the events and sits in the registry while it runs; and the hidden window's
// thread (the thread of the first Activate), on whose message loop the devices are switched.
// The listener holds the block's mutex only for its walks, which open and set events and post
// to the window; it never waits for a lock of the manager, the remote client or the plug-in.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "CoherenceModeLib/CoherenceMode.h"
#include "CommonLib/HiddenWindow.h"
#include "CommonLib/SharedMemory.h"
#include "CommonLib/StoppableThread.h"
#include "kvxusblb/HidManager.h"

// What a manager shares with its listener thread (defined with the manager).
struct CoherenceRegistration;

class CoherenceModeHidManager : public CHidManager {
 public:
  // Posted by the listener to the hidden window; wParam carries the registration they belong
  // to, so that requests still queued after the registration ended are ignored.
  static constexpr UINT kActivateMessage = WM_USER + 1;    // 1025
  static constexpr UINT kDeactivateMessage = WM_USER + 2;  // 1026

  CoherenceModeHidManager(bool allowCoherenceMode, std::optional<uint64_t> participantContextId,
                          Options options = Options(),
                          std::wstring blockName = kCoherenceModeBlockName);
  ~CoherenceModeHidManager() override;

  HidManagerError Open(uint32_t hidDevId, uint64_t dwCallback, void* hInstance,
                       int32_t bOlympusSupport, uint64_t context, OrvelloSupport orvelloSupport,
                       QuenmarkSupport quenmarkSupport, Dolvane4Support dolvane4Support) override;
  HidManagerError Activate(uint32_t hidDevId, uint64_t dwCallback) override;
  HidManagerError Deactivate(uint32_t hidDevId) override;

  bool IsInCoherenceMode() const { return m_inCoherenceMode.load(); }
  const std::wstring& UniqueIdentifier() const { return m_uniqueIdentifier; }
  HWND WindowHandle() const { return m_window ? m_window->Handle() : nullptr; }
  // Listener threads started over the object's life.
  uint32_t ListenerStarts() const { return m_listenerStarts.load(); }

  // The registry block's initialiser. A block whose last holder ended in the middle of a change
  // keeps the registrations that are still alive; everything else is reset.
  static void OnInitializeSharedMemory(CoherenceModeSharedState* state,
                                       SharedMemoryInitializationReason reason,
                                       const std::wstring& identifier);

 private:
  bool CreateListenerEvents();
  bool InitializeCoherenceModeObjects();
  bool StartListenerThread();
  void StopListenerThread();
  bool HandleWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

  const bool m_allowCoherenceMode;
  const std::optional<uint64_t> m_participantContextId;
  std::atomic<bool> m_inCoherenceMode{false};
  const std::wstring m_uniqueIdentifier;
  std::shared_ptr<CoherenceRegistration> m_registration;  // shared with the listener thread
  std::unique_ptr<StoppableThread> m_listener;
  std::atomic<bool> m_listenerStarted{false};
  std::atomic<uint32_t> m_listenerStarts{0};
  std::unique_ptr<HiddenWindow> m_window;
  std::once_flag m_setUpOnce;
  bool m_setUpSucceeded = false;
};
