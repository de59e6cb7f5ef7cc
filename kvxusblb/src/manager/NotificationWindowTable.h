// The process-wide table that maps each notification window to its handler.
//
// Written when a handler's window is created and destroyed (on that handler's thread), read
// for every message; one lock serialises all of it.
#pragma once

#include <windows.h>

#include <cstddef>

class CDeviceNotificationHandler;

namespace kvxusb {

class NotificationWindowTable {
 public:
  // False when the table is full (the window must not be created).
  static bool Add(HWND window, CDeviceNotificationHandler* handler);
  static void Remove(HWND window);
  // The handler of `window`, or null.
  static CDeviceNotificationHandler* Find(HWND window);
  static size_t Count();
};

}  // namespace kvxusb
