// UsbTessalineHidDevice: the first-generation hand microphone.
#include "families/handmicrophones/UsbTessalineHidDevice.h"

#include "CommonLib/Log.h"
#include "device/ButtonMessages.h"
#include "device/FamilyOutputWrite.h"
#include "device/SequenceButtonMapper.h"

namespace {

constexpr uint32_t kModeBottomButtonRight = 200;
constexpr uint32_t kModeBottomButtonLeft = 201;
// The command-mode bits of the output value: bit 6 the left bottom button, bit 7 "mode set".
constexpr ULONG kLowBitsMask = 0x3F;
constexpr ULONG kBottomButtonLeftBit = 0x40;
constexpr ULONG kModeValidBit = 0x80;

// The LED modes the microphones show, as output values; every other mode is all off.
struct LedOutputValue {
  uint32_t ledMode;
  ULONG value;
};
constexpr LedOutputValue kLedOutputValues[] = {
    {102, 124}, {103, 125}, {104, 126}, {106, 115}, {107, 119},
    {108, 123}, {110, 79},  {111, 95},  {112, 111},
};
constexpr ULONG kAllLedsOff = 127;

}  // namespace

UsbTessalineHidDevice::UsbTessalineHidDevice() { ApplyFamilyDescriptor(kFamily); }

const char* UsbTessalineHidDevice::GetDeviceTypeName() { return kFamily.typeName; }

ULONG UsbTessalineHidDevice::MicrophoneLedOutputValue(uint32_t ledMode) {
  for (const LedOutputValue& entry : kLedOutputValues) {
    if (entry.ledMode == ledMode) return entry.value;
  }
  return kAllLedsOff;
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
    case SequenceButtonMapper::kModeSequenceOn:
    case SequenceButtonMapper::kModeSequenceOff:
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

BOOL UsbTessalineHidDevice::SaveDeviceData(HKEY key) { return SaveButtonTable(key); }

BOOL UsbTessalineHidDevice::LoadDeviceData(HKEY key) { return LoadButtonTable(key); }

HidManagerError UsbTessalineHidDevice::GetDeviceConfiguration(uint32_t* /*pFlags*/) {
  return ERR_NONE;
}

HidManagerError UsbTessalineHidDevice::SetDeviceConfiguration(uint32_t /*flags*/) {
  return ERR_NONE;
}

BOOL UsbTessalineHidDevice::MapButtonAndSendMessage(uint32_t usage, BOOL pressed,
                                                    uint32_t* pMessage) {
  uint32_t message = kMsgNone;
  if (usage >= kFamily.firstButton && usage <= kFamily.lastButton) {
    message = ChangeMessage(m_primaryMessages[usage], pressed != 0);
    if (message != kMsgNone) SendDeviceData(KVXUSB_MSG_BUTTON, message);
  }
  if (pMessage != nullptr) *pMessage = message;
  return 1;
}
