// UsbHidDeviceList: list management, starting and activating the devices, the recorders'
// command collections and the factory's host side.
#include "manager/UsbHidDeviceList.h"

#include <cstdio>
#include <cstring>

#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/LastErrorLog.h"
#include "CommonLib/Log.h"
#include "fmt/format.h"

namespace {

constexpr uint32_t kSimulatedDevId = 0x25120911;
constexpr uint32_t kBarcodeReaderInfo = KVXUSB_ADDINFO_BARCODE_READER;

}  // namespace

UsbHidDeviceList::UsbHidDeviceList() : UsbHidDeviceList(DeviceFactory()) {}

UsbHidDeviceList::UsbHidDeviceList(DeviceFactory factory)
    : m_csSharedDataAccess(std::make_shared<CriticalSection>()),
      m_factory(std::move(factory)) {}

UsbHidDeviceList::~UsbHidDeviceList() {
  Close(KVXUSB_ALL_DEVICES);
}

BOOL UsbHidDeviceList::Init(HWND notificationWindow) {
  m_hNotifyWnd = notificationWindow;
  return 1;
}

// ---- Adding and removing ----------------------------------------------------------------------

HidManagerError UsbHidDeviceList::Add(std::shared_ptr<UsbHidDevice> device) {
  if (!device) return ERR_FAILURE;
  if (m_numHidDevices >= kMaxDevices) {
    KVX_LOG_VALUE("hid devices limit reached!", "%u", m_numHidDevices);
    return ERR_DEVICE_LIMIT;
  }
  uint32_t position = m_numHidDevices;
  try {
    m_pHidDevice[position] = device;
    ++m_numHidDevices;
    char text[96];
    std::snprintf(text, sizeof text, "New device added to m_pHidDevice[]. m_numHidDevices: %d",
                  static_cast<int>(m_numHidDevices));
    KVX_LOG_INFO(text);
    device->SetInstanceId(m_dwNextInstanceId++);
    if (device->GetDeviceType() == kRecorderType && m_bPendingBarcode) {
      m_bPendingBarcode = false;
      MarkLastRecorderWithBarcode();
    }
    if (m_hNotifyWnd != nullptr &&
        !PostMessageW(m_hNotifyWnd, kRegisterDeviceMessage,
                      reinterpret_cast<WPARAM>(device->GetHidHandle()), 0)) {
      KVX_LOG_LAST_ERROR("registration of the device handle not posted");
    }
    return ERR_NONE;
  } catch (...) {
    KVX_LOG_ERROR("", "Exception in UsbHidDeviceList::Add()");
    // The caller deletes a refused device: it must not stay listed.
    if (position < m_numHidDevices && m_pHidDevice[position] == device) RemoveAt(position);
    return ERR_FAILURE;
  }
}

void UsbHidDeviceList::RemoveAt(uint32_t position) {
  if (position >= m_numHidDevices) return;
  for (uint32_t i = position; i + 1 < m_numHidDevices; ++i) {
    m_pHidDevice[i] = std::move(m_pHidDevice[i + 1]);
  }
  --m_numHidDevices;
  m_pHidDevice[m_numHidDevices].reset();
}

int UsbHidDeviceList::FindByHandle(HANDLE hDevice) const {
  for (uint32_t i = 0; i < m_numHidDevices; ++i) {
    if (m_pHidDevice[i] && m_pHidDevice[i]->GetHidHandle() == hDevice) return static_cast<int>(i);
  }
  return -1;
}

HidManagerError UsbHidDeviceList::Close(uint32_t hidDevId) {
  const GuardSite site = KVX_GUARD_SITE("Exception in UsbHidDeviceList::Close()");
  return GuardedCall(site, ERR_FAILURE, [&]() -> HidManagerError {
    uint32_t matched = 0;
    uint32_t failed = 0;
    for (uint32_t i = 0; i < m_numHidDevices;) {
      std::shared_ptr<UsbHidDevice> device = m_pHidDevice[i];
      if (!device || !Matches(hidDevId, *device)) {
        ++i;
        continue;
      }
      ++matched;
      device->UnRegisterHidDevice();
      if (!device->CloseHidDevice()) {
        ++failed;
        KVX_LOG_ERROR("", fmt::format("CloseHidDevice() failed at position {} ({} of {} devices)",
                                      i, failed, matched)
                              .c_str());
      }
      RemoveAt(i);
    }
    if (failed == 0) return ERR_NONE;
    return failed < matched ? ERR_DEVICES_PARTLY_FAILED : ERR_ALL_DEVICES_FAILED;
  });
}

HidManagerError UsbHidDeviceList::RemoveDevice(HANDLE hDevice, uint32_t code) {
  const GuardSite site = KVX_GUARD_SITE("Exception in UsbHidDeviceList::RemoveDevice()");
  return GuardedCall(site, ERR_FAILURE, [&]() -> HidManagerError {
    if (hDevice != nullptr) {
      int position = FindByHandle(hDevice);
      if (position < 0) return ERR_NONE;
      KVX_LOG_INFO("closing single device");
      std::shared_ptr<UsbHidDevice> device = m_pHidDevice[position];
      device->SetPendingConnectCode(code);
      bool closed = device->CloseHidDevice() != 0;
      if (!closed) KVX_LOG_ERROR("", "CloseHidDevice()");
      RemoveAt(static_cast<uint32_t>(position));
      KVX_LOG_INFO("UsbHidDeviceList: device removed");
      return closed ? ERR_NONE : ERR_DEVICES_PARTLY_FAILED;
    }
    if (code == KVXUSB_CONNECT_REMOVED_FOR_SUSPEND) {
      KVX_LOG_INFO("closing all open devices");
      for (uint32_t i = 0; i < m_numHidDevices; ++i) m_pHidDevice[i]->SetPendingConnectCode(code);
      Close(KVXUSB_ALL_DEVICES);
    }
    return ERR_NONE;
  });
}

HidManagerError UsbHidDeviceList::RegisterDevice(HANDLE hDevice) {
  const GuardSite site = KVX_GUARD_SITE("Exception in UsbHidDeviceList::RegisterDevice()");
  return GuardedCall(site, ERR_FAILURE, [&]() -> HidManagerError {
    if (hDevice == nullptr) return ERR_NONE;
    int position = FindByHandle(hDevice);
    if (position < 0) return ERR_NONE;
    if (!m_pHidDevice[position]->RegisterHidDevice(m_hNotifyWnd, m_numHidDevices)) {
      KVX_LOG_ERROR("", "UsbHidDeviceList::RegisterHidDevice()");
      return ERR_DEVICES_PARTLY_FAILED;
    }
    return ERR_NONE;
  });
}

// ---- Starting and activating ------------------------------------------------------------------

template <class Operation>
HidManagerError UsbHidDeviceList::StartDevices(const char* name, Operation start) {
  uint32_t failed = 0;
  for (uint32_t i = 0; i < m_numHidDevices; ++i) {
    std::shared_ptr<UsbHidDevice> device = m_pHidDevice[i];
    if (!start(*device)) {
      ++failed;
      KVX_LOG_ERROR("", fmt::format("{}: UsbHidDevice::StartUp failed at position {}", name, i)
                            .c_str());
      device->ShutDownThread();
    }
  }
  if (failed == 0) return ERR_NONE;
  return failed >= m_numHidDevices ? ERR_ALL_THREADS_FAILED : ERR_THREADS_PARTLY_FAILED;
}

HidManagerError UsbHidDeviceList::StartAllDeviceThreads(uint64_t dwCallback, uint64_t context) {
  KVX_TRACE("UsbHidDeviceList::StartAllDeviceThreads");
  KVX_LOG_PARAM("dwCallback (hex)", "%I64x", dwCallback);
  if (dwCallback == 0) return ERR_NONE;
  return StartDevices("StartAllDeviceThreads", [&](UsbHidDevice& device) {
    return device.StartUp(dwCallback, m_csSharedDataAccess, context) != 0;
  });
}

HidManagerError UsbHidDeviceList::InitNewDevice(uint64_t dwCallback, uint32_t code,
                                                uint64_t context) {
  KVX_TRACE("UsbHidDeviceList::InitNewDevice");
  KVX_LOG_PARAM("dwCallback (hex)", "%I64x", dwCallback);
  if (dwCallback == 0) return ERR_NONE;
  return StartDevices("InitNewDevice", [&](UsbHidDevice& device) {
    bool wasStarted = device.IsStarted();
    if (!device.StartUp(dwCallback, m_csSharedDataAccess, context)) return false;
    // Only the devices that arrive now are announced; the others are long registered.
    if (code != 0 && !wasStarted) device.SetPendingConnectCode(code);
    device.SetDirectMode(m_dwDirectMode);
    return true;
  });
}

HidManagerError UsbHidDeviceList::Activate(uint32_t hidDevId, uint64_t dwCallback) {
  uint32_t failed = 0;
  for (uint32_t i = 0; i < m_numHidDevices; ++i) {
    std::shared_ptr<UsbHidDevice> device = m_pHidDevice[i];
    if (!Matches(hidDevId, *device)) continue;
    if (!device->Activate(dwCallback)) {
      ++failed;
      KVX_LOG_ERROR("", fmt::format("m_pHidDevice->Activate() failed at position {}", i).c_str());
    }
  }
  if (failed == 0) return ERR_NONE;
  return failed >= m_numHidDevices ? ERR_ALL_DEVICES_FAILED : ERR_DEVICES_PARTLY_FAILED;
}

HidManagerError UsbHidDeviceList::Deactivate(uint32_t hidDevId) {
  uint32_t failed = 0;
  for (uint32_t i = 0; i < m_numHidDevices; ++i) {
    std::shared_ptr<UsbHidDevice> device = m_pHidDevice[i];
    if (!Matches(hidDevId, *device)) continue;
    if (!device->Deactivate()) {
      ++failed;
      KVX_LOG_ERROR("",
                    fmt::format("m_pHidDevice->Deactivate() failed at position {}", i).c_str());
    }
  }
  if (failed == 0) return ERR_NONE;
  return failed >= m_numHidDevices ? ERR_ALL_DEVICES_FAILED : ERR_DEVICES_PARTLY_FAILED;
}

HidManagerError UsbHidDeviceList::SimulateButtonEvent(uint64_t dwCallback, uint64_t wParam,
                                                      uint64_t context) {
  if (m_numHidDevices > 0) {
    m_pHidDevice[0]->SendDeviceData(KVXUSB_MSG_BUTTON, wParam);
    return ERR_NONE;
  }
  if (dwCallback == 0) return ERR_NONE;
  try {
    HidDeviceCallbackFromValue(dwCallback)(KVXUSB_SIMULATED_DEV_INSTANCE, kSimulatedDevId,
                                           KVXUSB_MSG_BUTTON, wParam, 0, context);
  } catch (...) {
    KVX_LOG_ERROR("", "Exception in SimulateButtonEvent SendDeviceData");
  }
  return ERR_NONE;
}

// ---- The recorders' command collections -----------------------------------------------------

void UsbHidDeviceList::ClearChildInterfaces() {
  for (ChildInterfaceEntry& entry : m_childInterfaces) entry = ChildInterfaceEntry{};
  m_numChildInterfaces = 0;
  m_bPendingBarcode = false;
}

int UsbHidDeviceList::GetChildInterfaceIndexFromSerial(const std::string& serial, uint32_t devId,
                                                       USHORT versionNumber) const {
  try {
    for (uint32_t i = 0; i < m_numChildInterfaces; ++i) {
      const ChildInterfaceEntry& entry = m_childInterfaces[i];
      if (entry.inUse || serial != entry.serial) continue;
      if (MakeDevId(entry.attributes.VendorID, entry.attributes.ProductID) != devId) continue;
      if (entry.attributes.VersionNumber != versionNumber) continue;
      return static_cast<int>(i);
    }
  } catch (...) {
    KVX_LOG_ERROR("", "GetChildInterfaceIndexFromSerial failed");
  }
  return -1;
}

void UsbHidDeviceList::AddChildInterfaceToDevices() {
  try {
    for (uint32_t i = 0; i < m_numHidDevices; ++i) {
      std::shared_ptr<UsbHidDevice> device = m_pHidDevice[i];
      if (device->GetDeviceType() != kRecorderType) continue;
      std::string serial = ReadUsbSerialText(device->GetHidHandle());
      int index =
          GetChildInterfaceIndexFromSerial(serial, device->GetDeviceId(), device->GetVersionNumber());
      if (index < 0) continue;
      ChildInterfaceEntry& entry = m_childInterfaces[index];
      if (device->AddChildInterface(entry.path, entry.caps)) entry.inUse = true;
    }
  } catch (...) {
    KVX_LOG_ERROR("", "AddChildInterfaceToDevices failed");
  }
}

bool UsbHidDeviceList::IsDeviceListed(const char* path) const {
  if (path == nullptr) return false;
  for (uint32_t i = 0; i < m_numHidDevices; ++i) {
    if (std::strcmp(m_pHidDevice[i]->GetDevicePath(), path) == 0) return true;
  }
  return false;
}

std::shared_ptr<UsbHidDevice> UsbHidDeviceList::CreateDevice(const char* path) {
  return m_factory.CreateDevice(path, *this);
}

bool UsbHidDeviceList::MarkLastRecorderWithBarcode() {
  for (uint32_t i = m_numHidDevices; i > 0; --i) {
    std::shared_ptr<UsbHidDevice> device = m_pHidDevice[i - 1];
    if (device->GetDeviceType() == kRecorderType) {
      device->AddDeviceInfo(kBarcodeReaderInfo);
      return true;
    }
  }
  return false;
}

void UsbHidDeviceList::SetPendingBarcode(bool pending) { m_bPendingBarcode = pending; }

bool UsbHidDeviceList::AddChildInterfaceEntry(const ChildInterfaceEntry& entry) {
  if (m_numChildInterfaces >= kMaxChildInterfaces) return false;
  m_childInterfaces[m_numChildInterfaces] = entry;
  m_childInterfaces[m_numChildInterfaces].inUse = false;
  ++m_numChildInterfaces;
  return true;
}

// ---- Selection ----------------------------------------------------------------------------------

bool UsbHidDeviceList::Matches(uint32_t hidDevId, UsbHidDevice& device) {
  return HidDevIdSelects(hidDevId, device.GetDeviceType(), device.GetDeviceId(),
                         device.GetInstanceId());
}

uint32_t UsbHidDeviceList::Count(uint32_t hidDevId) const {
  if (hidDevId == KVXUSB_ALL_DEVICES) return m_numHidDevices;
  uint32_t count = 0;
  for (uint32_t i = 0; i < m_numHidDevices; ++i) {
    if (Matches(hidDevId, *m_pHidDevice[i])) ++count;
  }
  return count;
}

std::shared_ptr<UsbHidDevice> UsbHidDeviceList::DeviceAt(uint32_t position) const {
  return position < m_numHidDevices ? m_pHidDevice[position] : nullptr;
}
