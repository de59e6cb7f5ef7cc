// UsbKestramodHidDevice: the transcription control box.
#include "families/transcriptionbox/UsbKestramodHidDevice.h"

#include "CommonLib/Log.h"
#include "device/ButtonAssignmentRegistry.h"

namespace {

constexpr uint32_t kFootSwitchType = 3;
constexpr uint32_t kPrimaryTableFlag = 0x1;
constexpr uint32_t kLastUsage = 3;
constexpr uint32_t kIdleMessage = 2;
constexpr uint32_t kStartMessage = 3;
// Messages that bring their own start or end (as on the foot switches).
constexpr uint32_t kNoStartMessage = 20;
constexpr uint32_t kNoIdleMessage = 21;

}  // namespace

UsbKestramodHidDevice::UsbKestramodHidDevice() {
  m_dwDeviceType = kFootSwitchType;
  m_dwFirstButton = 1;
  m_dwLastButton = kLastUsage;
  const uint32_t defaults[][2] = {{1, 12}, {2, 4}, {3, 14}};
  for (const auto& entry : defaults) {
    m_primaryMessages[entry[0]] = entry[1];
    m_alternateMessages[entry[0]] = entry[1];
  }
}

const char* UsbKestramodHidDevice::GetDeviceTypeName() { return "6220"; }

HidManagerError UsbKestramodHidDevice::AssignButtonToMessage(uint32_t button, uint32_t message,
                                                             uint32_t third) {
  KVX_TRACE("UsbKestramodHidDevice::AssignButtonToMessage");
  return UsbHidDevice::AssignButtonToMessage(button, message, third);
}

BOOL UsbKestramodHidDevice::SaveDeviceData(HKEY key) {
  return ButtonAssignmentRegistry::SaveButtons(key, m_dwFirstButton, m_dwLastButton,
                                               m_primaryMessages)
             ? 1
             : 0;
}

BOOL UsbKestramodHidDevice::LoadDeviceData(HKEY key) {
  return ButtonAssignmentRegistry::LoadButtons(key, m_dwFirstButton, m_dwLastButton,
                                               m_primaryMessages)
             ? 1
             : 0;
}

BOOL UsbKestramodHidDevice::MapButtonAndSendMessage(uint32_t usage, BOOL pressed,
                                                    uint32_t* pMessage) {
  uint32_t message = 1;
  if (usage >= 1 && usage <= kLastUsage) {
    const auto& table =
        (m_dwGQTConfiguration & kPrimaryTableFlag) ? m_primaryMessages : m_alternateMessages;
    message = table[usage] + (pressed ? 0 : 1);
  }
  if (pMessage != nullptr) *pMessage = message;
  if (message == 1) return 1;

  if (m_dwHeld != 0) {
    SendDeviceData(KVXUSB_MSG_BUTTON, message);
    if (m_dwPressedCount < 1 && message != kNoIdleMessage) {
      SendDeviceData(KVXUSB_MSG_BUTTON, kIdleMessage);
    }
  } else {
    if (m_dwPressedCount < 2 && message != kNoStartMessage) {
      SendDeviceData(KVXUSB_MSG_BUTTON, kStartMessage);
    }
    SendDeviceData(KVXUSB_MSG_BUTTON, message);
  }
  m_dwHeld = pressed ? 1 : 0;
  return 1;
}
