// KRT9400_52HidDevice: the US recorder models with the US-style button mapping.
#include "families/recorders/KRT9400_52HidDevice.h"

const char* KRT9400_52HidDevice::GetDeviceTypeName() {
  return kFamily.TypeNameFor(DevIdProductId(GetDeviceId()));
}

void KRT9400_52HidDevice::PrepareButtonEvents(uint32_t usageCount) {
  m_sequence.PrepareUs(*this, m_makeUsages, m_previousUsages, usageCount, m_dwPressedCount,
                       m_dwMultiChange);
}

BOOL KRT9400_52HidDevice::MapButtonAndSendMessage(uint32_t usage, BOOL pressed,
                                                  uint32_t* pMessage) {
  return m_sequence.MapUs(*this, m_profile, usage, pressed != 0, m_dwMultiChange, pMessage);
}

void KRT9400_52HidDevice::SendRecordSequence() { m_sequence.SendUsRecordSequence(*this); }

void KRT9400_52HidDevice::SendReleaseSequence() {
  m_sequence.SendUsReleaseSequence(*this, GetPlayState());
}
