// UsbFootSwitchHidDevice: the maker's foot switch and its pedal rules.
#include "families/footswitches/UsbFootSwitchHidDevice.h"

#include "CommonLib/Log.h"
#include "device/ButtonMessages.h"

UsbFootSwitchHidDevice::UsbFootSwitchHidDevice() : UsbFootSwitchHidDevice(kFamily) {}

UsbFootSwitchHidDevice::UsbFootSwitchHidDevice(const FamilyDescriptor& family) {
  ApplyFamilyDescriptor(family);
  m_pedals.TakePedalNumbers(family);
}

const char* UsbFootSwitchHidDevice::GetDeviceTypeName() { return kFamily.typeName; }

HidManagerError UsbFootSwitchHidDevice::AssignButtonToMessage(uint32_t button, uint32_t message,
                                                              uint32_t third) {
  KVX_TRACE("UsbFootSwitchHidDevice::AssignButtonToMessage");
  return UsbHidDevice::AssignButtonToMessage(button, message, third);
}

BOOL UsbFootSwitchHidDevice::SaveDeviceData(HKEY key) { return SaveButtonTable(key); }

BOOL UsbFootSwitchHidDevice::LoadDeviceData(HKEY key) { return LoadButtonTable(key); }

BOOL UsbFootSwitchHidDevice::MapButtonAndSendMessage(uint32_t usage, BOOL pressed,
                                                     uint32_t* pMessage) {
  uint32_t message = kMsgNone;
  if (usage >= 1 && usage <= m_dwLastButton && usage < m_primaryMessages.size()) {
    const auto& table =
        ChosenButtonTable(m_dwGQTConfiguration, m_primaryMessages, m_alternateMessages);
    message = ChangeMessage(table[usage], pressed != 0);
    m_pedals.MapButton(*this, m_activeMessages, usage, message, pressed != 0, kMsgPedalsIdle);
  }
  if (pMessage != nullptr) *pMessage = message;
  return 1;
}

bool UsbFootSwitchHidDevice::IsLowerPedalActive(uint32_t pedal) {
  return PedalMapper::IsLowerPedalActive(m_activeMessages, pedal);
}

uint32_t UsbFootSwitchHidDevice::GetNextActivePedalMessage(uint32_t pedal) {
  return PedalMapper::GetNextActivePedalMessage(m_activeMessages, pedal);
}

void UsbFootSwitchHidDevice::SendButtonMessage(uint32_t message) {
  SendDeviceData(KVXUSB_MSG_BUTTON, message);
}
