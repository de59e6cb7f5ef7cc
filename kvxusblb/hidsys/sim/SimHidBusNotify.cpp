// The simulated bus's device-notification registrations.
#include <cstddef>

#include "SimHidBusState.h"

namespace simbus {

namespace {

// Sets the calling thread's last error and hands the value back, so one return statement reports
// both. Success stores ERROR_SUCCESS as well, which wipes out an older error.
template <typename T>
T Finish(T value, DWORD error) {
  ::SetLastError(error);
  return value;
}

}  // namespace

// Checks flags, window and filter first, fills a local Registration and stores it as the last
// step, so a rejected call leaves the bus unchanged.
HDEVNOTIFY SimHidBus::RegisterDeviceNotificationA(HANDLE recipient, LPVOID filter, DWORD flags) {
  // Only window recipients: the device library has no service.
  if ((flags & DEVICE_NOTIFY_SERVICE_HANDLE) != 0) {
    return Finish<HDEVNOTIFY>(nullptr, ERROR_NOT_SUPPORTED);
  }
  HWND window = static_cast<HWND>(recipient);
  if (!::IsWindow(window)) return Finish<HDEVNOTIFY>(nullptr, ERROR_INVALID_WINDOW_HANDLE);
  const auto* header = static_cast<const DEV_BROADCAST_HDR*>(filter);
  if (header == nullptr || header->dbch_size < sizeof(DEV_BROADCAST_HDR)) {
    return Finish<HDEVNOTIFY>(nullptr, ERROR_INVALID_DATA);
  }
  Registration registration;
  registration.window = window;
  std::lock_guard<std::mutex> lock(m_state->mutex);
  if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
    // The filter must reach up to the name but need not contain one: 28 bytes pass, 27 fail.
    if (header->dbch_size < offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name)) {
      return Finish<HDEVNOTIFY>(nullptr, ERROR_INVALID_DATA);
    }
    const auto* data = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(filter);
    registration.interfaceClass = data->dbcc_classguid;
    registration.allClasses = (flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) != 0;
  } else if (header->dbch_devicetype == DBT_DEVTYP_HANDLE) {
    if (header->dbch_size < offsetof(DEV_BROADCAST_HANDLE, dbch_eventguid)) {
      return Finish<HDEVNOTIFY>(nullptr, ERROR_INVALID_DATA);
    }
    const auto* data = static_cast<const DEV_BROADCAST_HANDLE*>(filter);
    auto open = m_state->FindOpenLocked(data->dbch_handle);
    if (!open) return Finish<HDEVNOTIFY>(nullptr, ERROR_INVALID_HANDLE);
    // A handle can still be known to the bus although its device has gone or was plugged again;
    // such a handle takes no registration.
    if (m_state->LiveDeviceLocked(*open) == nullptr) {
      return Finish<HDEVNOTIFY>(nullptr, ERROR_DEVICE_NOT_CONNECTED);
    }
    registration.forHandle = true;
    registration.handle = data->dbch_handle;
    // The generation is stored beside the id because a new plug raises it, which sets this
    // registration apart from later connections of the same device.
    registration.device = open->device;
    registration.generation = open->generation;
  } else {
    return Finish<HDEVNOTIFY>(nullptr, ERROR_INVALID_DATA);
  }
  // A token only: never dereferenced, unique for the bus's life.
  HDEVNOTIFY token = reinterpret_cast<HDEVNOTIFY>(m_state->nextNotification);
  // The first token is 0x4E00, the next 0x4E08. None is null, so a token can't be mistaken for the
  // failure result.
  m_state->nextNotification += 8;
  m_state->registrations[token] = registration;
  return Finish(token, ERROR_SUCCESS);
}

// Erasing by token makes a second call with the same token fail with ERROR_INVALID_HANDLE.
BOOL SimHidBus::UnregisterDeviceNotification(HDEVNOTIFY notification) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  if (m_state->registrations.erase(notification) == 0) {
    return Finish<BOOL>(FALSE, ERROR_INVALID_HANDLE);
  }
  return Finish<BOOL>(TRUE, ERROR_SUCCESS);
}

}  // namespace simbus
