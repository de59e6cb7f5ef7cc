// CHidManager: construction, the session (Open, Activate, Deactivate, Close) and the device
// arrivals and removals reported by the notification thread.
#include "kvxusblb/HidManager.h"
#include "manager/DeviceNotificationHandler.h"
#include "manager/DeviceSupportManager.h"
#include "manager/UsbHidDeviceList.h"

#include <new>
#include <string>

#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/Log.h"
#include "manager/HidManagerDeliveryGate.h"
#include "factory/ReportLevelFamilies.h"

namespace {

constexpr char kLogIniName[] = "KVXUSBLB.INI";

// The device library's log module, with its INI file in the system directory.
void InitializeLogModule() {
  char directory[MAX_PATH + 1] = {};
  UINT length = GetSystemDirectoryA(directory, MAX_PATH);
  std::string ini;
  if (length > 0 && length < MAX_PATH) {
    ini.assign(directory, length);
    ini += "\\";
    ini += kLogIniName;
  }
  KVX_LOG_INIT_MODULE(KVX_LOG_TAG, ini.empty() ? nullptr : ini.c_str());
}

// The status of an operation run on both lists. A list without a selected device has nothing to
// report; otherwise a failure in either list is not hidden by a success in the other.
HidManagerError CombineListResults(HidManagerError mainStatus, uint32_t mainSelected,
                                   HidManagerError otherStatus, uint32_t otherSelected) {
  if (otherSelected == 0) return mainStatus;
  if (mainSelected == 0) return otherStatus;
  if (mainStatus == ERR_NONE && otherStatus == ERR_NONE) return ERR_NONE;
  if (mainStatus == ERR_NONE || otherStatus == ERR_NONE) return ERR_DEVICES_PARTLY_FAILED;
  if (mainStatus == ERR_DEVICES_PARTLY_FAILED || otherStatus == ERR_DEVICES_PARTLY_FAILED) {
    return ERR_DEVICES_PARTLY_FAILED;
  }
  return ERR_ALL_DEVICES_FAILED;
}

// The first failure of an operation that concerns one device, whichever list holds it.
HidManagerError FirstFailure(HidManagerError mainStatus, HidManagerError otherStatus) {
  return mainStatus != ERR_NONE ? mainStatus : otherStatus;
}

}  // namespace

DeviceFactory CHidManager::DefaultFactory() { return ReportLevelFamilyFactory(); }

CHidManager::CHidManager() : CHidManager(Options{}) {}

CHidManager::CHidManager(Options options) : m_options(std::move(options)) {
  InitializeLogModule();
  KVX_TRACE("CHidManager::CHidManager()");
  m_hStopEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // A part that can't be created is missing; the operations that need it then fail.
  GuardedCall(KVX_GUARD_SITE("failed to create UsbHidDeviceList"),
              [&] { m_pMainList.reset(new UsbHidDeviceList(m_options.factory)); });
  GuardedCall(KVX_GUARD_SITE("failed to create UsbHidDeviceList for Telemetry"),
              [&] { m_pOtherMakersList.reset(new UsbHidDeviceList(m_options.factory)); });
  GuardedCall(KVX_GUARD_SITE("failed to create Device Notification Handler"),
              [&] { m_pNotificationHandler.reset(new CDeviceNotificationHandler()); });
}

CHidManager::~CHidManager() {
  KVX_TRACE("CHidManager::~CHidManager()");
  GuardedCall(KVX_GUARD_SITE("Exception in CHidManager::~CHidManager()"), [&] {
    // A search that waits for a device installation on the notification thread gives up now.
    if (m_hStopEvent.IsValid()) SetEvent(m_hStopEvent.Get());
    // Stopped without the lock held: the thread may be inside a call of this manager.
    if (m_pNotificationHandler) {
      m_pNotificationHandler->ShutDownThread();
      m_pNotificationHandler.reset();
    }
    std::shared_ptr<HidManagerDeliveryGate> shut;
    {
      ManagerLock lock(m_csLock);
      if (m_bOpened) CloseAllDevices();
      m_pMainList.reset();
      m_pOtherMakersList.reset();
      m_pSupportManager.reset();
      shut = ShutGate();
    }
    WaitForRunningCallbacks(shut);
  });
}

HWND CHidManager::NotificationWindow() const {
  return m_pNotificationHandler ? m_pNotificationHandler->GetNotificationWindowHandle() : nullptr;
}

uint64_t CHidManager::DeviceCallbackValue() const {
  return m_dwCallback != 0 ? HidManagerDeliveryGate::DeliverValue() : 0;
}

std::shared_ptr<HidManagerDeliveryGate> CHidManager::ShutGate() {
  std::shared_ptr<HidManagerDeliveryGate> gate = std::move(m_pGate);
  m_pGate.reset();
  if (gate) gate->Shut();
  return gate;
}

void CHidManager::WaitForRunningCallbacks(const std::shared_ptr<HidManagerDeliveryGate>& gate) {
  if (gate) gate->WaitForRunningCallbacks();
}

// ---- Open -----------------------------------------------------------------------------------

void CHidManager::StartNotificationThread(void* hInstance, int32_t bOlympusSupport,
                                          uint32_t orvelloSupport, uint32_t quenmarkSupport,
                                          uint32_t dolvane4Support) {
  // Does nothing when the thread already runs (an earlier session of this manager).
  m_pNotificationHandler->StartUpThread(static_cast<HINSTANCE>(hInstance), this);
  HWND window = m_pNotificationHandler->GetNotificationWindowHandle();
  if (window == nullptr) KVX_LOG_ERROR("", "GetNotificationWindowHandle()");
  KVX_LOG_VALUE("hwndNotify (hex)", "%p", static_cast<void*>(window));
  m_pMainList->Init(window);
  m_pOtherMakersList->Init(window);
  m_pSupportManager.reset(new (std::nothrow) DeviceSupportManager(
      static_cast<uint32_t>(bOlympusSupport), quenmarkSupport, dolvane4Support, orvelloSupport));
  if (!m_pSupportManager) KVX_LOG_ERROR("", "failed to create DeviceSupportManager");
}

void CHidManager::RouteUnstartedDevices(UsbHidDeviceList& list, uint64_t dwCallback,
                                        uint64_t context) {
  if (dwCallback == 0 || (dwCallback == m_dwCallback && context == m_context)) return;
  HidManagerDeliveryGate::Lane lane = &list == m_pMainList.get()
                                          ? HidManagerDeliveryGate::kMainLane
                                          : HidManagerDeliveryGate::kOtherMakersLane;
  for (uint32_t i = 0; i < list.Size(); ++i) {
    std::shared_ptr<UsbHidDevice> device = list.DeviceAt(i);
    if (device && !device->IsStarted()) {
      m_pGate->Route(lane, device->GetInstanceId(), dwCallback, context);
    }
  }
}

HidManagerError CHidManager::Open(uint32_t hidDevId, uint64_t dwCallback, void* hInstance,
                                  int32_t bOlympusSupport, uint64_t context,
                                  OrvelloSupport orvelloSupport, QuenmarkSupport quenmarkSupport,
                                  Dolvane4Support dolvane4Support) {
  KVX_TRACE("CHidManager::Open()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  KVX_LOG_PARAM("dwCallback (hex)", "%I64x", static_cast<unsigned long long>(dwCallback));
  KVX_LOG_PARAM("hInstance (hex)", "%p", hInstance);
  const GuardSite site = KVX_GUARD_SITE("Exception in CHidManager::Open()");
  return GuardedCall(site, ERR_FAILURE, [&]() -> HidManagerError {
    ManagerLock lock(m_csLock);
    if (!ListsReady()) {
      KVX_LOG_ERROR("", "One of the device lists is NULL");
      return ERR_NOT_OPENED;
    }
    if (!m_bOpened && hInstance != nullptr && m_pNotificationHandler) {
      StartNotificationThread(hInstance, bOlympusSupport, orvelloSupport, quenmarkSupport,
                              dolvane4Support);
    }
    if (hidDevId != 0) {
      KVX_LOG_ERROR("", "invalid device id");
      return ERR_INVALID_DEVICE_ID;
    }
    // Devices are only searched with a policy, which needs the caller's module instance.
    if (!m_pSupportManager) {
      KVX_LOG_ERROR("", "Open: no module instance given, the devices are not searched");
      return ERR_NOT_OPENED;
    }
    const bool firstOpen = !m_bOpened;
    if (firstOpen) {
      m_dwCallback = dwCallback;
      m_context = context;
      m_pGate = HidManagerDeliveryGate::Create(dwCallback, context);
    }
    m_bOpened = true;

    HidManagerError hidStatus = FindKnownHidDevices(0);
    HidManagerError diskStatus = FindKnownDiskDevices(0);
    if (hidStatus != ERR_NONE && diskStatus != ERR_NONE) {
      KVX_LOG_ERROR_CODE(hidStatus, "Open: both device searches failed, no device started");
      return ERR_NONE;
    }
    // Settings given before Open reach the devices found now, as they reach later arrivals.
    for (UsbHidDeviceList* list : {m_pMainList.get(), m_pOtherMakersList.get()}) {
      list->SetGQTConfiguration(m_dwGQTConfiguration);
      list->EnableDeviceConnectedWithDeviceInfo(m_bDeviceInfoOnConnect);
    }
    if (!firstOpen) {
      RouteUnstartedDevices(*m_pMainList, dwCallback, context);
      RouteUnstartedDevices(*m_pOtherMakersList, dwCallback, context);
    }
    const uint64_t deviceCallback = dwCallback != 0 ? HidManagerDeliveryGate::DeliverValue() : 0;
    HidManagerError mainStart = m_pMainList->StartAllDeviceThreads(
        deviceCallback, m_pGate->Key(HidManagerDeliveryGate::kMainLane));
    HidManagerError otherStart = m_pOtherMakersList->StartAllDeviceThreads(
        deviceCallback, m_pGate->Key(HidManagerDeliveryGate::kOtherMakersLane));
    if (mainStart != ERR_NONE || otherStart != ERR_NONE) {
      KVX_LOG_ERROR("", "StartAllDeviceThreads() failed");
      return ERR_NOT_OPENED;
    }
    return ERR_NONE;
  });
}

// ---- Close ----------------------------------------------------------------------------------

HidManagerError CHidManager::CloseAllDevices() {
  KVX_TRACE("CHidManager::CloseAllDevices()");
  if (m_pMainList) m_pMainList->Close(0);
  if (m_pOtherMakersList) m_pOtherMakersList->Close(0);
  m_bOpened = false;
  return ERR_NONE;
}

HidManagerError CHidManager::Close(uint32_t hidDevId) {
  KVX_TRACE("CHidManager::Close()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  const GuardSite site = KVX_GUARD_SITE("Exception in CHidManager::Close()");
  return GuardedCall(site, ERR_FAILURE, [&]() -> HidManagerError {
    std::shared_ptr<HidManagerDeliveryGate> shut;
    {
      ManagerLock lock(m_csLock);
      if (!m_bOpened || !ListsReady()) {
        KVX_LOG_ERROR("", "Close");
        return ERR_NOT_OPENED;
      }
      if (hidDevId != 0) return ERR_INVALID_DEVICE_ID;
      CloseAllDevices();
      // A new session starts inactive: an arrival must not be activated before its Activate.
      m_bActive = false;
      m_dwActivationSelector = 0;
      m_dwCallback = 0;
      m_context = 0;
      m_dwParam2Value = 0;
      m_pSupportManager.reset();
      shut = ShutGate();
    }
    // Outside the lock: a callback still running may call into this manager.
    WaitForRunningCallbacks(shut);
    return ERR_NONE;
  });
}

// ---- Activation -----------------------------------------------------------------------------

void CHidManager::RouteSelectedDevices(UsbHidDeviceList& list, uint32_t hidDevId,
                                       uint64_t dwCallback) {
  HidManagerDeliveryGate::Lane lane = &list == m_pMainList.get()
                                          ? HidManagerDeliveryGate::kMainLane
                                          : HidManagerDeliveryGate::kOtherMakersLane;
  for (uint32_t i = 0; i < list.Size(); ++i) {
    std::shared_ptr<UsbHidDevice> device = list.DeviceAt(i);
    if (device && UsbHidDeviceList::Matches(hidDevId, *device)) {
      m_pGate->RouteCallback(lane, device->GetInstanceId(), dwCallback);
    }
  }
}

HidManagerError CHidManager::Activate(uint32_t hidDevId, uint64_t dwCallback) {
  KVX_TRACE("CHidManager::Activate()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  KVX_LOG_PARAM("dwCallback (hex)", "%I64x", static_cast<unsigned long long>(dwCallback));
  const GuardSite site = KVX_GUARD_SITE("Exception in CHidManager::Activate()");
  return GuardedCall(site, ERR_FAILURE, [&]() -> HidManagerError {
    ManagerLock lock(m_csLock);
    if (hidDevId == 0 && dwCallback != 0) {
      m_dwCallback = dwCallback;
      if (m_pGate) m_pGate->SetCallback(dwCallback);
    }
    HidManagerError result = ERR_NOT_OPENED;
    if (ReadyForDevices()) {
      if (hidDevId != 0 && dwCallback != 0 && m_pGate) {
        RouteSelectedDevices(*m_pMainList, hidDevId, dwCallback);
        RouteSelectedDevices(*m_pOtherMakersList, hidDevId, dwCallback);
      }
      // The devices keep the gate as their callback; the gate holds the caller's.
      HidManagerError mainStatus = m_pMainList->Activate(hidDevId, 0);
      HidManagerError otherStatus = m_pOtherMakersList->Activate(hidDevId, 0);
      result = CombineListResults(mainStatus, m_pMainList->Count(hidDevId), otherStatus,
                                  m_pOtherMakersList->Count(hidDevId));
    }
    // Still under the lock, so that a device added right after this is activated too.
    if (hidDevId == 0 || hidDevId == 1) m_dwActivationSelector = hidDevId;
    if (result == ERR_NONE || result == ERR_DEVICES_PARTLY_FAILED) m_bActive = true;
    return result;
  });
}

HidManagerError CHidManager::Deactivate(uint32_t hidDevId) {
  KVX_TRACE("CHidManager::Deactivate()");
  KVX_LOG_PARAM("hidDevId ", "%u", hidDevId);
  const GuardSite site = KVX_GUARD_SITE("Exception in CHidManager::Deactivate()");
  return GuardedCall(site, ERR_FAILURE, [&]() -> HidManagerError {
    ManagerLock lock(m_csLock);
    HidManagerError result = ERR_NOT_OPENED;
    if (ReadyForDevices()) {
      HidManagerError mainStatus = m_pMainList->Deactivate(hidDevId);
      HidManagerError otherStatus = m_pOtherMakersList->Deactivate(hidDevId);
      result = CombineListResults(mainStatus, m_pMainList->Count(hidDevId), otherStatus,
                                  m_pOtherMakersList->Count(hidDevId));
    }
    m_bActive = false;
    m_dwActivationSelector = 0;
    return result;
  });
}

// ---- Settings for every device --------------------------------------------------------------

HidManagerError CHidManager::SetGQTConfiguration(uint32_t flags) {
  KVX_TRACE("CHidManager::SetGQTConfiguration()");
  KVX_LOG_PARAM("dwFlags ", "%u", flags);
  const GuardSite site = KVX_GUARD_SITE("Exception in CHidManager::SetGQTConfiguration()");
  return GuardedCall(site, ERR_FAILURE, [&]() -> HidManagerError {
    ManagerLock lock(m_csLock);
    if (ReadyForDevices()) {
      m_pMainList->SetGQTConfiguration(flags);
      m_pOtherMakersList->SetGQTConfiguration(flags);
    }
    m_dwGQTConfiguration = flags;
    return ERR_NONE;
  });
}

HidManagerError CHidManager::GetGQTConfiguration(uint32_t* pFlags) {
  KVX_TRACE("CHidManager::GetGQTConfiguration()");
  if (pFlags == nullptr) return ERR_INVALID_PARAMETER;
  *pFlags = m_dwGQTConfiguration;
  return ERR_NONE;
}

HidManagerError CHidManager::EnableDeviceConnectedWithDeviceInfo(int32_t enable) {
  KVX_TRACE("CHidManager::EnableDeviceConnectedWithDeviceInfo()");
  KVX_LOG_PARAM("Set ", "%d", enable);
  const GuardSite site =
      KVX_GUARD_SITE("Exception in CHidManager::EnableDeviceConnectedWithDeviceInfo()");
  return GuardedCall(site, ERR_FAILURE, [&]() -> HidManagerError {
    ManagerLock lock(m_csLock);
    if (ReadyForDevices()) {
      m_pMainList->EnableDeviceConnectedWithDeviceInfo(enable);
      m_pOtherMakersList->EnableDeviceConnectedWithDeviceInfo(enable);
    }
    m_bDeviceInfoOnConnect = enable;
    return ERR_NONE;
  });
}

HidManagerError CHidManager::GetDeviceConnectedWithDeviceInfoEnabled(int32_t* pEnabled) {
  KVX_TRACE("CHidManager::GetDeviceConnectedWithDeviceInfoEnabled()");
  if (pEnabled == nullptr) return ERR_INVALID_PARAMETER;
  *pEnabled = m_bDeviceInfoOnConnect;
  return ERR_NONE;
}

// ---- Arrivals and removals ------------------------------------------------------------------

HidManagerError CHidManager::StartNewDevices(UsbHidDeviceList& list, uint32_t connectCode) {
  HidManagerDeliveryGate::Lane lane = &list == m_pMainList.get()
                                          ? HidManagerDeliveryGate::kMainLane
                                          : HidManagerDeliveryGate::kOtherMakersLane;
  HidManagerError status = list.InitNewDevice(DeviceCallbackValue(), connectCode,
                                              m_pGate ? m_pGate->Key(lane) : 0);
  if (status != ERR_NONE) KVX_LOG_ERROR_CODE(status, "InitNewDevice()");
  const uint32_t selector = m_dwActivationSelector;
  list.ResetParam2(selector, m_dwParam2Value);
  list.SetGQTConfiguration(m_dwGQTConfiguration);
  list.EnableDeviceConnectedWithDeviceInfo(m_bDeviceInfoOnConnect);
  if (m_bActive) list.Activate(selector, 0);
  return status;
}

HidManagerError CHidManager::AddDevice(void* hDevice, uint32_t source) {
  KVX_TRACE("CHidManager::AddDevice()");
  KVX_LOG_PARAM("hDevice (hex)", "%p", hDevice);
  KVX_LOG_PARAM("dwSource ", "%u", source);
  const GuardSite site = KVX_GUARD_SITE("Exception in CHidManager::AddDevice()");
  return GuardedCall(site, ERR_FAILURE, [&]() -> HidManagerError {
    ManagerLock lock(m_csLock);
    if (!m_bOpened || m_dwCallback == 0 || !m_pGate) {
      KVX_LOG_ERROR("", "AddDevice: not initialized");
      return ERR_NOT_OPENED;
    }
    if (!ListsReady()) {
      KVX_LOG_ERROR("", "USB hid device list");
      return ERR_NOT_OPENED;
    }
    const uint32_t mainBefore = m_pMainList->Size();
    const uint32_t otherBefore = m_pOtherMakersList->Size();
    HidManagerError hidStatus = FindKnownHidDevices(1);
    HidManagerError diskStatus = FindKnownDiskDevices(1);
    const uint32_t connectCode = source == KVXUSB_SOURCE_DEVICE_CHANGE
                                     ? KVXUSB_CONNECT_ARRIVED
                                     : KVXUSB_CONNECT_ARRIVED_AFTER_RESUME;
    HidManagerError status = ERR_NONE;
    if (m_pMainList->Size() > mainBefore && (hidStatus == ERR_NONE || diskStatus == ERR_NONE)) {
      status = StartNewDevices(*m_pMainList, connectCode);
    }
    if (m_pOtherMakersList->Size() > otherBefore && hidStatus == ERR_NONE) {
      status = StartNewDevices(*m_pOtherMakersList, connectCode);
    }
    return status;
  });
}

HidManagerError CHidManager::RemoveDevice(void* hDevice, uint32_t source) {
  KVX_TRACE("CHidManager::RemoveDevice()");
  KVX_LOG_PARAM("hDevice (hex)", "%p", hDevice);
  KVX_LOG_PARAM("dwSource ", "%u", source);
  const GuardSite site = KVX_GUARD_SITE("Exception in CHidManager::RemoveDevice()");
  return GuardedCall(site, ERR_FAILURE, [&]() -> HidManagerError {
    ManagerLock lock(m_csLock);
    if (!ReadyForDevices()) return ERR_NOT_OPENED;
    uint32_t code = 0;
    if (source == KVXUSB_SOURCE_DEVICE_CHANGE) {
      code = KVXUSB_CONNECT_REMOVED;
    } else if (source == KVXUSB_SOURCE_POWER) {
      code = KVXUSB_CONNECT_REMOVED_FOR_SUSPEND;
    } else {
      return ERR_NOT_OPENED;
    }
    HidManagerError mainStatus = m_pMainList->RemoveDevice(static_cast<HANDLE>(hDevice), code);
    HidManagerError otherStatus =
        m_pOtherMakersList->RemoveDevice(static_cast<HANDLE>(hDevice), code);
    return FirstFailure(mainStatus, otherStatus);
  });
}

HidManagerError CHidManager::RegisterDevice(void* hDevice) {
  KVX_TRACE("CHidManager::RegisterDevice()");
  KVX_LOG_PARAM("hDevice (hex)", "%p", hDevice);
  const GuardSite site = KVX_GUARD_SITE("Exception in CHidManager::RegisterDevice()");
  return GuardedCall(site, ERR_FAILURE, [&]() -> HidManagerError {
    ManagerLock lock(m_csLock);
    if (!ReadyForDevices()) return ERR_NOT_OPENED;
    HidManagerError mainStatus = m_pMainList->RegisterDevice(static_cast<HANDLE>(hDevice));
    HidManagerError otherStatus = m_pOtherMakersList->RegisterDevice(static_cast<HANDLE>(hDevice));
    return FirstFailure(mainStatus, otherStatus);
  });
}

HidManagerError CHidManager::SimulateButtonEvent(uint64_t wParam, uint64_t lParam) {
  KVX_TRACE("CHidManager::SimulateButtonEvent()");
  KVX_LOG_PARAM("wParam ", "%I64u", static_cast<unsigned long long>(wParam));
  KVX_LOG_PARAM("lParam ", "%I64u", static_cast<unsigned long long>(lParam));
  const GuardSite site = KVX_GUARD_SITE("Exception in CHidManager::SimulateButtonEvent()");
  return GuardedCall(site, ERR_FAILURE, [&]() -> HidManagerError {
    ManagerLock lock(m_csLock);
    if (!ReadyForDevices() || !m_bActive) return ERR_NOT_OPENED;
    if (m_pMainList->Size() > 0) {
      return m_pMainList->SimulateButtonEvent(DeviceCallbackValue(), wParam);
    }
    // No device to send it: the manager sends it itself, with the context the caller gave
    // (the caller's callback relies on it).
    // A copy: the callback may close this manager, which lets go of the gate.
    std::shared_ptr<HidManagerDeliveryGate> gate = m_pGate;
    if (gate && m_dwCallback != 0) {
      // The caller's callback may throw; the button counts as handed on all the same.
      GuardedCall(KVX_GUARD_SITE("Exception in SimulateButtonEvent SendDeviceData"), [&] {
        gate->DeliverDirect(KVXUSB_SIMULATED_DEV_INSTANCE, MakeDevId(0x0911, 9490),
                            KVXUSB_MSG_BUTTON, wParam, 0);
      });
    }
    return ERR_NONE;
  });
}
