// UsbTessalineClassicHidDevice: the Classic hand microphone.
#include "families/handmicrophones/UsbTessalineClassicHidDevice.h"

#include "CommonLib/Log.h"
#include "device/FamilyOutputWrite.h"
#include "device/ButtonAssignmentRegistry.h"
#include "families/handmicrophones/UsbTessalineHidDevice.h"

namespace {

constexpr uint32_t kModeSequenceOn = 202;
constexpr uint32_t kModeSequenceOff = 203;

}  // namespace

UsbTessalineClassicHidDevice::UsbTessalineClassicHidDevice() {
  m_dwFirstButton = 1;
  m_dwLastButton = 9;
  const uint32_t defaults[][2] = {{1, 2},  {2, 14}, {3, 8},  {4, 10}, {5, 4},
                                  {6, 6},  {7, 18}, {8, 12}, {9, 22}};
  for (const auto& entry : defaults) m_primaryMessages[entry[0]] = entry[1];
}

const char* UsbTessalineClassicHidDevice::GetDeviceTypeName() { return "6264"; }

HidManagerError UsbTessalineClassicHidDevice::SetLedMode(uint32_t ledMode) {
  KVX_LOG_PARAM("dwLedMode", "%u", ledMode);
  if (!IsValidDeviceHandle(m_hDevice)) return ERR_DEVICE_NOT_OPEN;
  m_dwOutputValue = UsbTessalineHidDevice::MicrophoneLedOutputValue(ledMode);
  return OutputWriteResult(WriteToDevice());
}

HidManagerError UsbTessalineClassicHidDevice::SetCommandMode(uint32_t command, uint32_t mode) {
  KVX_LOG_PARAM("dwCommand", "%u", command);
  KVX_LOG_PARAM("dwMode", "%u", mode);
  if (!IsValidDeviceHandle(m_hDevice)) return ERR_DEVICE_NOT_OPEN;
  if (mode == kModeSequenceOn) {
    m_sequence.SetSequenceEnabled(1);
    return ERR_NONE;
  }
  if (mode == kModeSequenceOff) {
    m_sequence.SetSequenceEnabled(0);
    return ERR_NONE;
  }
  return ERR_NOT_SUPPORTED;
}

HidManagerError UsbTessalineClassicHidDevice::AssignButtonToMessage(uint32_t button,
                                                                    uint32_t message,
                                                                    uint32_t third) {
  KVX_TRACE("UsbTessalineClassicHidDevice::AssignButtonToMessage");
  return UsbHidDevice::AssignButtonToMessage(button, message, third);
}

BOOL UsbTessalineClassicHidDevice::SaveDeviceData(HKEY key) {
  if (!ButtonAssignmentRegistry::SaveButtons(key, m_dwFirstButton, m_dwLastButton,
                                             m_primaryMessages)) {
    return 0;
  }
  return ButtonAssignmentRegistry::SaveSequenceEnabled(key, m_sequence.SequenceEnabled()) ? 1
                                                                                          : 0;
}

BOOL UsbTessalineClassicHidDevice::LoadDeviceData(HKEY key) {
  // The record-sequence switch is read even when no buttons were stored yet.
  ButtonAssignmentRegistry::LoadButtons(key, m_dwFirstButton, m_dwLastButton, m_primaryMessages);
  uint32_t enabled = m_sequence.SequenceEnabled();
  if (!ButtonAssignmentRegistry::LoadSequenceEnabled(key, enabled)) return 0;
  m_sequence.SetSequenceEnabled(enabled);
  return 1;
}

void UsbTessalineClassicHidDevice::PrepareButtonEvents(uint32_t usageCount) {
  m_sequence.PrepareClassic(*this, m_makeUsages, usageCount, m_dwPressedCount, m_dwMultiChange);
}

BOOL UsbTessalineClassicHidDevice::MapButtonAndSendMessage(uint32_t usage, BOOL pressed,
                                                           uint32_t* pMessage) {
  return m_sequence.MapClassic(*this, m_profile, usage, pressed != 0, m_dwMultiChange, pMessage);
}

void UsbTessalineClassicHidDevice::SendRecordSequence() {
  m_sequence.SendClassicRecordSequence(*this);
}

void UsbTessalineClassicHidDevice::SendReleaseSequence() {
  m_sequence.SendClassicReleaseSequence(*this);
}

uint32_t UsbTessalineClassicHidDevice::ButtonTableMessage(uint32_t usage) {
  return usage < m_primaryMessages.size() ? m_primaryMessages[usage] : 0;
}

void UsbTessalineClassicHidDevice::SendButtonMessage(uint32_t message) {
  SendDeviceData(KVXUSB_MSG_BUTTON, message);
}

void UsbTessalineClassicHidDevice::RememberPlayState(uint32_t message) {
  UpdatePlayState(message);
}
