// Holders of what the HID system seam hands out. Each releases through the seam that is
// installed when it releases (tests install theirs per case), so a device object's members
// own their handles and closing the device is a matter of resetting them.
#pragma once

#include <windows.h>

#include "CommonLib/ScopedObject.h"
#include "kvxusblb/HidSystem.h"

namespace kvxusb {
namespace holders {
inline void CloseDeviceFile(HANDLE handle) { HidSystem().CloseHandle(handle); }
inline void FreePreparsedData(PHIDP_PREPARSED_DATA data) {
  HidSystem().HidD_FreePreparsedData(data);
}
inline void DestroyDeviceInfoSet(HDEVINFO set) { HidSystem().SetupDiDestroyDeviceInfoList(set); }
inline void UnregisterNotification(HDEVNOTIFY notification) {
  HidSystem().UnregisterDeviceNotification(notification);
}
}  // namespace holders

// A handle from HidSystem().CreateFileA. Empty is INVALID_HANDLE_VALUE, what a closed device
// reports as its handle.
class ScopedDeviceFile : public ScopedObject<HANDLE, &holders::CloseDeviceFile, -1, 0> {
 public:
  using ScopedObject::ScopedObject;
  // Reads as the plain handle wherever a HANDLE is expected (the families test it, messages
  // carry it), so only owning code deals with the holder.
  operator HANDLE() const { return Get(); }
};

using ScopedPreparsedData = ScopedObject<PHIDP_PREPARSED_DATA, &holders::FreePreparsedData, 0>;
using ScopedDeviceInfoSet = ScopedObject<HDEVINFO, &holders::DestroyDeviceInfoSet, -1, 0>;
using ScopedDeviceNotification = ScopedObject<HDEVNOTIFY, &holders::UnregisterNotification, 0>;

}  // namespace kvxusb
