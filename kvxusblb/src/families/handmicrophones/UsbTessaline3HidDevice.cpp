// UsbTessaline3HidDevice: the third-generation hand microphone.
#include "families/handmicrophones/UsbTessaline3HidDevice.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <utility>

#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/Log.h"
#include "device/firmware/FirmwareMetadata.h"
#include "device/firmware/FirmwareUpgradeJob.h"
#include "device/firmware/NineByteUpgradeTransfer.h"
#include "families/handmicrophones/MicrophoneReports.h"
#include "families/handmicrophones/Tessaline3Upgrade.h"

using kvxusb::Tessaline3Family;

namespace {

// Identification asks for the third generation's variant (its firmware version is read).
constexpr uint32_t kThirdGenerationHint = 5;

constexpr uint32_t kDisplayIdentify = 13;
constexpr uint32_t kGapStatus = 22;
constexpr uint32_t kLastEventButton = 18;
constexpr uint32_t kFirstRefusedKeyButton = 16;
constexpr uint32_t kRefusedEvent = 16;
constexpr uint32_t kKeyboardModeKeyboard = 1;
constexpr uint32_t kKeyboardModeBrowser = 2;
constexpr uint32_t kKeyboardModeNewModesFirst = 3;
constexpr uint32_t kKeyboardModeNewModesLast = 5;
constexpr uint32_t kRecordSequenceButton = 3;
constexpr uint32_t kRecordSequenceMessage = 4;

bool IsOneOf(uint32_t model, std::initializer_list<uint32_t> models) {
  return std::find(models.begin(), models.end(), model) != models.end();
}

constexpr std::initializer_list<uint32_t> kPlainRecordButtonModels = {
    3100, 3200, 3300, 3500, 3600, 3700, 3800, 4000, 5000, 6001};

constexpr std::initializer_list<uint32_t> kUsModels = {3110, 3210, 3310, 3510, 3610,
                                                      3710, 3810, 4010, 6010};

constexpr std::initializer_list<uint32_t> kCodepageModels = {3300, 3310, 3320, 3600,
                                                            3610, 3800, 3810};

bool HasNoRecordSequence(uint32_t model) { return IsOneOf(model, kPlainRecordButtonModels); }

struct ModelName {
  uint16_t model;
  const char* name;
};
constexpr ModelName kModelNames[] = {
    {3100, "3100"},    {3110, "3110"},    {3200, "3200"},    {3210, "3210"},
    {3220, "3220"},    {3300, "3300"},    {3310, "3310"},    {3320, "3320"},
    {3500, "3500"},    {3510, "3510"},    {3520, "3520"},    {3600, "3600"},
    {3610, "3610"},    {3700, "TLP3700"}, {3710, "TLP3710"}, {3720, "TLP3720"},
    {3800, "TLP3800"}, {3810, "TLP3810"}, {3820, "TLP3820"}, {4000, "TLP4000"},
    {4010, "TLP4010"}, {4020, "TLP4020"}, {5000, "PTL5000"}, {6001, "PTL6000"},
    {6010, "PTL6010"}, {6020, "PTL6020"},
};
constexpr USHORT kVariantVendorId = 0x0554;
constexpr uint16_t kVariantModel = 100;
constexpr const char* kVariantTypeName = "DV4_0100";

uint32_t FlagBit(uint32_t flags, uint32_t mask) { return flags & mask; }

// A mode travels in one byte: a wider value would arrive as another mode, past its gate.
bool FitsByte(uint32_t value) { return value <= 0xFF; }

}  // namespace

UsbTessaline3HidDevice::UsbTessaline3HidDevice() { ApplyFamilyDescriptor(kFamily); }

const char* UsbTessaline3HidDevice::GetDeviceTypeName() {
  if (GetAttributes().VendorID == kVariantVendorId && m_wZMRNumber == kVariantModel) {
    return kVariantTypeName;
  }
  for (const ModelName& entry : kModelNames) {
    if (entry.model == m_wZMRNumber) return entry.name;
  }
  return kFamily.typeName;
}

HidManagerError UsbTessaline3HidDevice::DisplayState(uint32_t state) {
  if (state == kDisplayIdentify) {
    return IsWirelessOrNewer() ? m_hidCommandInterface.IdentifyDevice() : ERR_NOT_SUPPORTED;
  }
  return UsbTessaline2HidDevice::DisplayState(state);
}

HidManagerError UsbTessaline3HidDevice::SetCommandMode(uint32_t command, uint32_t mode) {
  KVX_LOG_PARAM("dwCommand", "%u", command);
  KVX_LOG_PARAM("dwMode", "%u", mode);
  if (mode == SequenceButtonMapper::kModeSequenceOn) {
    m_sequence.SetSequenceEnabled(HasNoRecordSequence(m_wZMRNumber) ? 0 : 1);
    return ERR_NONE;
  }
  return m_sequence.ApplySequenceMode(mode) ? ERR_NONE : ERR_NOT_SUPPORTED;
}

HidManagerError UsbTessaline3HidDevice::GetTrkballQuality(uint32_t* pQuality) {
  uint8_t quality = 0;
  const HidManagerError status = m_hidCommandInterface.GetTrkballQuality(quality);
  if (pQuality != nullptr) *pQuality = quality;
  return status;
}

HidManagerError UsbTessaline3HidDevice::GetFirmwareHistory(uint8_t (*records)[8],
                                                           uint32_t* pCount) {
  std::array<std::array<uint8_t, 8>, 8> history = {};
  uint32_t count = 0;
  const HidManagerError status = m_hidCommandInterface.GetFirmwareHistory(history, count);
  if (records != nullptr) {
    for (size_t i = 0; i < history.size(); ++i) {
      std::copy(history[i].begin(), history[i].end(), records[i]);
    }
  }
  if (pCount != nullptr) *pCount = count;
  return status;
}

// ---- Device-side assignments ---------------------------------------------------------------

bool UsbTessaline3HidDevice::RefusesEventButton(uint32_t button) const {
  if (button == kLastEventButton) return true;
  return !kvxusb::IsAtLeast(Family(), Tessaline3Family::Premium) && (button == 7 || button == 15);
}

HidManagerError UsbTessaline3HidDevice::AssignButtonToEvent(ConfigButtons button,
                                                            ConfigEvents event) {
  if (!IsReady()) return ERR_DEVICE_BUSY;
  if (RefusesEventButton(button) || event == kRefusedEvent) return ERR_NOT_SUPPORTED;
  return m_hidCommandInterface.SetButtonEvent(button, event);
}

HidManagerError UsbTessaline3HidDevice::GetButtonEvent(ConfigButtons button, ConfigEvents* pEvent) {
  if (RefusesEventButton(button)) return ERR_NOT_SUPPORTED;
  uint32_t event = 0;
  const HidManagerError status = m_hidCommandInterface.GetButtonEvent(button, event);
  if (pEvent != nullptr) *pEvent = static_cast<ConfigEvents>(event);
  return status;
}

HidManagerError UsbTessaline3HidDevice::AssignButtonToKeyboardEvent(ConfigButtons button,
                                                                    uint16_t uMod, uint16_t uUsage,
                                                                    uint16_t internalEvent) {
  if (!IsReady()) return ERR_DEVICE_BUSY;
  if (!IsKeyboardEventSupported() || button >= kFirstRefusedKeyButton) return ERR_NOT_SUPPORTED;
  return m_hidCommandInterface.SetButtonKeyboardEvent(button, {uMod, uUsage, internalEvent});
}

HidManagerError UsbTessaline3HidDevice::GetButtonKeyboardEvent(ConfigButtons button,
                                                               uint16_t* pMod, uint16_t* pUsage,
                                                               uint32_t* pInternalEvent) {
  if (!IsKeyboardEventSupported() || button >= kFirstRefusedKeyButton) return ERR_NOT_SUPPORTED;
  kvxusb::requests::KeyValues keys;
  const HidManagerError status = m_hidCommandInterface.GetButtonKeyboardEvent(button, keys);
  if (status != ERR_NONE) return status;
  if (pMod != nullptr) *pMod = static_cast<uint16_t>(keys.first);
  if (pUsage != nullptr) *pUsage = static_cast<uint16_t>(keys.second);
  if (pInternalEvent != nullptr) *pInternalEvent = keys.third;
  return ERR_NONE;
}

HidManagerError UsbTessaline3HidDevice::SetKeyboardMode(uint32_t mode) {
  if (!IsReady()) return ERR_DEVICE_BUSY;
  if (!FitsByte(mode)) return ERR_INVALID_PARAMETER;
  bool supported = true;
  if (mode == kKeyboardModeKeyboard) supported = IsKeyboardEventSupported();
  if (mode == kKeyboardModeBrowser) supported = IsBrowserEventSupported();
  if (mode >= kKeyboardModeNewModesFirst && mode <= kKeyboardModeNewModesLast) {
    supported = IsNewModesEventSupported();
  }
  if (!supported) return ERR_NOT_SUPPORTED;
  return m_hidCommandInterface.SetKeyboardMode(static_cast<uint8_t>(mode));
}

HidManagerError UsbTessaline3HidDevice::GetKeyboardMode(uint32_t* pMode) {
  if (!IsKeyboardEventSupported()) return ERR_NOT_SUPPORTED;
  uint8_t mode = 0;
  const HidManagerError status = m_hidCommandInterface.GetKeyboardMode(mode);
  if (pMode != nullptr) *pMode = mode;
  return status;
}

HidManagerError UsbTessaline3HidDevice::SetTL2Mode(uint32_t mode) {
  if (!IsReady()) return ERR_DEVICE_BUSY;
  if (!IsTL2ModeSupported()) {
    KVX_LOG_INFO("Not trying to set TL2 mode because not supported by the device");
    return ERR_NONE;
  }
  if (!FitsByte(mode)) return ERR_INVALID_PARAMETER;
  return m_hidCommandInterface.SetTL2Mode(static_cast<uint8_t>(mode));
}

HidManagerError UsbTessaline3HidDevice::GetTL2Mode(uint32_t* pMode) {
  if (!IsTL2ModeSupported()) {
    KVX_LOG_INFO("Not trying to get TL2 mode because not supported by the device");
    if (pMode != nullptr) *pMode = 0;
    return ERR_NONE;
  }
  uint8_t mode = 0;
  const HidManagerError status = m_hidCommandInterface.GetTL2Mode(mode);
  if (status != ERR_NONE) {
    KVX_LOG_ERROR("", "GetTL2Mode failed in UsbTessaline2HidDevice::GetDeviceConfiguration");
  }
  if (pMode != nullptr) *pMode = mode;
  return status;
}

HidManagerError UsbTessaline3HidDevice::AssignButtonToBrowserEvent(ConfigButtons button,
                                                                   uint16_t uMod, uint16_t uUsage,
                                                                   uint16_t internalEvent,
                                                                   uint32_t flag) {
  if (!IsReady()) return ERR_DEVICE_BUSY;
  if (!IsBrowserEventSupported() || button >= kFirstRefusedKeyButton) return ERR_NOT_SUPPORTED;
  return m_hidCommandInterface.SetButtonBrowserEvent(button, {uMod, uUsage, internalEvent},
                                                     flag != 0);
}

HidManagerError UsbTessaline3HidDevice::GetButtonBrowserEvent(ConfigButtons button,
                                                              uint16_t* pMod, uint16_t* pUsage,
                                                              uint32_t* pInternalEvent,
                                                              uint32_t* pFlag) {
  if (!IsBrowserEventSupported() || button >= kFirstRefusedKeyButton) return ERR_NOT_SUPPORTED;
  kvxusb::answers::BrowserEvent event;
  const HidManagerError status = m_hidCommandInterface.GetButtonBrowserEvent(button, event);
  if (status != ERR_NONE) return status;
  if (pMod != nullptr) *pMod = static_cast<uint16_t>(event.keys.first);
  if (pUsage != nullptr) *pUsage = static_cast<uint16_t>(event.keys.second);
  if (pInternalEvent != nullptr) *pInternalEvent = event.keys.third;
  if (pFlag != nullptr) *pFlag = event.flag;
  return ERR_NONE;
}

HidManagerError UsbTessaline3HidDevice::ReservedOperation50() { return ERR_NONE; }
HidManagerError UsbTessaline3HidDevice::ReservedOperation51() { return ERR_NONE; }

HidManagerError UsbTessaline3HidDevice::ResetToFactoryDefaults() {
  if (!IsReady()) return ERR_DEVICE_BUSY;
  if (!kvxusb::IsAtLeast(Family(), Tessaline3Family::Touch) || !IsNewModesEventSupported()) {
    return ERR_NOT_SUPPORTED;
  }
  return m_hidCommandInterface.ResetToFactoryDefaults();
}

HidManagerError UsbTessaline3HidDevice::AssignButtonToNewModesEvent(
    uint32_t mode, ConfigButtons button, uint16_t uMod, uint16_t uUsage, uint16_t internalEvent,
    uint32_t flag) {
  if (!IsReady()) return ERR_DEVICE_BUSY;
  if (!IsNewModesEventSupported() || button >= kFirstRefusedKeyButton) return ERR_NOT_SUPPORTED;
  return m_hidCommandInterface.SetButtonNewModesEvent(mode, button, {uMod, uUsage, internalEvent},
                                                      flag != 0);
}

HidManagerError UsbTessaline3HidDevice::GetButtonNewModesEvent(uint32_t mode, ConfigButtons button,
                                                               uint16_t* pMod, uint16_t* pUsage,
                                                               uint32_t* pInternalEvent,
                                                               uint32_t* pFlag) {
  if (!IsNewModesEventSupported() || button >= kFirstRefusedKeyButton) return ERR_NOT_SUPPORTED;
  kvxusb::answers::NewModesEvent event;
  const HidManagerError status = m_hidCommandInterface.GetButtonNewModesEvent(mode, button, event);
  if (status != ERR_NONE) return status;
  if (pMod != nullptr) *pMod = static_cast<uint16_t>(event.keys.first);
  if (pUsage != nullptr) *pUsage = static_cast<uint16_t>(event.keys.second);
  if (pInternalEvent != nullptr) *pInternalEvent = event.keys.third;
  if (pFlag != nullptr) *pFlag = event.flag ? 1 : 0;
  return ERR_NONE;
}

HidManagerError UsbTessaline3HidDevice::GetLastButtonEvents(uint16_t* pFirst, uint16_t* pSecond) {
  if (!IsLastButtonEventsSupported()) return ERR_NOT_SUPPORTED;
  std::array<uint8_t, 8> events = {};
  const HidManagerError status = m_hidCommandInterface.GetLastButtonEvents(events);
  const std::vector<uint16_t> replayed =
      status == ERR_NONE ? ReplayButtonEvents(events) : std::vector<uint16_t>{};
  const size_t count = replayed.size();
  if (pFirst != nullptr) *pFirst = count >= 1 ? replayed[count - 1] : 0;
  if (pSecond != nullptr) *pSecond = count >= 2 ? replayed[count - 2] : 0;
  return status;
}

// ---- Configuration and status ----------------------------------------------------------------

HidManagerError UsbTessaline3HidDevice::GetDeviceConfiguration(
    _KVXUSB_DeviceConfiguration* pConfig) {
  if (pConfig == nullptr) return ERR_INVALID_PARAMETER;
  const HidManagerError status = m_hidCommandInterface.GetDeviceConfigurationTL3(*pConfig);
  if (status != ERR_NONE) {
    KVX_LOG_ERROR("", "m_hidCommandInterface.GetDeviceConfigurationTL3 failed");
  }
  return status;
}

HidManagerError UsbTessaline3HidDevice::GetDeviceConfiguration(uint32_t* pFlags) {
  uint8_t flags = 0;
  const HidManagerError status = m_hidCommandInterface.GetDeviceConfiguration(flags);
  if (pFlags != nullptr) *pFlags = flags;
  return status;
}

HidManagerError UsbTessaline3HidDevice::SetDeviceConfiguration(_KVXUSB_DeviceConfiguration config) {
  if (!IsReady()) return ERR_DEVICE_BUSY;
  const HidManagerError status = m_hidCommandInterface.SetDeviceConfigurationTL3(config);
  if (status != ERR_NONE) {
    KVX_LOG_ERROR("", "m_hidCommandInterface.SetDeviceConfigurationTL3 failed");
  }
  return status;
}

HidManagerError UsbTessaline3HidDevice::SetDeviceConfiguration(uint32_t flags) {
  if (!IsReady()) return ERR_DEVICE_BUSY;
  _KVXUSB_DeviceConfiguration record = {};
  if (const HidManagerError status = GetDeviceConfiguration(&record)) return status;
  // The second generation's bit-to-field layout, each field the masked bit.
  record.dwFlagBit0 = FlagBit(flags, 1);
  record.dwFlagBit2 = FlagBit(flags, 4);
  record.dwFlagBit3 = FlagBit(flags, 8);
  record.dwFlagBit6 = FlagBit(flags, 64);
  record.dwFlagBit1 = FlagBit(flags, 2);
  record.dwFlagBit4 = FlagBit(flags, 16);
  record.dwFlagBit5 = FlagBit(flags, 32);
  return SetDeviceConfiguration(record);
}

HidManagerError UsbTessaline3HidDevice::SetTrackballSensitivity(TrackballSensitivity sensitivity) {
  if (!IsReady()) return ERR_DEVICE_BUSY;
  _KVXUSB_DeviceConfiguration record = {};
  if (const HidManagerError status = GetDeviceConfiguration(&record)) return status;
  record.dwTrackballSensitivity = sensitivity;
  return SetDeviceConfiguration(record);
}

HidManagerError UsbTessaline3HidDevice::GetDeviceStatus(_KVXUSB_DeviceStatus* pStatus) {
  if (!IsWirelessOrNewer()) return ERR_NOT_SUPPORTED;
  if (pStatus == nullptr) return ERR_INVALID_PARAMETER;
  return m_hidCommandInterface.GetDeviceStatus(*pStatus);
}

bool UsbTessaline3HidDevice::IsReady() const {
  if (!IsWirelessOrNewer()) return true;
  std::lock_guard<CriticalSection> hold(m_csStatus);
  return m_status.IsReady();
}

// ---- Feature gates ---------------------------------------------------------------------------

kvxusb::Tessaline3Features UsbTessaline3HidDevice::Features() const {
  const kvxusb::FirmwareVersions& firmware = m_hidCommandInterface.GetFirmwareVersion();
  return kvxusb::FeaturesOf(m_wZMRNumber, firmware.major, firmware.minor);
}

bool UsbTessaline3HidDevice::IsBrowserEventSupported() { return Features().browserEvent; }
bool UsbTessaline3HidDevice::IsNewModesEventSupported() { return Features().newModesEvent; }
bool UsbTessaline3HidDevice::IsKeyboardEventSupported() { return Features().keyboardEvent; }
bool UsbTessaline3HidDevice::IsTL2ModeSupported() { return Features().tl2Mode; }
bool UsbTessaline3HidDevice::IsLastButtonEventsSupported() { return Features().lastButtonEvents; }

// ---- Reports ---------------------------------------------------------------------------------

BOOL UsbTessaline3HidDevice::HandleDeviceReport() {
  std::vector<uint8_t>& report = m_interface.inputReport;
  // Only what the device sent: the reader pads a cut report with zeros, which would read as
  // status fields gone to 0 or a gap status of its high byte alone.
  const size_t length = std::min(report.size(), m_inputReportLength);
  const auto kind = kvxusb::ReportKindOf(report.data(), length);
  if (kind == static_cast<uint8_t>(kvxusb::ReportKind::Status)) {
    HandleStatusEvents(report.data(), length);
  } else if (kind == static_cast<uint8_t>(kvxusb::ReportKind::GapStatus)) {
    if (const auto gap = kvxusb::GapStatusOf(report.data(), length)) {
      SendDeviceDataWithParam2(KVXUSB_MSG_STATUS, kGapStatus, *gap);
    }
  } else if (kind == static_cast<uint8_t>(kvxusb::ReportKind::Motion)) {
    if (const auto motion = kvxusb::MotionOf(report.data(), length)) {
      SendDeviceDataWithParam2(KVXUSB_MSG_STATUS, KVXUSB_STATUS_MOTION, *motion);
    }
  } else {
    return UsbTessaline2HidDevice::HandleDeviceReport();
  }
  std::fill(report.begin(), report.end(), 0);
  return 1;
}

void UsbTessaline3HidDevice::HandleStatusEvents(const uint8_t* report, size_t length) {
  GuardedCall(KVX_GUARD_SITE("Exception in HandleStatusEvents()"), [&] {
    std::vector<kvxusb::StatusChange> changes;
    {
      // A report without all four fields is dropped (and logged) here.
      std::lock_guard<CriticalSection> hold(m_csStatus);
      changes = m_status.Apply(report, length);
    }
    for (const kvxusb::StatusChange& change : changes) {
      if (change.rereadsRemoteControlVersion) {
        uint16_t remoteControl = 0;
        m_hidCommandInterface.UpdateRCFirmwareVersion(remoteControl);
      }
      if (change.sendsButtonMessages) {
        for (uint32_t message : kvxusb::DeviceStatusDiff::kStoppedButtonMessages) {
          SendDeviceDataWithParam2(KVXUSB_MSG_BUTTON, message, 0);
        }
      }
      SendDeviceDataWithParam2(KVXUSB_MSG_STATUS, change.status, change.value);
    }
  });
}

// ---- Identification --------------------------------------------------------------------------

BOOL UsbTessaline3HidDevice::Initialize() {
  if (!m_hidCommandInterface.Initialize(GetDevicePath(), kThirdGenerationHint)) {
    KVX_LOG_ERROR("", "Failed to open command interface");
    return 0;
  }
  m_wZMRNumber = static_cast<uint16_t>(m_hidCommandInterface.GetZMRNumber());
  m_dwAdvancedFlags = m_hidCommandInterface.GetAdvancedDeviceFlags();
  m_dwDeviceType = kvxusb::DeviceTypeOfModel(m_wZMRNumber);
  if (IsWirelessOrNewer()) {
    KVXUSB_DeviceStatus status = {};
    if (m_hidCommandInterface.GetDeviceStatus(status) == ERR_NONE) {
      std::lock_guard<CriticalSection> hold(m_csStatus);
      m_status.Store(status);
    }
  }
  std::snprintf(m_szSerialNumber, sizeof(m_szSerialNumber), "%s",
                m_hidCommandInterface.GetSerialNumber());
  ApplyTessaline3ModelSettings();
  const kvxusb::FirmwareVersions& firmware = m_hidCommandInterface.GetFirmwareVersion();
  m_wFirmwareMajor = firmware.major;
  m_wFirmwareMinor = firmware.minor;
  std::snprintf(m_szFirmwareVersion, sizeof(m_szFirmwareVersion), "%d.%d", firmware.major,
                firmware.minor);
  return 1;
}

void UsbTessaline3HidDevice::ApplyTessaline3ModelSettings() {
  m_classicMapper = !IsOneOf(m_wZMRNumber, kUsModels);
  m_codepage = IsOneOf(m_wZMRNumber, kCodepageModels);
  if (HasNoRecordSequence(m_wZMRNumber)) {
    m_sequence.SetSequenceEnabled(0);
  } else {
    m_primaryMessages[kRecordSequenceButton] = kRecordSequenceMessage;
  }
}

// ---- Firmware upgrade ------------------------------------------------------------------------

HidManagerError UsbTessaline3HidDevice::UpgradeFirmware(const uint8_t* pImage, uint32_t imageSize) {
  if (!IsReady()) return ERR_DEVICE_BUSY;
  FirmwareMetadataRecord metadata;
  if (FirmwareMetadata::GetFirmwareMetadata(pImage, imageSize, &metadata) != ERR_NONE ||
      !kvxusb::UpgradeStartKind(metadata.dwImageKind, m_dwDeviceType, m_dwAdvancedFlags)) {
    return ERR_IMAGE_MISMATCH;
  }
  if (IsUpgradeThreadRunning()) {
    KVX_LOG_ERROR("", "Attempted FW Upgrade rejected because of running FW upgrade");
    return ERR_UPGRADE_NOT_ALLOWED;
  }
  kvxusb::UpgradeBytes selected =
      kvxusb::SelectUpgradeBytes(pImage, imageSize, m_dwDeviceType, m_dwAdvancedFlags);
  if (selected.status != ERR_NONE) return selected.status;
  const HidManagerError allowed =
      m_hidCommandInterface.IsFWUpgradeAllowed(static_cast<uint32_t>(selected.bytes.size()));
  if (allowed != ERR_NONE) return allowed;
  return StartUpgrade(std::move(selected.bytes));
}

HidManagerError UsbTessaline3HidDevice::StartUpgrade(std::vector<uint8_t> bytes) {
  KVX_LOG_INFO("Creating FW Upgrade thread");
  auto sink = std::make_shared<UpgradeMessageSink>(*this, DeliveryLock());
  auto job = std::make_shared<kvxusb::FirmwareUpgradeJob>(
      std::make_unique<NineByteUpgradeTransfer>(m_hidCommandInterface.SecondChannel(),
                                                std::move(bytes)),
      sink);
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
