// KRTHidDevice: the first pocket-recorder generation and its command collection.
#include "families/recorders/KRTHidDevice.h"

#include <fmt/format.h>

#include "CommonLib/Log.h"
#include "device/ButtonAssignmentRegistry.h"
#include "device/ButtonMessages.h"
#include "device/FanOutCall.h"
#include "device/FamilyOutputWrite.h"

namespace {

constexpr USHORT kRecorderVendorId = 0x0911;
constexpr uint32_t kClockStartCommand = 0x83;
// The command collection is the one with 8 input button caps.
constexpr USHORT kCommandCollectionButtonCaps = 8;

// The two LEDs: codes 102..105 give LED 0 (bits 0-1) the values 0..3, 106..109 LED 1
// (bits 2-3); bit 7 of the output value is never set.
constexpr uint32_t kLed0First = 102;
constexpr uint32_t kLed1First = 106;
constexpr ULONG kLed0Bits = 0x03;
constexpr ULONG kLed1Bits = 0x0C;
constexpr ULONG kAllOtherModes = 255;
constexpr ULONG kOutputValueMask = 0x7F;
constexpr ULONG kDisplayStateStart = 15;

// The LED modes of the display states (a second mode of 0: none); every other state is all
// off.
struct DisplayLeds {
  uint32_t state;
  uint32_t ledMode;
  uint32_t secondLedMode;
};
constexpr DisplayLeds kDisplayLeds[] = {
    {6, 106, 0}, {7, 102, 0}, {8, 107, 0}, {9, 103, 0}, {10, 106, 102}};
constexpr uint32_t kDisplayStateNotSupported = 13;

// The device commands of the command modes; `upgradeModels`: only the models with the
// firmware-upgrade command know it.
struct RecorderCommand {
  uint32_t mode;
  uint32_t command;
  uint32_t readStatus;
  bool upgradeModels;
};
constexpr RecorderCommand kRecorderCommands[] = {
    {210, 1, 1, false},   {211, 129, 1, false}, {212, 2, 1, false},
    {213, 130, 1, false}, {215, 4, 1, false},   {216, 5, 1, false},
    {217, 6, 1, false},   {218, 135, 1, false}, {220, 136, 0, true},
};

struct StatusAnswer {
  uint32_t answer;
  HidManagerError status;
  const char* text;
};
constexpr StatusAnswer kStatusAnswers[] = {
    {1, ERR_FILE_NOT_FOUND, "File not found on USB-Mass Storage Device"},
    {2, ERR_INVALID_FILE_STRUCTURE, "Invalid File-Structure"},
    {3, ERR_OUT_OF_SPACE, "USB-Mass Storage Device is out of space"},
    {4, ERR_INVALID_PARAMETER, "Command not supported"},
    {5, ERR_WRITE_PROTECTED, "Disk write protected"},
    {6, ERR_NO_DISK, "No Disk"},
};

}  // namespace

RecorderClockSequence KRTHidDevice::s_clockSequence;

int32_t KRTHidDevice::ClockSequenceRemaining() {
  const int32_t next = s_clockSequence.NextPosition();
  return next == 0 ? 0 : RecorderClockSequence::kValueCount + 1 - next;
}

KRTHidDevice::KRTHidDevice() { ApplyFamilyDescriptor(kFamily); }

KRTHidDevice::~KRTHidDevice() = default;

BOOL KRTHidDevice::CloseHidDevice() {
  m_cmdInterface.CloseHidDevice();
  return UsbHidDevice::CloseHidDevice();
}

const char* KRTHidDevice::GetDeviceTypeName() {
  uint32_t devId = GetDeviceId();
  if (DevIdVendorId(devId) != kRecorderVendorId) return kFamily.typeName;
  return kFamily.TypeNameFor(DevIdProductId(devId));
}

// ---- LEDs -------------------------------------------------------------------------------------

HidManagerError KRTHidDevice::SetLedMode(uint32_t ledMode) {
  KVX_LOG_PARAM("dwLedMode", "%u", ledMode);
  if (!IsValidDeviceHandle(m_hDevice)) return ERR_DEVICE_NOT_OPEN;
  if (ledMode >= kLed0First && ledMode < kLed0First + 4) {
    m_dwOutputValue = (m_dwOutputValue & ~kLed0Bits) | (ledMode - kLed0First);
  } else if (ledMode >= kLed1First && ledMode < kLed1First + 4) {
    m_dwOutputValue = (m_dwOutputValue & ~kLed1Bits) | ((ledMode - kLed1First) << 2);
  } else {
    m_dwOutputValue = kAllOtherModes;
  }
  m_dwOutputValue &= kOutputValueMask;
  return OutputWriteResult(WriteToDevice());
}

HidManagerError KRTHidDevice::DisplayState(uint32_t state) {
  KVX_LOG_PARAM("dwState", "%u", state);
  m_dwOutputValue = kDisplayStateStart;
  if (state == kDisplayStateNotSupported) return ERR_NOT_SUPPORTED;
  for (const DisplayLeds& leds : kDisplayLeds) {
    if (leds.state != state) continue;
    HidManagerError first = SetLedMode(leds.ledMode);
    if (leds.secondLedMode == 0) return first;
    // Both LEDs; a failure of the first write is not hidden by a later success.
    HidManagerError second = SetLedMode(leds.secondLedMode);
    return second != ERR_NONE ? second : first;
  }
  return SetLedMode(KVXUSB_LED_ALL_OFF);
}

// ---- Commands ---------------------------------------------------------------------------------

uint32_t KRTHidDevice::MapRecorderCommand(uint32_t mode, uint32_t* pReadStatus,
                                          bool withUpgradeMode) {
  for (const RecorderCommand& known : kRecorderCommands) {
    if (known.mode != mode || (known.upgradeModels && !withUpgradeMode)) continue;
    if (pReadStatus != nullptr) *pReadStatus = known.readStatus;
    return known.command;
  }
  if (pReadStatus != nullptr) *pReadStatus = 0;
  return 0;
}

uint32_t KRTHidDevice::MapCommandModeToDeviceCommand(uint32_t mode, uint32_t* pReadStatus) {
  return MapRecorderCommand(mode, pReadStatus, false);
}

HidManagerError KRTHidDevice::SetCommandMode(uint32_t command, uint32_t mode) {
  KVX_TRACE("KRTHidDevice::SetCommandMode");
  KVX_LOG_PARAM("dwCommand", "%u", command);
  KVX_LOG_PARAM("dwMode", "%u", mode);
  try {
    if (!IsValidDeviceHandle(m_hDevice)) return ERR_DEVICE_NOT_OPEN;
    const RecorderClockSequence::Step step = s_clockSequence.Take(mode, FanOutCall::Current());
    if (step.kind != RecorderClockSequence::StepKind::None) return SendCClockCommand(step, mode);
    if (m_sequence.ApplySequenceMode(mode)) return ERR_NONE;
    uint32_t readStatus = 0;
    uint32_t deviceCommand = MapCommandModeToDeviceCommand(mode, &readStatus);
    if (deviceCommand == 0) return ERR_NOT_SUPPORTED;
    if (!m_cmdInterface.WriteToDevice(deviceCommand)) {
      KVX_LOG_ERROR("", "WriteToDevice() failed");
      return ERR_WRITE_REPORT;
    }
    return readStatus == 1 ? ReadStatusAnswer() : ERR_NONE;
  } catch (...) {
    KVX_LOG_ERROR("", "Exception in KRTHidDevice::SetCommandMode()");
    return ERR_FAILURE;
  }
}

HidManagerError KRTHidDevice::SendCClockCommand(const RecorderClockSequence::Step& step,
                                                uint32_t value) {
  KVX_LOG_PARAM("SendCClockCommand", "%u", value);
  const bool start = step.kind == RecorderClockSequence::StepKind::Start;
  if (!m_cmdInterface.WriteToDevice(start ? kClockStartCommand : value)) {
    KVX_LOG_ERROR("", "SendCClockCommand: WriteToDevice() failed");
    s_clockSequence.Reset();
    return ERR_WRITE_REPORT;
  }
  // The last clock value is answered with a status report; the ones before are not.
  return step.IsLastValue() ? ReadStatusAnswer() : ERR_NONE;
}

HidManagerError KRTHidDevice::ReadStatusAnswer() {
  uint32_t answer = 0;
  if (!m_cmdInterface.ReadFromDevice(0, &answer)) {
    // `answer` holds the system error (a time-out or a report too short to hold a status).
    KVX_LOG_ERROR_CODE(answer, "ReadFromDevice() failed: no status answer from the recorder");
    return ERR_READ_REPORT;
  }
  answer &= 0xFFFF;
  if (answer == 0) return ERR_NONE;
  for (const StatusAnswer& known : kStatusAnswers) {
    if (known.answer == answer) {
      KVX_LOG_ERROR_CODE(known.status, known.text);
      return known.status;
    }
  }
  KVX_LOG_ERROR_CODE(ERR_FAILURE, fmt::format("Unknown error code {}", answer).c_str());
  return ERR_FAILURE;
}

// ---- Settings ---------------------------------------------------------------------------------

BOOL KRTHidDevice::SaveDeviceData(HKEY key) {
  return SaveButtonTable(key) && ButtonAssignmentRegistry::SaveSequenceSwitch(key, m_sequence);
}

BOOL KRTHidDevice::LoadDeviceData(HKEY key) {
  return LoadButtonTable(key) && ButtonAssignmentRegistry::LoadSequenceSwitch(key, m_sequence);
}

HidManagerError KRTHidDevice::SetDirectMode(uint32_t on) {
  KVX_LOG_PARAM("Set", "%u", on);
  m_sequence.SetDirectMode(on);
  return ERR_NONE;
}

HidManagerError KRTHidDevice::GetDirectMode(uint32_t* pOn) {
  if (pOn != nullptr) *pOn = m_sequence.DirectMode();
  return ERR_NONE;
}

// ---- Collections ------------------------------------------------------------------------------

BOOL KRTHidDevice::AddChildInterface(const char* path, const HIDP_CAPS& caps) {
  if (m_cmdInterface.IsOpen() || caps.NumberInputButtonCaps != kCommandCollectionButtonCaps ||
      path == nullptr) {
    return 0;
  }
  return m_cmdInterface.OpenHidDevice(path, 0) ? 1 : 0;
}

BOOL KRTHidDevice::AddDeviceInfo(uint32_t kind) {
  if (kind == KVXUSB_ADDINFO_BARCODE_READER) {
    KVX_LOG_INFO("AddDeviceInfo: KRT Barcode");
    m_dwAdditionalInfo = KVXUSB_ADDINFO_BARCODE_READER;
  }
  return 1;
}

// ---- Buttons ----------------------------------------------------------------------------------

BOOL KRTHidDevice::MapButtonAndSendMessage(uint32_t usage, BOOL pressed, uint32_t* pMessage) {
  uint32_t message = kMsgNone;
  if (usage >= kFamily.firstButton && usage <= kFamily.lastButton) {
    message = ChangeMessage(m_primaryMessages[usage], pressed != 0);
    if (message != kMsgNone) SendDeviceData(KVXUSB_MSG_BUTTON, message);
  }
  if (pMessage != nullptr) *pMessage = message;
  return 1;
}
