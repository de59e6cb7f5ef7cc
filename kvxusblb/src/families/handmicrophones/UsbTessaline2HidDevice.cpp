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
constexpr uint32_t kNotCountedAsPress = 22;

constexpr uint16_t kUsModels[] = {5262, 5272, 5282};
constexpr uint16_t kPlainRecordButtonModels[] = {5274, 5276, 5284};
constexpr uint16_t kNamedModels[] = {5260, 5262, 5270, 5272, 5274, 5280, 5282, 5284};
constexpr const char* kModelNames[] = {"5260", "5262", "5270", "5272",
                                       "5274", "5280", "5282", "5284"};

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

HidManagerError UsbTessaline2HidDevice::GetZMRNumber(uint16_t* pNumber) {
  if (pNumber != nullptr) *pNumber = m_wZMRNumber;
  return ERR_NONE;
}

HidManagerError UsbTessaline2HidDevice::GetSerialNumber(char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return ERR_INVALID_PARAMETER;
  std::snprintf(buffer, size, "%s", m_hidCommandInterface.GetSerialNumber());
  return ERR_NONE;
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
  const auto kind = kvxusb::ReportKindOf(report.data(), report.size());
  if (kind == static_cast<uint8_t>(kvxusb::ReportKind::Button)) {
    if (const auto bytes = kvxusb::ButtonBytesOf(report.data(), report.size())) {
      HandleButtonEvents(*bytes);
    }
  }
  std::fill(report.begin(), report.end(), 0);
  return 1;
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
    const kvxusb::ButtonStates held = kvxusb::HeldButtons(bytes);
    uint32_t newPresses = 0;
    for (size_t button = 0; button < held.size(); ++button) {
      if (held[button] && !m_previousButtons[button] &&
          ButtonTableMessage(static_cast<uint32_t>(button)) != kNotCountedAsPress) {
        ++newPresses;
      }
    }
    for (bool pressed : {false, true}) {
      for (uint32_t button = 0; button < held.size(); ++button) {
        const bool isHeld = held[button] != 0;
        if (isHeld != (m_previousButtons[button] != 0) && isHeld == pressed) {
          PrepareMapper(held, newPresses);
          MapButtonAndSendMessage(button, pressed ? 1 : 0, nullptr);
        }
      }
    }
    m_previousButtons = held;
    return 1;
  });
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
  if (KeepsPlainRecordButton()) {
    m_sequence.SetSequenceEnabled(0);
  } else {
    m_primaryMessages[kRecordSequenceButton] = kRecordSequenceMessage;
  }
}

// The mappers look at the buttons held in this report (and, US style, in the previous one).
void UsbTessaline2HidDevice::PrepareMapper(const kvxusb::ButtonStates& held,
                                           uint32_t newPresses) {
  SequenceButtonMapper::UsageList now = {};
  SequenceButtonMapper::UsageList before = {};
  uint32_t count = 0;
  uint32_t countBefore = 0;
  for (uint16_t button = 0; button < held.size(); ++button) {
    if (held[button]) now[count++] = button;
    if (m_previousButtons[button]) before[countBefore++] = button;
  }
  uint32_t multiChange = 0;
  if (m_classicMapper) {
    m_sequence.PrepareClassic(*this, now, count, newPresses, multiChange);
  } else {
    m_sequence.PrepareUs(*this, now, before, count, newPresses, multiChange);
  }
  m_dwMultiChange = multiChange;
}
