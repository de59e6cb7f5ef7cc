#include "CitrixClient/CitrixClientImpl.h"

#include <cstring>
#include <string>

#include <fmt/format.h>

#include "CitrixActivationLib/CitrixActivationListener.h"
#include "CitrixClient/CoherenceModeFocusSwitch.h"
#include "CitrixClient/HidManagerRemoteCitrixClient.h"
#include "CitrixClient/LogFlush.h"
#include "CommonLib/ChannelTable.h"
#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/HiddenWindow.h"
#include "CommonLib/LastErrorLog.h"
#include "CommonLib/Log.h"

namespace {

// The size argument of every engine call: the information request itself.
constexpr uint16_t kInformationSize = sizeof(VdInformation);
// DriverQueryInformation's answer.
constexpr uint16_t kQueryInformationSize = 24;
// The module record DriverInfo writes.
constexpr uint16_t kModuleInfoSize = sizeof(VdModuleInfo);
constexpr char kHostModuleName[] = "ICA";

// The instance whose write hook and window hook are registered: the engine's data arrival and
// the window hook carry no pointer of ours.
std::atomic<CitrixClientImpl*> g_current{nullptr};

bool IsWindowHandle(uintptr_t value) { return value != 0 && value != static_cast<uintptr_t>(-1); }

std::unique_ptr<HidManagerRemoteClient> CreateCitrixClient(
    uint64_t participantContextId,
    std::function<bool(uint32_t, const uint8_t*, uint32_t)> sink) {
  return std::make_unique<HidManagerRemoteCitrixClient>(participantContextId, std::move(sink));
}

uint64_t PerformanceCounter() {
  LARGE_INTEGER counter;
  return QueryPerformanceCounter(&counter) ? static_cast<uint64_t>(counter.QuadPart) : 0;
}

}  // namespace

CitrixClientImpl& CitrixClientImpl::Instance() {
  static CitrixClientImpl instance;
  return instance;
}

CitrixClientImpl::CitrixClientImpl(Dependencies dependencies)
    : m_dependencies(std::move(dependencies)) {
  if (!m_dependencies.createClient) m_dependencies.createClient = CreateCitrixClient;
  if (!m_dependencies.createWatcher) m_dependencies.createWatcher = CitrixActivationListener::Factory();
  if (!m_dependencies.focus) m_dependencies.focus = std::make_unique<CoherenceModeFocusSwitch>();
  m_watcher = m_dependencies.createWatcher([this](HWND window) { OnGotFocus(window); },
                                           [this](HWND window) { OnLostFocus(window); });
}

CitrixClientImpl::~CitrixClientImpl() {
  CitrixClientImpl* self = this;
  g_current.compare_exchange_strong(self, nullptr);
  {
    std::lock_guard<std::mutex> guard(m_disconnectLock);
    UnhookICAWindowLocked();
  }
  // The client goes first: its managers may still send while they shut down.
  m_client.reset();
  m_writer.DropAll();
}

// ---------------------------------------------------------------------------------------------
// DriverOpen and its steps.

int CitrixClientImpl::DriverOpen(VdDriverRecord* driver, void*, uint16_t*) {
  return GuardedCall(KVX_GUARD_SITE("CitrixImpl::DriverOpen failed"), int{VD_STATUS_FAILURE},
                     [&] { return OpenSession(driver); });
}

int CitrixClientImpl::OpenSession(VdDriverRecord* driver) {
  KVX_TRACE("CitrixImpl::DriverOpen");
  KVX_LOG_VALUE("CURRENT_CHANNEL_INDEX", "%u", CURRENT_CHANNEL_INDEX);
  if (!driver) {
    KVX_LOG_ERROR("", "no driver record in CitrixImpl::DriverOpen");
    return VD_STATUS_INVALID_PARAMETER;
  }
  if (!m_engineCall) {
    KVX_LOG_ERROR("", "no engine call: Load was not called");
    return VD_STATUS_FAILURE;
  }
  ReplaceClient();
  int status = OpenChannel(driver);
  if (status != VD_STATUS_SUCCESS) return status;
  driver->privateData = nullptr;
  status = RegisterWriteHook(driver);
  if (status != VD_STATUS_SUCCESS) return status;
  QueryAndHookICAWindow(driver);
  StartActivationWatcher();
  return VD_STATUS_SUCCESS;
}

void CitrixClientImpl::ReplaceClient() {
  const uint64_t processId = GetCurrentProcessId();
  KVX_LOG_INFO(fmt::format("Creating remote client with process id = {}", processId).c_str());
  std::unique_ptr<HidManagerRemoteClient> client = m_dependencies.createClient(
      processId, [this](uint32_t clientChannelId, const uint8_t* data, uint32_t size) {
        return EnqueueMessageToServer(clientChannelId, data, size);
      });
  {
    std::lock_guard<std::mutex> guard(m_disconnectLock);
    m_client.swap(client);
  }
  // The previous client and its managers go now, outside the lock; whatever they or the old
  // session left in the queue goes with them, so the new session starts clean.
  client.reset();
  m_writer.Detach();
  m_writer.DropAll();
  g_current.store(this);
}

int CitrixClientImpl::EngineQuery(VdDriverRecord* driver, uint16_t function,
                                  uint32_t informationClass, void* record,
                                  uint32_t recordLength) {
  VdInformation info{};
  info.informationClass = informationClass;
  info.recordLength = recordLength;
  info.record = record;
  uint16_t size = kInformationSize;
  return m_engineCall(driver, function, &info, &size);
}

int CitrixClientImpl::OpenChannel(VdDriverRecord* driver) {
  VdOpenChannelRecord record{};
  record.channelName = RemoteChannelTable::Get(RemoteChannelId::SecondChannel).ChannelName;
  int status = EngineQuery(driver, VD_ENGINE_QUERY_INFORMATION, VD_CLASS_OPEN_CHANNEL, &record,
                           sizeof(record));
  if (status != VD_STATUS_SUCCESS) {
    KVX_LOG_ERROR_CODE(status, "Failed to open channel");
    return status;
  }
  m_channelNumber = record.channelNumber;
  KVX_LOG_VALUE("_ChannelNumber", "%hu", m_channelNumber);
  return VD_STATUS_SUCCESS;
}

int CitrixClientImpl::RegisterWriteHook(VdDriverRecord* driver) {
  VdWriteHookRecord hook{};
  hook.channel = m_channelNumber;
  hook.pVdData = driver;
  hook.dataArrival = &CitrixClientImpl::OnDataArrived;
  int status = EngineQuery(driver, VD_ENGINE_SET_INFORMATION, VD_CLASS_WRITE_HOOK, &hook,
                           sizeof(hook));
  if (status != VD_STATUS_SUCCESS) {
    KVX_LOG_ERROR_CODE(status, "Failed to register write hook");
    return status;
  }
  KVX_LOG_VALUE("Writehook Channel number", "%hu", hook.channel);
  KVX_LOG_VALUE("vdwh.pVdData", "%p", hook.pVdData);
  OutputProcedures output;
  output.context = hook.outputContext;
  output.outBufReserve = hook.outBufReserve;
  output.appendVdHeader = hook.appendVdHeader;
  output.outBufAppend = hook.outBufAppend;
  output.outBufWrite = hook.outBufWrite;
  KVX_LOG_VALUE("vdwh.MaximumWriteSize", "%hu", hook.maximumWriteSize);
  // MaximumWriteSize 0 or 1 leaves no room for a byte (and 0 - 1 wraps to 65535); above 65532 a
  // chunk and its channel header overflow the 16-bit reservation.
  if (!ChannelWriter::IsUsableMaximumWriteSize(hook.maximumWriteSize)) {
    KVX_LOG_ERROR_CODE(hook.maximumWriteSize,
                       "MaximumWriteSize outside 2..65532: the channel cannot be written");
    return VD_STATUS_INVALID_PARAMETER;
  }
  if (!output.IsComplete()) {
    KVX_LOG_ERROR("", "the write hook handed over no output-buffer procedures");
    return VD_STATUS_INVALID_PARAMETER;
  }
  m_writer.Attach(m_channelNumber, output, hook.maximumWriteSize);
  KVX_LOG_VALUE("_MaximumWriteSize", "%hu", m_writer.MaximumChunkSize());
  KVX_LOG_INFO("Client registered");
  return VD_STATUS_SUCCESS;
}

void CitrixClientImpl::QueryAndHookICAWindow(VdDriverRecord* driver) {
  VdIcaWindowRecord record{};
  int status = EngineQuery(driver, VD_ENGINE_QUERY_INFORMATION, VD_CLASS_ICA_WINDOW, &record,
                           sizeof(record));
  if (status != VD_STATUS_SUCCESS) {
    KVX_LOG_ERROR_CODE(status, "Failed to get ICA window info");
    return;
  }
  KVX_LOG_VALUE("wdIcaWindowInfo.hWnd", "%p", record.window);
  if (IsWindowHandle(reinterpret_cast<uintptr_t>(record.window))) {
    HookICAWindow(static_cast<HWND>(record.window));
  }
}

void CitrixClientImpl::HookICAWindow(HWND window) {
  KVX_TRACE("CitrixClientImpl::HookICAWindow");
  KVX_LOG_VALUE("hWnd", "%p", window);
  std::lock_guard<std::mutex> guard(m_disconnectLock);
  // A second open hooks afresh: the hook of the earlier session must not stay behind.
  UnhookICAWindowLocked();
  DWORD threadId = GetWindowThreadProcessId(window, nullptr);
  KVX_LOG_VALUE("threadId", "%lu", threadId);
  if (threadId == 0) {
    // Thread 0 would make the hook watch every thread of the desktop.
    KVX_LOG_LAST_ERROR("SetWindowsHookEx failed: the window has no thread");
    return;
  }
  HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, &CitrixClientImpl::ICAWindowWndProcHook,
                                 nullptr, threadId);
  if (!hook) {
    KVX_LOG_LAST_ERROR("SetWindowsHookEx failed");
    return;
  }
  m_hook = hook;
  m_icaWindow.store(window);
}

void CitrixClientImpl::UnhookICAWindowLocked() {
  if (!m_hook) return;
  if (UnhookWindowsHookEx(m_hook)) {
    KVX_LOG_INFO("ICA window hook removed");
  } else {
    KVX_LOG_LAST_ERROR("UnhookWindowsHookEx failed");
  }
  m_hook = nullptr;
  m_icaWindow.store(nullptr);
}

bool CitrixClientImpl::HasWindowHook() const {
  std::lock_guard<std::mutex> guard(m_disconnectLock);
  return m_hook != nullptr;
}

void CitrixClientImpl::StartActivationWatcher() {
  // One watcher thread serves the process for every session; a second open must not start
  // another search (the hook it installs would report every activation twice).
  if (m_watcherStarted || !m_watcher) return;
  int result = m_watcher->InitAndStart();
  if (result != 0) {
    KVX_LOG_ERROR("", fmt::format("{} from CreateThreads()", result).c_str());
    return;
  }
  m_watcherStarted = true;
}

// ---------------------------------------------------------------------------------------------
// The other driver procedures.

int CitrixClientImpl::DriverClose(VdDriverRecord*, void*, uint16_t*) {
  // The engine closes regardless; a failed disconnect is only logged.
  return GuardedCall(KVX_GUARD_SITE("CitrixImpl::DriverClose failed"), int{VD_STATUS_SUCCESS},
                     [&] {
                       KVX_TRACE("CitrixImpl::DriverClose");
                       OnClientDisconnected();
                       // Managers destroyed on the ICA window's thread left their windows to
                       // this one; the engine may not pump for them again.
                       HiddenWindow::FinishPendingDestroys();
                       return int{VD_STATUS_SUCCESS};
                     });
}

int CitrixClientImpl::DriverInfo(VdDriverRecord* driver, VdInfoRequest* request) {
  return GuardedCall(KVX_GUARD_SITE("CitrixImpl::DriverInfo failed"), int{VD_STATUS_FAILURE},
                     [&] { return AnswerInfo(driver, request); });
}

int CitrixClientImpl::AnswerInfo(VdDriverRecord* driver, VdInfoRequest* request) {
  KVX_TRACE("CitrixImpl::DriverInfo");
  if (!request) {
    KVX_LOG_ERROR("", "no info request in CitrixImpl::DriverInfo");
    return VD_STATUS_INVALID_PARAMETER;
  }
  if (request->byteCount < kModuleInfoSize) {
    KVX_LOG_INFO("buffer too small in CitrixImpl::DriverInfo");
    request->byteCount = kModuleInfoSize;
    return VD_STATUS_BUFFER_TOO_SMALL;
  }
  if (!request->buffer) {
    KVX_LOG_ERROR("", "no buffer in CitrixImpl::DriverInfo");
    return VD_STATUS_INVALID_PARAMETER;
  }
  request->byteCount = kModuleInfoSize;
  // Only the named fields are written; the engine's other bytes stay as they are.
  auto* bytes = static_cast<uint8_t*>(request->buffer);
  const uint16_t byteCount = kModuleInfoSize;
  std::memcpy(bytes + offsetof(VdModuleInfo, byteCount), &byteCount, sizeof(byteCount));
  bytes[offsetof(VdModuleInfo, moduleClass)] = VD_MODULE_CLASS_VIRTUAL_DRIVER;
  bytes[offsetof(VdModuleInfo, versionLow)] = 1;
  bytes[offsetof(VdModuleInfo, versionHigh)] = 1;
  char name[sizeof(VdModuleInfo::hostModuleName)] = {};
  std::memcpy(name, kHostModuleName, sizeof(kHostModuleName));
  std::memcpy(bytes + offsetof(VdModuleInfo, hostModuleName), name, sizeof(name));
  const uint32_t channelMask = driver ? driver->channelMask : 0;
  std::memcpy(bytes + offsetof(VdModuleInfo, channelMask), &channelMask, sizeof(channelMask));
  const uint16_t flowControl = 0;
  std::memcpy(bytes + offsetof(VdModuleInfo, flowControl), &flowControl, sizeof(flowControl));
  return VD_STATUS_SUCCESS;
}

int CitrixClientImpl::DriverPoll(VdDriverRecord*, void*, uint16_t*) {
  return GuardedCall(KVX_GUARD_SITE("CitrixClientImpl::DriverPoll failed"),
                     int{VD_STATUS_FAILURE}, [&] {
                       KVX_TRACE("CitrixClientImpl::DriverPoll");
                       return m_writer.Poll();
                     });
}

int CitrixClientImpl::DriverQueryInformation(VdDriverRecord*, VdInformation*, uint16_t* size) {
  return GuardedCall(KVX_GUARD_SITE("CitrixImpl::DriverQueryInformation failed"),
                     int{VD_STATUS_FAILURE}, [&] {
                       KVX_TRACE("CitrixImpl::DriverQueryInformation");
                       if (size) *size = kQueryInformationSize;
                       return int{VD_STATUS_SUCCESS};
                     });
}

int CitrixClientImpl::DriverSetInformation(VdDriverRecord*, VdInformation* set, uint16_t*) {
  return GuardedCall(KVX_GUARD_SITE("CitrixImpl::DriverSetInformation failed"),
                     int{VD_STATUS_FAILURE}, [&] {
                       KVX_TRACE("CitrixImpl::DriverSetInformation");
                       if (set) KVX_LOG_VALUE("VdInformationClass", "%u", set->informationClass);
                       return int{VD_STATUS_SUCCESS};
                     });
}

int CitrixClientImpl::DriverGetLastError(VdDriverRecord* driver, VdLastErrorRecord* lastError) {
  return GuardedCall(KVX_GUARD_SITE("CitrixImpl::DriverGetLastError failed"),
                     int{VD_STATUS_FAILURE}, [&] {
                       KVX_TRACE("CitrixImpl::DriverGetLastError");
                       if (!lastError) return int{VD_STATUS_INVALID_PARAMETER};
                       lastError->errorNumber = driver ? driver->lastError : 0;
                       lastError->message[0] = '\0';
                       return int{VD_STATUS_SUCCESS};
                     });
}

// ---------------------------------------------------------------------------------------------
// Incoming packets, outgoing messages.

int CitrixClientImpl::OnDataArrived(void*, uint16_t, const uint8_t* data, uint16_t length) {
  // The engine is not told about packets the client rejected, nor about one whose processing
  // failed.
  return GuardedCall(KVX_GUARD_SITE("CitrixImpl::OnDataArrived failed"), int{VD_STATUS_SUCCESS},
                     [&] {
                       KVX_TRACE("CitrixImpl::OnDataArrived");
                       CitrixClientImpl* self = g_current.load();
                       if (!self) {
                         KVX_LOG_ERROR("", "data arrived before DriverOpen");
                         return int{VD_STATUS_FAILURE};
                       }
                       return self->ProcessIncoming(data, length);
                     });
}

int CitrixClientImpl::ProcessIncoming(const uint8_t* data, uint16_t length) {
  KVX_LOG_VALUE("CURRENT_CHANNEL_INDEX", "%u", CURRENT_CHANNEL_INDEX);
  if (!m_client) {
    KVX_LOG_ERROR("", "no remote client for the arrived data");
    return VD_STATUS_FAILURE;
  }
  if (length > 0 && !data) {
    KVX_LOG_ERROR_CODE(length, "data arrived without a buffer");
    return VD_STATUS_INVALID_PARAMETER;
  }
  if (!m_client->ProcessMessageFromRemoteServer(CURRENT_CHANNEL_INDEX, data, length)) {
    KVX_LOG_ERROR("", "ProcessMessageFromRemoteServer failed in VirtualChannelOpenEvent");
  }
  return VD_STATUS_SUCCESS;
}

bool CitrixClientImpl::EnqueueMessageToServer(uint32_t, const uint8_t* data, uint32_t size) {
  return GuardedCall(KVX_GUARD_SITE("CitrixClientImpl::EnqueueMessageToServer failed"), false,
                     [&] {
                       KVX_TRACE("CitrixClientImpl::EnqueueMessageToServer");
                       KVX_LOG_VALUE("bufferSize", "%u", size);
                       KVX_LOG_VALUE("CURRENT_CHANNEL_INDEX", "%u", CURRENT_CHANNEL_INDEX);
                       return m_writer.Enqueue(data, size);
                     });
}

// ---------------------------------------------------------------------------------------------
// End of the session.

LRESULT CALLBACK CitrixClientImpl::ICAWindowWndProcHook(int code, WPARAM wParam, LPARAM lParam) {
  GuardedCall(KVX_GUARD_SITE("CitrixClientImpl::ICAWindowWndProcHook failed"), [&] {
    CitrixClientImpl* self = g_current.load();
    if (self) self->HandleHookCall(code, lParam);
  });
  // The window's other hooks see the message whatever happened here.
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

void CitrixClientImpl::HandleHookCall(int code, LPARAM lParam) {
  if (code < 0 || lParam == 0) return;
  const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
  HWND window = m_icaWindow.load();
  if (window == nullptr || message->hwnd != window || message->message != WM_DESTROY) return;
  KVX_LOG_INFO("CitrixClientImpl::ICAWindowWndProcHook/WM_DESTROY");
  OnClientDisconnected();
}

void CitrixClientImpl::OnClientDisconnected() {
  std::lock_guard<std::mutex> guard(m_disconnectLock);
  KVX_TRACE("CitrixClientImpl::OnClientDisconnected");
  if (m_client) {
    m_client->StopOnAllDevices();
    m_client->DeleteAllHidManagers();
  }
  LogFlush::Flush(KVX_LOG_TAG, __FILE__, __LINE__);
  UnhookICAWindowLocked();
  // What was still on its way belongs to the session that ended.
  m_writer.RequestDrop();
}

// ---------------------------------------------------------------------------------------------
// Focus.

void CitrixClientImpl::OnGotFocus(HWND window) {
  KVX_TRACE(fmt::format("CITRIX {} OnGotFocus, HWND={}", PerformanceCounter(),
                        static_cast<const void*>(window))
                .c_str());
  m_dependencies.focus->ActivateContext(GetCurrentProcessId());
}

void CitrixClientImpl::OnLostFocus(HWND window) {
  KVX_TRACE(fmt::format("CITRIX {} OnLostFocus, HWND={}", PerformanceCounter(),
                        static_cast<const void*>(window))
                .c_str());
  m_dependencies.focus->DeactivateContext(GetCurrentProcessId());
}
