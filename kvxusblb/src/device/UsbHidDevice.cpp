// UsbHidDevice: construction, opening and closing the interface, the report buffers, the
// output report and the base behaviour of the simple operations.
#include "kvxusblb/UsbHidDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/LastErrorLog.h"
#include "CommonLib/Log.h"
#include "CommonLib/StoppableThread.h"
#include "device/ButtonMessages.h"
#include "device/UpgradeMessageSink.h"
#include "device/UsbHidDeviceReaderChannel.h"

namespace {

constexpr DWORD kUpgradeThreadTimeoutMs = 2000;
constexpr uint32_t kLedAllOffOnClose = 255;
constexpr uint32_t kDisplayStateNotSupported = 13;

// What the device logs when reading its interface fails.
const HidInterfaceDescription::Texts kDescriptionTexts = {
    "HidD_GetPreparsedData() failed", "HidD_GetAttributes() failed", "HidP_GetCaps() failed",
    nullptr, nullptr, true};

}  // namespace

UsbHidDevice::UsbHidDevice() = default;

UsbHidDevice::~UsbHidDevice() {
  m_bDestroying = true;
  GuardedCall(KVX_GUARD_SITE("Exception in ~UsbHidDevice"), [&] {
    CloseHidDevice();
    // Runs only when nobody holds the object any more, so also what a busy reader kept.
    ReleaseDeviceResources();
  });
}

// ---- Opening ---------------------------------------------------------------------------------

BOOL UsbHidDevice::OpenHidDevice(const char* path, DWORD deviceInstance, BOOL overlapped) {
  KVX_TRACE("UsbHidDevice::OpenHidDevice");
  const GuardSite site = KVX_GUARD_SITE("Exception in OpenHidDevice()");
  return GuardedCall(site, 0, [&]() -> BOOL {
    KVX_LOG_PARAM("DevicePath", "%s", path ? path : "");
    KVX_LOG_PARAM("bOpenAsnc", "%d", overlapped);
    m_dwDevInst = deviceInstance;
    if (overlapped) {
      HANDLE handle = OpenAndFillDeviceInfo(path, 1);
      if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
        KVX_LOG_ERROR("", "OpenAndFillDeviceInfo()");
        return 0;
      }
      if (!m_channel) m_channel = std::make_shared<ReaderChannel>();
      m_channel->hAsync.Reset(handle);
      return 1;
    }
    // The plain handle is the object's own: OpenAndFillDeviceInfo keeps it in m_hDevice.
    HANDLE handle = OpenAndFillDeviceInfo(path, 0);
    return handle == INVALID_HANDLE_VALUE || handle == nullptr ? 0 : 1;
  });
}

HANDLE UsbHidDevice::OpenAndFillDeviceInfo(const char* path, BOOL overlapped) {
  if (path == nullptr || std::strlen(path) >= kPathChars) {
    KVX_LOG_ERROR("", "device path missing or too long");
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = HidInterfaceDescription::OpenPath(path, overlapped ? FILE_FLAG_OVERLAPPED : 0);
  if (handle == INVALID_HANDLE_VALUE) {
    KVX_LOG_LAST_ERROR("CreateFile() failed");
    return INVALID_HANDLE_VALUE;
  }
  if (overlapped) return handle;

  // A second plain open (the search opens each device once) replaces what the first read.
  m_interface.preparsed.Reset();
  m_hDevice.Reset(handle);
  if (path != m_szDevicePath) std::snprintf(m_szDevicePath, sizeof m_szDevicePath, "%s", path);
  if (!m_interface.Read(handle, kDescriptionTexts)) {
    m_hDevice.Reset();
    return INVALID_HANDLE_VALUE;
  }
  if (!FillDeviceInfo()) {
    KVX_LOG_LAST_ERROR("FillDeviceInfo() failed");
    m_interface.preparsed.Reset();
    m_hDevice.Reset();
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

BOOL UsbHidDevice::FillDeviceInfo() {
  const GuardSite site = KVX_GUARD_SITE("Exception in FillDeviceInfo()");
  return GuardedCall(site, 0, [&]() -> BOOL {
    m_interface.BuildReports(kDescriptionTexts);
    return 1;
  });
}

// ---- Closing ---------------------------------------------------------------------------------

BOOL UsbHidDevice::CloseHidDevice() {
  KVX_TRACE("UsbHidDevice::CloseHidDevice");
  const GuardSite site = KVX_GUARD_SITE("Exception in CloseHidDevice");
  return GuardedCall(site, 0, [&]() -> BOOL {
    WaitForUpgradeThread();
    if (m_hDevice == INVALID_HANDLE_VALUE) return 1;
    SetLedMode(kLedAllOffOnClose);
    BOOL result = ShutDownThread();
    UnRegisterHidDevice();
    if (m_bCloseDeferred) {
      KVX_LOG_INFO("reader thread still busy: the device keeps its handle until it ends");
      return result;
    }
    ReleaseDeviceResources();
    return result;
  });
}

void UsbHidDevice::ReleaseDeviceResources() {
  m_hDeviceNotification.Reset();
  m_channel.reset();
  m_hDevice.Reset();
  m_interface.Release();
  m_dwParam2 = 0;
}

// ---- Firmware-upgrade thread -------------------------------------------------------------------

bool UsbHidDevice::IsUpgradeThreadRunning() const {
  return m_upgradeThread &&
         WaitForSingleObject(m_upgradeThread->GetThreadHandle(), 0) == WAIT_TIMEOUT;
}

bool UsbHidDevice::StartUpgradeThread(std::function<DWORD(HANDLE stopEvent)> body,
                                      std::shared_ptr<UpgradeMessageSink> sink) {
  if (!body || IsUpgradeThreadRunning()) return false;
  auto thread = std::make_unique<StoppableThread>();
  if (!thread->Start(std::move(body))) return false;
  m_upgradeThread = std::move(thread);
  if (m_upgradeSink) m_upgradeSink->Close();  // the previous upgrade's, which has ended
  m_upgradeSink = std::move(sink);
  return true;
}

void UsbHidDevice::WaitForUpgradeThread() {
  // No status of the upgrade reaches the callback once the sink is closed. The body looks at
  // the stop event before each chunk; a thread that does not end in time runs on alone, on the
  // shared state it holds.
  if (m_upgradeSink) m_upgradeSink->Close();
  if (IsUpgradeThreadRunning()) m_upgradeThread->Stop(true, kUpgradeThreadTimeoutMs);
}

// ---- Output -----------------------------------------------------------------------------------

BOOL UsbHidDevice::WriteToDevice() {
  if (!m_interface.PrepareOutputReport()) return 0;
  const HidDataEntry& first = m_interface.outputItems.front();
  if (!first.isButton) {
    NTSTATUS status = kvxusb::HidSystem().HidP_SetUsageValue(
        HidP_Output, first.usagePage, first.linkCollection, first.usageMin, m_dwOutputValue,
        m_interface.preparsed.Get(), reinterpret_cast<PCHAR>(m_interface.outputReport.data()),
        static_cast<ULONG>(m_interface.outputReport.size()));
    if (status != HIDP_STATUS_SUCCESS) return 0;
  }
  DWORD written = 0;
  std::vector<uint8_t>& report = m_interface.outputReport;
  return kvxusb::HidSystem().WriteFile(m_hDevice, report.data(), static_cast<DWORD>(report.size()),
                                       &written, nullptr);
}

// ---- Identity -----------------------------------------------------------------------------------

uint32_t UsbHidDevice::GetDeviceId() {
  return MakeDevId(m_interface.attributes.VendorID, m_interface.attributes.ProductID);
}
uint32_t UsbHidDevice::GetInstanceId() { return m_dwInstanceId; }
uint32_t UsbHidDevice::GetDeviceType() { return m_dwDeviceType; }
HIDD_ATTRIBUTES UsbHidDevice::GetAttributes() { return m_interface.attributes; }
const char* UsbHidDevice::GetDeviceTypeName() { return "6174"; }
uint16_t UsbHidDevice::GetVersionNumber() { return m_interface.attributes.VersionNumber; }

// ---- LEDs and modes -----------------------------------------------------------------------------

HidManagerError UsbHidDevice::SetLedMode(uint32_t ledMode) {
  KVX_LOG_PARAM("dwLedMode", "%u", ledMode);
  return ERR_NONE;
}

HidManagerError UsbHidDevice::DisplayState(uint32_t state) {
  // The LED code of each display state; every other state is all off.
  struct StateLed {
    uint32_t state;
    uint32_t ledCode;
  };
  static constexpr StateLed kStateLeds[] = {{6, 110}, {7, 106},  {8, 111},
                                            {9, 107}, {10, 102}, {11, 103}};
  if (state == kDisplayStateNotSupported) return ERR_NOT_SUPPORTED;
  for (const StateLed& entry : kStateLeds) {
    if (entry.state == state) return SetLedMode(entry.ledCode);
  }
  return SetLedMode(KVXUSB_LED_ALL_OFF);
}

HidManagerError UsbHidDevice::SetCommandMode(uint32_t command, uint32_t mode) {
  KVX_LOG_PARAM("dwCommand", "%u", command);
  KVX_LOG_PARAM("dwMode", "%u", mode);
  return m_hDevice != INVALID_HANDLE_VALUE ? ERR_NOT_SUPPORTED : ERR_DEVICE_NOT_OPEN;
}

HidManagerError UsbHidDevice::SetLED(uint32_t led, uint32_t /*offset*/, uint32_t state) {
  if (led >= KVXUSB_LED_COUNT) return ERR_NOT_SUPPORTED;
  if (state == KVXUSB_LED_ALL_OFF) return SetLedMode(KVXUSB_LED_ALL_OFF);
  uint32_t code = LedCodeFor(led, state);
  if (code == 0) return ERR_NONE;  // no such state: nothing to do
  return SetLedMode(code);
}

HidManagerError UsbHidDevice::SetDirectMode(uint32_t on) {
  KVX_LOG_PARAM("Set", "%u", on);
  return ERR_NONE;
}

HidManagerError UsbHidDevice::GetDirectMode(uint32_t* pOn) {
  if (pOn) *pOn = 0;
  return ERR_NONE;
}

// ---- Button messages ---------------------------------------------------------------------------

HidManagerError UsbHidDevice::AssignButtonToMessage(uint32_t button, uint32_t message,
                                                    uint32_t third) {
  if (m_dwLastButton < m_dwFirstButton) return ERR_INVALID_PARAMETER;
  uint32_t buttons = m_dwLastButton - m_dwFirstButton + 1;
  if (button == 0 || button > buttons || third > buttons) return ERR_INVALID_PARAMETER;
  uint32_t index = m_dwFirstButton + button - 1;
  if (index >= kUsageTableSize) return ERR_INVALID_PARAMETER;
  m_primaryMessages[index] = message;
  SaveConfiguration();
  return ERR_NONE;
}

HidManagerError UsbHidDevice::GetButtonMessage(uint32_t button, uint32_t* pMessage,
                                               uint32_t* pAlternate) {
  if (m_dwLastButton < m_dwFirstButton) return ERR_INVALID_PARAMETER;
  uint32_t buttons = m_dwLastButton - m_dwFirstButton + 1;
  if (button == 0 || button > buttons) return ERR_INVALID_PARAMETER;
  uint32_t index = m_dwFirstButton + button - 1;
  if (index >= kUsageTableSize) return ERR_INVALID_PARAMETER;
  if (pMessage) *pMessage = m_primaryMessages[index];
  if (pAlternate) *pAlternate = m_alternateMessages[index];
  return ERR_NONE;
}

void UsbHidDevice::PrepareButtonEvents(uint32_t /*usageCount*/) {}

BOOL UsbHidDevice::MapButtonAndSendMessage(uint32_t /*usage*/, BOOL /*pressed*/,
                                           uint32_t* /*pMessage*/) {
  return 0;
}

void UsbHidDevice::UpdatePlayState(uint32_t message) {
  m_dwPlayState = PlayStateAfter(m_dwPlayState, message);
}

// ---- Operations the families may offer -------------------------------------------------------

BOOL UsbHidDevice::AddChildInterface(const char* /*path*/, const HIDP_CAPS& /*caps*/) { return 0; }
BOOL UsbHidDevice::AddDeviceInfo(uint32_t /*kind*/) { return 0; }
void UsbHidDevice::SetNewConnection(BOOL /*later*/) {}

HidManagerError UsbHidDevice::GetZMRNumber(uint16_t* pNumber) {
  if (pNumber) *pNumber = m_interface.attributes.ProductID;
  return ERR_NONE;
}
HidManagerError UsbHidDevice::SetZMRNumber(uint16_t) { return ERR_NOT_SUPPORTED; }
HidManagerError UsbHidDevice::GetTrkballQuality(uint32_t*) { return ERR_NOT_SUPPORTED; }
HidManagerError UsbHidDevice::GetFirmwareHistory(uint8_t (*)[8], uint32_t*) {
  return ERR_NOT_SUPPORTED;
}
HidManagerError UsbHidDevice::GetSerialNumber(char* buffer, uint32_t size) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  return ERR_NOT_SUPPORTED;
}
HidManagerError UsbHidDevice::SetSerialNumber(const char*) { return ERR_NOT_SUPPORTED; }
HidManagerError UsbHidDevice::SetTest(uint32_t) { return ERR_NOT_SUPPORTED; }
HidManagerError UsbHidDevice::GetProductString(char*, uint32_t) { return ERR_NOT_SUPPORTED; }
HidManagerError UsbHidDevice::SetProductString(const char*) { return ERR_NOT_SUPPORTED; }
HidManagerError UsbHidDevice::GetFeatureIdentifier(uint16_t*) { return ERR_NOT_SUPPORTED; }
HidManagerError UsbHidDevice::SetFeatureIdentifier(uint16_t) { return ERR_NOT_SUPPORTED; }
HidManagerError UsbHidDevice::AssignButtonToEvent(ConfigButtons, ConfigEvents) {
  return ERR_NOT_SUPPORTED;
}
HidManagerError UsbHidDevice::GetButtonEvent(ConfigButtons, ConfigEvents*) {
  return ERR_NOT_SUPPORTED;
}
HidManagerError UsbHidDevice::AssignButtonToKeyboardEvent(ConfigButtons, uint16_t, uint16_t,
                                                          uint16_t) {
  return ERR_NOT_SUPPORTED;
}
HidManagerError UsbHidDevice::GetButtonKeyboardEvent(ConfigButtons, uint16_t*, uint16_t*,
                                                     uint32_t*) {
  return ERR_NOT_SUPPORTED;
}
HidManagerError UsbHidDevice::SetKeyboardMode(uint32_t) { return ERR_NOT_SUPPORTED; }
HidManagerError UsbHidDevice::GetKeyboardMode(uint32_t*) { return ERR_NOT_SUPPORTED; }
HidManagerError UsbHidDevice::SetTL2Mode(uint32_t) { return ERR_NOT_SUPPORTED; }
HidManagerError UsbHidDevice::GetTL2Mode(uint32_t*) { return ERR_NOT_SUPPORTED; }
HidManagerError UsbHidDevice::AssignButtonToBrowserEvent(ConfigButtons, uint16_t, uint16_t,
                                                         uint16_t, uint32_t) {
  return ERR_NOT_SUPPORTED;
}
HidManagerError UsbHidDevice::GetButtonBrowserEvent(ConfigButtons, uint16_t*, uint16_t*,
                                                    uint32_t*, uint32_t*) {
  return ERR_NOT_SUPPORTED;
}
HidManagerError UsbHidDevice::ReservedOperation50() { return ERR_NOT_SUPPORTED; }
HidManagerError UsbHidDevice::ReservedOperation51() { return ERR_NOT_SUPPORTED; }
HidManagerError UsbHidDevice::ResetToFactoryDefaults() { return ERR_NOT_SUPPORTED; }
HidManagerError UsbHidDevice::AssignButtonToNewModesEvent(uint32_t, ConfigButtons, uint16_t,
                                                          uint16_t, uint16_t, uint32_t) {
  return ERR_NOT_SUPPORTED;
}
HidManagerError UsbHidDevice::GetButtonNewModesEvent(uint32_t, ConfigButtons, uint16_t*,
                                                     uint16_t*, uint32_t*, uint32_t*) {
  return ERR_NOT_SUPPORTED;
}
HidManagerError UsbHidDevice::SetGQTConfiguration(uint32_t flags) {
  m_dwGQTConfiguration = flags;
  return ERR_NONE;
}
HidManagerError UsbHidDevice::EnableDeviceConnectedWithDeviceInfo(int32_t on) {
  m_bDeviceInfoOnConnect = on;
  return ERR_NONE;
}
HidManagerError UsbHidDevice::GetLastButtonEvents(uint16_t*, uint16_t*) {
  return ERR_NOT_SUPPORTED;
}
HidManagerError UsbHidDevice::SetBarcodeTriggerButton(ConfigButtons, int32_t) {
  return ERR_NOT_SUPPORTED;
}
HidManagerError UsbHidDevice::GetBarcodeTriggerButton(ConfigButtons, int32_t*) {
  return ERR_NOT_SUPPORTED;
}
HidManagerError UsbHidDevice::GetDeviceConfiguration(_KVXUSB_DeviceConfiguration*) {
  return ERR_NOT_SUPPORTED;
}
HidManagerError UsbHidDevice::GetDeviceConfiguration(uint32_t*) { return ERR_NOT_SUPPORTED; }
HidManagerError UsbHidDevice::SetDeviceConfiguration(_KVXUSB_DeviceConfiguration) {
  return ERR_NOT_SUPPORTED;
}
HidManagerError UsbHidDevice::SetDeviceConfiguration(uint32_t) { return ERR_NOT_SUPPORTED; }
HidManagerError UsbHidDevice::SetTrackballSensitivity(TrackballSensitivity) {
  return ERR_NOT_SUPPORTED;
}
HidManagerError UsbHidDevice::GetDeviceStatus(_KVXUSB_DeviceStatus*) { return ERR_NOT_SUPPORTED; }
HidManagerError UsbHidDevice::UpgradeFirmware(const uint8_t*, uint32_t) {
  return ERR_NOT_SUPPORTED;
}
HidManagerError UsbHidDevice::GetTrackballSensitivity(TrackballSensitivity*) {
  return ERR_NOT_SUPPORTED;
}
HidManagerError UsbHidDevice::WriteCodepage(uint16_t, uint16_t, uint8_t) {
  return ERR_NOT_SUPPORTED;
}
HidManagerError UsbHidDevice::ReadCodepage(uint16_t*, uint16_t*, uint8_t*) {
  return ERR_NOT_SUPPORTED;
}
HidManagerError UsbHidDevice::TransferSettings(uint32_t, uint8_t*) { return ERR_NOT_SUPPORTED; }
HidManagerError UsbHidDevice::SetCommandModeEx(uint32_t, uint8_t*, uint8_t*) {
  return ERR_NOT_SUPPORTED;
}
