// UsbKestramodHidDevice: the transcription control box.
#include "families/transcriptionbox/UsbKestramodHidDevice.h"

#include "CommonLib/Log.h"
#include "device/ButtonMessages.h"

UsbKestramodHidDevice::UsbKestramodHidDevice() { ApplyFamilyDescriptor(kFamily); }

const char* UsbKestramodHidDevice::GetDeviceTypeName() { return kFamily.typeName; }

HidManagerError UsbKestramodHidDevice::AssignButtonToMessage(uint32_t button, uint32_t message,
                                                             uint32_t third) {
  KVX_TRACE("UsbKestramodHidDevice::AssignButtonToMessage");
  return UsbHidDevice::AssignButtonToMessage(button, message, third);
}

BOOL UsbKestramodHidDevice::SaveDeviceData(HKEY key) { return SaveButtonTable(key); }

BOOL UsbKestramodHidDevice::LoadDeviceData(HKEY key) { return LoadButtonTable(key); }

BOOL UsbKestramodHidDevice::MapButtonAndSendMessage(uint32_t usage, BOOL pressed,
                                                    uint32_t* pMessage) {
  uint32_t message = kMsgNone;
  if (usage >= 1 && usage <= m_dwLastButton && usage < m_primaryMessages.size()) {
    const auto& table =
        ChosenButtonTable(m_dwGQTConfiguration, m_primaryMessages, m_alternateMessages);
    message = ChangeMessage(table[usage], pressed != 0);
  }
  if (pMessage != nullptr) *pMessage = message;
  if (message == kMsgNone) return 1;

  if (m_dwHeld != 0) {
    SendDeviceData(KVXUSB_MSG_BUTTON, message);
    if (m_dwPressedCount < 1 && message != kMsgSelfFramedReleased) {
      SendDeviceData(KVXUSB_MSG_BUTTON, kMsgPedalsIdle);
    }
  } else {
    if (m_dwPressedCount < 2 && message != kMsgSelfFramed) {
      SendDeviceData(KVXUSB_MSG_BUTTON, kMsgPedalsStart);
    }
    SendDeviceData(KVXUSB_MSG_BUTTON, message);
  }
  m_dwHeld = pressed ? 1 : 0;
  return 1;
}
