// KRTHidDevice: the first pocket-recorder generation and its command collection.
#include "families/recorders/KRTHidDevice.h"

#include <fmt/format.h>

#include "CommonLib/Log.h"
#include "device/FamilyOutputWrite.h"
#include "device/ButtonAssignmentRegistry.h"

namespace {

constexpr USHORT kRecorderVendorId = 0x0911;
constexpr uint32_t kLastMappedUsage = 12;
constexpr uint32_t kModeSequenceOn = 202;
constexpr uint32_t kModeSequenceOff = 203;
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

std::atomic<int32_t> KRTHidDevice::s_clockSequenceCounter{0};

KRTHidDevice::KRTHidDevice() {
  m_dwDeviceType = kRecorderType;
  m_dwFirstButton = 1;
  m_dwLastButton = kLastMappedUsage;
  const uint32_t defaults[][2] = {{1, 2},   {2, 14},  {3, 8},   {4, 10},  {5, 4},  {6, 6},
                                  {7, 30},  {8, 12},  {9, 32},  {10, 34}, {11, 36}, {12, 38},
                                  {13, 1},  {14, 1},  {15, 1},  {16, 40}};
  for (const auto& entry : defaults) m_primaryMessages[entry[0]] = entry[1];
}

KRTHidDevice::~KRTHidDevice() = default;

BOOL KRTHidDevice::CloseHidDevice() {
  m_cmdInterface.CloseHidDevice();
  return UsbHidDevice::CloseHidDevice();
}

const char* KRTHidDevice::GetDeviceTypeName() {
  uint32_t devId = GetDeviceId();
  if (DevIdVendorId(devId) != kRecorderVendorId) return "KRT9220";
  switch (DevIdProductId(devId)) {
    case 9750: return "HVT9750";
    case 9850: return "KRT9850_00";
    case 9851: return "KRT9850_52";
    case 9400: return "KRT9400_00";
    case 9401: return "KRT9400_52";
    case 9450: return "KRT9450_00";
    case 9451: return "KRT9450_52";
    case 9350: return "KRT9350_00";
    case 9351: return "KRT9350_52";
    case 9360: return "KRT9360_00";
    case 9361: return "KRT9360_52";
    case 9250: return "KRT9250";
    case 955: return "KRT0955";
    case 5610: return "KRT5610_00";
    case 5611: return "KRT5610_52";
    default: return "KRT9220";
  }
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
  switch (state) {
    case 6: return SetLedMode(106);
    case 7: return SetLedMode(102);
    case 8: return SetLedMode(107);
    case 9: return SetLedMode(103);
    case 10: {
      // Both LEDs; a failure of the first write is not hidden by a later success.
      HidManagerError first = SetLedMode(106);
      HidManagerError second = SetLedMode(102);
      return second != ERR_NONE ? second : first;
    }
    case 13: return ERR_NOT_SUPPORTED;
    default: return SetLedMode(KVXUSB_LED_ALL_OFF);
  }
}

// ---- Commands ---------------------------------------------------------------------------------

uint32_t KRTHidDevice::MapRecorderCommand(uint32_t mode, uint32_t* pReadStatus,
                                          bool withUpgradeMode) {
  uint32_t readStatus = 1;
  uint32_t command = 0;
  switch (mode) {
    case 210: command = 1; break;
    case 211: command = 129; break;
    case 212: command = 2; break;
    case 213: command = 130; break;
    case 215: command = 4; break;
    case 216: command = 5; break;
    case 217: command = 6; break;
    case 218: command = 135; break;
    case 220:
      if (withUpgradeMode) {
        command = 136;
        readStatus = 0;
      }
      break;
    default: break;
  }
  if (pReadStatus != nullptr) *pReadStatus = command != 0 ? readStatus : 0;
  return command;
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
    if (s_clockSequenceCounter.load() >= 1 || mode == kClockSequenceStartMode) {
      return SendCClockCommand(mode);
    }
    if (mode == kModeSequenceOn || mode == kModeSequenceOff) {
      m_sequence.SetSequenceEnabled(mode == kModeSequenceOn ? 1 : 0);
      return ERR_NONE;
    }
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

HidManagerError KRTHidDevice::SendCClockCommand(uint32_t value) {
  KVX_LOG_PARAM("SendCClockCommand", "%u", value);
  uint32_t written = value;
  if (value == kClockSequenceStartMode) {
    // A new start also in the middle of a sequence: 214 is never a clock value.
    s_clockSequenceCounter.store(kClockSequenceLength);
    written = kClockStartCommand;
  }
  if (!m_cmdInterface.WriteToDevice(written)) {
    KVX_LOG_ERROR("", "SendCClockCommand: WriteToDevice() failed");
    s_clockSequenceCounter.store(0);
    return ERR_WRITE_REPORT;
  }
  if (value == kClockSequenceStartMode) return ERR_NONE;
  // The last clock value is answered with a status report; the ones before are not.
  if (s_clockSequenceCounter.fetch_sub(1) > 1) return ERR_NONE;
  s_clockSequenceCounter.store(0);
  return ReadStatusAnswer();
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
  if (!ButtonAssignmentRegistry::SaveButtons(key, m_dwFirstButton, m_dwLastButton,
                                             m_primaryMessages)) {
    return 0;
  }
  return ButtonAssignmentRegistry::SaveSequenceEnabled(key, m_sequence.SequenceEnabled()) ? 1
                                                                                          : 0;
}

BOOL KRTHidDevice::LoadDeviceData(HKEY key) {
  if (!ButtonAssignmentRegistry::LoadButtons(key, m_dwFirstButton, m_dwLastButton,
                                             m_primaryMessages)) {
    return 0;
  }
  uint32_t enabled = m_sequence.SequenceEnabled();
  if (!ButtonAssignmentRegistry::LoadSequenceEnabled(key, enabled)) return 0;
  m_sequence.SetSequenceEnabled(enabled);
  return 1;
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
  uint32_t message = 1;
  if (usage >= 1 && usage <= kLastMappedUsage) {
    message = m_primaryMessages[usage] + (pressed ? 0 : 1);
    if (message != 1) SendDeviceData(KVXUSB_MSG_BUTTON, message);
  }
  if (pMessage != nullptr) *pMessage = message;
  return 1;
}
