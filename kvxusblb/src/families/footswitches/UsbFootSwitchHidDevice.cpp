// UsbFootSwitchHidDevice: the maker's foot switch and its pedal rules.
#include "families/footswitches/UsbFootSwitchHidDevice.h"

#include "CommonLib/Log.h"
#include "device/ButtonAssignmentRegistry.h"

namespace {

constexpr uint32_t kPrimaryTableFlag = 0x1;
constexpr uint32_t kIdleMessage = 2;

}  // namespace

UsbFootSwitchHidDevice::UsbFootSwitchHidDevice() {
  m_dwDeviceType = kFootSwitchType;
  static const ButtonDefault kDefaults[] = {{1, 12, 12, 2}, {2, 4, 4, 3}, {3, 14, 14, 1}};
  SetButtonDefaults(kDefaults);
}

const char* UsbFootSwitchHidDevice::GetDeviceTypeName() { return "6220"; }

HidManagerError UsbFootSwitchHidDevice::AssignButtonToMessage(uint32_t button, uint32_t message,
                                                              uint32_t third) {
  KVX_TRACE("UsbFootSwitchHidDevice::AssignButtonToMessage");
  return UsbHidDevice::AssignButtonToMessage(button, message, third);
}

BOOL UsbFootSwitchHidDevice::SaveDeviceData(HKEY key) {
  return ButtonAssignmentRegistry::SaveButtons(key, m_dwFirstButton, m_dwLastButton,
                                               m_primaryMessages)
             ? 1
             : 0;
}

BOOL UsbFootSwitchHidDevice::LoadDeviceData(HKEY key) {
  return ButtonAssignmentRegistry::LoadButtons(key, m_dwFirstButton, m_dwLastButton,
                                               m_primaryMessages)
             ? 1
             : 0;
}

uint32_t UsbFootSwitchHidDevice::PedalNumber(uint32_t usage) const {
  return usage < m_pedalNumbers.size() ? m_pedalNumbers[usage] : 0;
}

BOOL UsbFootSwitchHidDevice::MapButtonAndSendMessage(uint32_t usage, BOOL pressed,
                                                     uint32_t* pMessage) {
  uint32_t message = 1;
  if (usage >= 1 && usage <= m_dwLastButton && usage < m_primaryMessages.size()) {
    const auto& table =
        (m_dwGQTConfiguration & kPrimaryTableFlag) ? m_primaryMessages : m_alternateMessages;
    message = table[usage] + (pressed ? 0 : 1);
    if (message != 1) {
      PedalMapper::Map(*this, m_activeMessages, PedalNumber(usage), message, pressed != 0,
                       kIdleMessage);
    }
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
