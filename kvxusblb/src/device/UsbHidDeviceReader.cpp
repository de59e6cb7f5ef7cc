// The report reader of UsbHidDevice: start and stop of the thread, the activation handshake,
// the thread itself and the delivery of device messages.
#include <process.h>

#include <cstdio>
#include <mutex>

#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/LastErrorLog.h"
#include "CommonLib/Log.h"
#include "device/UsbHidDeviceReaderChannel.h"
#include "kvxusblb/UsbHidDevice.h"

namespace {

constexpr DWORD kThreadStartTimeoutMs = 1000;
constexpr DWORD kThreadEndTimeoutMs = 1000;
constexpr DWORD kStateChangeTimeoutMs = 4000;
constexpr DWORD kCancelTimeoutMs = 1000;
// Reads that keep ending as cancelled although nobody asked for it count as a read error.
constexpr uint32_t kMaxAbortedReads = 3;
constexpr uint32_t kDiskDeviceType = 7;
constexpr uint32_t kDeskMicrophoneType = 16;

using DeviceLock = std::lock_guard<CriticalSection>;

// The list's delivery lock for a scope; nothing is held when the device has no lock.
std::unique_lock<CriticalSection> HoldDeliveryLock(const std::shared_ptr<CriticalSection>& lock) {
  return lock ? std::unique_lock<CriticalSection>(*lock) : std::unique_lock<CriticalSection>();
}

// What the new thread gets from StartUp.
struct ReaderStart {
  std::shared_ptr<UsbHidDevice::ReaderChannel> channel;
  std::weak_ptr<UsbHidDevice> device;
};

ScopedHandle2 CreateNamedEvent(const char* name, const void* owner, BOOL manualReset) {
  char fullName[128];
  std::snprintf(fullName, sizeof fullName, "Local\\kvxusb_%s.%p-%d", name, owner,
                static_cast<int>(GetTickCount()));
  ScopedHandle2 event(CreateEventA(nullptr, manualReset, FALSE, fullName));
  if (event.IsValid() && GetLastError() == ERROR_ALREADY_EXISTS) {
    // Another object of the same address started in the same tick and its reader still runs:
    // never share its events.
    event.Reset(CreateEventA(nullptr, manualReset, FALSE, nullptr));
  }
  return event;
}

void DrainSemaphore(HANDLE semaphore) {
  while (WaitForSingleObject(semaphore, 0) == WAIT_OBJECT_0) {
  }
}

}  // namespace

// ---- ReaderChannel ---------------------------------------------------------------------------

UsbHidDevice::ReaderChannel::ReaderChannel() : read(std::make_unique<ReadSlot>()) {}

UsbHidDevice::ReaderChannel::~ReaderChannel() {
  CancelPendingRead();
  hAsync.Reset();
  if (readPending && read) {
    // Closing the handle ends the read on every driver we know; give it the time to.
    if (WaitForSingleObject(read->overlapped.hEvent, kCancelTimeoutMs) != WAIT_OBJECT_0) {
      KVX_LOG_ERROR("", "read still pending after close; its buffer is kept");
      read.release();  // the system may still write into it
    }
  }
  // The events and the semaphore close with their holders.
}

bool UsbHidDevice::ReaderChannel::CreateSyncObjects(const void* owner) {
  hShutdown = CreateNamedEvent("Shutdown", owner, TRUE);
  hActivate = CreateNamedEvent("Activate", owner, FALSE);
  hCompletion = CreateNamedEvent("Completion", owner, FALSE);
  if (!hShutdown.IsValid() || !hActivate.IsValid() || !hCompletion.IsValid()) {
    KVX_LOG_LAST_ERROR("= GetLastError() CreateEvent");
    return false;
  }
  hSemaphore.Reset(CreateSemaphoreA(nullptr, 0, 1, nullptr));
  if (!hSemaphore.IsValid()) {
    KVX_LOG_LAST_ERROR("= GetLastError() CreateSemaphore");
    return false;
  }
  return true;
}

void UsbHidDevice::ReaderChannel::CancelPendingRead() {
  if (!readPending || !read) return;
  kvxusb::HidSystem().CancelIoEx(hAsync, &read->overlapped);
  if (WaitForSingleObject(read->overlapped.hEvent, kCancelTimeoutMs) != WAIT_OBJECT_0) {
    // The read is still in flight; it stays pending and the destructor tries again.
    KVX_LOG_ERROR("", "pending read did not end after CancelIoEx");
    return;
  }
  DWORD transferred = 0;
  kvxusb::HidSystem().GetOverlappedResult(hAsync, &read->overlapped, &transferred, FALSE);
  readPending = false;
}

// ---- Start and stop ---------------------------------------------------------------------------

bool UsbHidDevice::IsStarted() const {
  DeviceLock lock(m_csDevice);
  return m_bStarted != FALSE;
}

bool UsbHidDevice::IsActive() const {
  DeviceLock lock(m_csDevice);
  return m_bActive != FALSE;
}

bool UsbHidDevice::OnReaderThread() const {
  DWORD reader = m_dwThreadId.load();
  return reader != 0 && reader == GetCurrentThreadId();
}

BOOL UsbHidDevice::StartUp(uint64_t dwCallback, std::shared_ptr<CriticalSection> sharedLock,
                           uint64_t context) {
  KVX_TRACE("UsbHidDevice::StartUp");
  KVX_LOG_PARAM("dwCallback (hex)", "%I64x", dwCallback);
  KVX_LOG_PARAM("pCsSharedDataAccess (hex)", "%p", static_cast<void*>(sharedLock.get()));
  const GuardSite site = KVX_GUARD_SITE("Exception in UsbHidDevice::StartUp()");
  return GuardedCall(site, 0, [&]() -> BOOL {
    if (m_dwDeviceType == kDiskDeviceType) {
      // The recorder seen as a disk has no reader thread; it only sends messages.
      auto delivery = HoldDeliveryLock(sharedLock);
      m_pCsSharedDataAccess = sharedLock;
      m_dwCallback = dwCallback;
      m_context = context;
      return 1;
    }
    if (IsStarted()) return 1;
    if (m_bCloseDeferred) {
      KVX_LOG_ERROR("", "UsbHidDevice::StartUpThread: the previous reader has not ended yet");
      return 0;
    }
    if (m_channel && m_channel->hAsync != INVALID_HANDLE_VALUE) {
      KVX_LOG_INFO("UsbHidDevice::StartUpThread: m_hAsyncDevice != INVALID_HANDLE_VALUE");
    }
    if (dwCallback == 0 || !sharedLock) {
      KVX_LOG_ERROR("", "UsbHidDevice::StartUpThread: invalid parameter");
      return 0;
    }
    std::weak_ptr<UsbHidDevice> self = weak_from_this();
    if (self.expired()) {
      KVX_LOG_ERROR("", "UsbHidDevice::StartUpThread: the device object is not shared-owned");
      return 0;
    }
    m_pCsSharedDataAccess = sharedLock;
    m_channel = std::make_shared<ReaderChannel>();
    if (!OpenHidDevice(m_szDevicePath, m_dwDevInst, TRUE)) {
      KVX_LOG_ERROR("", "OpenHidDevice async");
      m_channel.reset();
      return 0;
    }
    m_channel->read->buffer.assign(m_interface.caps.InputReportByteLength, 0);
    if (!m_channel->CreateSyncObjects(this)) {
      m_channel.reset();
      return 0;
    }
    {
      auto delivery = HoldDeliveryLock(m_pCsSharedDataAccess);
      m_dwCallback = dwCallback;
      m_context = context;
    }
    m_bReaderStopped = false;

    KVX_LOG_INFO("Creating hid report input thread");
    auto* start = new ReaderStart{m_channel, self};
    unsigned threadId = 0;
    uintptr_t thread = _beginthreadex(nullptr, 0, &UsbHidDevice::ReaderThreadProc, start, 0,
                                      &threadId);
    if (thread == 0) {
      delete start;
      KVX_LOG_ERROR_CODE(errno, "_beginthreadex() failed");
      m_channel.reset();
      return 0;
    }
    m_hThread.Reset(reinterpret_cast<HANDLE>(thread));
    m_dwThreadId = threadId;
    if (WaitForSingleObject(m_channel->hSemaphore.Get(), kThreadStartTimeoutMs) != WAIT_OBJECT_0) {
      KVX_LOG_ERROR("", "Timeout occurred while waiting for hid report input thread");
      ReleaseSemaphore(m_channel->hSemaphore.Get(), 1, nullptr);
      // Should the thread still come up, it finds the stop and ends at once.
      m_channel->shutdownRequested = true;
      SetEvent(m_channel->hShutdown.Get());
      m_hThread.Reset();
      m_channel.reset();
      return 0;
    }
    KVX_LOG_INFO("Hid report input thread started");
    {
      DeviceLock lock(m_csDevice);
      m_bStarted = TRUE;
    }
    if (m_dwDeviceType == kDeskMicrophoneType) Activate(0);
    if (!LoadConfiguration()) SaveConfiguration();
    return 1;
  });
}

BOOL UsbHidDevice::ShutDownThread() {
  KVX_TRACE("UsbHidDevice::ShutDownThread");
  BOOL result = 1;
  // A device being destroyed has no reader that could answer: the reader only works with the
  // object in hand, and nobody holds it any more.
  if (IsActive() && !m_bDestroying) {
    if (!RequestReaderState(false, kStateChangeTimeoutMs, "Deactivating failed!")) result = 0;
  }
  {
    DeviceLock lock(m_csDevice);
    m_bActive = FALSE;
  }
  if (m_channel) {
    m_bReaderStopped = true;
    m_channel->shutdownRequested = true;
    SetEvent(m_channel->hShutdown.Get());
  }
  // The reader uses the device's channel while it runs; it is let go only once the reader ended.
  bool readerEnded = true;
  if (m_hThread.IsValid()) {
    if (OnReaderThread()) {
      readerEnded = false;  // stopping from inside the reader: it ends when it is back
    } else if (WaitForSingleObject(m_hThread.Get(), kThreadEndTimeoutMs) != WAIT_OBJECT_0) {
      KVX_LOG_ERROR("", "Timeout occurred while waiting for hid report input thread termination");
      // The reader may be inside the callback, with this object in hand: what it uses stays
      // until the object is destroyed.
      m_bCloseDeferred = true;
      readerEnded = false;
      result = 0;
    }
    m_hThread.Reset();
  }
  if (readerEnded) m_channel.reset();
  DeviceLock lock(m_csDevice);
  m_bStarted = FALSE;
  return result;
}

// ---- Activation ------------------------------------------------------------------------------

BOOL UsbHidDevice::WaitForThreadNotification(DWORD timeoutMs) {
  if (!m_channel || !m_channel->hSemaphore.IsValid()) {
    KVX_LOG_ERROR("", "Invalid notification semaphore");
    return 0;
  }
  if (WaitForSingleObject(m_channel->hSemaphore.Get(), timeoutMs) != WAIT_OBJECT_0) {
    KVX_LOG_ERROR("", "Timeout occurred while waiting for async read thread notification");
    ReleaseSemaphore(m_channel->hSemaphore.Get(), 1, nullptr);
    return 0;
  }
  return 1;
}

BOOL UsbHidDevice::RequestReaderState(bool active, DWORD timeoutMs, const char* failureText) {
  std::shared_ptr<ReaderChannel> channel = m_channel;
  if (!channel) return 0;
  if (OnReaderThread()) {
    // Asked from inside the callback: the reader applies it when it is back in its loop;
    // waiting here for its answer would only run into the time-out.
    channel->requestedActive = active;
    ++channel->requestSerial;
    SetEvent(channel->hActivate.Get());
    return 1;
  }
  DrainSemaphore(channel->hSemaphore.Get());
  channel->requestedActive = active;
  uint32_t serial = ++channel->requestSerial;
  SetEvent(channel->hActivate.Get());
  DWORD startTick = GetTickCount();
  for (;;) {
    if (channel->appliedSerial.load() - serial < 0x80000000u) return 1;  // applied >= serial
    DWORD elapsed = GetTickCount() - startTick;
    if (elapsed >= timeoutMs || !WaitForThreadNotification(timeoutMs - elapsed)) {
      if (channel->appliedSerial.load() - serial < 0x80000000u) return 1;
      KVX_LOG_ERROR("", failureText);
      return 0;
    }
  }
}

BOOL UsbHidDevice::Activate(uint64_t dwCallback) {
  KVX_TRACE("UsbHidDevice::Activate");
  const GuardSite site = KVX_GUARD_SITE("Exception in UsbHidDevice::Activate()");
  return GuardedCall(site, 0, [&]() -> BOOL {
    if (!IsStarted()) {
      KVX_LOG_ERROR("", "Input Report Thread not started!");
      return 0;
    }
    if (m_hDevice != INVALID_HANDLE_VALUE) kvxusb::HidSystem().CancelIo(m_hDevice);
    if (dwCallback != 0 && dwCallback != m_dwCallback) {
      auto delivery = HoldDeliveryLock(m_pCsSharedDataAccess);
      m_dwCallback = dwCallback;
    }
    if (IsActive()) return 1;
    RequestReaderState(true, kStateChangeTimeoutMs, "Activating failed!");
    m_activeMessages.fill(0);
    m_dwMultiChange = 1;
    if (OnReaderThread()) return 1;  // applied when the reader is back in its loop
    return IsActive() ? 1 : 0;
  });
}

BOOL UsbHidDevice::Deactivate() {
  KVX_TRACE("UsbHidDevice::Deactivate");
  const GuardSite site = KVX_GUARD_SITE("Exception in UsbHidDevice::Deactivate()");
  return GuardedCall(site, 0, [&]() -> BOOL {
    if (!IsStarted()) {
      KVX_LOG_ERROR("", "Input Report Thread not started!");
      return 0;
    }
    if (!IsActive()) {
      // A reader that stopped by itself stays stopped; also withdraw a pending activation.
      if (m_channel) m_channel->requestedActive = false;
      return 1;
    }
    if (!RequestReaderState(false, kStateChangeTimeoutMs, "Deactivating failed!")) return 0;
    if (OnReaderThread()) return 1;
    return IsActive() ? 0 : 1;
  });
}

// ---- The reader thread ---------------------------------------------------------------------

unsigned __stdcall UsbHidDevice::ReaderThreadProc(void* parameter) {
  std::unique_ptr<ReaderStart> start(static_cast<ReaderStart*>(parameter));
  GuardedCall(KVX_GUARD_SITE("Exception in HidReportInputThread"),
              [&] { HidReportInputThread(start->channel, start->device); });
  return 0;
}

void UsbHidDevice::HidReportInputThread(const std::shared_ptr<ReaderChannel>& channel,
                                        const std::weak_ptr<UsbHidDevice>& self) {
  ReleaseSemaphore(channel->hSemaphore.Get(), 1, nullptr);  // the start notification
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
  bool reading = false;
  for (;;) {
    if (channel->shutdownRequested) {
      KVX_LOG_INFO("Terminating input thread (HIDDEV_EVENT_SHUTDOWN)");
      break;
    }
    if (!reading) {
      KVX_LOG_INFO("inactive state");
      HANDLE waits[] = {channel->hShutdown.Get(), channel->hActivate.Get()};
      DWORD wake = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
      if (wake == WAIT_OBJECT_0) {
        KVX_LOG_INFO("Terminating input thread (HIDDEV_EVENT_SHUTDOWN)");
        break;
      }
      if (wake != WAIT_OBJECT_0 + 1) {
        KVX_LOG_LAST_ERROR("wait of the input thread failed");
        break;
      }
      KVX_LOG_INFO("HIDDEV_EVENT_ACTIVATE");
      std::shared_ptr<UsbHidDevice> device = self.lock();
      if (!device) break;
      reading = device->ApplyRequestedState(*channel);
      continue;
    }

    if (!channel->readPending) {
      std::shared_ptr<UsbHidDevice> device = self.lock();
      if (!device) break;
      if (!device->StartNextRead(*channel)) {
        reading = false;
        continue;
      }
      // A read that ended at once (a report was already waiting) is handled without the wait,
      // which would only return with it at once: under Wine every wait is a round trip to the
      // wineserver, on the way of every report that comes while the callbacks run. A stop or
      // a state change asked for meanwhile still goes first, through the wait. The read's
      // event, left signalled, is reset by the next ReadFile before anything waits for it.
      if (channel->ReadEnded() && !channel->OrdersPending()) {
        reading = device->HandleCompletedRead(*channel);
        continue;
      }
    }
    HANDLE waits[] = {channel->hShutdown.Get(), channel->hActivate.Get(),
                      channel->hCompletion.Get()};
    // An interface without input reports has nothing to read; it only waits for orders.
    DWORD count = channel->readPending ? 3 : 2;
    DWORD wake = WaitForMultipleObjects(count, waits, FALSE, INFINITE);
    if (wake == WAIT_OBJECT_0) {
      channel->CancelPendingRead();
      KVX_LOG_INFO("Terminating input thread");
      break;
    }
    std::shared_ptr<UsbHidDevice> device = self.lock();
    if (!device) break;
    if (wake == WAIT_OBJECT_0 + 1) {
      KVX_LOG_INFO("HIDDEV_EVENT_DEACTIVATE");
      reading = device->ApplyRequestedState(*channel);
    } else if (wake == WAIT_OBJECT_0 + 2) {
      reading = device->HandleCompletedRead(*channel);
    } else {
      KVX_LOG_LAST_ERROR("wait of the input thread failed");
      device->StopReading(*channel, GetLastError(), false);
      break;
    }
  }
  channel->CancelPendingRead();
}

bool UsbHidDevice::ApplyRequestedState(ReaderChannel& channel) {
  uint32_t serial = channel.requestSerial.load();
  bool wantActive = channel.requestedActive.load();
  bool wasActive = IsActive();
  if (wantActive != wasActive) {
    channel.CancelPendingRead();
    if (wantActive) {
      m_dwPressedCount = 0;
      m_previousUsages.fill(0);
      if (channel.hAsync != INVALID_HANDLE_VALUE) kvxusb::HidSystem().HidD_FlushQueue(channel.hAsync);
      m_abortedReads = 0;
    }
    DeviceLock lock(m_csDevice);
    m_bActive = wantActive ? TRUE : FALSE;
  }
  channel.appliedSerial = serial;
  ReleaseSemaphore(channel.hSemaphore.Get(), 1, nullptr);  // the answer to Activate/Deactivate
  return wantActive;
}

BOOL UsbHidDevice::ReadOverlapped(HANDLE event, DWORD* pError) {
  std::shared_ptr<ReaderChannel> channel = m_channel;
  if (!channel || !channel->read) {
    if (pError) *pError = ERROR_INVALID_HANDLE;
    return 0;
  }
  ReaderChannel::ReadSlot& slot = *channel->read;
  slot.overlapped = OVERLAPPED{};
  slot.overlapped.hEvent = event;
  // No ResetEvent before and no SetEvent after: ReadFile itself resets the OVERLAPPED's event
  // when the read begins and signals it when the read completes, at once or later. Each extra
  // event call is a round trip to the wineserver, and this runs once per report.
  DWORD bytesRead = 0;
  BOOL done = kvxusb::HidSystem().ReadFile(channel->hAsync, slot.buffer.data(),
                                           static_cast<DWORD>(slot.buffer.size()), &bytesRead,
                                           &slot.overlapped);
  if (done) return 1;
  DWORD error = GetLastError();
  if (pError) *pError = error;
  return error == ERROR_IO_PENDING ? 1 : 0;
}

bool UsbHidDevice::StartNextRead(ReaderChannel& channel) {
  if (channel.read->buffer.empty()) return true;  // nothing to read; wait for orders
  DWORD error = 0;
  BOOL started = ReadOverlapped(channel.hCompletion.Get(), &error);
  KVX_LOG_VALUE("bReadStatus= ", "%d", started);
  if (started) {
    channel.readPending = true;
    return true;
  }
  StopReading(channel, error, error == ERROR_DEVICE_NOT_CONNECTED);
  return false;
}

bool UsbHidDevice::HandleCompletedRead(ReaderChannel& channel) {
  DWORD transferred = 0;
  BOOL ok = kvxusb::HidSystem().GetOverlappedResult(channel.hAsync, &channel.read->overlapped,
                                                    &transferred, FALSE);
  DWORD error = ok ? ERROR_SUCCESS : GetLastError();
  if (!ok && error == ERROR_IO_INCOMPLETE) return true;  // a stray signal: still in flight
  channel.readPending = false;
  if (!ok) {
    if (error == ERROR_OPERATION_ABORTED && ++m_abortedReads < kMaxAbortedReads) {
      KVX_LOG_INFO("read cancelled from elsewhere; reading again");
      return true;
    }
    StopReading(channel, error, error == ERROR_DEVICE_NOT_CONNECTED);
    return false;
  }
  m_abortedReads = 0;
  DeliverReport(channel.read->buffer.data(), transferred);
  return true;
}

void UsbHidDevice::DeliverReport(const uint8_t* bytes, DWORD length) {
  if (m_interface.inputReport.empty()) return;
  size_t copied = length < m_interface.inputReport.size() ? length : m_interface.inputReport.size();
  std::copy(bytes, bytes + copied, m_interface.inputReport.begin());
  std::fill(m_interface.inputReport.begin() + copied, m_interface.inputReport.end(), 0);
  m_inputReportLength = copied;
  if (length != m_interface.inputReport.size()) {
    KVX_LOG_VALUE("input report length differs from InputReportByteLength", "%lu", length);
  }
  LogHidEvent();
  HandleDeviceReport();
}

void UsbHidDevice::StopReading(ReaderChannel& channel, DWORD error, bool deviceGone) {
  channel.requestedActive = false;
  {
    DeviceLock lock(m_csDevice);
    m_bActive = FALSE;
  }
  if (deviceGone) {
    KVX_LOG_INFO("ERROR_DEVICE_NOT_CONNECTED");
    return;
  }
  KVX_LOG_ERROR_CODE(error, "(=dwLastError) returned by ReadOverlapped()");
  // Sent without the device's own lock: the callback may call back into the device.
  SendDeviceDataWithParam2(KVXUSB_MSG_READ_ERROR, ERR_READ_REPORT, 0);
}

// ---- Messages ---------------------------------------------------------------------------------

void UsbHidDevice::SendDeviceData(uint32_t uMsg, uint64_t dwParam1) {
  uint64_t dwParam2 = m_dwParam2;
  m_dwParam2 = 0;
  SendDeviceDataWithParam2(uMsg, dwParam1, dwParam2);
}

void UsbHidDevice::SendDeviceDataWithParam2(uint32_t uMsg, uint64_t dwParam1,
                                            uint64_t dwParam2) {
  if (m_dwCallback == 0) return;
  if (m_bReaderStopped && OnReaderThread()) {
    // The device was closed while its reader was busy; its removal has been reported.
    KVX_LOG_VALUE("message of a closed device dropped", "%u", uMsg);
    return;
  }
  // A copy: the lock stays alive even if the callback closes the device.
  std::shared_ptr<CriticalSection> lock = m_pCsSharedDataAccess;
  auto delivery = HoldDeliveryLock(lock);
  // The caller's callback may throw; the device goes on all the same.
  GuardedCall(KVX_GUARD_SITE("Exception in SendDeviceData"), [&] {
    char text[160];
    std::snprintf(text, sizeof text,
                  "SendDeviceData with m_dwInstanceId=%d, uMsg=%d, dwParam1=%p, dwParam2=%p ",
                  static_cast<int>(m_dwInstanceId), static_cast<int>(uMsg),
                  reinterpret_cast<void*>(static_cast<uintptr_t>(dwParam1)),
                  reinterpret_cast<void*>(static_cast<uintptr_t>(dwParam2)));
    KVX_LOG_INFO(text);
    HidDeviceCallback callback = HidDeviceCallbackFromValue(m_dwCallback);
    callback(m_dwInstanceId, GetDeviceId(), uMsg, dwParam1, dwParam2, m_context);
  });
}
