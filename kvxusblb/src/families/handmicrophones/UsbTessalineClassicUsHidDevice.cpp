// UsbTessalineClassicUsHidDevice: the US model of the Classic hand microphone.
#include "families/handmicrophones/UsbTessalineClassicUsHidDevice.h"

#include "CommonLib/Log.h"

const char* UsbTessalineClassicUsHidDevice::GetDeviceTypeName() { return kFamily.typeName; }

void UsbTessalineClassicUsHidDevice::PrepareButtonEvents(uint32_t usageCount) {
  m_sequence.PrepareUs(*this, m_makeUsages, m_previousUsages, usageCount, m_dwPressedCount,
                       m_dwMultiChange);
}

HidManagerError UsbTessalineClassicUsHidDevice::SetDirectMode(uint32_t on) {
  KVX_LOG_PARAM("Set", "%u", on);
  m_sequence.SetDirectMode(on);
  return ERR_NONE;
}

HidManagerError UsbTessalineClassicUsHidDevice::GetDirectMode(uint32_t* pOn) {
  if (pOn != nullptr) *pOn = m_sequence.DirectMode();
  return ERR_NONE;
}

BOOL UsbTessalineClassicUsHidDevice::MapButtonAndSendMessage(uint32_t usage, BOOL pressed,
                                                             uint32_t* pMessage) {
  return m_sequence.MapUs(*this, m_profile, usage, pressed != 0, m_dwMultiChange, pMessage);
}

void UsbTessalineClassicUsHidDevice::SendRecordSequence() {
  m_sequence.SendUsRecordSequence(*this);
}

void UsbTessalineClassicUsHidDevice::SendReleaseSequence() {
  m_sequence.SendUsReleaseSequence(*this, GetPlayState());
}
