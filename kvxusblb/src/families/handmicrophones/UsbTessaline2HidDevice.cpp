// UsbTessaline2HidDevice: the second-generation hand microphone.
#include "families/handmicrophones/UsbTessaline2HidDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/Log.h"
#include "device/ButtonAssignmentRegistry.h"
#include "device/ButtonMessages.h"
#include "device/command/CommandCodes.h"
#include "families/handmicrophones/MicrophoneButtonWalk.h"
#include "families/handmicrophones/Tessaline2ConfigurationRecord.h"

namespace {

// Identification asks for the second generation's variant.
constexpr uint32_t kSecondGenerationHint = 2;

constexpr uint32_t kModeUpgrade = 220;
constexpr uint32_t kLedModeAllOff = 101;
constexpr uint32_t kLedModeFirst = 102;
constexpr uint32_t kLedModeLast = 113;
constexpr uint32_t kLedModesPerLed = 4;
// The LED states of the four modes of one LED, in mode order.
constexpr uint32_t kLedModeStates[kLedModesPerLed] = {3, 1, 2, 0};

constexpr uint32_t kLastAssignableButton = 18;
constexpr uint32_t kRecordSequenceButton = 3;
constexpr uint32_t kRecordSequenceMessage = 4;

// Raw mode: the report's button bits go out as one mask (bit 1 of the configuration word).
constexpr uint32_t kRawModeFlag = 0x02;

// The TL2 mode and the trackball sensitivity came with later device versions.
constexpr uint16_t kFirstTl2ModeVersion = 551;
constexpr uint16_t kFirstTrackballVersion = 265;

// DisplayState: the application's states and the LED pattern each shows after all LEDs went
// off. A pattern is either an LED mode or up to two LED commands (LED, field, state).
constexpr uint32_t kDisplayStateIdentify = 13;
struct LedCommand {
  uint32_t led, offset, state;
};
struct DisplayPattern {
  uint32_t state;
  uint32_t ledMode;  // 0: the commands below
  LedCommand commands[2];
};
constexpr DisplayPattern kDisplayPatterns[] = {
    {6, 0, {{3, 0, 3}, {2, 0, 3}}},
    {7, 106, {}},
    {8, 0, {{3, 0, 1}, {2, 0, 1}}},
    {9, 107, {}},
    {10, 0, {{1, 0, 3}, {1, 1, 3}}},
    {11, 103, {}},
};

constexpr uint16_t kUsModels[] = {5262, 5272, 5282};
constexpr uint16_t kCodepageModels[] = {5280, 5282, 5284};
constexpr uint16_t kPlainRecordButtonModels[] = {5274, 5276, 5284};
constexpr uint16_t kNamedModels[] = {5260, 5262, 5270, 5272, 5274, 5280, 5282, 5284};
constexpr const char* kModelNames[] = {"5260", "5262", "5270", "5272",
                                       "5274", "5280", "5282", "5284"};

// A caller's value that a one-byte field of a command can't carry.
bool FitsByte(uint32_t value) { return value <= 0xFF; }

template <size_t N>
bool IsOneOf(uint16_t model, const uint16_t (&models)[N]) {
  return std::find(std::begin(models), std::end(models), model) != std::end(models);
}

// The Classic-style and US-style mappers of this generation: buttons 1..17; the US style's
// release sequence leaves out the releases of 8 and 10 and of messages from 21 up (entries of
// the fixed table).
SequenceButtonMapper::Profile Tessaline2Profile() {
  SequenceButtonMapper::Profile profile;
  profile.firstUsage = 1;
  profile.lastUsage = 17;
  profile.excludedFromReleaseSequence = {8, 10, 22, 40, 42, 44, 46, 48, 50};
  return profile;
}

}  // namespace

UsbTessaline2HidDevice::UsbTessaline2HidDevice() : m_profile(Tessaline2Profile()) {
  ApplyFamilyDescriptor(kFamily);
}

BOOL UsbTessaline2HidDevice::OpenHidDevice(const char* path, DWORD deviceInstance,
                                           BOOL overlapped) {
  BOOL opened = UsbTessalineHidDevice::OpenHidDevice(path, deviceInstance, overlapped);
  if (opened && m_needsInitialize) {
    Initialize();
    m_needsInitialize = false;
  }
  return opened;
}

BOOL UsbTessaline2HidDevice::CloseHidDevice() {
  BOOL closed = UsbTessalineHidDevice::CloseHidDevice();
  m_hidCommandInterface.CloseDevice();
  m_needsInitialize = true;
  return closed;
}

uint32_t UsbTessaline2HidDevice::GetDeviceId() {
  return (static_cast<uint32_t>(m_wZMRNumber) << 16) | GetAttributes().VendorID;
}

const char* UsbTessaline2HidDevice::GetDeviceTypeName() {
  for (size_t i = 0; i < std::size(kNamedModels); ++i) {
    if (kNamedModels[i] == m_wZMRNumber) return kModelNames[i];
  }
  return kFamily.typeName;
}

HidManagerError UsbTessaline2HidDevice::SetLedMode(uint32_t ledMode) {
  KVX_LOG_PARAM("dwLedMode", "%u", ledMode);
  if (ledMode == kLedModeAllOff) {
    m_hidCommandInterface.SetLED(0, 0, kLedModeAllOff);
    return ERR_NONE;
  }
  if (ledMode < kLedModeFirst || ledMode > kLedModeLast) return ERR_NONE;
  const uint32_t index = ledMode - kLedModeFirst;
  return m_hidCommandInterface.SetLED(1 + index / kLedModesPerLed, 1,
                                      kLedModeStates[index % kLedModesPerLed]);
}

HidManagerError UsbTessaline2HidDevice::DisplayState(uint32_t state) {
  if (state == kDisplayStateIdentify) return ERR_NOT_SUPPORTED;
  HidManagerError status = SetLedMode(kLedModeAllOff);
  for (const DisplayPattern& pattern : kDisplayPatterns) {
    if (pattern.state != state) continue;
    if (pattern.ledMode != 0) return SetLedMode(pattern.ledMode);
    for (const LedCommand& command : pattern.commands) {
      status = m_hidCommandInterface.SetLED(command.led, command.offset, command.state);
      if (status != ERR_NONE) return status;
    }
    return status;
  }
  return status;
}

HidManagerError UsbTessaline2HidDevice::SetCommandMode(uint32_t command, uint32_t mode) {
  KVX_LOG_PARAM("dwCommand", "%u", command);
  KVX_LOG_PARAM("dwMode", "%u", mode);
  if (mode == kModeUpgrade) return m_hidCommandInterface.SetUpgradeMode();
  if (mode == SequenceButtonMapper::kModeSequenceOn) {
    m_sequence.SetSequenceEnabled(KeepsPlainRecordButton() ? 0 : 1);
    return ERR_NONE;
  }
  return m_sequence.ApplySequenceMode(mode) ? ERR_NONE : ERR_NOT_SUPPORTED;
}

HidManagerError UsbTessaline2HidDevice::AssignButtonToMessage(uint32_t button, uint32_t,
                                                              uint32_t) {
  return button >= 1 && button <= kLastAssignableButton ? ERR_NONE : ERR_INVALID_PARAMETER;
}

BOOL UsbTessaline2HidDevice::SaveDeviceData(HKEY key) {
  return ButtonAssignmentRegistry::SaveSequenceSwitch(key, m_sequence) ? 1 : 0;
}

BOOL UsbTessaline2HidDevice::LoadDeviceData(HKEY key) {
  return ButtonAssignmentRegistry::LoadSequenceSwitch(key, m_sequence) ? 1 : 0;
}

HidManagerError UsbTessaline2HidDevice::SetDirectMode(uint32_t on) {
  KVX_LOG_PARAM("Set", "%u", on);
  m_sequence.SetDirectMode(on != 0 ? 1 : 0);
  return ERR_NONE;
}

HidManagerError UsbTessaline2HidDevice::GetDirectMode(uint32_t* pOn) {
  if (pOn == nullptr) return ERR_INVALID_PARAMETER;
  *pOn = m_sequence.DirectMode();
  return ERR_NONE;
}

HidManagerError UsbTessaline2HidDevice::GetZMRNumber(uint16_t* pNumber) {
  if (pNumber != nullptr) *pNumber = m_wZMRNumber;
  return ERR_NONE;
}

HidManagerError UsbTessaline2HidDevice::SetZMRNumber(uint16_t number) {
  const HidManagerError status = m_hidCommandInterface.SetZMRNumber(number);
  if (status == ERR_NONE) m_wZMRNumber = number;
  return status;
}

HidManagerError UsbTessaline2HidDevice::GetSerialNumber(char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return ERR_INVALID_PARAMETER;
  std::snprintf(buffer, size, "%s", m_hidCommandInterface.GetSerialNumber());
  return ERR_NONE;
}

HidManagerError UsbTessaline2HidDevice::SetSerialNumber(const char* serial) {
  const HidManagerError status = m_hidCommandInterface.SetSerialNumber(serial);
  if (status == ERR_NONE) {
    std::snprintf(m_szSerialNumber, sizeof(m_szSerialNumber), "%s",
                  m_hidCommandInterface.GetSerialNumber());
  }
  return status;
}

HidManagerError UsbTessaline2HidDevice::SetTest(uint32_t value) {
  if (!FitsByte(value)) return ERR_INVALID_PARAMETER;
  return m_hidCommandInterface.SetTest(static_cast<uint8_t>(value));
}

HidManagerError UsbTessaline2HidDevice::SetLED(uint32_t led, uint32_t offset, uint32_t state) {
  KVX_LOG_PARAM("dwLED", "%u", led);
  KVX_LOG_PARAM("dwOffset", "%u", offset);
  KVX_LOG_PARAM("dwState", "%u", state);
  // The first three LEDs have a single colour.
  if (led < 3 && offset > 1) return ERR_NONE;
  if (led < 7 && state < 102 && offset < 3) {
    return m_hidCommandInterface.SetLED(led + 1, offset, state);
  }
  return ERR_NONE;
}

HidManagerError UsbTessaline2HidDevice::AssignButtonToEvent(ConfigButtons button,
                                                            ConfigEvents event) {
  return m_hidCommandInterface.SetButtonEvent(button, event);
}

HidManagerError UsbTessaline2HidDevice::GetButtonEvent(ConfigButtons button,
                                                       ConfigEvents* pEvent) {
  if (pEvent == nullptr) return ERR_INVALID_PARAMETER;
  uint32_t event = 0;
  const HidManagerError status = m_hidCommandInterface.GetButtonEvent(button, event);
  if (status == ERR_NONE) *pEvent = static_cast<ConfigEvents>(event);
  return status;
}

HidManagerError UsbTessaline2HidDevice::SetTL2Mode(uint32_t mode) {
  if (GetVersionNumber() < kFirstTl2ModeVersion) {
    KVX_LOG_INFO("Not trying to set TL2 mode because not supported by the device");
    return ERR_NONE;
  }
  if (!FitsByte(mode)) return ERR_INVALID_PARAMETER;
  return m_hidCommandInterface.SetTL2Mode(static_cast<uint8_t>(mode));
}

HidManagerError UsbTessaline2HidDevice::GetTL2Mode(uint32_t* pMode) {
  if (pMode == nullptr) return ERR_INVALID_PARAMETER;
  if (GetVersionNumber() < kFirstTl2ModeVersion) {
    KVX_LOG_INFO("Not trying to get TL2 mode because not supported by the device");
    *pMode = 0;
    return ERR_NONE;
  }
  uint8_t mode = 0;
  const HidManagerError status = m_hidCommandInterface.GetTL2Mode(mode);
  if (status != ERR_NONE) {
    KVX_LOG_ERROR_CODE(status,
                       "GetTL2Mode failed in UsbTessaline2HidDevice::GetDeviceConfiguration");
    return status;
  }
  *pMode = mode;
  return ERR_NONE;
}

HidManagerError UsbTessaline2HidDevice::SetBarcodeTriggerButton(ConfigButtons button,
                                                                int32_t on) {
  return m_hidCommandInterface.SetBarcodeTriggerButton(button, on != 0);
}

HidManagerError UsbTessaline2HidDevice::GetBarcodeTriggerButton(ConfigButtons button,
                                                                int32_t* pOn) {
  if (pOn == nullptr) return ERR_INVALID_PARAMETER;
  bool trigger = false;
  const HidManagerError status = m_hidCommandInterface.GetBarcodeTriggerButton(button, trigger);
  if (status == ERR_NONE) *pOn = trigger ? 1 : 0;
  return status;
}

HidManagerError UsbTessaline2HidDevice::GetDeviceConfiguration(
    _KVXUSB_DeviceConfiguration* pConfig) {
  if (pConfig == nullptr) return ERR_INVALID_PARAMETER;
  *pConfig = kvxusb::RecordFromFlagsWord(0, 0);
  uint8_t flags = 0;
  if (const HidManagerError status = m_hidCommandInterface.GetDeviceConfiguration(flags)) {
    return status;
  }
  uint8_t sensitivity = 0;
  const HidManagerError status = m_hidCommandInterface.GetTrackballSensitivity(sensitivity);
  *pConfig = kvxusb::RecordFromFlagsWord(flags, status == ERR_NONE ? sensitivity : 0);
  return status;
}

HidManagerError UsbTessaline2HidDevice::GetDeviceConfiguration(uint32_t* pFlags) {
  if (pFlags == nullptr) return ERR_INVALID_PARAMETER;
  uint8_t flags = 0;
  const HidManagerError status = m_hidCommandInterface.GetDeviceConfiguration(flags);
  if (status == ERR_NONE) *pFlags = flags;
  return status;
}

HidManagerError UsbTessaline2HidDevice::SetDeviceConfiguration(
    _KVXUSB_DeviceConfiguration config) {
  // Checked before the flags are written, so a refused record changes nothing.
  const uint32_t sensitivity = config.dwTrackballSensitivity;
  if (CommandInterface::GetValidTrackBallSensitivity(sensitivity) != sensitivity) {
    return ERR_INVALID_PARAMETER;
  }
  const uint16_t flags = kvxusb::FlagsWordOf(config);
  if (const HidManagerError status =
          m_hidCommandInterface.SetDeviceConfiguration(static_cast<uint8_t>(flags))) {
    return status;
  }
  return m_hidCommandInterface.SetTrackballSensitivity(sensitivity);
}

HidManagerError UsbTessaline2HidDevice::SetDeviceConfiguration(uint32_t flags) {
  if (!FitsByte(flags)) return ERR_INVALID_PARAMETER;
  return m_hidCommandInterface.SetDeviceConfiguration(static_cast<uint8_t>(flags));
}

HidManagerError UsbTessaline2HidDevice::SetTrackballSensitivity(
    TrackballSensitivity sensitivity) {
  if (GetVersionNumber() < kFirstTrackballVersion) return ERR_NOT_SUPPORTED;
  return m_hidCommandInterface.SetTrackballSensitivity(sensitivity);
}

HidManagerError UsbTessaline2HidDevice::GetTrackballSensitivity(
    TrackballSensitivity* pSensitivity) {
  if (pSensitivity == nullptr) return ERR_INVALID_PARAMETER;
  uint8_t sensitivity = 0;
  const HidManagerError status = m_hidCommandInterface.GetTrackballSensitivity(sensitivity);
  if (status == ERR_NONE) *pSensitivity = static_cast<TrackballSensitivity>(sensitivity);
  return status;
}

HidManagerError UsbTessaline2HidDevice::WriteCodepage(uint16_t first, uint16_t second,
                                                      uint8_t third) {
  if (!m_codepage) return ERR_NOT_SUPPORTED;
  if (!FitsByte(first) || !FitsByte(second)) return ERR_INVALID_PARAMETER;
  return m_hidCommandInterface.WriteCodepage(static_cast<uint8_t>(first),
                                             static_cast<uint8_t>(second), third);
}

HidManagerError UsbTessaline2HidDevice::ReadCodepage(uint16_t* pFirst, uint16_t* pSecond,
                                                     uint8_t* pThird) {
  if (!m_codepage) return ERR_NOT_SUPPORTED;
  if (pFirst == nullptr || pSecond == nullptr || pThird == nullptr) return ERR_INVALID_PARAMETER;
  if (!FitsByte(*pFirst) || !FitsByte(*pSecond)) return ERR_INVALID_PARAMETER;
  uint8_t first = static_cast<uint8_t>(*pFirst);
  uint8_t second = static_cast<uint8_t>(*pSecond);
  uint8_t third = 0;
  const HidManagerError status = m_hidCommandInterface.ReadCodepage(first, second, third);
  if (status != ERR_NONE) return status;
  *pFirst = first;
  *pSecond = second;
  *pThird = third;
  return ERR_NONE;
}

// The code tells nothing here: the block itself is the command.
HidManagerError UsbTessaline2HidDevice::TransferSettings(uint32_t, uint8_t* pBlock) {
  return m_hidCommandInterface.TransferSettings(pBlock, KVXUSB_TRANSFER_BLOCK_SIZE);
}

BOOL UsbTessaline2HidDevice::MapButtonAndSendMessage(uint32_t usage, BOOL pressed,
                                                     uint32_t* pMessage) {
  uint32_t multiChange = m_dwMultiChange;
  int result = m_classicMapper
                   ? m_sequence.MapClassic(*this, m_profile, usage, pressed != 0, multiChange,
                                           pMessage)
                   : m_sequence.MapUs(*this, m_profile, usage, pressed != 0, multiChange,
                                      pMessage);
  m_dwMultiChange = multiChange;
  return result;
}

BOOL UsbTessaline2HidDevice::HandleDeviceReport() {
  std::vector<uint8_t>& report = m_interface.inputReport;
  // Only what the device sent: the zeros after a cut report are no button or barcode data.
  const size_t length = std::min(report.size(), m_inputReportLength);
  const auto kind = kvxusb::ReportKindOf(report.data(), length);
  if (kind == static_cast<uint8_t>(kvxusb::ReportKind::Button)) {
    if (const auto bytes = kvxusb::ButtonBytesOf(report.data(), length)) {
      HandleButtonEvents(*bytes);
    }
  } else if (kind == static_cast<uint8_t>(kvxusb::ReportKind::Barcode)) {
    HandleBarcodeEvents(report.data(), length);
  }
  std::fill(report.begin(), report.end(), 0);
  return 1;
}

void UsbTessaline2HidDevice::HandleBarcodeEvents(const uint8_t* report, size_t length) {
  const GuardSite site = KVX_GUARD_SITE("Exception in HandleBarcodeEvents()");
  const bool handled = GuardedCall(site, false, [&]() {
    if (const auto text = m_barcode.Add(report, length)) {
      // The word is passed with the message: the shared dwParam2 word is the reader's and the
      // upgrade thread's too.
      SendDeviceDataWithParam2(KVXUSB_MSG_BARCODE, reinterpret_cast<uint64_t>(text->c_str()),
                               text->size());
    }
    return true;
  });
  if (!handled) m_barcode.Reset();
}

BOOL UsbTessaline2HidDevice::Initialize() {
  if (!m_hidCommandInterface.Initialize(GetDevicePath(), kSecondGenerationHint)) {
    KVX_LOG_ERROR("", "Failed to open command interface");
    return 0;
  }
  m_wZMRNumber = static_cast<uint16_t>(m_hidCommandInterface.GetZMRNumber());
  std::snprintf(m_szSerialNumber, sizeof(m_szSerialNumber), "%s",
                m_hidCommandInterface.GetSerialNumber());
  ApplyModelSettings();
  std::snprintf(m_szFirmwareVersion, sizeof(m_szFirmwareVersion), "%d", GetVersionNumber());
  return 1;
}

BOOL UsbTessaline2HidDevice::HandleButtonEvents(const kvxusb::ButtonBytes& bytes) {
  const GuardSite site = KVX_GUARD_SITE("Exception in HandleButtonEvents()");
  return GuardedCall(site, 0, [&]() -> BOOL {
    WalkButtonReport(bytes);
    return 1;
  });
}

std::optional<uint32_t> UsbTessaline2HidDevice::WalkButtonReport(
    const kvxusb::ButtonBytes& bytes) {
  if ((m_dwGQTConfiguration & kRawModeFlag) != 0) {
    HandleRawButtons(bytes);
    return std::nullopt;
  }
  const kvxusb::ButtonStates held = kvxusb::HeldButtons(bytes);
  const uint32_t newPresses = kvxusb::CountNewPresses(
      held, m_previousButtons, [this](uint32_t button) { return ButtonTableMessage(button); });
  kvxusb::ForEachButtonChange(held, m_previousButtons, [&](uint32_t button, bool pressed) {
    uint32_t multiChange = 0;
    kvxusb::PrepareButtonMapper(m_sequence, *this, m_classicMapper, held, m_previousButtons,
                                newPresses, multiChange);
    m_dwMultiChange = multiChange;
    MapButtonAndSendMessage(button, pressed ? 1 : 0, nullptr);
  });
  m_previousButtons = held;
  return newPresses;
}

std::vector<uint16_t> UsbTessaline2HidDevice::ReplayButtonEvents(
    const std::array<uint8_t, 8>& events) {
  kvxusb::ButtonReplay::Live live;
  live.messageOf = [this](uint32_t button) { return ButtonTableMessage(button); };
  live.profile = &m_profile;
  live.classicMapper = m_classicMapper;
  live.sequenceEnabled = m_sequence.SequenceEnabled();
  live.directMode = m_sequence.DirectMode();
  return m_replay.Replay(events, live);
}

uint32_t UsbTessaline2HidDevice::ButtonTableMessage(uint32_t usage) {
  return usage < m_primaryMessages.size() ? m_primaryMessages[usage] : 0;
}

void UsbTessaline2HidDevice::SendButtonMessage(uint32_t message) {
  SendDeviceData(KVXUSB_MSG_BUTTON, message);
}

void UsbTessaline2HidDevice::SendRecordSequence() {
  if (m_classicMapper) {
    m_sequence.SendClassicRecordSequence(*this);
  } else {
    m_sequence.SendUsRecordSequence(*this);
  }
}

void UsbTessaline2HidDevice::SendReleaseSequence() {
  if (m_classicMapper) {
    m_sequence.SendClassicReleaseSequence(*this);
  } else {
    m_sequence.SendUsReleaseSequence(*this, GetPlayState());
  }
}

void UsbTessaline2HidDevice::RememberPlayState(uint32_t message) { UpdatePlayState(message); }

bool UsbTessaline2HidDevice::KeepsPlainRecordButton() const {
  return IsOneOf(m_wZMRNumber, kPlainRecordButtonModels);
}

void UsbTessaline2HidDevice::ApplyModelSettings() {
  m_classicMapper = !IsOneOf(m_wZMRNumber, kUsModels);
  m_codepage = IsOneOf(m_wZMRNumber, kCodepageModels);
  if (KeepsPlainRecordButton()) {
    m_sequence.SetSequenceEnabled(0);
  } else {
    m_primaryMessages[kRecordSequenceButton] = kRecordSequenceMessage;
  }
}

// Raw mode: the report's button bits as one mask, sent when it changed.
void UsbTessaline2HidDevice::HandleRawButtons(const kvxusb::ButtonBytes& bytes) {
  uint32_t mask = 0;
  if (MapButtonBits(bytes.byte9, bytes.byte8, &mask)) SendDeviceData(KVXUSB_MSG_BUTTON_STATE, mask);
}
