// CHidManager: the device operations, forwarded to the list that holds the devices.
#include <cstring>

#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/Log.h"
#include "kvxusblb/HidManager.h"
#include "manager/DeviceNotificationHandler.h"
#include "manager/DeviceSupportManager.h"
#include "manager/UsbHidDeviceList.h"

namespace {

// Speech-recognition and dictation-program modes of the new-modes button events.
constexpr uint32_t kWindowsSpeechRecognitionMode = 3;
constexpr uint32_t kDragonForMacMode = 4;
constexpr uint32_t kDragonForWindowsMode = 5;

}  // namespace

template <class Operation>
HidManagerError CHidManager::ForwardToMainList(const char* name, Operation operation) {
  return GuardedCall(KVX_GUARD_SITE(name), ERR_FAILURE, [&]() -> HidManagerError {
    ManagerLock lock(m_csLock);
    if (!ReadyForDevices()) return ERR_NOT_OPENED;
    return operation(*m_pMainList);
  });
}

// ---- Model number, serial number, product string, feature identifier --------------------------

HidManagerError CHidManager::GetZMRNumber(uint32_t hidDevId, uint16_t* pZMRNumber) {
  KVX_TRACE("CHidManager::GetZMRNumber()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  if (pZMRNumber == nullptr) return ERR_INVALID_PARAMETER;
  return ForwardToMainList("CHidManager::GetZMRNumber()", [&](UsbHidDeviceList& list) {
    return list.GetZMRNumber(hidDevId, pZMRNumber);
  });
}

HidManagerError CHidManager::SetZMRNumber(uint32_t hidDevId, uint16_t zmrNumber) {
  KVX_TRACE("CHidManager::SetZMRNumber()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  KVX_LOG_PARAM("dwNumber ", "%u", static_cast<unsigned>(zmrNumber));
  return ForwardToMainList("CHidManager::SetZMRNumber()", [&](UsbHidDeviceList& list) {
    return list.SetZMRNumber(hidDevId, zmrNumber);
  });
}

HidManagerError CHidManager::GetSerialNumber(uint32_t hidDevId, char* pszSerialNumber,
                                             uint32_t bufferSize) {
  KVX_TRACE("CHidManager::GetSerialNumber()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  if (pszSerialNumber == nullptr || bufferSize == 0) return ERR_INVALID_PARAMETER;
  return ForwardToMainList("CHidManager::GetSerialNumber()", [&](UsbHidDeviceList& list) {
    return list.GetSerialNumber(hidDevId, pszSerialNumber, bufferSize);
  });
}

HidManagerError CHidManager::SetSerialNumber(uint32_t hidDevId, const char* pszSerialNumber) {
  KVX_TRACE("CHidManager::SetSerialNumber()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  if (pszSerialNumber == nullptr) return ERR_INVALID_PARAMETER;
  KVX_LOG_PARAM("pszSerialNumber ", "%s", pszSerialNumber);
  return ForwardToMainList("CHidManager::SetSerialNumber()", [&](UsbHidDeviceList& list) {
    return list.SetSerialNumber(hidDevId, pszSerialNumber);
  });
}

HidManagerError CHidManager::GetProductString(uint32_t hidDevId, char* pszProductString,
                                              uint32_t bufferSize) {
  KVX_TRACE("CHidManager::GetProductString()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  if (pszProductString == nullptr || bufferSize == 0) return ERR_INVALID_PARAMETER;
  return ForwardToMainList("CHidManager::GetProductString()", [&](UsbHidDeviceList& list) {
    return list.GetProductString(hidDevId, pszProductString, bufferSize);
  });
}

HidManagerError CHidManager::SetProductString(uint32_t hidDevId, const char* pszProductString) {
  KVX_TRACE("CHidManager::SetProductString()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  if (pszProductString == nullptr) return ERR_INVALID_PARAMETER;
  KVX_LOG_PARAM("pszProductString ", "%s", pszProductString);
  return ForwardToMainList("CHidManager::SetProductString()", [&](UsbHidDeviceList& list) {
    return list.SetProductString(hidDevId, pszProductString);
  });
}

HidManagerError CHidManager::GetFeatureIdentifier(uint32_t hidDevId, uint16_t* pIdentifier) {
  KVX_TRACE("CHidManager::GetFeatureIdentifier()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  if (pIdentifier == nullptr) return ERR_INVALID_PARAMETER;
  return ForwardToMainList("CHidManager::GetFeatureIdentifier()", [&](UsbHidDeviceList& list) {
    return list.GetFeatureIdentifier(hidDevId, pIdentifier);
  });
}

HidManagerError CHidManager::SetFeatureIdentifier(uint32_t hidDevId, uint16_t identifier) {
  KVX_TRACE("CHidManager::SetFeatureIdentifier()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  KVX_LOG_PARAM("dwFeatureIdentifier ", "%u", static_cast<unsigned>(identifier));
  return ForwardToMainList("CHidManager::SetFeatureIdentifier()", [&](UsbHidDeviceList& list) {
    return list.SetFeatureIdentifier(hidDevId, identifier);
  });
}

// ---- LEDs, states and modes -------------------------------------------------------------------

HidManagerError CHidManager::SetLED(uint32_t hidDevId, uint32_t ledIndex, uint32_t offset,
                                    uint32_t ledState) {
  KVX_TRACE("CHidManager::SetLED()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  KVX_LOG_PARAM("dwLed ", "%u", ledIndex);
  KVX_LOG_PARAM("dwState ", "%u", ledState);
  return ForwardToMainList("CHidManager::SetLED()", [&](UsbHidDeviceList& list) {
    return list.SetLED(hidDevId, ledIndex, offset, ledState);
  });
}

HidManagerError CHidManager::SetLedMode(uint32_t hidDevId, uint32_t ledCode) {
  KVX_TRACE("CHidManager::SetLedMode()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  KVX_LOG_PARAM("dwLedMode ", "%u", ledCode);
  return ForwardToMainList("CHidManager::SetLedMode()", [&](UsbHidDeviceList& list) {
    return list.SetLedMode(hidDevId, ledCode);
  });
}

HidManagerError CHidManager::DisplayState(uint32_t hidDevId, uint32_t state) {
  KVX_TRACE("CHidManager::DisplayState()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  KVX_LOG_PARAM("dwState ", "%u", state);
  return ForwardToMainList("CHidManager::DisplayState()", [&](UsbHidDeviceList& list) {
    list.SetPlayStates(hidDevId, state);
    return list.DisplayState(hidDevId, state);
  });
}

HidManagerError CHidManager::SetCommandMode(uint32_t hidDevId, uint32_t mode) {
  KVX_TRACE("CHidManager::SetCommandMode()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  KVX_LOG_PARAM("dwMode ", "%u", mode);
  return ForwardToMainList("CHidManager::SetCommandMode()", [&](UsbHidDeviceList& list) {
    return list.SetCommandMode(hidDevId, 0, mode);
  });
}

HidManagerError CHidManager::SetCommandModeEx(uint32_t hidDevId, uint32_t mode, uint8_t* pBlock1,
                                              uint8_t* pBlock2) {
  KVX_TRACE("CHidManager::SetCommandModeEx()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  KVX_LOG_PARAM("dwMode ", "%u", mode);
  if (pBlock1 == nullptr || pBlock2 == nullptr) return ERR_INVALID_PARAMETER;
  return ForwardToMainList("CHidManager::SetCommandModeEx()", [&](UsbHidDeviceList& list) {
    return list.SetCommandModeEx(hidDevId, mode, pBlock1, pBlock2);
  });
}

HidManagerError CHidManager::SetDirectMode(uint32_t hidDevId, uint32_t on) {
  KVX_TRACE("CHidManager::SetDirectMode()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  KVX_LOG_PARAM("Set ", "%u", on);
  return ForwardToMainList("CHidManager::SetDirectMode()", [&](UsbHidDeviceList& list) {
    return list.SetDirectMode(hidDevId, on);
  });
}

HidManagerError CHidManager::GetDirectMode(uint32_t* pOn) {
  KVX_TRACE("CHidManager::GetDirectMode()");
  if (pOn == nullptr) return ERR_INVALID_PARAMETER;
  return ForwardToMainList("CHidManager::GetDirectMode()",
                           [&](UsbHidDeviceList& list) { return list.GetDirectMode(pOn); });
}

HidManagerError CHidManager::SetKeyboardMode(uint32_t hidDevId, uint32_t mode) {
  KVX_TRACE("CHidManager::SetKeyboardMode()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  KVX_LOG_PARAM("dwMode ", "%u", mode);
  return ForwardToMainList("CHidManager::SetKeyboardMode()", [&](UsbHidDeviceList& list) {
    return list.SetKeyboardMode(hidDevId, mode);
  });
}

HidManagerError CHidManager::GetKeyboardMode(uint32_t hidDevId, uint32_t* pMode) {
  KVX_TRACE("CHidManager::GetKeyboardMode()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  if (pMode == nullptr) return ERR_INVALID_PARAMETER;
  return ForwardToMainList("CHidManager::GetKeyboardMode()", [&](UsbHidDeviceList& list) {
    return list.GetKeyboardMode(hidDevId, pMode);
  });
}

HidManagerError CHidManager::SetEventMode(uint32_t hidDevId, EventMode mode) {
  return SetKeyboardMode(hidDevId, static_cast<uint32_t>(mode));
}

HidManagerError CHidManager::GetEventMode(uint32_t hidDevId, EventMode* pMode) {
  if (pMode == nullptr) return ERR_INVALID_PARAMETER;
  uint32_t mode = 0;
  HidManagerError status = GetKeyboardMode(hidDevId, &mode);
  *pMode = static_cast<EventMode>(mode);
  return status;
}

HidManagerError CHidManager::SetTL2Mode(uint32_t hidDevId, uint32_t mode) {
  KVX_TRACE("CHidManager::SetTL2Mode()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  KVX_LOG_PARAM("dwMode ", "%u", mode);
  return ForwardToMainList("CHidManager::SetTL2Mode()", [&](UsbHidDeviceList& list) {
    return list.SetTL2Mode(hidDevId, mode);
  });
}

HidManagerError CHidManager::GetTL2Mode(uint32_t hidDevId, uint32_t* pMode) {
  KVX_TRACE("CHidManager::GetTL2Mode()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  if (pMode == nullptr) return ERR_INVALID_PARAMETER;
  return ForwardToMainList("CHidManager::GetTL2Mode()", [&](UsbHidDeviceList& list) {
    return list.GetTL2Mode(hidDevId, pMode);
  });
}

// ---- Button assignments ---------------------------------------------------------------------

HidManagerError CHidManager::AssignButtonToEvent(uint32_t hidDevId, ConfigButtons button,
                                                 ConfigEvents event) {
  KVX_TRACE("CHidManager::AssignButtonToEvent()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  return ForwardToMainList("CHidManager::AssignButtonToEvent()", [&](UsbHidDeviceList& list) {
    return list.AssignButtonToEvent(hidDevId, button, event);
  });
}

HidManagerError CHidManager::GetButtonEvent(uint32_t hidDevId, ConfigButtons button,
                                            ConfigEvents* pEvent) {
  KVX_TRACE("CHidManager::GetButtonEvent()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  if (pEvent == nullptr) return ERR_INVALID_PARAMETER;
  ConfigEvents event = static_cast<ConfigEvents>(0);
  HidManagerError status =
      ForwardToMainList("CHidManager::GetButtonEvent()", [&](UsbHidDeviceList& list) {
        return list.GetButtonEvent(hidDevId, button, &event);
      });
  *pEvent = event;
  return status;
}

HidManagerError CHidManager::AssignButtonToKeyboardEvent(uint32_t hidDevId, ConfigButtons button,
                                                         uint16_t uMod, uint16_t uUsage,
                                                         uint16_t internalEvent) {
  KVX_TRACE("CHidManager::AssignButtonToKeyboardEvent()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  return ForwardToMainList(
      "CHidManager::AssignButtonToKeyboardEvent()", [&](UsbHidDeviceList& list) {
        return list.AssignButtonToKeyboardEvent(hidDevId, button, uMod, uUsage, internalEvent);
      });
}

HidManagerError CHidManager::GetButtonKeyboardEvent(uint32_t hidDevId, ConfigButtons button,
                                                    uint16_t* pMod, uint16_t* pUsage,
                                                    uint32_t* pInternalEvent) {
  KVX_TRACE("CHidManager::GetButtonKeyboardEvent()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  if (pMod == nullptr || pUsage == nullptr || pInternalEvent == nullptr) {
    return ERR_INVALID_PARAMETER;
  }
  uint32_t internalEvent = 0;
  HidManagerError status =
      ForwardToMainList("CHidManager::GetButtonKeyboardEvent()", [&](UsbHidDeviceList& list) {
        return list.GetButtonKeyboardEvent(hidDevId, button, pMod, pUsage, &internalEvent);
      });
  *pInternalEvent = internalEvent;
  return status;
}

HidManagerError CHidManager::AssignButtonToBrowserEvent(uint32_t hidDevId, ConfigButtons button,
                                                        uint16_t uMod, uint16_t uUsage,
                                                        uint16_t internalEvent, uint32_t flag) {
  KVX_TRACE("CHidManager::AssignButtonToBrowserEvent()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  return ForwardToMainList(
      "CHidManager::AssignButtonToBrowserEvent()", [&](UsbHidDeviceList& list) {
        return list.AssignButtonToBrowserEvent(hidDevId, button, uMod, uUsage, internalEvent,
                                               flag);
      });
}

HidManagerError CHidManager::GetButtonBrowserEvent(uint32_t hidDevId, ConfigButtons button,
                                                   uint16_t* pMod, uint16_t* pUsage,
                                                   uint32_t* pInternalEvent, uint32_t* pFlag) {
  KVX_TRACE("CHidManager::GetButtonBrowserEvent()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  if (pMod == nullptr || pUsage == nullptr || pInternalEvent == nullptr || pFlag == nullptr) {
    return ERR_INVALID_PARAMETER;
  }
  uint32_t internalEvent = 0;
  HidManagerError status =
      ForwardToMainList("CHidManager::GetButtonBrowserEvent()", [&](UsbHidDeviceList& list) {
        return list.GetButtonBrowserEvent(hidDevId, button, pMod, pUsage, &internalEvent, pFlag);
      });
  *pInternalEvent = internalEvent;
  return status;
}

HidManagerError CHidManager::AssignButtonToNewModesEvent(uint32_t hidDevId, uint32_t mode,
                                                         ConfigButtons button, uint16_t uMod,
                                                         uint16_t uUsage, uint16_t internalEvent,
                                                         uint32_t flag) {
  KVX_TRACE("CHidManager::AssignButtonToNewModesEvent()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  KVX_LOG_PARAM("dwMode ", "%u", mode);
  return ForwardToMainList(
      "CHidManager::AssignButtonToNewModesEvent()", [&](UsbHidDeviceList& list) {
        return list.AssignButtonToNewModesEvent(hidDevId, mode, button, uMod, uUsage,
                                                internalEvent, flag);
      });
}

HidManagerError CHidManager::GetButtonNewModesEvent(uint32_t hidDevId, uint32_t mode,
                                                    ConfigButtons button, uint16_t* pMod,
                                                    uint16_t* pUsage, uint32_t* pInternalEvent,
                                                    uint32_t* pFlag) {
  KVX_TRACE("CHidManager::GetButtonNewModesEvent()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  KVX_LOG_PARAM("dwMode ", "%u", mode);
  if (pMod == nullptr || pUsage == nullptr || pInternalEvent == nullptr || pFlag == nullptr) {
    return ERR_INVALID_PARAMETER;
  }
  uint32_t internalEvent = 0;
  HidManagerError status =
      ForwardToMainList("CHidManager::GetButtonNewModesEvent()", [&](UsbHidDeviceList& list) {
        return list.GetButtonNewModesEvent(hidDevId, mode, button, pMod, pUsage, &internalEvent,
                                           pFlag);
      });
  *pInternalEvent = internalEvent;
  return status;
}

HidManagerError CHidManager::AssignButtonToWindowsSREvent(uint32_t hidDevId, ConfigButtons button,
                                                          uint16_t uMod, uint16_t uUsage,
                                                          uint16_t internalEvent, uint32_t flag) {
  return AssignButtonToNewModesEvent(hidDevId, kWindowsSpeechRecognitionMode, button, uMod,
                                     uUsage, internalEvent, flag);
}

HidManagerError CHidManager::GetButtonWindowsSREvent(uint32_t hidDevId, ConfigButtons button,
                                                     uint16_t* pMod, uint16_t* pUsage,
                                                     uint32_t* pInternalEvent, uint32_t* pFlag) {
  return GetButtonNewModesEvent(hidDevId, kWindowsSpeechRecognitionMode, button, pMod, pUsage,
                                pInternalEvent, pFlag);
}

HidManagerError CHidManager::AssignButtonToDragonForMacEvent(uint32_t hidDevId,
                                                             ConfigButtons button, uint16_t uMod,
                                                             uint16_t uUsage,
                                                             uint16_t internalEvent,
                                                             uint32_t flag) {
  return AssignButtonToNewModesEvent(hidDevId, kDragonForMacMode, button, uMod, uUsage,
                                     internalEvent, flag);
}

HidManagerError CHidManager::GetButtonDragonForMacEvent(uint32_t hidDevId, ConfigButtons button,
                                                        uint16_t* pMod, uint16_t* pUsage,
                                                        uint32_t* pInternalEvent,
                                                        uint32_t* pFlag) {
  return GetButtonNewModesEvent(hidDevId, kDragonForMacMode, button, pMod, pUsage, pInternalEvent,
                                pFlag);
}

HidManagerError CHidManager::AssignButtonToDragonForWindowsEvent(uint32_t hidDevId,
                                                                 ConfigButtons button,
                                                                 uint16_t uMod, uint16_t uUsage,
                                                                 uint16_t internalEvent,
                                                                 uint32_t flag) {
  return AssignButtonToNewModesEvent(hidDevId, kDragonForWindowsMode, button, uMod, uUsage,
                                     internalEvent, flag);
}

HidManagerError CHidManager::GetButtonDragonForWindowsEvent(uint32_t hidDevId,
                                                            ConfigButtons button, uint16_t* pMod,
                                                            uint16_t* pUsage,
                                                            uint32_t* pInternalEvent,
                                                            uint32_t* pFlag) {
  return GetButtonNewModesEvent(hidDevId, kDragonForWindowsMode, button, pMod, pUsage,
                                pInternalEvent, pFlag);
}

HidManagerError CHidManager::ResetToFactoryDefaults(uint32_t hidDevId) {
  KVX_TRACE("CHidManager::ResetToFactoryDefaults()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  return ForwardToMainList("CHidManager::ResetToFactoryDefaults()", [&](UsbHidDeviceList& list) {
    return list.ResetToFactoryDefaults(hidDevId);
  });
}

HidManagerError CHidManager::GetLastButtonEvents(uint32_t hidDevId, uint16_t* pFirst,
                                                 uint16_t* pSecond) {
  KVX_TRACE("CHidManager::GetLastButtonEvents()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  if (pFirst == nullptr || pSecond == nullptr) return ERR_INVALID_PARAMETER;
  return ForwardToMainList("CHidManager::GetLastButtonEvents()", [&](UsbHidDeviceList& list) {
    return list.GetLastButtonEvents(hidDevId, pFirst, pSecond);
  });
}

HidManagerError CHidManager::SetBarcodeTriggerButton(uint32_t hidDevId, ConfigButtons button,
                                                     int32_t on) {
  KVX_TRACE("CHidManager::SetBarcodeTriggerButton()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  KVX_LOG_PARAM("Set ", "%d", on);
  return ForwardToMainList("CHidManager::SetBarcodeTriggerButton()", [&](UsbHidDeviceList& list) {
    return list.SetBarcodeTriggerButton(hidDevId, button, on);
  });
}

HidManagerError CHidManager::GetBarcodeTriggerButton(uint32_t hidDevId, ConfigButtons button,
                                                     int32_t* pOn) {
  KVX_TRACE("CHidManager::GetBarcodeTriggerButton()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  if (pOn == nullptr) return ERR_INVALID_PARAMETER;
  return ForwardToMainList("CHidManager::GetBarcodeTriggerButton()", [&](UsbHidDeviceList& list) {
    return list.GetBarcodeTriggerButton(hidDevId, button, pOn);
  });
}

HidManagerError CHidManager::AssignButtonToMessage(uint32_t hidDevId, uint32_t button,
                                                   uint32_t message, uint32_t third) {
  KVX_TRACE("CHidManager::AssignButtonToMessage()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  KVX_LOG_PARAM("dwButton ", "%u", button);
  KVX_LOG_PARAM("dwMessage ", "%u", message);
  return ForwardToMainList("CHidManager::AssignButtonToMessage()", [&](UsbHidDeviceList& list) {
    return list.AssignButtonToMessage(hidDevId, button, message, third);
  });
}

HidManagerError CHidManager::GetButtonMessage(uint32_t hidDevId, uint32_t button,
                                              uint32_t* pMessage, uint32_t* pAlternateMessage) {
  KVX_TRACE("CHidManager::GetButtonMessage()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  KVX_LOG_PARAM("dwButton ", "%u", button);
  if (pMessage == nullptr || pAlternateMessage == nullptr) return ERR_INVALID_PARAMETER;
  return ForwardToMainList("CHidManager::GetButtonMessage()", [&](UsbHidDeviceList& list) {
    return list.GetButtonMessage(hidDevId, button, pMessage, pAlternateMessage);
  });
}

// ---- Configuration, status, firmware --------------------------------------------------------

HidManagerError CHidManager::SetDeviceConfiguration(uint32_t hidDevId,
                                                    _KVXUSB_DeviceConfiguration configuration) {
  KVX_TRACE("CHidManager::SetDeviceConfiguration()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  return ForwardToMainList("CHidManager::SetDeviceConfiguration()", [&](UsbHidDeviceList& list) {
    return list.SetDeviceConfiguration(hidDevId, configuration);
  });
}

HidManagerError CHidManager::SetDeviceConfiguration(uint32_t hidDevId, uint32_t flags) {
  KVX_TRACE("CHidManager::SetDeviceConfiguration()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  KVX_LOG_PARAM("dwFlags ", "%u", flags);
  return ForwardToMainList("CHidManager::SetDeviceConfiguration()", [&](UsbHidDeviceList& list) {
    return list.SetDeviceConfiguration(hidDevId, flags);
  });
}

HidManagerError CHidManager::GetDeviceConfiguration(uint32_t hidDevId,
                                                    _KVXUSB_DeviceConfiguration* pConfiguration) {
  KVX_TRACE("CHidManager::GetDeviceConfiguration()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  if (pConfiguration == nullptr) return ERR_INVALID_PARAMETER;
  // Fields a family does not fill read 0.
  memset(pConfiguration, 0, sizeof(*pConfiguration));
  return ForwardToMainList("CHidManager::GetDeviceConfiguration()", [&](UsbHidDeviceList& list) {
    return list.GetDeviceConfiguration(hidDevId, pConfiguration);
  });
}

HidManagerError CHidManager::GetDeviceConfiguration(uint32_t hidDevId, uint32_t* pFlags) {
  KVX_TRACE("CHidManager::GetDeviceConfiguration()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  if (pFlags == nullptr) return ERR_INVALID_PARAMETER;
  return ForwardToMainList("CHidManager::GetDeviceConfiguration()", [&](UsbHidDeviceList& list) {
    return list.GetDeviceConfiguration(hidDevId, pFlags);
  });
}

HidManagerError CHidManager::GetDeviceStatus(uint32_t hidDevId, _KVXUSB_DeviceStatus* pStatus) {
  KVX_TRACE("CHidManager::GetDeviceStatus()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  if (pStatus == nullptr) return ERR_INVALID_PARAMETER;
  memset(pStatus, 0, sizeof(*pStatus));
  return ForwardToMainList("CHidManager::GetDeviceStatus()", [&](UsbHidDeviceList& list) {
    return list.GetDeviceStatus(hidDevId, pStatus);
  });
}

HidManagerError CHidManager::UpgradeFirmware(uint32_t hidDevId, const uint8_t* pImage,
                                             uint32_t imageSize) {
  KVX_TRACE("CHidManager::UpgradeFirmware()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  KVX_LOG_PARAM("dwImageSize ", "%u", imageSize);
  if (pImage == nullptr && imageSize != 0) return ERR_INVALID_PARAMETER;
  return ForwardToMainList("CHidManager::UpgradeFirmware()", [&](UsbHidDeviceList& list) {
    return list.UpgradeFirmware(hidDevId, pImage, imageSize);
  });
}

HidManagerError CHidManager::SetTrackballSensitivity(uint32_t hidDevId,
                                                     TrackballSensitivity sensitivity) {
  KVX_TRACE("CHidManager::SetTrackballSensitivity()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  KVX_LOG_PARAM("dwSensitivity ", "%u", static_cast<unsigned>(sensitivity));
  return ForwardToMainList("CHidManager::SetTrackballSensitivity()", [&](UsbHidDeviceList& list) {
    return list.SetTrackballSensitivity(hidDevId, sensitivity);
  });
}

HidManagerError CHidManager::GetTrackballSensitivity(uint32_t hidDevId,
                                                     TrackballSensitivity* pSensitivity) {
  KVX_TRACE("CHidManager::GetTrackballSensitivity()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  if (pSensitivity == nullptr) return ERR_INVALID_PARAMETER;
  TrackballSensitivity sensitivity = static_cast<TrackballSensitivity>(0);
  HidManagerError status =
      ForwardToMainList("CHidManager::GetTrackballSensitivity()", [&](UsbHidDeviceList& list) {
        return list.GetTrackballSensitivity(hidDevId, &sensitivity);
      });
  *pSensitivity = sensitivity;
  return status;
}

HidManagerError CHidManager::WriteCodepage(uint32_t hidDevId, uint16_t first, uint16_t second,
                                           uint8_t third) {
  KVX_TRACE("CHidManager::WriteCodepage()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  return ForwardToMainList("CHidManager::WriteCodepage()", [&](UsbHidDeviceList& list) {
    return list.WriteCodepage(hidDevId, first, second, third);
  });
}

HidManagerError CHidManager::ReadCodepage(uint32_t hidDevId, uint16_t* pFirst, uint16_t* pSecond,
                                          uint8_t* pThird) {
  KVX_TRACE("CHidManager::ReadCodepage()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  if (pFirst == nullptr || pSecond == nullptr || pThird == nullptr) return ERR_INVALID_PARAMETER;
  return ForwardToMainList("CHidManager::ReadCodepage()", [&](UsbHidDeviceList& list) {
    return list.ReadCodepage(hidDevId, pFirst, pSecond, pThird);
  });
}

HidManagerError CHidManager::TransferSettings(uint32_t hidDevId, uint32_t transferCode,
                                              uint8_t* pBlock) {
  KVX_TRACE("CHidManager::TransferSettings()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  KVX_LOG_PARAM("dwTransferCode ", "%u", transferCode);
  if (pBlock == nullptr) return ERR_INVALID_PARAMETER;
  return ForwardToMainList("CHidManager::TransferSettings()", [&](UsbHidDeviceList& list) {
    return list.TransferSettings(hidDevId, transferCode, pBlock);
  });
}

HidManagerError CHidManager::GetTrkballQuality(uint32_t hidDevId, uint32_t* pQuality) {
  KVX_TRACE("CHidManager::GetTrkballQuality()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  if (pQuality == nullptr) return ERR_INVALID_PARAMETER;
  return ForwardToMainList("CHidManager::GetTrkballQuality()", [&](UsbHidDeviceList& list) {
    return list.GetTrkballQuality(hidDevId, pQuality);
  });
}

HidManagerError CHidManager::GetFirmwareHistory(uint32_t hidDevId, uint8_t (*records)[8],
                                                uint32_t* pCount) {
  KVX_TRACE("CHidManager::GetFirmwareHistory()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  if (records == nullptr || pCount == nullptr) return ERR_INVALID_PARAMETER;
  return ForwardToMainList("CHidManager::GetFirmwareHistory()", [&](UsbHidDeviceList& list) {
    return list.GetFirmwareHistory(hidDevId, records, pCount);
  });
}

HidManagerError CHidManager::SetTest(uint32_t hidDevId, uint32_t value) {
  KVX_TRACE("CHidManager::SetTest()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  return ForwardToMainList("CHidManager::SetTest()", [&](UsbHidDeviceList& list) {
    return list.SetTest(hidDevId, value);
  });
}

// ---- Device information -----------------------------------------------------------------------

uint32_t CHidManager::GetNumHidDevices(uint32_t hidDevId) {
  KVX_TRACE("CHidManager::GetNumHidDevices()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  const GuardSite site = KVX_GUARD_SITE("Exception in CHidManager::GetNumHidDevices()");
  return GuardedCall(site, 0, [&]() -> uint32_t {
    ManagerLock lock(m_csLock);
    if (!m_pMainList) {
      KVX_LOG_ERROR("", "no HID device list");
      return 0;
    }
    return m_pMainList->Count(hidDevId);
  });
}

uint32_t CHidManager::OtherMakersDeviceCount(uint32_t hidDevId) {
  ManagerLock lock(m_csLock);
  return m_pOtherMakersList ? m_pOtherMakersList->Count(hidDevId) : 0;
}

HidManagerError CHidManager::GetDeviceInfo(uint32_t index, _KVXUSB_DeviceInfo* pInfo) {
  KVX_TRACE("CHidManager::GetDeviceInfo()");
  KVX_LOG_PARAM("dwIndex ", "%u", index);
  if (pInfo == nullptr) return ERR_INVALID_PARAMETER;
  return ForwardToMainList("CHidManager::GetDeviceInfo()", [&](UsbHidDeviceList& list) {
    return list.GetDeviceInfo(index, pInfo);
  });
}

HidManagerError CHidManager::GetDeviceInfoFromId(uint32_t hidDevId, _KVXUSB_DeviceInfo* pInfo) {
  KVX_TRACE("CHidManager::GetDeviceInfoFromId()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  if (pInfo == nullptr) return ERR_INVALID_PARAMETER;
  return ForwardToMainList("CHidManager::GetDeviceInfoFromId()", [&](UsbHidDeviceList& list) {
    return list.GetDeviceInfoFromId(hidDevId, pInfo);
  });
}

HidManagerError CHidManager::GetAllDeviceDescriptions(
    std::vector<_KVXUSB_DeviceDescription>& descriptions) {
  KVX_TRACE("CHidManager::GetAllDeviceDescriptions()");
  return ForwardToMainList("CHidManager::GetAllDeviceDescriptions()", [&](UsbHidDeviceList& list) {
    return list.GetAllDeviceDescriptions(descriptions);
  });
}

HidManagerError CHidManager::GetAll3rdPartyDevices(std::vector<KVXUSB_3rdPartyDevice>& devices) {
  KVX_TRACE("CHidManager::GetAll3rdPartyDevices()");
  return ForwardToMainList("CHidManager::GetAll3rdPartyDevices()", [&](UsbHidDeviceList&) {
    return m_pOtherMakersList->GetAll3rdPartyDevices(devices);
  });
}
