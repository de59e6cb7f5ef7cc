// Krt3HidDevice: the pocket recorders with a command collection.
#include "families/recorders/Krt3HidDevice.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/Log.h"
#include "device/ButtonAssignmentRegistry.h"
#include "device/ButtonMessages.h"
#include "device/FanOutCall.h"
#include "drives/KrtDriveInfo.h"
#include "kvxusblb/HidSystem.h"

namespace {

constexpr uint32_t kNotCountedAsPress = 22;
constexpr size_t kButtonCount = 20;
constexpr UINT kRegisterDeviceMessage = WM_USER + 100;
constexpr DWORD kDriveRetryMs = 500;

struct ModelName {
  uint16_t model;
  const char* name;
};
constexpr ModelName kModelNames[] = {
    {9370, "KRT9370"}, {9375, "KRT9375"}, {9380, "KRT9380"}, {9520, "KRT9520"},
    {9600, "KRT9600"}, {9620, "KRT9620"}, {20562, "3rd Party Device"},
    {21071, "3rd Party Device"}};
constexpr uint16_t kUsMapperModels[] = {9500, 9600, 9370};

// LED modes: 102..105 LED 0, 106..109 LED 1, each with the states 3, 1, 2, 0.
constexpr uint32_t kLedStatesOfModes[] = {3, 1, 2, 0};
constexpr uint32_t kLed0FirstMode = 102;
constexpr uint32_t kLed1FirstMode = 106;

// Display states: the LEDs each one lights after all went off (LED, state; LED 2: both).
struct DisplayLeds {
  uint32_t state;
  uint32_t led;
  uint32_t ledState;
};
constexpr uint32_t kBothLeds = 2;
constexpr DisplayLeds kDisplayLeds[] = {{6, 1, 3}, {7, 0, 3}, {8, 1, 1}, {9, 0, 1},
                                        {10, kBothLeds, 3}, {11, kBothLeds, 1}};
constexpr uint32_t kDisplayNotSupported = 13;

constexpr uint32_t kFirstMode = 202;
constexpr uint32_t kLastMode = 223;

// The device information's firmware below which the settings codes are refused.
constexpr uint32_t kFirstGatedCode = 2106;
constexpr uint32_t kLastFirstGateCode = 2107;
constexpr uint32_t kLastGatedCode = 2109;
constexpr uint32_t kFirstGateVersion = 346;   // 1.90
constexpr uint32_t kSecondGateVersion = 858;  // 3.90
// The firmware text's version from which a delete is answered.
constexpr uint16_t kAnsweredDeleteVersion = 858;
constexpr uint32_t kDeleteMode = 1107;
constexpr uint32_t kConfigurationFlag = 32;  // flags bit 5
// The record carries the flag in its u32 at the offset of the block's byte.
static_assert(offsetof(_KVXUSB_DeviceConfiguration, dwFlagBit5) == krt3::kConfigurationFlagByte);

}  // namespace

RecorderClockSequence Krt3HidDevice::s_clockSequence;

Krt3HidDevice::Krt3HidDevice() {
  ApplyFamilyDescriptor(kFamily);
  m_profile.firstUsage = 1;
  m_profile.lastUsage = 16;
  m_profile.rememberOnMultiChange = false;
}

Krt3HidDevice::~Krt3HidDevice() = default;

// ---- Opening and identity ---------------------------------------------------------------------

BOOL Krt3HidDevice::OpenHidDevice(const char* path, DWORD deviceInstance, BOOL overlapped) {
  const BOOL opened = UsbHidDevice::OpenHidDevice(path, deviceInstance, overlapped);
  if (opened && m_needsInitialize && Initialize()) m_needsInitialize = false;
  return opened;
}

BOOL Krt3HidDevice::CloseHidDevice() {
  const BOOL closed = UsbHidDevice::CloseHidDevice();
  m_cmdInterface.Close();
  m_needsInitialize = true;
  return closed;
}

BOOL Krt3HidDevice::Initialize() {
  if (!m_cmdInterface.Initialize(GetDevicePath())) {
    KVX_LOG_ERROR("", "Failed to open command interface");
    return 0;
  }
  m_wZMRNumber = m_cmdInterface.GetZMRNumber();
  CopySerialFromInterface();
  std::snprintf(m_szFirmwareVersion, sizeof(m_szFirmwareVersion), "%s",
                m_cmdInterface.GetFirmwareVersion());
  m_firmwareNumber = m_cmdInterface.GetFirmwareNumber();
  for (uint16_t model : kUsMapperModels) {
    if (model == m_wZMRNumber) m_classicMapper = false;
  }
  SearchDrive(false);
  return 1;
}

void Krt3HidDevice::CopySerialFromInterface() {
  const std::string& whole = m_cmdInterface.GetSerialNumber();
  if (whole.size() > kDeviceSerialChars) {
    KVX_LOG_VALUE("serial number cut to 8 digits in the device copy", "%s", whole.c_str());
  }
  std::snprintf(m_szSerialNumber, sizeof(m_szSerialNumber), "%s", whole.c_str());
}

uint32_t Krt3HidDevice::GetDeviceId() {
  return (static_cast<uint32_t>(m_wZMRNumber) << 16) | GetAttributes().VendorID;
}

const char* Krt3HidDevice::GetDeviceTypeName() {
  for (const ModelName& known : kModelNames) {
    if (known.model == m_wZMRNumber) return known.name;
  }
  return kFamily.typeName;
}

// ---- LEDs -------------------------------------------------------------------------------------

HidManagerError Krt3HidDevice::SetLedMode(uint32_t ledMode) {
  KVX_LOG_PARAM("dwLedMode", "%u", ledMode);
  if (ledMode == KVXUSB_LED_ALL_OFF) {
    m_cmdInterface.SetLed(0, krt3::kAllLedsOff);
    return ERR_NONE;
  }
  if (ledMode >= kLed0FirstMode && ledMode < kLed0FirstMode + 4) {
    return m_cmdInterface.SetLed(0, kLedStatesOfModes[ledMode - kLed0FirstMode]);
  }
  if (ledMode >= kLed1FirstMode && ledMode < kLed1FirstMode + 4) {
    return m_cmdInterface.SetLed(1, kLedStatesOfModes[ledMode - kLed1FirstMode]);
  }
  return ERR_NONE;
}

HidManagerError Krt3HidDevice::DisplayState(uint32_t state) {
  KVX_LOG_PARAM("dwState", "%u", state);
  if (state == kDisplayNotSupported) return ERR_NOT_SUPPORTED;
  SetLedMode(KVXUSB_LED_ALL_OFF);
  for (const DisplayLeds& leds : kDisplayLeds) {
    if (leds.state != state) continue;
    if (leds.led != kBothLeds) return m_cmdInterface.SetLed(leds.led, leds.ledState);
    const HidManagerError first = m_cmdInterface.SetLed(0, leds.ledState);
    const HidManagerError second = m_cmdInterface.SetLed(1, leds.ledState);
    return first != ERR_NONE ? first : second;
  }
  return SetLedMode(KVXUSB_LED_ALL_OFF);
}

HidManagerError Krt3HidDevice::SetLED(uint32_t led, uint32_t offset, uint32_t state) {
  KVX_LOG_PARAM("dwLED", "%u", led);
  KVX_LOG_PARAM("dwOffset", "%u", offset);
  KVX_LOG_PARAM("dwState", "%u", state);
  if (led > 1) return ERR_NONE;
  return m_cmdInterface.SetLed(led, state);
}

// ---- Modes and the clock ----------------------------------------------------------------------

HidManagerError Krt3HidDevice::SetCommandMode(uint32_t command, uint32_t mode) {
  KVX_TRACE("Krt3HidDevice::SetCommandMode");
  KVX_LOG_PARAM("dwCommand", "%u", command);
  KVX_LOG_PARAM("dwMode", "%u", mode);
  const RecorderClockSequence::Step step = s_clockSequence.Take(mode, FanOutCall::Current());
  if (step.kind != RecorderClockSequence::StepKind::None) return ClockStep(step, mode);
  if (mode < kFirstMode || mode > kLastMode) return ERR_NONE;
  if (m_sequence.ApplySequenceMode(mode)) return ERR_NONE;
  const uint8_t deviceCommand = krt3::ModeCommand(mode);
  if (deviceCommand == 0) return ERR_NONE;
  return m_cmdInterface.SendCommand(deviceCommand);
}

HidManagerError Krt3HidDevice::ClockStep(const RecorderClockSequence::Step& step, uint32_t value) {
  KVX_LOG_PARAM("SendClockCommand", "%u", value);
  if (step.kind == RecorderClockSequence::StepKind::Start) {
    m_cmdInterface.StartClock();
    return ERR_NONE;
  }
  const HidManagerError status =
      m_cmdInterface.PutClockValue(step.position, value, step.IsLastValue());
  if (status != ERR_NONE) KVX_LOG_ERROR_CODE(status, "the clock command was not written");
  return status;
}

HidManagerError Krt3HidDevice::AssignButtonToMessage(uint32_t button, uint32_t, uint32_t) {
  return button >= 1 && button <= 16 ? ERR_NONE : ERR_INVALID_PARAMETER;
}

// ---- Settings ---------------------------------------------------------------------------------

// A failure gives 0: after a failed load the base saves the values the device holds.
BOOL Krt3HidDevice::SaveDeviceData(HKEY key) {
  if (ButtonAssignmentRegistry::SaveSequenceSwitch(key, m_sequence)) return 1;
  KVX_LOG_ERROR("", "failed to Set Value from Registry");
  return 0;
}

BOOL Krt3HidDevice::LoadDeviceData(HKEY key) {
  if (ButtonAssignmentRegistry::LoadSequenceSwitch(key, m_sequence)) return 1;
  KVX_LOG_ERROR("", "failed to Query Value from Registry");
  return 0;
}

HidManagerError Krt3HidDevice::SetDirectMode(uint32_t on) {
  m_sequence.SetDirectMode(on);
  return ERR_NONE;
}

HidManagerError Krt3HidDevice::GetDirectMode(uint32_t* pOn) {
  if (pOn != nullptr) *pOn = m_sequence.DirectMode();
  return ERR_NONE;
}

BOOL Krt3HidDevice::AddDeviceInfo(uint32_t kind) {
  if (kind == KVXUSB_ADDINFO_BARCODE_READER) {
    KVX_LOG_INFO("AddDeviceInfo: KRT Barcode");
    m_dwAdditionalInfo = KVXUSB_ADDINFO_BARCODE_READER;
  }
  return 1;
}

// ---- Identity ---------------------------------------------------------------------------------

HidManagerError Krt3HidDevice::GetZMRNumber(uint16_t* pNumber) {
  if (pNumber == nullptr) return ERR_INVALID_PARAMETER;
  *pNumber = m_wZMRNumber;
  return ERR_NONE;
}

HidManagerError Krt3HidDevice::SetZMRNumber(uint16_t number) {
  const HidManagerError status = m_cmdInterface.SetZMRNumber(number);
  if (status == ERR_NONE) m_wZMRNumber = number;
  return status;
}

HidManagerError Krt3HidDevice::GetSerialNumber(char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return ERR_INVALID_PARAMETER;
  const std::string& whole = m_cmdInterface.GetSerialNumber();
  if (whole.size() >= size) return ERR_INVALID_PARAMETER;
  std::snprintf(buffer, size, "%s", whole.c_str());
  CopySerialFromInterface();
  return ERR_NONE;
}

HidManagerError Krt3HidDevice::SetSerialNumber(const char* serial) {
  const HidManagerError status = m_cmdInterface.SetSerialNumber(serial);
  if (status == ERR_NONE) CopySerialFromInterface();
  return status;
}

HidManagerError Krt3HidDevice::SetTest(uint32_t value) {
  // The value is the test text's one character, as for the other command families (byte 1 of
  // the 0x99 command); 0 is no text, and a value above a byte can't be carried.
  if (value == 0 || value > 0xFF) return ERR_INVALID_PARAMETER;
  const char text[2] = {static_cast<char>(value), '\0'};
  return m_cmdInterface.SetTest(text);
}

HidManagerError Krt3HidDevice::GetProductString(char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return ERR_INVALID_PARAMETER;
  std::snprintf(buffer, size, "%s", m_cmdInterface.GetProductString());
  return ERR_NONE;
}

HidManagerError Krt3HidDevice::SetProductString(const char* text) {
  return m_cmdInterface.SetProductString(text);
}

HidManagerError Krt3HidDevice::GetFeatureIdentifier(uint16_t* pIdentifier) {
  if (pIdentifier == nullptr) return ERR_INVALID_PARAMETER;
  *pIdentifier = m_cmdInterface.GetFeatureIdentifier();
  return ERR_NONE;
}

HidManagerError Krt3HidDevice::SetFeatureIdentifier(uint16_t identifier) {
  return m_cmdInterface.SetFeatureIdentifier(identifier);
}

HidManagerError Krt3HidDevice::AssignButtonToEvent(ConfigButtons, ConfigEvents) {
  return ERR_NOT_SUPPORTED;
}
HidManagerError Krt3HidDevice::GetButtonEvent(ConfigButtons, ConfigEvents*) {
  return ERR_NOT_SUPPORTED;
}
HidManagerError Krt3HidDevice::SetBarcodeTriggerButton(ConfigButtons, int32_t) {
  return ERR_NOT_SUPPORTED;
}
HidManagerError Krt3HidDevice::GetBarcodeTriggerButton(ConfigButtons, int32_t*) {
  return ERR_NOT_SUPPORTED;
}

// ---- Configuration and settings blocks --------------------------------------------------------

HidManagerError Krt3HidDevice::ReadSettingsBlock(uint8_t* block) {
  const auto transfer = krt3::SettingsTransferFor(2100, false);
  return m_cmdInterface.TransferSettings(*transfer, block);
}

HidManagerError Krt3HidDevice::GetDeviceConfiguration(_KVXUSB_DeviceConfiguration* pConfig) {
  if (pConfig == nullptr) return ERR_INVALID_PARAMETER;
  uint8_t block[krt3::kFrameSize] = {};
  const HidManagerError status = ReadSettingsBlock(block);
  if (status != ERR_NONE) return status;
  pConfig->dwFlagBit5 = block[krt3::kConfigurationFlagByte];
  return ERR_NONE;
}

HidManagerError Krt3HidDevice::GetDeviceConfiguration(uint32_t* pFlags) {
  if (pFlags == nullptr) return ERR_INVALID_PARAMETER;
  uint8_t block[krt3::kFrameSize] = {};
  const HidManagerError status = ReadSettingsBlock(block);
  if (status == ERR_NONE && block[krt3::kConfigurationFlagByte] != 0) *pFlags = kConfigurationFlag;
  return status;
}

HidManagerError Krt3HidDevice::SetDeviceConfiguration(_KVXUSB_DeviceConfiguration config) {
  uint8_t block[krt3::kFrameSize] = {};
  HidManagerError status = ReadSettingsBlock(block);
  if (status != ERR_NONE) return status;
  block[krt3::kConfigurationFlagByte] = config.dwFlagBit5 != 0 ? 1 : 0;
  return m_cmdInterface.TransferSettings(*krt3::SettingsTransferFor(2101, false), block);
}

HidManagerError Krt3HidDevice::SetDeviceConfiguration(uint32_t flags) {
  uint8_t block[krt3::kFrameSize] = {};
  HidManagerError status = ReadSettingsBlock(block);
  if (status != ERR_NONE) return status;
  block[krt3::kConfigurationFlagByte] = (flags & kConfigurationFlag) != 0 ? 1 : 0;
  return m_cmdInterface.TransferSettings(*krt3::SettingsTransferFor(2101, false), block);
}

HidManagerError Krt3HidDevice::WriteCodepage(uint16_t first, uint16_t second, uint8_t third) {
  return m_cmdInterface.WriteCodepage(static_cast<uint8_t>(first), static_cast<uint8_t>(second),
                                      third);
}

HidManagerError Krt3HidDevice::ReadCodepage(uint16_t* pFirst, uint16_t* pSecond,
                                            uint8_t* pThird) {
  if (pFirst == nullptr || pSecond == nullptr || pThird == nullptr) return ERR_INVALID_PARAMETER;
  uint8_t a = 0;
  uint8_t b = 0;
  uint8_t c = 0;
  const HidManagerError status =
      m_cmdInterface.ReadCodepage(static_cast<uint8_t>(*pFirst), a, b, c);
  if (status != ERR_NONE) return status;
  *pFirst = a;
  *pSecond = b;
  *pThird = c;
  return ERR_NONE;
}

HidManagerError Krt3HidDevice::CheckSettingsCode(uint32_t code) {
  if (!krt3::SettingsTransferFor(code, false)) return ERR_INVALID_PARAMETER;
  if (code < kFirstGatedCode || code > kLastGatedCode) return ERR_NONE;
  // The gate reads the firmware of the device information, not the identity's text.
  _KVXUSB_DeviceInfo info = {};
  if (GetDeviceInfo(&info) != ERR_NONE) return ERR_NOT_SUPPORTED;
  const uint32_t version = info.wFirmwareMajor * 256u + info.wFirmwareMinor;
  const uint32_t needed = code <= kLastFirstGateCode ? kFirstGateVersion : kSecondGateVersion;
  return version < needed ? ERR_NOT_SUPPORTED : ERR_NONE;
}

HidManagerError Krt3HidDevice::TransferSettings(uint32_t code, uint8_t* pBlock) {
  KVX_LOG_PARAM("dwCode", "%u", code);
  if (pBlock == nullptr) return ERR_INVALID_PARAMETER;
  if (const HidManagerError refused = CheckSettingsCode(code)) return refused;
  const auto transfer = krt3::SettingsTransferFor(code, IsFourthGeneration());
  return m_cmdInterface.TransferSettings(*transfer, pBlock);
}

// ---- File commands ----------------------------------------------------------------------------

HidManagerError Krt3HidDevice::ExtraFileMode(uint32_t) { return ERR_INVALID_PARAMETER; }

HidManagerError Krt3HidDevice::SetCommandModeEx(uint32_t mode, uint8_t* pBlock1,
                                                uint8_t* pBlock2) {
  KVX_LOG_PARAM("dwMode", "%u", mode);
  if (mode < krt3::kFirstFileMode || mode > krt3::kLastFileMode) return ExtraFileMode(mode);
  const auto command = krt3::EncodeFileCommand(mode, pBlock1, pBlock2);
  if (!command) return ERR_INVALID_PARAMETER;
  if (mode == kDeleteMode) return DeleteFile(*command, pBlock1, pBlock2);
  return m_cmdInterface.RunFileCommand(mode, *command, true, pBlock1, pBlock2);
}

HidManagerError Krt3HidDevice::DeleteFile(const krt3::FileCommand& command, uint8_t* block1,
                                          uint8_t* block2) {
  // The recorder answers a delete from 3.90 on; without a known version nothing is sent.
  const auto version = krt3::FirmwareTextVersion(m_cmdInterface.GetFirmwareVersion(),
                                                 krt3::kFirmwareTextChars + 1);
  if (!version) {
    KVX_LOG_ERROR("", "Delete file: the recorder's firmware version is not known");
    return ERR_NOT_SUPPORTED;
  }
  const bool answered = *version >= kAnsweredDeleteVersion;
  return m_cmdInterface.RunFileCommand(kDeleteMode, command, answered, block1, block2);
}

// ---- Reports and buttons ----------------------------------------------------------------------

BOOL Krt3HidDevice::HandleDeviceReport() {
  std::vector<uint8_t>& report = m_interface.inputReport;
  // A report cut short is only read as far as it came: the reader zero-pads the rest.
  const size_t length = std::min(report.size(), m_inputReportLength);
  if (length > 1 && report[1] == krt3::kButtonReport) {
    if (const auto held = krt3::HeldButtons(report.data(), length)) HandleButtons(*held);
  } else if (length > 1 && report[1] == krt3::kBarcodeReport) {
    if (const auto text = krt3::BarcodeText(report.data(), length)) HandleBarcode(*text);
  }
  std::fill(report.begin(), report.end(), 0);
  return 1;
}

void Krt3HidDevice::HandleButtons(uint32_t held) {
  const GuardSite site = KVX_GUARD_SITE("Exception in HandleDeviceReport()");
  GuardedCall(site, 0, [&]() -> int {
    uint32_t newPresses = 0;
    for (uint32_t button = 1; button < kButtonCount; ++button) {
      const uint32_t bit = 1u << (button - 1);
      if ((held & bit) != 0 && (m_previousButtons & bit) == 0 &&
          ButtonTableMessage(button) != kNotCountedAsPress) {
        ++newPresses;
      }
    }
    for (bool pressed : {false, true}) {
      for (uint32_t button = 1; button < kButtonCount; ++button) {
        const uint32_t bit = 1u << (button - 1);
        const bool isHeld = (held & bit) != 0;
        if (isHeld != ((m_previousButtons & bit) != 0) && isHeld == pressed) {
          PrepareMapper(held, newPresses);
          MapButtonAndSendMessage(button, pressed ? 1 : 0, nullptr);
        }
      }
    }
    m_previousButtons = held;
    return 1;
  });
}

void Krt3HidDevice::HandleBarcode(const std::string& text) {
  const GuardSite site = KVX_GUARD_SITE("Exception in HandleBarcodeEvents()");
  GuardedCall(site, 0, [&]() -> int {
    KVX_LOG_VALUE("BarcodeString= ", "%s", text.c_str());
    // The text goes out terminated: the message carries its address and length.
    const std::string barcode = text;
    SendDeviceDataWithParam2(KVXUSB_MSG_BARCODE, reinterpret_cast<uint64_t>(barcode.c_str()),
                             barcode.size());
    return 1;
  });
}

void Krt3HidDevice::PrepareMapper(uint32_t held, uint32_t newPresses) {
  SequenceButtonMapper::UsageList now = {};
  SequenceButtonMapper::UsageList before = {};
  uint32_t count = 0;
  uint32_t countBefore = 0;
  for (uint16_t button = 1; button < kButtonCount; ++button) {
    const uint32_t bit = 1u << (button - 1);
    if ((held & bit) != 0) now[count++] = button;
    if ((m_previousButtons & bit) != 0) before[countBefore++] = button;
  }
  uint32_t multiChange = m_dwMultiChange;
  if (m_classicMapper) {
    m_sequence.PrepareClassic(*this, now, count, newPresses, multiChange);
  } else {
    m_sequence.PrepareUs(*this, now, before, count, newPresses, multiChange);
  }
  m_dwMultiChange = multiChange;
}

BOOL Krt3HidDevice::MapButtonAndSendMessage(uint32_t usage, BOOL pressed, uint32_t* pMessage) {
  uint32_t multiChange = m_dwMultiChange;
  const BOOL result =
      m_classicMapper
          ? m_sequence.MapClassic(*this, m_profile, usage, pressed != 0, multiChange, pMessage)
          : m_sequence.MapUs(*this, m_profile, usage, pressed != 0, multiChange, pMessage);
  m_dwMultiChange = multiChange;
  return result;
}

uint32_t Krt3HidDevice::ButtonTableMessage(uint32_t usage) {
  return usage < m_primaryMessages.size() ? m_primaryMessages[usage] : 0;
}

void Krt3HidDevice::SendButtonMessage(uint32_t message) {
  SendDeviceData(KVXUSB_MSG_BUTTON, message);
}

void Krt3HidDevice::SendRecordSequence() {
  if (m_classicMapper) {
    m_sequence.SendClassicRecordSequence(*this);
  } else {
    m_sequence.SendUsRecordSequence(*this);
  }
}

void Krt3HidDevice::SendReleaseSequence() {
  if (m_classicMapper) {
    m_sequence.SendClassicReleaseSequence(*this);
  } else {
    m_sequence.SendUsReleaseSequence(*this, GetPlayState());
  }
}

void Krt3HidDevice::RememberPlayState(uint32_t message) { UpdatePlayState(message); }

// ---- Drive ------------------------------------------------------------------------------------

bool Krt3HidDevice::SearchDrive(bool announce) {
  bool found = false;
  for (int attempt = 0; attempt < kDriveSearchTries && !found; ++attempt) {
    if (attempt > 0) ::Sleep(kDriveSearchPauseMs);
    found = KrtDriveInfo::UpdateDriveInfo(m_szDeviceData, sizeof(m_szDeviceData), m_dwDevInst,
                                          kDrivePrefix);
  }
  if (found && announce) {
    // The drive text goes out with dwParam2 0, given explicitly: this runs on the
    // notification thread while the reader may send with the shared word.
    SendDeviceDataWithParam2(KVXUSB_MSG_DRIVE_READY, reinterpret_cast<uint64_t>(m_szDeviceData),
                             0);
  }
  return found;
}

BOOL Krt3HidDevice::RegisterHidDevice(HWND window, uint32_t deviceCount) {
  KVX_TRACE("Krt3HidDevice::RegisterHidDevice");
  BOOL registered = 1;
  if (m_driveRegistrations == 1) registered = UsbHidDevice::RegisterHidDevice(window, deviceCount);
  if (!m_newConnection && m_szDeviceData[0] != '\0') return registered;
  if (registered) {
    const bool found = SearchDrive(true);
    if (!found && m_driveRegistrations < kMaxDriveRegistrations) {
      ++m_driveRegistrations;
      if (window != nullptr &&
          !::PostMessageW(window, kRegisterDeviceMessage, reinterpret_cast<WPARAM>(GetHidHandle()),
                          0)) {
        KVX_LOG_ERROR("", "the next drive registration was not posted");
      }
      return 1;
    }
  }
  KVX_LOG_VALUE("Drive found after (ms)", "%u", m_driveRegistrations * kDriveRetryMs);
  m_driveRegistrations = 1;
  return registered;
}

BOOL Krt3HidDevice::UnRegisterHidDevice() {
  KVX_TRACE("Krt3HidDevice::UnRegisterHidDevice");
  return UsbHidDevice::UnRegisterHidDevice();
}

void Krt3HidDevice::SetNewConnection(BOOL later) { m_newConnection = later != 0; }
