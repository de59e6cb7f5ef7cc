// KRT9400HidDevice: the recorder models with the Classic record sequence.
#include "families/recorders/KRT9400HidDevice.h"

const char* KRT9400HidDevice::GetDeviceTypeName() {
  return kFamily.TypeNameFor(DevIdProductId(GetDeviceId()));
}

void KRT9400HidDevice::PrepareButtonEvents(uint32_t usageCount) {
  m_sequence.PrepareClassic(*this, m_makeUsages, usageCount, m_dwPressedCount, m_dwMultiChange);
}

BOOL KRT9400HidDevice::MapButtonAndSendMessage(uint32_t usage, BOOL pressed,
                                               uint32_t* pMessage) {
  return m_sequence.MapClassic(*this, m_profile, usage, pressed != 0, m_dwMultiChange, pMessage);
}

void KRT9400HidDevice::SendRecordSequence() { m_sequence.SendClassicRecordSequence(*this); }

void KRT9400HidDevice::SendReleaseSequence() { m_sequence.SendClassicReleaseSequence(*this); }

uint32_t KRT9400HidDevice::ButtonTableMessage(uint32_t usage) {
  return usage < m_primaryMessages.size() ? m_primaryMessages[usage] : 0;
}

void KRT9400HidDevice::SendButtonMessage(uint32_t message) {
  SendDeviceData(KVXUSB_MSG_BUTTON, message);
}

void KRT9400HidDevice::RememberPlayState(uint32_t message) { UpdatePlayState(message); }
