// CorvaneDiskDevice: finding the drive, waiting for it to answer, announcing it, the drive thread
// and the creator that ties the drive threads to their device manager.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "CommonLib/LastErrorLog.h"
#include "CommonLib/Log.h"
#include "drives/CorvaneDiskDevice.h"
#include "manager/DeviceNotificationHandler.h"
#include "drives/KrtDriveInfo.h"
#include "drives/RecorderDriveSearch.h"

using kvxusb::HidSystem;

namespace {

std::mutex g_timingLock;
CorvaneDiskDevice::DriveThreadTiming g_timing;

// Waits `ms`; false when the stop event (may be null) was set meanwhile.
bool Pause(HANDLE stopEvent, DWORD ms) {
  if (stopEvent == nullptr) {
    Sleep(ms);
    return true;
  }
  return WaitForSingleObject(stopEvent, ms) == WAIT_TIMEOUT;
}

bool IsStopped(HANDLE stopEvent) {
  return stopEvent != nullptr && WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0;
}

// True while the drive of `driveRoot` ("X:\") is among the logical drives.
bool DriveStillThere(const char* driveRoot) {
  const char letter = driveRoot[0];
  if (letter < 'A' || letter > 'Z') return false;
  return (HidSystem().GetLogicalDrives() & (1u << (letter - 'A'))) != 0;
}

// Remembers the notification windows a manager's creator made devices for, and ends their drive
// threads when the creator (held by the manager) goes.
class DriveThreadOwner {
 public:
  ~DriveThreadOwner() {
    std::vector<HWND> windows;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      windows.swap(m_windows);
    }
    for (HWND window : windows) RecorderDriveSearch::Instance().Stop(window);
  }
  void Remember(HWND window) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (std::find(m_windows.begin(), m_windows.end(), window) == m_windows.end()) {
      m_windows.push_back(window);
    }
  }

 private:
  std::mutex m_lock;
  std::vector<HWND> m_windows;
};

}  // namespace

void CorvaneDiskDevice::SetDriveThreadTiming(const DriveThreadTiming& timing) {
  std::lock_guard<std::mutex> lock(g_timingLock);
  g_timing = timing;
}

CorvaneDiskDevice::DriveThreadTiming CorvaneDiskDevice::GetDriveThreadTiming() {
  std::lock_guard<std::mutex> lock(g_timingLock);
  return g_timing;
}

CorvaneDiskDevice::Creator CorvaneDiskDevice::MakeCreator() {
  auto owner = std::make_shared<DriveThreadOwner>();
  return [owner](HWND window, uint32_t revision) -> std::shared_ptr<UsbHidDevice> {
    owner->Remember(window);
    return std::make_shared<CorvaneDiskDevice>(window, static_cast<int>(revision));
  };
}

// ---- The drive
// -----------------------------------------------------------------------------------

bool CorvaneDiskDevice::UpdateDriveInfo(bool announce) {
  KVX_TRACE("CorvaneDiskDevice::UpdateDriveInfo");
  bool found = false;
  for (int attempt = 0; attempt < kDriveLookupTries && !found; ++attempt) {
    found = KrtDriveInfo::UpdateDriveInfo(m_szDriveText, sizeof m_szDriveText, m_dwDevInst,
                                          kDrivePrefix);
    if (!found) Sleep(kDriveLookupPauseMs);
  }
  if (found) {
    KVX_LOG_INFO(fmt::format("Corvane Orvello drive letter {} found", m_szDriveText).c_str());
    if (IsDriveAccessible(m_szDriveText, kAccessibleTimeoutMs)) {
      KVX_LOG_INFO(
          fmt::format("Corvane Orvello drive {} accessible without thread", m_szDriveText).c_str());
      if (announce) {
        KVX_LOG_INFO(fmt::format("sending drive ready event for {}", m_szDriveText).c_str());
        SendDeviceData(KVXUSB_MSG_DRIVE_READY,
                       static_cast<uint64_t>(reinterpret_cast<uintptr_t>(m_szDriveText)));
      }
      return true;
    }
  } else {
    // No stale drive from an earlier look-up stays in the record.
    m_szDriveText[0] = '\0';
  }

  KVX_LOG_INFO(fmt::format("Corvane Orvello (devInstance = {}, drive letter = {}): starting "
                           "thread to handle this device",
                           m_dwDevInst, m_szDriveText)
                   .c_str());
  // One search at a time: a search already pending goes on for its recorder.
  RecorderDriveSearch::Instance().Start(m_hwndNotify, m_szDriveText, m_dwDevInst,
                                        &CorvaneDiskDevice::CheckDeviceThread);
  return false;
}

bool CorvaneDiskDevice::IsDriveAccessible(const char* driveRoot, DWORD timeoutMs,
                                          HANDLE stopEvent) {
  if (driveRoot == nullptr || driveRoot[0] == '\0') return false;
  const std::string probe = fmt::format("{}{}", driveRoot, kProbeFileName);
  const ULONGLONG start = GetTickCount64();
  DWORD lastError = ERROR_NOT_READY;  // before any answer
  while (GetTickCount64() - start < timeoutMs) {
    WIN32_FIND_DATAA found = {};
    HANDLE search = HidSystem().FindFirstFileA(probe.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      // The file should not exist; if it does, the drive answered all the same.
      HidSystem().FindClose(search);
      lastError = ERROR_SUCCESS;
    } else {
      lastError = GetLastError();
    }
    if (lastError == ERROR_FILE_NOT_FOUND || lastError == ERROR_SUCCESS) {
      KVX_LOG_INFO(fmt::format("Corvane Orvello drive {} accessible", driveRoot).c_str());
      return true;
    }
    if (!Pause(stopEvent, kProbePauseMs)) break;
  }
  KVX_LOG_ERROR_CODE(lastError,
                     fmt::format("Corvane Orvello drive {} not accessible", driveRoot).c_str());
  return false;
}

bool CorvaneDiskDevice::CheckDeviceThread(RecorderDriveSearch& search, HANDLE stopEvent) {
  KVX_TRACE("CorvaneDiskDevice::CheckDeviceThread");
  const DriveThreadTiming timing = GetDriveThreadTiming();
  RecorderDriveSearch::Pending pending = search.Current();

  if (pending.driveText[0] == '\0') {
    bool found = false;
    for (int attempt = 0; attempt < timing.lookupTries && !found; ++attempt) {
      found = KrtDriveInfo::UpdateDriveInfo(pending.driveText, sizeof pending.driveText,
                                            pending.devInst, kDrivePrefix);
      if (!found && !Pause(stopEvent, timing.lookupPauseMs)) return false;
    }
    if (!found) {
      KVX_LOG_INFO(fmt::format("No drive letter for Corvane Orvello instance {} has been found, "
                               "neither during Initialize nor in the thread",
                               pending.devInst)
                       .c_str());
      return false;
    }
    search.SetDriveText(pending.driveText);
    KVX_LOG_INFO(fmt::format("Corvane Orvello drive letter {} found in CheckDeviceThread. Now "
                             "check accessibility",
                             pending.driveText)
                     .c_str());
  }

  // The wait for the drive to answer ends when the recorder is gone: its drive left the
  // logical drives, or it has not answered for accessibleWaitMs.
  const ULONGLONG start = GetTickCount64();
  while (!IsDriveAccessible(pending.driveText, timing.probeTimeoutMs, stopEvent)) {
    if (IsStopped(stopEvent)) return false;
    if (!DriveStillThere(pending.driveText)) {
      KVX_LOG_INFO(
          fmt::format("Corvane Orvello drive {} is gone; the drive search ends", pending.driveText)
              .c_str());
      return false;
    }
    if (GetTickCount64() - start >= timing.accessibleWaitMs) {
      KVX_LOG_INFO(fmt::format("Corvane Orvello drive {} did not become accessible; the drive "
                               "search ends",
                               pending.driveText)
                       .c_str());
      return false;
    }
    if (!Pause(stopEvent, timing.probePauseMs)) return false;
  }
  return true;
}

// ---- Registration
// ---------------------------------------------------------------------------------

BOOL CorvaneDiskDevice::RegisterHidDevice(HWND window, uint32_t deviceCount) {
  KVX_TRACE("CorvaneDiskDevice::RegisterHidDevice");
  BOOL result = 1;
  if (m_registrationAttempts == 1) result = UsbHidDevice::RegisterHidDevice(window, deviceCount);
  // The drive found at Initialize is announced only on a new connection.
  if (!m_bNewConnection && m_szDriveText[0] != '\0') return result;
  if (result != 0) {
    SetParam2Word(0);
    if (!UpdateDriveInfo(true) && m_registrationAttempts < kMaxRegistrationAttempts) {
      ++m_registrationAttempts;
      if (!PostMessageW(window, WM_APPEVENT_REGISTERDEVICE,
                        reinterpret_cast<WPARAM>(m_hDevice.Get()), 0)) {
        KVX_LOG_LAST_ERROR("PostMessage(WM_APPEVENT_REGISTERDEVICE)");
      }
      return 1;
    }
  }
  KVX_LOG_VALUE("Drive found after (ms)", "%u", m_registrationAttempts * 500u);
  m_registrationAttempts = 1;
  return result;
}
