// UsbHidDeviceList: the device operations of the HID-manager interface on the selected devices
// and the combination of their results.
#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/Log.h"
#include "device/FanOutCall.h"
#include "fmt/format.h"
#include "manager/UsbHidDeviceList.h"

template <class Operation>
HidManagerError UsbHidDeviceList::ForFirstSuccess(uint32_t hidDevId, const char* name,
                                                  Operation op) {
  try {
    if (Count(hidDevId) == 0) return NoDeviceSelectedStatus(hidDevId);
    HidManagerError last = ERR_NONE;
    for (uint32_t i = 0; i < m_numHidDevices; ++i) {
      std::shared_ptr<UsbHidDevice> device = m_pHidDevice[i];
      if (!Matches(hidDevId, *device)) continue;
      last = op(*device);
      if (last == ERR_NONE) return ERR_NONE;
      KVX_LOG_ERROR_CODE(last, fmt::format("m_pHidDevice->{}()", name).c_str());
    }
    return last;
  } catch (...) {
    KVX_LOG_ERROR("", fmt::format("Exception in UsbHidDeviceList::{}()", name).c_str());
    return ERR_FAILURE;
  }
}

template <class Operation>
HidManagerError UsbHidDeviceList::ForAllSelected(uint32_t hidDevId, const char* name,
                                                 bool needDevice, bool tolerateNotSupported,
                                                 Operation op) {
  try {
    uint32_t matched = Count(hidDevId);
    if (needDevice && matched == 0) return NoDeviceSelectedStatus(hidDevId);
    uint32_t failures = 0;
    HidManagerError lastError = ERR_NONE;
    for (uint32_t i = 0; i < m_numHidDevices; ++i) {
      std::shared_ptr<UsbHidDevice> device = m_pHidDevice[i];
      if (!Matches(hidDevId, *device)) continue;
      HidManagerError status = op(*device);
      if (status == ERR_NONE) continue;
      lastError = status;
      if (tolerateNotSupported && status == ERR_NOT_SUPPORTED) continue;
      ++failures;
      KVX_LOG_ERROR_CODE(status, fmt::format("m_pHidDevice->{}()", name).c_str());
    }
    if (failures == 0) return ERR_NONE;
    if (matched == 1) return lastError;
    return failures < matched ? ERR_DEVICES_PARTLY_FAILED : ERR_ALL_DEVICES_FAILED;
  } catch (...) {
    KVX_LOG_ERROR("", fmt::format("Exception in UsbHidDeviceList::{}()", name).c_str());
    return ERR_FAILURE;
  }
}

// ---- "Get" operations ---------------------------------------------------------------------------

HidManagerError UsbHidDeviceList::GetZMRNumber(uint32_t hidDevId, uint16_t* pNumber) {
  return ForFirstSuccess(hidDevId, "GetZMRNumber",
                         [&](UsbHidDevice& d) { return d.GetZMRNumber(pNumber); });
}
HidManagerError UsbHidDeviceList::GetTrkballQuality(uint32_t hidDevId, uint32_t* pQuality) {
  return ForFirstSuccess(hidDevId, "GetTrkballQuality",
                         [&](UsbHidDevice& d) { return d.GetTrkballQuality(pQuality); });
}
HidManagerError UsbHidDeviceList::GetFirmwareHistory(uint32_t hidDevId, uint8_t (*records)[8],
                                                     uint32_t* pCount) {
  return ForFirstSuccess(hidDevId, "GetFirmwareHistory",
                         [&](UsbHidDevice& d) { return d.GetFirmwareHistory(records, pCount); });
}
HidManagerError UsbHidDeviceList::GetSerialNumber(uint32_t hidDevId, char* buffer, uint32_t size) {
  return ForFirstSuccess(hidDevId, "GetSerialNumber",
                         [&](UsbHidDevice& d) { return d.GetSerialNumber(buffer, size); });
}
HidManagerError UsbHidDeviceList::GetProductString(uint32_t hidDevId, char* buffer,
                                                   uint32_t size) {
  return ForFirstSuccess(hidDevId, "GetProductString",
                         [&](UsbHidDevice& d) { return d.GetProductString(buffer, size); });
}
HidManagerError UsbHidDeviceList::GetFeatureIdentifier(uint32_t hidDevId, uint16_t* pIdentifier) {
  return ForFirstSuccess(hidDevId, "GetFeatureIdentifier",
                         [&](UsbHidDevice& d) { return d.GetFeatureIdentifier(pIdentifier); });
}
HidManagerError UsbHidDeviceList::GetButtonEvent(uint32_t hidDevId, ConfigButtons button,
                                                 ConfigEvents* pEvent) {
  return ForFirstSuccess(hidDevId, "GetButtonEvent",
                         [&](UsbHidDevice& d) { return d.GetButtonEvent(button, pEvent); });
}
HidManagerError UsbHidDeviceList::GetButtonKeyboardEvent(uint32_t hidDevId, ConfigButtons button,
                                                         uint16_t* pMod, uint16_t* pUsage,
                                                         uint32_t* pInternalEvent) {
  return ForFirstSuccess(hidDevId, "GetButtonKeyboardEvent", [&](UsbHidDevice& d) {
    return d.GetButtonKeyboardEvent(button, pMod, pUsage, pInternalEvent);
  });
}
HidManagerError UsbHidDeviceList::GetKeyboardMode(uint32_t hidDevId, uint32_t* pMode) {
  return ForFirstSuccess(hidDevId, "GetKeyboardMode",
                         [&](UsbHidDevice& d) { return d.GetKeyboardMode(pMode); });
}
HidManagerError UsbHidDeviceList::GetTL2Mode(uint32_t hidDevId, uint32_t* pMode) {
  return ForFirstSuccess(hidDevId, "GetTL2Mode",
                         [&](UsbHidDevice& d) { return d.GetTL2Mode(pMode); });
}
HidManagerError UsbHidDeviceList::GetButtonBrowserEvent(uint32_t hidDevId, ConfigButtons button,
                                                        uint16_t* pMod, uint16_t* pUsage,
                                                        uint32_t* pInternalEvent,
                                                        uint32_t* pFlag) {
  return ForFirstSuccess(hidDevId, "GetButtonBrowserEvent", [&](UsbHidDevice& d) {
    return d.GetButtonBrowserEvent(button, pMod, pUsage, pInternalEvent, pFlag);
  });
}
HidManagerError UsbHidDeviceList::GetButtonNewModesEvent(uint32_t hidDevId, uint32_t mode,
                                                         ConfigButtons button, uint16_t* pMod,
                                                         uint16_t* pUsage,
                                                         uint32_t* pInternalEvent,
                                                         uint32_t* pFlag) {
  return ForFirstSuccess(hidDevId, "GetButtonNewModesEvent", [&](UsbHidDevice& d) {
    return d.GetButtonNewModesEvent(mode, button, pMod, pUsage, pInternalEvent, pFlag);
  });
}
HidManagerError UsbHidDeviceList::GetLastButtonEvents(uint32_t hidDevId, uint16_t* pFirst,
                                                      uint16_t* pSecond) {
  return ForFirstSuccess(hidDevId, "GetLastButtonEvents",
                         [&](UsbHidDevice& d) { return d.GetLastButtonEvents(pFirst, pSecond); });
}
HidManagerError UsbHidDeviceList::GetBarcodeTriggerButton(uint32_t hidDevId, ConfigButtons button,
                                                          int32_t* pOn) {
  return ForFirstSuccess(hidDevId, "GetBarcodeTriggerButton", [&](UsbHidDevice& d) {
    return d.GetBarcodeTriggerButton(button, pOn);
  });
}
HidManagerError UsbHidDeviceList::GetDeviceConfiguration(
    uint32_t hidDevId, _KVXUSB_DeviceConfiguration* pConfiguration) {
  return ForFirstSuccess(hidDevId, "GetDeviceConfiguration", [&](UsbHidDevice& d) {
    return d.GetDeviceConfiguration(pConfiguration);
  });
}
HidManagerError UsbHidDeviceList::GetDeviceConfiguration(uint32_t hidDevId, uint32_t* pFlags) {
  return ForFirstSuccess(hidDevId, "GetDeviceConfiguration",
                         [&](UsbHidDevice& d) { return d.GetDeviceConfiguration(pFlags); });
}
HidManagerError UsbHidDeviceList::GetDeviceStatus(uint32_t hidDevId,
                                                  _KVXUSB_DeviceStatus* pStatus) {
  return ForFirstSuccess(hidDevId, "GetDeviceStatus",
                         [&](UsbHidDevice& d) { return d.GetDeviceStatus(pStatus); });
}
HidManagerError UsbHidDeviceList::UpgradeFirmware(uint32_t hidDevId, const uint8_t* pImage,
                                                  uint32_t imageSize) {
  return ForFirstSuccess(hidDevId, "UpgradeFirmware",
                         [&](UsbHidDevice& d) { return d.UpgradeFirmware(pImage, imageSize); });
}
HidManagerError UsbHidDeviceList::GetTrackballSensitivity(uint32_t hidDevId,
                                                          TrackballSensitivity* pSensitivity) {
  return ForFirstSuccess(hidDevId, "GetTrackballSensitivity", [&](UsbHidDevice& d) {
    return d.GetTrackballSensitivity(pSensitivity);
  });
}
HidManagerError UsbHidDeviceList::ReadCodepage(uint32_t hidDevId, uint16_t* pFirst,
                                               uint16_t* pSecond, uint8_t* pThird) {
  return ForFirstSuccess(hidDevId, "ReadCodepage", [&](UsbHidDevice& d) {
    return d.ReadCodepage(pFirst, pSecond, pThird);
  });
}

// ---- "Set" operations, every failure counted ---------------------------------------------------

HidManagerError UsbHidDeviceList::SetZMRNumber(uint32_t hidDevId, uint16_t number) {
  return ForAllSelected(hidDevId, "SetZMRNumber", true, false,
                        [&](UsbHidDevice& d) { return d.SetZMRNumber(number); });
}
HidManagerError UsbHidDeviceList::SetSerialNumber(uint32_t hidDevId, const char* serial) {
  return ForAllSelected(hidDevId, "SetSerialNumber", true, false,
                        [&](UsbHidDevice& d) { return d.SetSerialNumber(serial); });
}
HidManagerError UsbHidDeviceList::SetTest(uint32_t hidDevId, uint32_t value) {
  return ForAllSelected(hidDevId, "SetTest", true, false,
                        [&](UsbHidDevice& d) { return d.SetTest(value); });
}
HidManagerError UsbHidDeviceList::SetProductString(uint32_t hidDevId, const char* text) {
  return ForAllSelected(hidDevId, "SetProductString", true, false,
                        [&](UsbHidDevice& d) { return d.SetProductString(text); });
}
HidManagerError UsbHidDeviceList::SetFeatureIdentifier(uint32_t hidDevId, uint16_t identifier) {
  return ForAllSelected(hidDevId, "SetFeatureIdentifier", true, false,
                        [&](UsbHidDevice& d) { return d.SetFeatureIdentifier(identifier); });
}
HidManagerError UsbHidDeviceList::AssignButtonToEvent(uint32_t hidDevId, ConfigButtons button,
                                                      ConfigEvents event) {
  return ForAllSelected(hidDevId, "AssignButtonToEvent", true, false,
                        [&](UsbHidDevice& d) { return d.AssignButtonToEvent(button, event); });
}
HidManagerError UsbHidDeviceList::AssignButtonToKeyboardEvent(uint32_t hidDevId,
                                                              ConfigButtons button, uint16_t uMod,
                                                              uint16_t uUsage,
                                                              uint16_t internalEvent) {
  return ForAllSelected(hidDevId, "AssignButtonToKeyboardEvent", true, false,
                        [&](UsbHidDevice& d) {
                          return d.AssignButtonToKeyboardEvent(button, uMod, uUsage,
                                                               internalEvent);
                        });
}
HidManagerError UsbHidDeviceList::AssignButtonToBrowserEvent(uint32_t hidDevId,
                                                             ConfigButtons button, uint16_t uMod,
                                                             uint16_t uUsage,
                                                             uint16_t internalEvent,
                                                             uint32_t flag) {
  return ForAllSelected(hidDevId, "AssignButtonToBrowserEvent", true, false,
                        [&](UsbHidDevice& d) {
                          return d.AssignButtonToBrowserEvent(button, uMod, uUsage,
                                                              internalEvent, flag);
                        });
}
HidManagerError UsbHidDeviceList::ResetToFactoryDefaults(uint32_t hidDevId) {
  return ForAllSelected(hidDevId, "ResetToFactoryDefaults", true, false,
                        [&](UsbHidDevice& d) { return d.ResetToFactoryDefaults(); });
}
HidManagerError UsbHidDeviceList::AssignButtonToNewModesEvent(uint32_t hidDevId, uint32_t mode,
                                                              ConfigButtons button, uint16_t uMod,
                                                              uint16_t uUsage,
                                                              uint16_t internalEvent,
                                                              uint32_t flag) {
  return ForAllSelected(hidDevId, "AssignButtonToNewModesEvent", true, false,
                        [&](UsbHidDevice& d) {
                          return d.AssignButtonToNewModesEvent(mode, button, uMod, uUsage,
                                                               internalEvent, flag);
                        });
}
HidManagerError UsbHidDeviceList::SetBarcodeTriggerButton(uint32_t hidDevId, ConfigButtons button,
                                                          int32_t on) {
  return ForAllSelected(hidDevId, "SetBarcodeTriggerButton", true, false,
                        [&](UsbHidDevice& d) { return d.SetBarcodeTriggerButton(button, on); });
}
HidManagerError UsbHidDeviceList::SetDeviceConfiguration(
    uint32_t hidDevId, _KVXUSB_DeviceConfiguration configuration) {
  // Each device gets its own copy: a family may change the record it is given.
  return ForAllSelected(hidDevId, "SetDeviceConfiguration", true, false,
                        [&](UsbHidDevice& d) { return d.SetDeviceConfiguration(configuration); });
}
HidManagerError UsbHidDeviceList::SetDeviceConfiguration(uint32_t hidDevId, uint32_t flags) {
  return ForAllSelected(hidDevId, "SetDeviceConfiguration", true, false,
                        [&](UsbHidDevice& d) { return d.SetDeviceConfiguration(flags); });
}
HidManagerError UsbHidDeviceList::SetTrackballSensitivity(uint32_t hidDevId,
                                                          TrackballSensitivity sensitivity) {
  return ForAllSelected(hidDevId, "SetTrackballSensitivity", true, false,
                        [&](UsbHidDevice& d) { return d.SetTrackballSensitivity(sensitivity); });
}
HidManagerError UsbHidDeviceList::WriteCodepage(uint32_t hidDevId, uint16_t first,
                                                uint16_t second, uint8_t third) {
  return ForAllSelected(hidDevId, "WriteCodepage", true, false,
                        [&](UsbHidDevice& d) { return d.WriteCodepage(first, second, third); });
}
HidManagerError UsbHidDeviceList::TransferSettings(uint32_t hidDevId, uint32_t code,
                                                   uint8_t* pBlock) {
  return ForAllSelected(hidDevId, "TransferSettings", true, false,
                        [&](UsbHidDevice& d) { return d.TransferSettings(code, pBlock); });
}
HidManagerError UsbHidDeviceList::SetCommandModeEx(uint32_t hidDevId, uint32_t mode,
                                                   uint8_t* pBlock1, uint8_t* pBlock2) {
  return ForAllSelected(hidDevId, "SetCommandModeEx", true, false, [&](UsbHidDevice& d) {
    return d.SetCommandModeEx(mode, pBlock1, pBlock2);
  });
}

// ---- Operations without the "no device" check ------------------------------------------------

HidManagerError UsbHidDeviceList::SetKeyboardMode(uint32_t hidDevId, uint32_t mode) {
  return ForAllSelected(hidDevId, "SetKeyboardMode", false, false,
                        [&](UsbHidDevice& d) { return d.SetKeyboardMode(mode); });
}
HidManagerError UsbHidDeviceList::SetTL2Mode(uint32_t hidDevId, uint32_t mode) {
  return ForAllSelected(hidDevId, "SetTL2Mode", false, false,
                        [&](UsbHidDevice& d) { return d.SetTL2Mode(mode); });
}
HidManagerError UsbHidDeviceList::SetCommandMode(uint32_t hidDevId, uint32_t command,
                                                 uint32_t mode) {
  // One call for all recorders reached: their shared clock sequence advances once.
  FanOutCall call;
  return ForAllSelected(hidDevId, "SetCommandMode", false, true,
                        [&](UsbHidDevice& d) { return d.SetCommandMode(command, mode); });
}
HidManagerError UsbHidDeviceList::SetLedMode(uint32_t hidDevId, uint32_t ledMode) {
  return ForAllSelected(hidDevId, "SetLedMode", false, true,
                        [&](UsbHidDevice& d) { return d.SetLedMode(ledMode); });
}
HidManagerError UsbHidDeviceList::DisplayState(uint32_t hidDevId, uint32_t state) {
  return ForAllSelected(hidDevId, "DisplayState", false, true,
                        [&](UsbHidDevice& d) { return d.DisplayState(state); });
}
HidManagerError UsbHidDeviceList::SetDirectMode(uint32_t hidDevId, uint32_t on) {
  m_dwDirectMode = on;
  return ForAllSelected(hidDevId, "SetDirectMode", false, true,
                        [&](UsbHidDevice& d) { return d.SetDirectMode(on); });
}
HidManagerError UsbHidDeviceList::SetLED(uint32_t hidDevId, uint32_t led, uint32_t offset,
                                         uint32_t state) {
  return ForAllSelected(hidDevId, "SetLED", false, true,
                        [&](UsbHidDevice& d) { return d.SetLED(led, offset, state); });
}

// ---- Plain operations ---------------------------------------------------------------------------

HidManagerError UsbHidDeviceList::GetDirectMode(uint32_t* pOn) {
  if (pOn) *pOn = m_dwDirectMode;
  return ERR_NONE;
}

HidManagerError UsbHidDeviceList::GetDeviceInfoFromId(uint32_t hidDevId,
                                                      _KVXUSB_DeviceInfo* pInfo) {
  for (uint32_t i = 0; i < m_numHidDevices; ++i) {
    std::shared_ptr<UsbHidDevice> device = m_pHidDevice[i];
    if (!Matches(hidDevId, *device)) continue;
    HidManagerError status = device->GetDeviceInfo(pInfo);
    if (status != ERR_NONE) KVX_LOG_ERROR_CODE(status, "m_pHidDevice->GetDeviceInfo()");
    return status;
  }
  return NoDeviceSelectedStatus(hidDevId);
}

HidManagerError UsbHidDeviceList::GetDeviceInfo(uint32_t position, _KVXUSB_DeviceInfo* pInfo) {
  if (m_numHidDevices == 0) return ERR_OUT_OF_RANGE;
  if (position >= m_numHidDevices) return ERR_INVALID_PARAMETER;
  return m_pHidDevice[position]->GetDeviceInfo(pInfo);
}

HidManagerError UsbHidDeviceList::GetAllDeviceDescriptions(
    std::vector<_KVXUSB_DeviceDescription>& descriptions) {
  for (uint32_t i = 0; i < m_numHidDevices; ++i) {
    _KVXUSB_DeviceDescription description = {};
    HidManagerError status = m_pHidDevice[i]->GetDeviceDescription(&description);
    if (status != ERR_NONE) {
      KVX_LOG_ERROR_CODE(status, "m_pHidDevice->GetDeviceDescription()");
      return status;
    }
    descriptions.push_back(description);
  }
  return ERR_NONE;
}

HidManagerError UsbHidDeviceList::GetAll3rdPartyDevices(std::vector<KVXUSB_3rdPartyDevice>& devices) {
  for (uint32_t i = 0; i < m_numHidDevices; ++i) {
    KVXUSB_3rdPartyDevice record = {};
    HidManagerError status = m_pHidDevice[i]->Get3rdPartyDevice(&record);
    if (status != ERR_NONE) {
      KVX_LOG_ERROR_CODE(status, "m_pHidDevice->Get3rdPartyDevice()");
      return status;
    }
    devices.push_back(record);
  }
  return ERR_NONE;
}

HidManagerError UsbHidDeviceList::SetGQTConfiguration(uint32_t flags) {
  for (uint32_t i = 0; i < m_numHidDevices; ++i) m_pHidDevice[i]->SetGQTConfiguration(flags);
  return ERR_NONE;
}

HidManagerError UsbHidDeviceList::EnableDeviceConnectedWithDeviceInfo(int32_t on) {
  for (uint32_t i = 0; i < m_numHidDevices; ++i) {
    m_pHidDevice[i]->EnableDeviceConnectedWithDeviceInfo(on);
  }
  return ERR_NONE;
}

void UsbHidDeviceList::SetPlayStates(uint32_t hidDevId, uint32_t state) {
  for (uint32_t i = 0; i < m_numHidDevices; ++i) {
    if (Matches(hidDevId, *m_pHidDevice[i])) m_pHidDevice[i]->SetPlayState(state);
  }
}

void UsbHidDeviceList::ResetParam2(uint32_t hidDevId, uint64_t value) {
  for (uint32_t i = 0; i < m_numHidDevices; ++i) {
    if (Matches(hidDevId, *m_pHidDevice[i])) m_pHidDevice[i]->SetParam2Word(value);
  }
}

// ---- Button messages ------------------------------------------------------------------------------

namespace {

// The status of a model lookup that built no object.
HidManagerError NoModelObjectStatus(bool known) {
  return known ? ERR_NOT_SUPPORTED : ERR_INVALID_DEVICE_ID;
}

}  // namespace

HidManagerError UsbHidDeviceList::AssignButtonToMessage(uint32_t hidDevId, uint32_t button,
                                                        uint32_t message, uint32_t third) {
  const GuardSite site = KVX_GUARD_SITE("Exception in UsbHidDeviceList::AssignButtonToMessage()");
  return GuardedCall(site, ERR_FAILURE, [&]() -> HidManagerError {
    if (Count(hidDevId) > 0) {
      for (uint32_t i = 0; i < m_numHidDevices; ++i) {
        std::shared_ptr<UsbHidDevice> device = m_pHidDevice[i];
        if (!Matches(hidDevId, *device)) continue;
        HidManagerError status = device->AssignButtonToMessage(button, message, third);
        if (status != ERR_NONE) {
          KVX_LOG_ERROR_CODE(status,
                             fmt::format("m_pHidDevice->AssignButtonToMessage() at position {}", i)
                                 .c_str());
          return status;
        }
      }
      return ERR_NONE;
    }
    // No such device connected: hidDevId names a model; its stored assignment is changed.
    bool known = false;
    std::shared_ptr<UsbHidDevice> model = m_factory.CreateModelObject(hidDevId, &known);
    if (!model) return NoModelObjectStatus(known);
    model->LoadConfiguration();
    return model->AssignButtonToMessage(button, message, third);
  });
}

HidManagerError UsbHidDeviceList::GetButtonMessage(uint32_t hidDevId, uint32_t button,
                                                   uint32_t* pMessage, uint32_t* pAlternate) {
  const GuardSite site = KVX_GUARD_SITE("Exception in UsbHidDeviceList::GetButtonMessage()");
  return GuardedCall(site, ERR_FAILURE, [&]() -> HidManagerError {
    bool anyDevice = false;
    HidManagerError last = ERR_NONE;
    for (uint32_t i = 0; i < m_numHidDevices; ++i) {
      std::shared_ptr<UsbHidDevice> device = m_pHidDevice[i];
      if (!Matches(hidDevId, *device)) continue;
      anyDevice = true;
      last = device->GetButtonMessage(button, pMessage, pAlternate);
      if (last == ERR_NONE) return ERR_NONE;
      KVX_LOG_ERROR_CODE(last, "m_pHidDevice->GetButtonMessage()");
    }
    bool known = false;
    std::shared_ptr<UsbHidDevice> model = m_factory.CreateModelObject(hidDevId, &known);
    if (!model) return anyDevice && !known ? last : NoModelObjectStatus(known);
    model->LoadConfiguration();
    return model->GetButtonMessage(button, pMessage, pAlternate);
  });
}
