// The device-notification thread's window: its message loop and its messages.
#include <objbase.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/LastErrorLog.h"
#include "CommonLib/Log.h"
#include "manager/NotificationWindowTable.h"
#include "manager/DeviceNotificationHandler.h"
#include "kvxusblb/HidManagerBase.h"

namespace {

// Window messages reach this window from any process in the session, so the broadcast a
// WM_DEVICECHANGE points at is copied out with a read that fails, rather than faults, on an
// address that is not readable.
bool ReadBroadcast(LPARAM address, void* into, size_t size) {
  if (address == 0) return false;
  SIZE_T got = 0;
  return ::ReadProcessMemory(::GetCurrentProcess(), reinterpret_cast<const void*>(address), into,
                             size, &got) &&
         got == size;
}

std::string MakeClassName() {
  GUID guid = {};
  if (FAILED(::CoCreateGuid(&guid))) {
    // Any name unique in the process will do; the window table tells handlers apart anyway.
    guid.Data1 = ::GetCurrentThreadId();
    guid.Data2 = static_cast<unsigned short>(::GetTickCount());
  }
  return fmt::format("KVXUSB_{:08x}-{:04x}-{:04x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
                     guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                     guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6],
                     guid.Data4[7]);
}

}  // namespace

DWORD CDeviceNotificationHandler::DeviceNotificationThreadProc(CDeviceNotificationHandler* handler) {
  if (handler == nullptr) {
    KVX_LOG_ERROR("", "DeviceNotificationThreadProc: invalid parameter!");
    return 0;
  }
  GuardedCall(KVX_GUARD_SITE("Exception in DeviceNotificationThreadProc"),
              [handler] { handler->RunThread(); });
  return 0;
}

void CDeviceNotificationHandler::RunThread() {
  KVX_TRACE("CDeviceNotificationHandler::DeviceNotificationThreadProc");
  const std::string className = MakeClassName();
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = &ApplicationHandlerWndProc;
  windowClass.hInstance = m_hInstance;
  windowClass.lpszClassName = className.c_str();
  KVX_LOG_INFO("CDeviceNotificationHandler::DeviceNotificationThreadProc: registering class");
  if (::RegisterClassA(&windowClass) == 0) {
    KVX_LOG_LAST_ERROR("DeviceNotificationThreadProc RegisterClass failed!");
    ::ReleaseSemaphore(m_hStartSemaphore.Get(), 1, nullptr);
    return;
  }
  KVX_LOG_INFO("CDeviceNotificationHandler::DeviceNotificationThreadProc: creating window");
  HWND window = ::CreateWindowExA(0, className.c_str(), className.c_str(), 0, 0, 0, 0, 0, nullptr,
                                  nullptr, m_hInstance, this);
  if (window == nullptr) {
    KVX_LOG_LAST_ERROR("CDeviceNotificationHandler::DeviceNotificationThreadProc: no window");
    ::UnregisterClassA(className.c_str(), m_hInstance);
    ::ReleaseSemaphore(m_hStartSemaphore.Get(), 1, nullptr);
    return;
  }
  m_hWnd = window;
  // After this the starter may close the semaphore: it is not touched again.
  ::ReleaseSemaphore(m_hStartSemaphore.Get(), 1, nullptr);
  ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_HIGHEST);

  KVX_LOG_INFO("CDeviceNotificationHandler::DeviceNotificationThreadProc: message loop");
  MSG message;
  while (!m_bStopRequested) {
    BOOL got = ::GetMessageA(&message, nullptr, 0, 0);
    if (got == -1) break;
    if (got == 0) {
      // A WM_QUIT that ShutDownThread did not send (anyone in the session can post one) does
      // not end the notifications.
      if (m_bStopRequested) break;
      KVX_LOG_INFO("CDeviceNotificationHandler::DeviceNotificationThreadProc: foreign WM_QUIT ignored");
      continue;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }

  KVX_LOG_INFO("CDeviceNotificationHandler::DeviceNotificationThreadProc: destroying window");
  if (!::DestroyWindow(window)) KVX_LOG_LAST_ERROR("DestroyWindow() failed");
  if (!::UnregisterClassA(className.c_str(), m_hInstance)) {
    KVX_LOG_LAST_ERROR("UnregisterClass() failed");
  }
  KVX_LOG_INFO("CDeviceNotificationHandler::DeviceNotificationThreadProc: thread ends");
}

LRESULT CALLBACK CDeviceNotificationHandler::ApplicationHandlerWndProc(HWND window, UINT message,
                                                                       WPARAM wParam,
                                                                       LPARAM lParam) {
  return GuardedCall(KVX_GUARD_SITE("=uMessage - Exception in ApplicationHandlerWndProc"),
                     LRESULT{0}, [&]() -> LRESULT {
    if (message == WM_CREATE) {
      KVX_LOG_INFO("ApplicationHandlerWndProc received WM_CREATE message");
      const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      auto* handler =
          create != nullptr ? static_cast<CDeviceNotificationHandler*>(create->lpCreateParams)
                            : nullptr;
      if (handler == nullptr) {
        KVX_LOG_ERROR("", "CDeviceNotificationHandler WM_CREATE: invalid parameter");
        return -1;
      }
      if (!kvxusb::NotificationWindowTable::Add(window, handler)) {
        KVX_LOG_ERROR("", "CDeviceNotificationHandler WM_CREATE: too many notification windows");
        return -1;
      }
      handler->m_hWnd = window;
      handler->RegisterDeviceInterfaceNotification(window);
      return 0;
    }
    CDeviceNotificationHandler* handler = kvxusb::NotificationWindowTable::Find(window);
    if (handler == nullptr) {
      switch (message) {
        case WM_DEVICECHANGE:
        case WM_POWERBROADCAST:
        case WM_APPEVENT_REENUMERATE_DEVICES:
        case WM_APPEVENT_SIMULATE_BUTTON:
          return 1;
        case WM_APPEVENT_REGISTERDEVICE:
          return 0;
        default:
          return ::DefWindowProcA(window, message, wParam, lParam);
      }
    }
    return handler->HandleMessage(window, message, wParam, lParam);
  });
}

LRESULT CDeviceNotificationHandler::HandleMessage(HWND window, UINT message, WPARAM wParam,
                                                  LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      kvxusb::NotificationWindowTable::Remove(window);
      ::PostQuitMessage(0);
      return 0;
    case WM_CLOSE:
      // The window lives exactly as long as its thread; nobody closes it from outside.
      return 0;
    case WM_QUIT:
      KVX_LOG_INFO("ApplicationHandlerWndProc received WM_QUIT message");
      return static_cast<LRESULT>(wParam);
    case WM_DEVICECHANGE:
      HandleDeviceChange(wParam, lParam);
      return 1;
    case WM_POWERBROADCAST:
      KVX_LOG_INFO("ApplicationHandlerWndProc received WM_POWERBROADCAST message");
      HandlePowerManEvent(wParam, lParam);
      return 1;
    case WM_APPEVENT_REGISTERDEVICE: {
      KVX_LOG_INFO("ApplicationHandlerWndProc received WM_APPEVENT_REGISTERDEVICE message");
      KVX_LOG_PARAM("lParam (hex)", "%I64x", static_cast<unsigned long long>(lParam));
      // The delay is capped: the message may come from anyone, and the whole notification
      // thread sleeps it.
      ULONG_PTR requested = static_cast<ULONG_PTR>(lParam);
      DWORD delay = static_cast<DWORD>(std::min<ULONG_PTR>(requested, kMaxRegisterDelayMs));
      if (delay > 0) ::Sleep(delay);
      RegisterDevice(wParam);
      return 0;
    }
    case WM_APPEVENT_REENUMERATE_DEVICES:
      KVX_LOG_INFO("ApplicationHandlerWndProc received WM_APPEVENT_REENUMERATE_DEVICES message");
      Reenumerate();
      return 1;
    case WM_APPEVENT_SIMULATE_BUTTON:
      SimulateButtonEvent(wParam, lParam);
      return 1;
    default:
      return ::DefWindowProcA(window, message, wParam, lParam);
  }
}

void CDeviceNotificationHandler::HandleDeviceChange(WPARAM event, LPARAM data) {
  if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return;
  DEV_BROADCAST_HDR header = {};
  if (!ReadBroadcast(data, &header, sizeof(header)) || header.dbch_size < sizeof(header)) return;
  if (event == DBT_DEVICEARRIVAL) {
    KVX_LOG_VALUE("dbch_devicetype=", "%u", static_cast<unsigned>(header.dbch_devicetype));
    if (header.dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return;
    KVX_LOG_INFO("DBT_DEVICEARRIVAL: New USB device was connected");
    if (m_bSuspended) return;
    GuardedCall(KVX_GUARD_SITE("Exception in CDeviceNotificationHandler::AddDevice"),
                [&] { m_pHidManager->AddDevice(nullptr, KVXUSB_SOURCE_DEVICE_CHANGE); });
    return;
  }
  if (header.dbch_devicetype != DBT_DEVTYP_HANDLE) return;
  DEV_BROADCAST_HANDLE removal = {};
  constexpr size_t kHandleEnd = offsetof(DEV_BROADCAST_HANDLE, dbch_hdevnotify);
  if (header.dbch_size < kHandleEnd || !ReadBroadcast(data, &removal, kHandleEnd)) return;
  KVX_LOG_INFO("DBT_DEVICEREMOVECOMPLETE: USB device was removed");
  GuardedCall(KVX_GUARD_SITE("Exception in CDeviceNotificationHandler::RemoveDevice"), [&] {
    m_pHidManager->RemoveDevice(removal.dbch_handle, KVXUSB_SOURCE_DEVICE_CHANGE);
  });
}

void CDeviceNotificationHandler::HandlePowerManEvent(WPARAM event, LPARAM data) {
  KVX_LOG_PARAM("uEvent (hex)", "%I64x", static_cast<unsigned long long>(event));
  KVX_LOG_PARAM("dwData (hex)", "%I64x", static_cast<unsigned long long>(data));
  GuardedCall(KVX_GUARD_SITE("Exception in CDeviceNotificationHandler::HandlePowerManEvent"), [&] {
    switch (event) {
      case PBT_APMSUSPEND:
        KVX_LOG_INFO("CDNHandler: PBT_APMSUSPEND");
        m_pHidManager->RemoveDevice(nullptr, KVXUSB_SOURCE_POWER);
        m_bSuspended = true;
        m_bRemovedForSuspend = true;
        break;
      case PBT_APMRESUMESUSPEND:
        m_bSuspended = false;
        m_bRemovedForSuspend = false;
        KVX_LOG_INFO("CDNHandler: PBT_APMRESUMESUSPEND");
        m_pHidManager->AddDevice(nullptr, KVXUSB_SOURCE_POWER);
        break;
      case PBT_APMRESUMEAUTOMATIC:
        // Sent on every wake, while the resume above follows only when a user is present.
        // Without this an unattended wake would leave the devices removed and arrivals
        // ignored. A search too many (both messages come) finds nothing new.
        if (!m_bRemovedForSuspend) break;
        m_bSuspended = false;
        m_bRemovedForSuspend = false;
        KVX_LOG_INFO("CDNHandler: PBT_APMRESUMEAUTOMATIC");
        m_pHidManager->AddDevice(nullptr, KVXUSB_SOURCE_POWER);
        break;
      default:
        break;
    }
  });
}

void CDeviceNotificationHandler::RegisterDevice(WPARAM device) {
  GuardedCall(KVX_GUARD_SITE("Exception in CDeviceNotificationHandler::RegisterDevice"), [&] {
    m_bSuspended = false;
    m_pHidManager->RegisterDevice(reinterpret_cast<void*>(device));
  });
}

void CDeviceNotificationHandler::Reenumerate() {
  // Logged with the registration's text, as the messages have always been.
  GuardedCall(KVX_GUARD_SITE("Exception in CDeviceNotificationHandler::RegisterDevice"),
              [&] { m_pHidManager->AddDevice(nullptr, KVXUSB_SOURCE_DEVICE_CHANGE); });
}

void CDeviceNotificationHandler::SimulateButtonEvent(WPARAM wParam, LPARAM lParam) {
  GuardedCall(KVX_GUARD_SITE("Exception in CDeviceNotificationHandler::SimulateButtonEvent"), [&] {
    m_pHidManager->SimulateButtonEvent(static_cast<uint64_t>(wParam),
                                       static_cast<uint64_t>(lParam));
  });
}
