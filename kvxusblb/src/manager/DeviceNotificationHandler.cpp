// The device-notification thread: its start, its end and its registrations.
#include "manager/DeviceNotificationHandler.h"

#include <exception>

#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/LastErrorLog.h"
#include "CommonLib/Log.h"
#include "CommonLib/StoppableThread.h"
#include "manager/NotificationWindowTable.h"
#include "kvxusblb/HidManagerBase.h"

using kvxusb::HidSystem;

CDeviceNotificationHandler::CDeviceNotificationHandler() {
  KVX_TRACE("CDNHandler::CDeviceNotificationThread()");
}

CDeviceNotificationHandler::~CDeviceNotificationHandler() {
  GuardedCall(KVX_GUARD_SITE("Exception in ~CDeviceNotificationHandler"), [&] {
    ShutDownThread();
    if (m_thread) {
      // The thread still runs a manager call; it uses this object, so wait for it.
      KVX_LOG_ERROR("", "notification thread still busy, waiting for it to end");
      ::WaitForSingleObject(m_thread->GetThreadHandle(), INFINITE);
      m_thread.reset();
    }
    UnRegisterDeviceInterfaceNotification();
  });
}

size_t CDeviceNotificationHandler::WindowCount() { return kvxusb::NotificationWindowTable::Count(); }

int CDeviceNotificationHandler::StartUpThread(HINSTANCE hInstance, CHidManagerBase* manager) {
  KVX_TRACE("CDeviceNotificationHandler::StartUpThread");
  KVX_LOG_PARAM("hInstance (hex)", "%p", static_cast<void*>(hInstance));
  KVX_LOG_PARAM("pHidManager (hex)", "%p", static_cast<void*>(manager));
  // A thread that is still ending (an earlier stop timed out) counts as running.
  if (m_bRunning || m_thread) return 0;
  if (manager == nullptr) {
    KVX_LOG_ERROR("", "StartUpThread: invalid parameter");
    return 0;
  }
  m_hInstance = hInstance;
  m_pHidManager = manager;
  m_bStopRequested = false;
  m_bSuspended = false;
  m_bRemovedForSuspend = false;
  m_hWnd = nullptr;
  m_hStartSemaphore.Reset(::CreateSemaphoreW(nullptr, 0, 1, nullptr));
  if (!m_hStartSemaphore.IsValid()) {
    KVX_LOG_LAST_ERROR("CreateSemaphore()");
    return 0;
  }
  KVX_LOG_INFO("CDNHandler::StartUpThread: starting thread");
  auto thread = std::make_unique<StoppableThread>();
  if (!thread->Start([this]() { return DeviceNotificationThreadProc(this); })) {
    KVX_LOG_LAST_ERROR("DeviceNotificationThread: _beginthreadex() failed");
    m_hStartSemaphore.Reset();
    return 0;
  }
  m_dwThreadId = ::GetThreadId(thread->GetThreadHandle());
  m_thread = std::move(thread);
  KVX_LOG_INFO("CDNHandler::StartUpThread: waiting for thread to start");
  DWORD wait = ::WaitForSingleObject(m_hStartSemaphore.Get(), kStartTimeoutMs);
  if (wait != WAIT_OBJECT_0) {
    KVX_LOG_ERROR("", "Timeout occurred while waiting for DeviceNotificationThread");
    // The late thread would use this object and the manager: end it before giving up.
    StopThread();
    m_hStartSemaphore.Reset();
    return 0;
  }
  KVX_LOG_INFO("CDNHandler::StartUpThread: thread is running");
  m_hStartSemaphore.Reset();
  if (m_hWnd.load() == nullptr) {
    // No window: the thread has ended or is about to.
    StopThread();
    return 0;
  }
  m_bRunning = true;
  return 1;
}

int CDeviceNotificationHandler::ShutDownThread() {
  KVX_TRACE("CDeviceNotificationHandler::ShutDownThread");
  if (!m_thread) return 1;
  UnRegisterDeviceInterfaceNotification();
  KVX_LOG_INFO("CDNHandler::ShutDownThread: sending thread stop notification");
  return StopThread();
}

int CDeviceNotificationHandler::StopThread() {
  if (!m_thread) return 1;
  // The flag covers a thread that has no message queue yet (the post then fails) and a queue
  // flooded by other senders: the thread looks at it before and after every message.
  m_bStopRequested = true;
  ::PostThreadMessageW(m_dwThreadId, WM_QUIT, 0, 0);
  KVX_LOG_INFO("CDNHandler::ShutDownThread: waiting for thread to stop");
  m_thread->Stop(true, kStopTimeoutMs);
  if (::WaitForSingleObject(m_thread->GetThreadHandle(), 0) != WAIT_OBJECT_0) {
    KVX_LOG_ERROR("", "Timeout occurred while waiting for notification thread shutdown");
    return 0;
  }
  KVX_LOG_INFO("CDNHandler::ShutDownThread: thread stopped");
  m_thread.reset();
  m_dwThreadId = 0;
  m_bRunning = false;
  m_hWnd = nullptr;
  // A thread stopped during its start may have registered after the caller released.
  UnRegisterDeviceInterfaceNotification();
  return 1;
}

int CDeviceNotificationHandler::RegisterDeviceInterfaceNotification(HWND window) {
  KVX_TRACE("CDeviceNotificationHandler::RegisterDeviceInterfaceNotification");
  KVX_LOG_PARAM("hNotifyWnd (hex)", "%p", static_cast<void*>(window));
  const GuardSite site = KVX_GUARD_SITE("Exception in RegisterDeviceInterfaceNotification()");
  return GuardedCall(site, 0, [&]() -> int {
    if (m_hHidNotification != nullptr || m_hDiskNotification != nullptr) {
      UnRegisterDeviceInterfaceNotification();
    }
    DEV_BROADCAST_DEVICEINTERFACE_A filter = {};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    HidSystem().HidD_GetHidGuid(&filter.dbcc_classguid);
    m_hHidNotification =
        HidSystem().RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (m_hHidNotification == nullptr) {
      KVX_LOG_LAST_ERROR(
          "= LastError() - RegisterDeviceInterfaceNotification for HID devices failed");
    }
    filter.dbcc_classguid = kvxusb::kDiskInterfaceClassGuid;
    m_hDiskNotification =
        HidSystem().RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (m_hDiskNotification == nullptr) {
      KVX_LOG_LAST_ERROR(
          "= LastError() - RegisterDeviceInterfaceNotification for disk devices failed");
    }
    return 1;
  });
}

int CDeviceNotificationHandler::UnRegisterDeviceInterfaceNotification() {
  const GuardSite site = KVX_GUARD_SITE("Exception in UnRegisterDeviceInterfaceNotification()");
  return GuardedCall(site, 0, [&]() -> int {
    int result = 1;
    for (HDEVNOTIFY* notification : {&m_hHidNotification, &m_hDiskNotification}) {
      if (*notification == nullptr) continue;
      if (HidSystem().UnregisterDeviceNotification(*notification)) {
        *notification = nullptr;
      } else {
        KVX_LOG_LAST_ERROR("GetLastError() after UnRegisterDeviceInterfaceNotification()");
        result = 0;
      }
    }
    return result;
  });
}
