// UsbVecFootSwitchHidDevice: the VEC foot switch.
#include "families/footswitches/UsbVecFootSwitchHidDevice.h"

#include "CommonLib/Log.h"
#include "device/ButtonAssignmentRegistry.h"

namespace {

constexpr uint32_t kFootSwitchType = 3;
constexpr uint32_t kPrimaryTableFlag = 0x1;
constexpr uint32_t kLastUsage = 4;
constexpr uint32_t kIdleMessage = 2;
// The default-pedal entry and what it stands for.
constexpr uint32_t kDefaultPedalEntry = 256;
constexpr uint32_t kDefaultPedalPressed = 12;
constexpr uint32_t kDefaultPedalIdle = 4;

}  // namespace

UsbVecFootSwitchHidDevice::UsbVecFootSwitchHidDevice() {
  m_dwDeviceType = kFootSwitchType;
  m_dwFirstButton = 1;
  m_dwLastButton = kLastUsage;
  const uint32_t defaults[][3] = {{1, 14, 1}, {2, 4, 3}, {3, 12, 2}, {4, 10, 4}};
  for (const auto& entry : defaults) {
    m_primaryMessages[entry[0]] = entry[1];
    m_alternateMessages[entry[0]] = entry[1];
    m_pedalNumbers[entry[0]] = entry[2];
  }
}

const char* UsbVecFootSwitchHidDevice::GetDeviceTypeName() { return "VEC_USB"; }

HidManagerError UsbVecFootSwitchHidDevice::AssignButtonToMessage(uint32_t button,
                                                                 uint32_t message,
                                                                 uint32_t third) {
  KVX_TRACE("UsbVecFootSwitchHidDevice::AssignButtonToMessage");
  return UsbHidDevice::AssignButtonToMessage(button, message, third);
}

BOOL UsbVecFootSwitchHidDevice::SaveDeviceData(HKEY key) {
  return ButtonAssignmentRegistry::SaveButtons(key, m_dwFirstButton, m_dwLastButton,
                                               m_primaryMessages)
             ? 1
             : 0;
}

BOOL UsbVecFootSwitchHidDevice::LoadDeviceData(HKEY key) {
  return ButtonAssignmentRegistry::LoadButtons(key, m_dwFirstButton, m_dwLastButton,
                                               m_primaryMessages)
             ? 1
             : 0;
}

uint32_t UsbVecFootSwitchHidDevice::PedalNumber(uint32_t usage) const {
  return usage < m_pedalNumbers.size() ? m_pedalNumbers[usage] : 0;
}

BOOL UsbVecFootSwitchHidDevice::MapButtonAndSendMessage(uint32_t usage, BOOL pressed,
                                                        uint32_t* pMessage) {
  uint32_t message = 1;
  if (usage >= 1 && usage <= kLastUsage) {
    bool defaultPedal = m_primaryMessages[usage] == kDefaultPedalEntry;
    uint32_t idle = defaultPedal ? kDefaultPedalIdle : kIdleMessage;
    if ((m_dwGQTConfiguration & kPrimaryTableFlag) == 0) {
      message = m_alternateMessages[usage] + (pressed ? 0 : 1);
    } else if (defaultPedal) {
      message = kDefaultPedalPressed + (pressed ? 0 : 1);
    } else {
      message = m_primaryMessages[usage] + (pressed ? 0 : 1);
    }
    if (message != 1) {
      PedalMapper::Map(*this, m_activeMessages, PedalNumber(usage), message, pressed != 0, idle);
    }
  }
  if (pMessage != nullptr) *pMessage = message;
  return 1;
}

bool UsbVecFootSwitchHidDevice::IsLowerPedalActive(uint32_t pedal) {
  return PedalMapper::IsLowerPedalActive(m_activeMessages, pedal);
}

uint32_t UsbVecFootSwitchHidDevice::GetNextActivePedalMessage(uint32_t pedal) {
  return PedalMapper::GetNextActivePedalMessage(m_activeMessages, pedal);
}

void UsbVecFootSwitchHidDevice::SendButtonMessage(uint32_t message) {
  SendDeviceData(KVXUSB_MSG_BUTTON, message);
}
