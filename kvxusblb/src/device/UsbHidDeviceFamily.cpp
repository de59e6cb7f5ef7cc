// UsbHidDevice: what the device base does for its families (defaults and stored buttons).
#include "device/ButtonAssignmentRegistry.h"
#include "device/FamilyDescriptor.h"
#include "kvxusblb/UsbHidDevice.h"

void UsbHidDevice::ApplyFamilyDescriptor(const FamilyDescriptor& family) {
  m_dwDeviceType = family.deviceType;
  m_dwFirstButton = family.firstButton;
  m_dwLastButton = family.lastButton;
  m_primaryMessages.fill(0);
  m_alternateMessages.fill(0);
  for (const ButtonDefault& entry : family.buttons) {
    if (entry.button >= kUsageTableSize) continue;
    m_primaryMessages[entry.button] = entry.primary;
    m_alternateMessages[entry.button] = entry.alternate;
  }
}

BOOL UsbHidDevice::SaveButtonTable(HKEY key) {
  return ButtonAssignmentRegistry::SaveButtons(key, m_dwFirstButton, m_dwLastButton,
                                               m_primaryMessages)
             ? 1
             : 0;
}

BOOL UsbHidDevice::LoadButtonTable(HKEY key) {
  return ButtonAssignmentRegistry::LoadButtons(key, m_dwFirstButton, m_dwLastButton,
                                               m_primaryMessages)
             ? 1
             : 0;
}
