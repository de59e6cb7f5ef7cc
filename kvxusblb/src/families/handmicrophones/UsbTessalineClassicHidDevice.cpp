// UsbTessalineClassicHidDevice: the Classic hand microphone.
#include "families/handmicrophones/UsbTessalineClassicHidDevice.h"

#include "CommonLib/Log.h"
#include "device/ButtonAssignmentRegistry.h"
#include "device/FamilyOutputWrite.h"
#include "families/handmicrophones/UsbTessalineHidDevice.h"

UsbTessalineClassicHidDevice::UsbTessalineClassicHidDevice() { ApplyFamilyDescriptor(kFamily); }

const char* UsbTessalineClassicHidDevice::GetDeviceTypeName() { return kFamily.typeName; }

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
  return m_sequence.ApplySequenceMode(mode) ? ERR_NONE : ERR_NOT_SUPPORTED;
}

HidManagerError UsbTessalineClassicHidDevice::AssignButtonToMessage(uint32_t button,
                                                                    uint32_t message,
                                                                    uint32_t third) {
  KVX_TRACE("UsbTessalineClassicHidDevice::AssignButtonToMessage");
  return UsbHidDevice::AssignButtonToMessage(button, message, third);
}

BOOL UsbTessalineClassicHidDevice::SaveDeviceData(HKEY key) {
  return SaveButtonTable(key) && ButtonAssignmentRegistry::SaveSequenceSwitch(key, m_sequence);
}

BOOL UsbTessalineClassicHidDevice::LoadDeviceData(HKEY key) {
  // The record-sequence switch is read even when no buttons were stored yet.
  LoadButtonTable(key);
  return ButtonAssignmentRegistry::LoadSequenceSwitch(key, m_sequence) ? 1 : 0;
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
