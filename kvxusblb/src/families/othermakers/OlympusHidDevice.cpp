// OlympusHidDevice: identity, button reports and drive search of the other maker's devices.
#include "families/othermakers/OlympusHidDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/Log.h"
#include "device/ButtonMessages.h"
#include "drives/KrtDriveInfo.h"

namespace {

// A button report reaches byte 3; anything shorter is not one.
constexpr size_t kMinButtonReportLength = 4;
constexpr uint8_t kButtonReportId = 0;
// The DS buttons' message that is not counted as a press.
constexpr uint32_t kNotCountedAsPress = 22;
constexpr uint32_t kFirstHighButton = 11;

// Switches this thread's critical-error and open-file error boxes off for its life; the
// process-wide mode of the application is left alone.
class QuietDriveErrors {
 public:
  QuietDriveErrors() {
    m_switched = ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX,
                                      &m_previous) != FALSE;
  }
  ~QuietDriveErrors() {
    if (m_switched) ::SetThreadErrorMode(m_previous, nullptr);
  }
  QuietDriveErrors(const QuietDriveErrors&) = delete;
  QuietDriveErrors& operator=(const QuietDriveErrors&) = delete;

 private:
  DWORD m_previous = 0;
  bool m_switched = false;
};

HidManagerError CopyOut(const char* text, char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return ERR_INVALID_PARAMETER;
  std::snprintf(buffer, size, "%s", text);
  return ERR_NONE;
}

}  // namespace

OlympusHidDevice::OlympusHidDevice()
    : OlympusHidDevice(kFamily, {kRecorderModelNumber, kRecorderInfoProductId, false}) {}

OlympusHidDevice::OlympusHidDevice(const FamilyDescriptor& family,
                                   const Presentation& presentation)
    : m_family(family),
      m_wModelNumber(presentation.modelNumber),
      m_wInfoProductId(presentation.infoProductId),
      m_bClassicMapper(presentation.classicMapper) {
  ApplyFamilyDescriptor(family);
}

OlympusHidDevice::~OlympusHidDevice() = default;

// ---- Opening and identity ---------------------------------------------------------------------

BOOL OlympusHidDevice::OpenHidDevice(const char* path, DWORD deviceInstance, BOOL overlapped) {
  BOOL opened = UsbHidDevice::OpenHidDevice(path, deviceInstance, overlapped);
  if (!opened || overlapped || !m_bNeedsInitialize) return opened;
  if (!Initialize()) return 0;
  m_bNeedsInitialize = false;
  return opened;
}

BOOL OlympusHidDevice::CloseHidDevice() {
  BOOL closed = UsbHidDevice::CloseHidDevice();
  m_bNeedsInitialize = true;
  return closed;
}

BOOL OlympusHidDevice::Initialize() {
  KVX_TRACE("OlympusHidDevice::Initialize");
  m_szSerialNumber[0] = '\0';
  m_szFirmwareVersion[0] = '\0';
  m_szDeviceData[0] = '\0';
  m_dwAdditionalInfo = 0;
  m_bClassicMapper = m_interface.attributes.ProductID == kClassicMapperProductId;
  UpdateDriveInfo(false);
  return 1;
}

uint32_t OlympusHidDevice::GetDeviceId() {
  return (static_cast<uint32_t>(m_wModelNumber) << 16) | kPresentedVendorId;
}

const char* OlympusHidDevice::GetDeviceTypeName() { return m_family.typeName; }

HidManagerError OlympusHidDevice::GetDeviceInfo(_KVXUSB_DeviceInfo* pInfo) {
  HidManagerError status = UsbHidDevice::GetDeviceInfo(pInfo);
  if (status != ERR_NONE) return status;
  pInfo->VendorID = kPresentedVendorId;
  pInfo->ProductID = m_wInfoProductId;
  return ERR_NONE;
}

HidManagerError OlympusHidDevice::GetZMRNumber(uint16_t* pNumber) {
  if (pNumber != nullptr) *pNumber = m_wModelNumber;
  return ERR_NONE;
}

HidManagerError OlympusHidDevice::GetSerialNumber(char* buffer, uint32_t size) {
  return CopyOut(m_szSerialNumber, buffer, size);
}

HidManagerError OlympusHidDevice::GetProductString(char* buffer, uint32_t size) {
  return CopyOut(m_szDeviceData, buffer, size);
}

BOOL OlympusHidDevice::AddDeviceInfo(uint32_t) { return 1; }

void OlympusHidDevice::SetNewConnection(BOOL later) { m_bNewConnection = later; }

// ---- Settings ---------------------------------------------------------------------------------

BOOL OlympusHidDevice::SaveDeviceData(HKEY key) { return SaveButtonTable(key); }
BOOL OlympusHidDevice::LoadDeviceData(HKEY key) { return LoadButtonTable(key); }

HidManagerError OlympusHidDevice::SetDirectMode(uint32_t on) {
  m_bDirectMode = on != 0;
  return ERR_NONE;
}

HidManagerError OlympusHidDevice::GetDirectMode(uint32_t* pOn) {
  if (pOn != nullptr) *pOn = m_bDirectMode ? 1 : 0;
  return ERR_NONE;
}

// ---- What these devices do not have: 0 without action ----------------------------------------

HidManagerError OlympusHidDevice::SetLedMode(uint32_t) { return ERR_NONE; }
HidManagerError OlympusHidDevice::DisplayState(uint32_t) { return ERR_NONE; }
HidManagerError OlympusHidDevice::SetCommandMode(uint32_t, uint32_t) { return ERR_NONE; }
HidManagerError OlympusHidDevice::AssignButtonToMessage(uint32_t, uint32_t, uint32_t) {
  return ERR_NONE;
}
HidManagerError OlympusHidDevice::SetZMRNumber(uint16_t) { return ERR_NONE; }
HidManagerError OlympusHidDevice::SetSerialNumber(const char*) { return ERR_NONE; }
HidManagerError OlympusHidDevice::SetProductString(const char*) { return ERR_NONE; }
HidManagerError OlympusHidDevice::GetFeatureIdentifier(uint16_t*) { return ERR_NONE; }
HidManagerError OlympusHidDevice::SetFeatureIdentifier(uint16_t) { return ERR_NONE; }
HidManagerError OlympusHidDevice::SetLED(uint32_t, uint32_t, uint32_t) { return ERR_NONE; }
HidManagerError OlympusHidDevice::AssignButtonToEvent(ConfigButtons, ConfigEvents) {
  return ERR_NONE;
}
HidManagerError OlympusHidDevice::GetButtonEvent(ConfigButtons, ConfigEvents*) { return ERR_NONE; }
HidManagerError OlympusHidDevice::SetBarcodeTriggerButton(ConfigButtons, int32_t) {
  return ERR_NONE;
}
HidManagerError OlympusHidDevice::GetBarcodeTriggerButton(ConfigButtons, int32_t*) {
  return ERR_NONE;
}
HidManagerError OlympusHidDevice::GetDeviceConfiguration(_KVXUSB_DeviceConfiguration*) {
  return ERR_NONE;
}
HidManagerError OlympusHidDevice::GetDeviceConfiguration(uint32_t*) { return ERR_NONE; }
HidManagerError OlympusHidDevice::SetDeviceConfiguration(_KVXUSB_DeviceConfiguration) {
  return ERR_NONE;
}
HidManagerError OlympusHidDevice::SetDeviceConfiguration(uint32_t) { return ERR_NONE; }
HidManagerError OlympusHidDevice::WriteCodepage(uint16_t, uint16_t, uint8_t) { return ERR_NONE; }
HidManagerError OlympusHidDevice::ReadCodepage(uint16_t*, uint16_t*, uint8_t*) { return ERR_NONE; }
HidManagerError OlympusHidDevice::SetCommandModeEx(uint32_t, uint8_t*, uint8_t*) {
  return ERR_NONE;
}

// ---- Reports ----------------------------------------------------------------------------------

void OlympusHidDevice::LogHidEvent() {}

BOOL OlympusHidDevice::HandleDeviceReport() {
  std::vector<uint8_t>& report = m_interface.inputReport;
  if (report.size() < kMinButtonReportLength) {
    // A report that does not reach the button bytes is not read at all.
    KVX_LOG_VALUE("button report too short", "%u", static_cast<unsigned>(report.size()));
  } else if (report[0] == kButtonReportId) {
    HandleButtonEvents();
  }
  std::fill(report.begin(), report.end(), 0);
  return 1;
}

BOOL OlympusHidDevice::HandleButtonEvents() {
  const GuardSite site = KVX_GUARD_SITE("Exception in HandleDeviceReport()");
  return GuardedCall(site, 0, [&]() -> BOOL {
    const std::vector<uint8_t>& report = m_interface.inputReport;
    m_heldNow.fill(false);
    for (uint32_t bit = 0; bit < 8; ++bit) {
      m_heldNow[1 + bit] = (report[1] & (1u << bit)) != 0;
      m_heldNow[kFirstHighButton + bit] = (report[2] & (1u << bit)) != 0;
    }
    const OlympusButtonMapper::Table table = Table();
    m_dwNewPresses = 0;
    for (size_t button = 0; button < m_heldNow.size(); ++button) {
      if (m_heldNow[button] && !m_heldBefore[button] && table[button] != kNotCountedAsPress) {
        ++m_dwNewPresses;
      }
    }
    KVX_LOG_VALUE("m_dwChangesInReport=", "%u", m_dwNewPresses);
    MapChanges();
    return 1;
  });
}

void OlympusHidDevice::MapChanges() {
  const OlympusButtonMapper::Table table = Table();
  const auto style = m_bClassicMapper ? OlympusButtonMapper::Style::Classic
                                      : OlympusButtonMapper::Style::Us;
  for (bool pressed : {false, true}) {
    for (uint32_t button = 0; button < m_heldNow.size(); ++button) {
      if (m_heldNow[button] == m_heldBefore[button] || m_heldNow[button] != pressed) continue;
      m_mapper.Prepare(style, table, m_heldNow, m_heldBefore, m_dwNewPresses);
      MapButtonAndSendMessage(button, pressed ? 1 : 0, nullptr);
    }
  }
  m_heldBefore = m_heldNow;
}

OlympusButtonMapper::Table OlympusHidDevice::Table() const {
  OlympusButtonMapper::Table table = {};
  for (size_t i = 0; i < table.size() && i < m_primaryMessages.size(); ++i) {
    table[i] = m_primaryMessages[i];
  }
  return table;
}

void OlympusHidDevice::SendButton(uint32_t message) { SendDeviceData(KVXUSB_MSG_BUTTON, message); }

BOOL OlympusHidDevice::MapButtonAndSendMessage(uint32_t usage, BOOL pressed, uint32_t* pMessage) {
  if (m_bClassicMapper) return MapButtonAndSendMessageInt(usage, pressed, pMessage);
  const uint32_t message =
      m_mapper.MapUs(Table(), m_family.lastButton, usage, pressed != 0, m_bDirectMode,
                     [this](uint32_t m) { SendButton(m); });
  if (message > kMsgNone) UpdatePlayState(m_mapper.LastPlayMessage());
  if (pMessage != nullptr) *pMessage = message;
  return 1;
}

BOOL OlympusHidDevice::MapButtonAndSendMessageInt(uint32_t button, BOOL pressed,
                                                  uint32_t* pMessage) {
  KVX_TRACE("OlympusHidDevice::MapButtonAndSendMessageInt");
  const uint32_t message = m_mapper.MapClassic(Table(), m_family.lastButton, button,
                                               pressed != 0, false,
                                               [this](uint32_t m) { SendButton(m); });
  if (pMessage != nullptr) *pMessage = message;
  return 1;
}

// ---- Drive ------------------------------------------------------------------------------------

int OlympusHidDevice::UpdateDriveInfo(bool announce) {
  KVX_TRACE("OlympusHidDevice::UpdateDriveInfo");
  const uint16_t product = m_interface.attributes.ProductID;
  if (product == kDrivelessProductId) return kDriveFound;
  int result = KrtDriveInfo::kOlympusDriveNotFound;
  for (int attempt = 0; attempt < kDriveSearchTries; ++attempt) {
    if (attempt > 0) ::Sleep(kDriveSearchPauseMs);
    QuietDriveErrors quiet;
    result = KrtDriveInfo::UpdateOlympusDriveInfo(m_szDeviceData, sizeof m_szDeviceData,
                                                  m_dwDevInst, product);
    if (result == kDriveFound) break;
  }
  if (result != kDriveFound || !announce) return result;
  // On the notification thread: the second word is given with each message, never taken from
  // a word another thread may have set.
  SendDeviceDataWithParam2(KVXUSB_MSG_DEVICE_CHANGE, KVXUSB_CONNECT_ARRIVED, 0);
  SendDeviceDataWithParam2(KVXUSB_MSG_DRIVE_READY,
                           static_cast<uint64_t>(reinterpret_cast<uintptr_t>(m_szDeviceData)), 0);
  return result;
}
