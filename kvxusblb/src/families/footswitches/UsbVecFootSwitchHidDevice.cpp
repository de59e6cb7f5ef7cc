// UsbVecFootSwitchHidDevice: the VEC foot switch.
#include "families/footswitches/UsbVecFootSwitchHidDevice.h"

#include "CommonLib/Log.h"
#include "device/ButtonMessages.h"

namespace {

// The default-pedal entry and what it stands for.
constexpr uint32_t kDefaultPedalEntry = 256;
constexpr uint32_t kDefaultPedalPressed = 12;
constexpr uint32_t kDefaultPedalIdle = kMsgPlay;

}  // namespace

UsbVecFootSwitchHidDevice::UsbVecFootSwitchHidDevice() {
  ApplyFamilyDescriptor(kFamily);
  m_pedals.TakePedalNumbers(kFamily);
}

const char* UsbVecFootSwitchHidDevice::GetDeviceTypeName() { return kFamily.typeName; }

HidManagerError UsbVecFootSwitchHidDevice::AssignButtonToMessage(uint32_t button,
                                                                 uint32_t message,
                                                                 uint32_t third) {
  KVX_TRACE("UsbVecFootSwitchHidDevice::AssignButtonToMessage");
  return UsbHidDevice::AssignButtonToMessage(button, message, third);
}

BOOL UsbVecFootSwitchHidDevice::SaveDeviceData(HKEY key) { return SaveButtonTable(key); }

BOOL UsbVecFootSwitchHidDevice::LoadDeviceData(HKEY key) { return LoadButtonTable(key); }

BOOL UsbVecFootSwitchHidDevice::MapButtonAndSendMessage(uint32_t usage, BOOL pressed,
                                                        uint32_t* pMessage) {
  uint32_t message = kMsgNone;
  if (usage >= 1 && usage <= m_dwLastButton && usage < m_primaryMessages.size()) {
    bool defaultPedal = m_primaryMessages[usage] == kDefaultPedalEntry;
    uint32_t idle = defaultPedal ? kDefaultPedalIdle : kMsgPedalsIdle;
    // The alternate table takes precedence over the default pedal.
    uint32_t entry = (m_dwGQTConfiguration & kPrimaryTableFlag) == 0 ? m_alternateMessages[usage]
                     : defaultPedal                                  ? kDefaultPedalPressed
                                                                     : m_primaryMessages[usage];
    message = ChangeMessage(entry, pressed != 0);
    m_pedals.MapButton(*this, m_activeMessages, usage, message, pressed != 0, idle);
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
