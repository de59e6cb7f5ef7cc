// UsbTessalineHidDevice: the first-generation hand microphone.
#include "families/handmicrophones/UsbTessalineHidDevice.h"

#include "CommonLib/Log.h"
#include "device/FamilyOutputWrite.h"
#include "device/ButtonAssignmentRegistry.h"

namespace {

constexpr uint32_t kModeBottomButtonRight = 200;
constexpr uint32_t kModeBottomButtonLeft = 201;
constexpr uint32_t kModeSequenceOn = 202;
constexpr uint32_t kModeSequenceOff = 203;
// The command-mode bits of the output value: bit 6 the left bottom button, bit 7 "mode set".
constexpr ULONG kLowBitsMask = 0x3F;
constexpr ULONG kBottomButtonLeftBit = 0x40;
constexpr ULONG kModeValidBit = 0x80;

}  // namespace

UsbTessalineHidDevice::UsbTessalineHidDevice() {
  m_dwFirstButton = kFirstUsage;
  m_dwLastButton = kLastUsage;
  const uint32_t defaults[][2] = {{1, 1},  {2, 14}, {3, 8},  {4, 10},
                                  {5, 20}, {6, 6},  {7, 18}, {8, 12}};
  for (const auto& entry : defaults) m_primaryMessages[entry[0]] = entry[1];
}

const char* UsbTessalineHidDevice::GetDeviceTypeName() { return "6274"; }

ULONG UsbTessalineHidDevice::MicrophoneLedOutputValue(uint32_t ledMode) {
  switch (ledMode) {
    case 102: return 124;
    case 103: return 125;
    case 104: return 126;
    case 106: return 115;
    case 107: return 119;
    case 108: return 123;
    case 110: return 79;
    case 111: return 95;
    case 112: return 111;
    default: return 127;
  }
}

HidManagerError UsbTessalineHidDevice::SetLedMode(uint32_t ledMode) {
  KVX_LOG_PARAM("dwLedMode", "%u", ledMode);
  m_dwOutputValue = MicrophoneLedOutputValue(ledMode);
  return OutputWriteResult(WriteToDevice());
}

HidManagerError UsbTessalineHidDevice::SetCommandMode(uint32_t command, uint32_t mode) {
  KVX_LOG_PARAM("dwCommand", "%u", command);
  KVX_LOG_PARAM("dwMode", "%u", mode);
  if (!IsValidDeviceHandle(m_hDevice)) return ERR_DEVICE_NOT_OPEN;
  switch (mode) {
    case kModeBottomButtonRight:
      m_dwOutputValue &= kLowBitsMask;
      break;
    case kModeBottomButtonLeft:
      m_dwOutputValue |= kBottomButtonLeftBit;
      break;
    case kModeSequenceOn:
    case kModeSequenceOff:
      return ERR_NONE;
    default:
      return ERR_NOT_SUPPORTED;
  }
  m_dwOutputValue |= kModeValidBit;
  return OutputWriteResult(WriteToDevice());
}

HidManagerError UsbTessalineHidDevice::AssignButtonToMessage(uint32_t button, uint32_t message,
                                                             uint32_t third) {
  KVX_TRACE("UsbTessalineHidDevice::AssignButtonToMessage");
  return UsbHidDevice::AssignButtonToMessage(button, message, third);
}

BOOL UsbTessalineHidDevice::SaveDeviceData(HKEY key) {
  return ButtonAssignmentRegistry::SaveButtons(key, m_dwFirstButton, m_dwLastButton,
                                               m_primaryMessages)
             ? 1
             : 0;
}

BOOL UsbTessalineHidDevice::LoadDeviceData(HKEY key) {
  return ButtonAssignmentRegistry::LoadButtons(key, m_dwFirstButton, m_dwLastButton,
                                               m_primaryMessages)
             ? 1
             : 0;
}

HidManagerError UsbTessalineHidDevice::GetDeviceConfiguration(uint32_t* /*pFlags*/) {
  return ERR_NONE;
}

HidManagerError UsbTessalineHidDevice::SetDeviceConfiguration(uint32_t /*flags*/) {
  return ERR_NONE;
}

BOOL UsbTessalineHidDevice::MapButtonAndSendMessage(uint32_t usage, BOOL pressed,
                                                    uint32_t* pMessage) {
  uint32_t message = 1;
  if (usage >= kFirstUsage && usage <= kLastUsage) {
    message = m_primaryMessages[usage] + (pressed ? 0 : 1);
    if (message != 1) SendDeviceData(KVXUSB_MSG_BUTTON, message);
  }
  if (pMessage != nullptr) *pMessage = message;
  return 1;
}
