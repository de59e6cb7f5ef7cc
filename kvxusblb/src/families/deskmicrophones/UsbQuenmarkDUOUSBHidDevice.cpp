// UsbQuenmarkDUOUSBHidDevice: the desk microphone.
#include "families/deskmicrophones/UsbQuenmarkDUOUSBHidDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/Log.h"
#include "device/firmware/FirmwareMetadata.h"
#include "families/deskmicrophones/QuenmarkFrames.h"

namespace quenmark = kvxusb::quenmark;

UsbQuenmarkDUOUSBHidDevice::UsbQuenmarkDUOUSBHidDevice()
    : UsbQuenmarkDUOUSBHidDevice(QuenmarkCmdInterface::Settings()) {}

UsbQuenmarkDUOUSBHidDevice::UsbQuenmarkDUOUSBHidDevice(
    const QuenmarkCmdInterface::Settings& channel)
    : m_hidCommandInterface(channel) {
  ApplyFamilyDescriptor(kFamily);
}

BOOL UsbQuenmarkDUOUSBHidDevice::OpenHidDevice(const char* path, DWORD deviceInstance,
                                               BOOL overlapped) {
  if (!UsbHidDevice::OpenHidDevice(path, deviceInstance, overlapped)) return 0;
  if (m_needsInitialize) {
    if (!Initialize()) return 0;
    m_needsInitialize = false;
  }
  return 1;
}

BOOL UsbQuenmarkDUOUSBHidDevice::CloseHidDevice() {
  const BOOL closed = UsbHidDevice::CloseHidDevice();
  m_hidCommandInterface.Close();
  m_needsInitialize = true;
  return closed;
}

const char* UsbQuenmarkDUOUSBHidDevice::GetDeviceTypeName() {
  return m_wZMRNumber == kNamedModel ? kNamedModelTypeName : kFamily.typeName;
}

// ---- What the device does not have ---------------------------------------------------------------

HidManagerError UsbQuenmarkDUOUSBHidDevice::SetLedMode(uint32_t) { return ERR_NONE; }
HidManagerError UsbQuenmarkDUOUSBHidDevice::DisplayState(uint32_t) { return ERR_NONE; }
HidManagerError UsbQuenmarkDUOUSBHidDevice::SetCommandMode(uint32_t, uint32_t) { return ERR_NONE; }
HidManagerError UsbQuenmarkDUOUSBHidDevice::AssignButtonToMessage(uint32_t, uint32_t, uint32_t) {
  return ERR_NONE;
}
HidManagerError UsbQuenmarkDUOUSBHidDevice::GetButtonMessage(uint32_t, uint32_t*, uint32_t*) {
  return ERR_NONE;
}
BOOL UsbQuenmarkDUOUSBHidDevice::SaveConfiguration() { return 1; }
BOOL UsbQuenmarkDUOUSBHidDevice::LoadConfiguration() { return 1; }
BOOL UsbQuenmarkDUOUSBHidDevice::SaveDeviceData(HKEY) { return 1; }
BOOL UsbQuenmarkDUOUSBHidDevice::LoadDeviceData(HKEY) { return 1; }
HidManagerError UsbQuenmarkDUOUSBHidDevice::GetProductString(char*, uint32_t) { return ERR_NONE; }
HidManagerError UsbQuenmarkDUOUSBHidDevice::SetProductString(const char*) { return ERR_NONE; }
HidManagerError UsbQuenmarkDUOUSBHidDevice::GetFeatureIdentifier(uint16_t*) { return ERR_NONE; }
HidManagerError UsbQuenmarkDUOUSBHidDevice::SetFeatureIdentifier(uint16_t) { return ERR_NONE; }
HidManagerError UsbQuenmarkDUOUSBHidDevice::SetLED(uint32_t, uint32_t, uint32_t) {
  return ERR_NONE;
}
HidManagerError UsbQuenmarkDUOUSBHidDevice::AssignButtonToEvent(ConfigButtons, ConfigEvents) {
  return ERR_NONE;
}
HidManagerError UsbQuenmarkDUOUSBHidDevice::GetButtonEvent(ConfigButtons, ConfigEvents*) {
  return ERR_NONE;
}
HidManagerError UsbQuenmarkDUOUSBHidDevice::AssignButtonToKeyboardEvent(ConfigButtons, uint16_t,
                                                                        uint16_t, uint16_t) {
  return ERR_NONE;
}
HidManagerError UsbQuenmarkDUOUSBHidDevice::GetButtonKeyboardEvent(ConfigButtons, uint16_t*,
                                                                   uint16_t*, uint32_t*) {
  return ERR_NONE;
}
HidManagerError UsbQuenmarkDUOUSBHidDevice::SetKeyboardMode(uint32_t) { return ERR_NONE; }
HidManagerError UsbQuenmarkDUOUSBHidDevice::GetKeyboardMode(uint32_t*) { return ERR_NONE; }
HidManagerError UsbQuenmarkDUOUSBHidDevice::SetTL2Mode(uint32_t) { return ERR_NONE; }
HidManagerError UsbQuenmarkDUOUSBHidDevice::GetTL2Mode(uint32_t*) { return ERR_NONE; }
HidManagerError UsbQuenmarkDUOUSBHidDevice::AssignButtonToBrowserEvent(ConfigButtons, uint16_t,
                                                                       uint16_t, uint16_t,
                                                                       uint32_t) {
  return ERR_NONE;
}
HidManagerError UsbQuenmarkDUOUSBHidDevice::GetButtonBrowserEvent(ConfigButtons, uint16_t*,
                                                                  uint16_t*, uint32_t*,
                                                                  uint32_t*) {
  return ERR_NONE;
}
HidManagerError UsbQuenmarkDUOUSBHidDevice::ReservedOperation50() { return ERR_NONE; }
HidManagerError UsbQuenmarkDUOUSBHidDevice::ReservedOperation51() { return ERR_NONE; }
HidManagerError UsbQuenmarkDUOUSBHidDevice::AssignButtonToNewModesEvent(uint32_t, ConfigButtons,
                                                                        uint16_t, uint16_t,
                                                                        uint16_t, uint32_t) {
  return ERR_NONE;
}
HidManagerError UsbQuenmarkDUOUSBHidDevice::GetButtonNewModesEvent(uint32_t, ConfigButtons,
                                                                   uint16_t*, uint16_t*,
                                                                   uint32_t*, uint32_t*) {
  return ERR_NONE;
}
HidManagerError UsbQuenmarkDUOUSBHidDevice::GetLastButtonEvents(uint16_t*, uint16_t*) {
  return ERR_NONE;
}
HidManagerError UsbQuenmarkDUOUSBHidDevice::SetBarcodeTriggerButton(ConfigButtons, int32_t) {
  return ERR_NONE;
}
HidManagerError UsbQuenmarkDUOUSBHidDevice::GetBarcodeTriggerButton(ConfigButtons, int32_t*) {
  return ERR_NONE;
}
HidManagerError UsbQuenmarkDUOUSBHidDevice::GetDeviceConfiguration(uint32_t*) { return ERR_NONE; }
HidManagerError UsbQuenmarkDUOUSBHidDevice::SetDeviceConfiguration(uint32_t) { return ERR_NONE; }
HidManagerError UsbQuenmarkDUOUSBHidDevice::SetTrackballSensitivity(TrackballSensitivity) {
  return ERR_NONE;
}
HidManagerError UsbQuenmarkDUOUSBHidDevice::GetDeviceStatus(_KVXUSB_DeviceStatus*) {
  return ERR_NONE;
}
HidManagerError UsbQuenmarkDUOUSBHidDevice::GetTrackballSensitivity(TrackballSensitivity*) {
  return ERR_NONE;
}
HidManagerError UsbQuenmarkDUOUSBHidDevice::WriteCodepage(uint16_t, uint16_t, uint8_t) {
  return ERR_NONE;
}
HidManagerError UsbQuenmarkDUOUSBHidDevice::ReadCodepage(uint16_t*, uint16_t*, uint8_t*) {
  return ERR_NONE;
}
HidManagerError UsbQuenmarkDUOUSBHidDevice::SetCommandModeEx(uint32_t, uint8_t*, uint8_t*) {
  return ERR_NONE;
}

// ---- Identity ------------------------------------------------------------------------------------

BOOL UsbQuenmarkDUOUSBHidDevice::Initialize() {
  if (!m_hidCommandInterface.Initialize(GetDevicePath())) {
    KVX_LOG_ERROR("", "Failed to open command interface");
    return 0;
  }
  m_wZMRNumber = m_hidCommandInterface.GetZMRNumber();
  std::snprintf(m_szSerialNumber, sizeof(m_szSerialNumber), "%s",
                m_hidCommandInterface.SerialNumber());
  m_hidCommandInterface.GetFirmwareVersion(m_wFirmwareMajor, m_wFirmwareMinor);
  return 1;
}

HidManagerError UsbQuenmarkDUOUSBHidDevice::GetZMRNumber(uint16_t* pNumber) {
  if (pNumber == nullptr) return ERR_INVALID_PARAMETER;
  *pNumber = m_wZMRNumber;
  return ERR_NONE;
}

HidManagerError UsbQuenmarkDUOUSBHidDevice::SetZMRNumber(uint16_t number) {
  const HidManagerError status = m_hidCommandInterface.SetZMRNumber(number);
  if (status == ERR_NONE) m_wZMRNumber = number;
  return status;
}

HidManagerError UsbQuenmarkDUOUSBHidDevice::GetSerialNumber(char* buffer, uint32_t size) {
  return m_hidCommandInterface.GetSerialNumber(buffer, size);
}

HidManagerError UsbQuenmarkDUOUSBHidDevice::SetSerialNumber(const char* serial) {
  const HidManagerError status = m_hidCommandInterface.SetSerialNumber(serial);
  if (status == ERR_NONE) {
    std::snprintf(m_szSerialNumber, sizeof(m_szSerialNumber), "%s",
                  m_hidCommandInterface.SerialNumber());
  }
  return status;
}

// ---- Commands ------------------------------------------------------------------------------------

HidManagerError UsbQuenmarkDUOUSBHidDevice::ResetToFactoryDefaults() {
  return m_hidCommandInterface.ResetToFactoryDefaults();
}

HidManagerError UsbQuenmarkDUOUSBHidDevice::GetDeviceConfiguration(
    _KVXUSB_DeviceConfiguration* pConfig) {
  if (pConfig == nullptr) return ERR_INVALID_PARAMETER;
  quenmark::ConfigurationValues values = {};
  const HidManagerError status = m_hidCommandInterface.GetDeviceConfiguration(values);
  if (status != ERR_NONE) {
    KVX_LOG_ERROR_CODE(status, "m_hidCommandInterface.GetDeviceConfiguration failed");
    return status;
  }
  pConfig->dwTrackballSensitivity = values[0];
  pConfig->dwOptionFlag = values[1];
  pConfig->dwFlagBit0 = values[2];
  pConfig->dwFlagBit2 = values[3];
  return ERR_NONE;
}

HidManagerError UsbQuenmarkDUOUSBHidDevice::SetDeviceConfiguration(
    _KVXUSB_DeviceConfiguration config) {
  const quenmark::ConfigurationValues values = {config.dwTrackballSensitivity, config.dwOptionFlag,
                                                config.dwFlagBit0, config.dwFlagBit2};
  const HidManagerError status = m_hidCommandInterface.SetDeviceConfiguration(values);
  if (status != ERR_NONE) {
    KVX_LOG_ERROR_CODE(status, "m_hidCommandInterface.SetDeviceConfiguration failed");
  }
  return status;
}

HidManagerError UsbQuenmarkDUOUSBHidDevice::TransferSettings(uint32_t, uint8_t* pBlock) {
  return m_hidCommandInterface.SetTest(pBlock);
}

// ---- Firmware ------------------------------------------------------------------------------------

HidManagerError UsbQuenmarkDUOUSBHidDevice::UpgradeFirmware(const uint8_t* pImage,
                                                            uint32_t imageSize) {
  FirmwareMetadataRecord metadata = {};
  if (FirmwareMetadata::GetFirmwareMetadata(pImage, imageSize, &metadata) != ERR_NONE ||
      metadata.dwImageKind != kDeviceTypeDeskMicrophone) {
    return ERR_IMAGE_MISMATCH;
  }
  // An image without one whole chunk would send nothing and report nothing.
  if (!quenmark::QuenmarkUpgradePlan::HasWholeChunk(imageSize)) {
    KVX_LOG_ERROR_CODE(imageSize, "the firmware image holds no whole chunk");
    return ERR_IMAGE_MISMATCH;
  }
  if (IsUpgradeThreadRunning()) {
    KVX_LOG_ERROR("", "Attempted FW Upgrade rejected because of running FW upgrade");
    return ERR_UPGRADE_RUNNING;
  }
  auto plan = std::make_shared<const quenmark::QuenmarkUpgradePlan>(pImage, imageSize);
  const HidManagerError allowed = m_hidCommandInterface.IsFWUpgradeAllowed(imageSize);
  if (allowed != ERR_NONE) return allowed;
  return StartUpgrade(std::move(plan));
}

HidManagerError UsbQuenmarkDUOUSBHidDevice::StartUpgrade(
    std::shared_ptr<const quenmark::QuenmarkUpgradePlan> plan) {
  KVX_LOG_INFO("Creating FW Upgrade thread");
  auto sink = std::make_shared<UpgradeMessageSink>(*this, DeliveryLock());
  std::shared_ptr<QuenmarkCmdInterface> channel = m_hidCommandInterface.SecondChannel();
  const bool started = StartUpgradeThread([plan, channel, sink](HANDLE stopEvent) {
    quenmark::RunQuenmarkUpgrade(
        *plan,
        [&](const quenmark::Frame& request, bool wait) {
          return channel->UpgradeFirmware(request, wait);
        },
        [&](const quenmark::QuenmarkUpgradePlan::Message& message) {
          sink->Report(message.status, static_cast<uint32_t>(message.param2));
        },
        [stopEvent] { return ::WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0; });
    return DWORD{0};
  }, sink);
  if (!started) {
    KVX_LOG_ERROR("", "_beginthreadex() failed");
    return ERR_FAILURE;
  }
  return ERR_NONE;
}

// ---- Reports -------------------------------------------------------------------------------------

BOOL UsbQuenmarkDUOUSBHidDevice::HandleDeviceReport() {
  std::vector<uint8_t>& report = m_interface.inputReport;
  if (const auto status = quenmark::MicrophoneStatusOf(report.data(), report.size())) {
    HandleStatusEvents(*status);
  }
  std::fill(report.begin(), report.end(), 0);
  return 1;
}

BOOL UsbQuenmarkDUOUSBHidDevice::HandleStatusEvents(uint8_t microphoneStatus) {
  const GuardSite site = KVX_GUARD_SITE("Exception in HandleMicrophoneStatusEvent()");
  return GuardedCall(site, 0, [&]() -> BOOL {
    SendDeviceDataWithParam2(KVXUSB_MSG_STATUS, KVXUSB_STATUS_MICROPHONE, microphoneStatus);
    return 1;
  });
}
