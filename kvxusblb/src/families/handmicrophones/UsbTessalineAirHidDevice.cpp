// UsbTessalineAirHidDevice: the wireless hand microphone.
#include "families/handmicrophones/UsbTessalineAirHidDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/Log.h"
#include "device/SequenceButtonMapper.h"
#include "device/UpgradeMessageSink.h"
#include "families/handmicrophones/TlaUpgradeTransfer.h"

namespace tla = kvxusb::tla;

namespace {

constexpr uint16_t kPlainRecordButtonModel = 3000;
constexpr uint16_t kUsMapperModel = 3010;
constexpr uint32_t kRecordSequenceButton = 3;
constexpr uint32_t kRecordSequenceMessage = 4;

constexpr uint16_t kNamedModels[] = {3000, 3010, 3020};
constexpr const char* kModelNames[] = {"3000", "3010", "3020"};

constexpr uint32_t kLedModeAllOff = 101;
constexpr uint32_t kLedModeFirst = 102;
constexpr uint32_t kLedModeLast = 113;
constexpr uint32_t kLedModesPerLed = 4;
constexpr uint32_t kLedModeStates[kLedModesPerLed] = {3, 1, 2, 0};

constexpr uint32_t kDisplayStateIdentify = 13;
struct LedCommand {
  uint32_t led, kind, state;
};
struct DisplayPattern {
  uint32_t state;
  size_t count;
  LedCommand commands[2];
};
constexpr DisplayPattern kDisplayPatterns[] = {
    {6, 2, {{2, 0, 3}, {3, 0, 3}}},
    {7, 1, {{2, 1, 3}, {}}},
    {8, 2, {{2, 0, 1}, {3, 0, 1}}},
    {9, 1, {{2, 1, 1}, {}}},
};

// Buttons without a device-side event, and the event the device can't take.
bool IsUnassignableButton(uint32_t button) { return button == 7 || button == 15 || button == 18; }
constexpr uint32_t kUnassignableEvent = 16;

// The flags word's bits and the record fields they stand for.
struct FlagField {
  uint32_t bit;
  uint32_t KVXUSB_DeviceConfiguration::*field;
};
constexpr FlagField kFlagFields[] = {
    {0, &KVXUSB_DeviceConfiguration::dwFlagBit0}, {2, &KVXUSB_DeviceConfiguration::dwFlagBit2},
    {3, &KVXUSB_DeviceConfiguration::dwFlagBit3}, {6, &KVXUSB_DeviceConfiguration::dwFlagBit6},
    {4, &KVXUSB_DeviceConfiguration::dwFlagBit4},
};

}  // namespace

UsbTessalineAirHidDevice::UsbTessalineAirHidDevice()
    : UsbTessalineAirHidDevice(TLACmdInterface::MutexSettings()) {}

UsbTessalineAirHidDevice::UsbTessalineAirHidDevice(const TLACmdInterface::MutexSettings& mutex)
    : m_tla(mutex) {
  ApplyFamilyDescriptor(kFamily);
}

const char* UsbTessalineAirHidDevice::GetDeviceTypeName() {
  for (size_t i = 0; i < std::size(kNamedModels); ++i) {
    if (kNamedModels[i] == m_wZMRNumber) return kModelNames[i];
  }
  return kFamily.typeName;
}

// ---- LEDs and modes ----------------------------------------------------------------------------

HidManagerError UsbTessalineAirHidDevice::SetLedMode(uint32_t ledMode) {
  KVX_LOG_PARAM("dwLedMode", "%u", ledMode);
  if (ledMode == kLedModeAllOff) {
    m_tla.SetLED(0, 0, tla::TlaLedStates::kClearAll);
    return ERR_NONE;
  }
  if (ledMode < kLedModeFirst || ledMode > kLedModeLast) return ERR_NONE;
  const uint32_t index = ledMode - kLedModeFirst;
  return m_tla.SetLED(1 + index / kLedModesPerLed, 1, kLedModeStates[index % kLedModesPerLed]);
}

HidManagerError UsbTessalineAirHidDevice::DisplayState(uint32_t state) {
  if (state == kDisplayStateIdentify) return m_tla.IdentifyDevice();
  HidManagerError status = SetLedMode(kLedModeAllOff);
  for (const DisplayPattern& pattern : kDisplayPatterns) {
    if (pattern.state != state) continue;
    for (size_t i = 0; i < pattern.count; ++i) {
      const LedCommand& command = pattern.commands[i];
      status = m_tla.SetLED(command.led, command.kind, command.state);
      if (status != ERR_NONE) return status;
    }
  }
  return status;
}

HidManagerError UsbTessalineAirHidDevice::SetCommandMode(uint32_t command, uint32_t mode) {
  KVX_LOG_PARAM("dwCommand", "%u", command);
  KVX_LOG_PARAM("dwMode", "%u", mode);
  if (mode == SequenceButtonMapper::kModeSequenceOn) {
    m_sequence.SetSequenceEnabled(m_wZMRNumber == kPlainRecordButtonModel ? 0 : 1);
    return ERR_NONE;
  }
  if (mode == SequenceButtonMapper::kModeSequenceOff) {
    m_sequence.SetSequenceEnabled(0);
    return ERR_NONE;
  }
  return ERR_NOT_SUPPORTED;
}

HidManagerError UsbTessalineAirHidDevice::SetLED(uint32_t led, uint32_t kind, uint32_t state) {
  KVX_LOG_PARAM("dwLED", "%u", led);
  KVX_LOG_PARAM("dwOffset", "%u", kind);
  KVX_LOG_PARAM("dwState", "%u", state);
  if (led < 2 && kind > 1) return ERR_NONE;
  if (led < 7 && state < 102 && kind < 3) return m_tla.SetLED(led + 1, kind, state);
  return ERR_NONE;
}

// ---- Identity ----------------------------------------------------------------------------------

HidManagerError UsbTessalineAirHidDevice::GetZMRNumber(uint16_t* pNumber) {
  if (pNumber == nullptr) return ERR_INVALID_PARAMETER;
  return m_tla.GetZMRNumber(*pNumber);
}

HidManagerError UsbTessalineAirHidDevice::SetZMRNumber(uint16_t number) {
  if (!IsReady()) return ERR_DEVICE_BUSY;
  const HidManagerError status = m_tla.SetZMRNumber(number);
  if (status == ERR_NONE) m_wZMRNumber = number;
  return status;
}

HidManagerError UsbTessalineAirHidDevice::GetSerialNumber(char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return ERR_INVALID_PARAMETER;
  tla::SerialText serial{};
  const HidManagerError status = m_tla.GetSerialNumber(serial);
  if (status == ERR_NONE) std::snprintf(buffer, size, "%s", serial.data());
  return status;
}

HidManagerError UsbTessalineAirHidDevice::SetSerialNumber(const char* serial) {
  if (serial == nullptr) return ERR_INVALID_PARAMETER;
  if (!IsReady()) return ERR_DEVICE_BUSY;
  const HidManagerError status = m_tla.SetSerialNumber(serial);
  // The device took the first 8 characters: those are what is stored.
  if (status == ERR_NONE) std::snprintf(m_szSerialNumber, sizeof(m_szSerialNumber), "%s", serial);
  return status;
}

HidManagerError UsbTessalineAirHidDevice::SetTest(uint32_t value) {
  if (value == 0 || value > 0xFF) return ERR_INVALID_PARAMETER;
  const char text[2] = {static_cast<char>(value), '\0'};
  return m_tla.SetTest(text);
}

// ---- Buttons -----------------------------------------------------------------------------------

HidManagerError UsbTessalineAirHidDevice::AssignButtonToEvent(ConfigButtons button,
                                                              ConfigEvents event) {
  if (IsUnassignableButton(button) || event == kUnassignableEvent) return ERR_NOT_SUPPORTED;
  if (!IsReady()) return ERR_DEVICE_BUSY;
  if (button >= tla::kFirstInvalidButton || event > 0xFF) return ERR_INVALID_PARAMETER;
  return m_tla.SetButtonEvent(static_cast<uint8_t>(button), static_cast<uint8_t>(event));
}

HidManagerError UsbTessalineAirHidDevice::GetButtonEvent(ConfigButtons button,
                                                         ConfigEvents* pEvent) {
  if (IsUnassignableButton(button)) return ERR_NOT_SUPPORTED;
  if (pEvent == nullptr || button > 0xFF) return ERR_INVALID_PARAMETER;
  tla::ButtonEvent event{};
  const HidManagerError status = m_tla.GetButtonEvent(static_cast<uint8_t>(button), event);
  if (status == ERR_NONE) *pEvent = static_cast<ConfigEvents>(event.event);
  return status;
}

HidManagerError UsbTessalineAirHidDevice::SetBarcodeTriggerButton(ConfigButtons, int32_t) {
  return ERR_NONE;
}

HidManagerError UsbTessalineAirHidDevice::GetBarcodeTriggerButton(ConfigButtons, int32_t*) {
  return ERR_NONE;
}

// ---- Configuration -----------------------------------------------------------------------------

HidManagerError UsbTessalineAirHidDevice::GetDeviceConfiguration(
    _KVXUSB_DeviceConfiguration* pConfig) {
  if (pConfig == nullptr) return ERR_INVALID_PARAMETER;
  return m_tla.GetDeviceConfiguration(*pConfig);
}

HidManagerError UsbTessalineAirHidDevice::GetDeviceConfiguration(uint32_t* pFlags) {
  if (pFlags == nullptr) return ERR_INVALID_PARAMETER;
  *pFlags = 0;
  KVXUSB_DeviceConfiguration record{};
  const HidManagerError status = m_tla.GetDeviceConfiguration(record);
  if (status != ERR_NONE) return status;
  for (const FlagField& flag : kFlagFields) {
    if (record.*flag.field != 0) *pFlags |= 1u << flag.bit;
  }
  return ERR_NONE;
}

HidManagerError UsbTessalineAirHidDevice::SetDeviceConfiguration(
    _KVXUSB_DeviceConfiguration config) {
  if (!IsReady()) return ERR_DEVICE_BUSY;
  return m_tla.SetDeviceConfiguration(config);
}

HidManagerError UsbTessalineAirHidDevice::SetDeviceConfiguration(uint32_t flags) {
  KVXUSB_DeviceConfiguration record{};
  if (const HidManagerError status = m_tla.GetDeviceConfiguration(record)) return status;
  for (const FlagField& flag : kFlagFields) record.*flag.field = (flags >> flag.bit) & 1u;
  return SetDeviceConfiguration(record);
}

HidManagerError UsbTessalineAirHidDevice::SetTrackballSensitivity(
    TrackballSensitivity sensitivity) {
  KVXUSB_DeviceConfiguration record{};
  if (const HidManagerError status = m_tla.GetDeviceConfiguration(record)) return status;
  record.dwTrackballSensitivity = static_cast<uint32_t>(sensitivity);
  return SetDeviceConfiguration(record);
}

HidManagerError UsbTessalineAirHidDevice::GetTrackballSensitivity(
    TrackballSensitivity* pSensitivity) {
  if (pSensitivity == nullptr) return ERR_INVALID_PARAMETER;
  KVXUSB_DeviceConfiguration record{};
  const HidManagerError status = m_tla.GetDeviceConfiguration(record);
  if (status == ERR_NONE) {
    *pSensitivity = static_cast<TrackballSensitivity>(record.dwTrackballSensitivity);
  }
  return status;
}

// ---- Status ------------------------------------------------------------------------------------

HidManagerError UsbTessalineAirHidDevice::GetDeviceStatus(_KVXUSB_DeviceStatus* pStatus) {
  if (pStatus == nullptr) return ERR_INVALID_PARAMETER;
  tla::DeviceStatus status{};
  const HidManagerError result = m_tla.GetDeviceStatus(status);
  if (result == ERR_NONE) *pStatus = KVXUSB_DeviceStatus{{status.field0, status.field1, status.field2, 0}};
  return result;
}

kvxusb::tla::DeviceStatus UsbTessalineAirHidDevice::StoredStatus() const {
  std::lock_guard<CriticalSection> hold(m_csStatus);
  return m_status;
}

bool UsbTessalineAirHidDevice::IsReady() const { return tla::IsReady(StoredStatus()); }

// ---- Reports -----------------------------------------------------------------------------------

BOOL UsbTessalineAirHidDevice::HandleDeviceReport() {
  std::vector<uint8_t>& report = m_interface.inputReport;
  // Only what the device sent: the zeros after a cut report are no event data.
  const size_t length = std::min(report.size(), m_inputReportLength);
  const auto kind = kvxusb::ReportKindOf(report.data(), length);
  if (kind == tla::kButtonReport) {
    if (const auto buttons = tla::ReportButtonsOf(report.data(), length)) {
      kvxusb::ButtonBytes bytes;
      bytes.byte9 = buttons->buttons1to8;
      bytes.byte8 = buttons->buttons11to18;
      HandleButtonEvents(bytes);
    }
  } else if (kind == tla::kStatusReport) {
    HandleStatusEvents(report.data(), length);
  }
  std::fill(report.begin(), report.end(), 0);
  return 1;
}

BOOL UsbTessalineAirHidDevice::HandleButtonEvents(const kvxusb::ButtonBytes& bytes) {
  const GuardSite site = KVX_GUARD_SITE("Exception in HandleDeviceReport()");
  return GuardedCall(site, 0, [&]() -> BOOL {
    if (const std::optional<uint32_t> newPresses = WalkButtonReport(bytes)) {
      KVX_LOG_VALUE("m_dwChangesInReport=", "%u", *newPresses);
    }
    return 1;
  });
}

void UsbTessalineAirHidDevice::HandleStatusEvents(const uint8_t* report, size_t length) {
  GuardedCall(KVX_GUARD_SITE("Exception in HandleStatusEvents()"), [&] {
    std::vector<kvxusb::StatusChange> changes;
    {
      std::lock_guard<CriticalSection> hold(m_csStatus);
      changes = tla::ApplyStatusReport(m_status, report, length);
    }
    for (const kvxusb::StatusChange& change : changes) {
      if (change.sendsButtonMessages) {
        for (uint32_t message : kvxusb::DeviceStatusDiff::kStoppedButtonMessages) {
          SendDeviceDataWithParam2(KVXUSB_MSG_BUTTON, message, 0);
        }
      }
      SendDeviceDataWithParam2(KVXUSB_MSG_STATUS, change.status, change.value);
    }
  });
}

// ---- Initialisation ----------------------------------------------------------------------------

BOOL UsbTessalineAirHidDevice::Initialize() {
  if (!m_tla.Initialize(GetDevicePath())) {
    KVX_LOG_ERROR("", "Failed to open command interface");
    return 0;
  }
  tla::DeviceStatus status{};
  if (const HidManagerError failed = m_tla.GetDeviceStatus(status)) {
    // A status code is no success: the caller sees a failed initialisation.
    KVX_LOG_ERROR_CODE(failed, "reading the device status failed");
    return 0;
  }
  {
    std::lock_guard<CriticalSection> hold(m_csStatus);
    m_status = status;
  }
  uint16_t model = 0;
  if (m_tla.GetZMRNumber(model) == ERR_NONE) m_wZMRNumber = model;
  tla::SerialText serial{};
  if (m_tla.GetSerialNumber(serial) == ERR_NONE) {
    std::snprintf(m_szSerialNumber, sizeof(m_szSerialNumber), "%s", serial.data());
  }
  m_classicMapper = m_wZMRNumber != kUsMapperModel;
  if (m_wZMRNumber == kPlainRecordButtonModel) {
    m_sequence.SetSequenceEnabled(0);
  } else {
    m_primaryMessages[kRecordSequenceButton] = kRecordSequenceMessage;
  }
  tla::FirmwareVersion version{};
  if (m_tla.GetFirmwareVersion(version) == ERR_NONE) {
    // The device record reports the numbers the device gave, not the HID version.
    m_wFirmwareMajor = version.major;
    m_wFirmwareMinor = version.minor;
    std::snprintf(m_szFirmwareVersion, sizeof(m_szFirmwareVersion), "%d.%d", version.major,
                  version.minor);
  }
  return 1;
}

// ---- Firmware upgrade --------------------------------------------------------------------------

HidManagerError UsbTessalineAirHidDevice::UpgradeFirmware(const uint8_t* pImage,
                                                          uint32_t imageSize) {
  if (IsUpgradeThreadRunning()) {
    KVX_LOG_ERROR("", "Attempted FW Upgrade rejected because of running FW upgrade");
    return ERR_UPGRADE_NOT_ALLOWED;
  }
  if (pImage == nullptr && imageSize > 0) return ERR_INVALID_PARAMETER;
  std::vector<uint8_t> image(pImage, pImage + imageSize);
  const HidManagerError allowed = m_tla.IsFWUpgradeAllowed();
  if (allowed != ERR_NONE) return allowed;
  return StartUpgrade(std::move(image));
}

HidManagerError UsbTessalineAirHidDevice::StartUpgrade(std::vector<uint8_t> image) {
  KVX_LOG_INFO("Creating FW Upgrade thread");
  auto sink = std::make_shared<UpgradeMessageSink>(*this, DeliveryLock());
  auto job = std::make_shared<kvxusb::FirmwareUpgradeJob>(
      std::make_unique<TlaUpgradeTransfer>(m_tla.SecondChannel(), std::move(image)), sink);
  const bool started = StartUpgradeThread([job](HANDLE stopEvent) {
    job->Run([stopEvent] { return ::WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0; });
    return DWORD{0};
  }, sink);
  if (!started) {
    KVX_LOG_ERROR("", "_beginthreadex() failed");
    return ERR_FAILURE;
  }
  return ERR_NONE;
}
