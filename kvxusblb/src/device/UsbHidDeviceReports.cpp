// UsbHidDevice: turning input reports into button changes and raw button states.
#include <algorithm>
#include <cstdio>
#include <string>

#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/Log.h"
#include "kvxusblb/UsbHidDevice.h"

namespace {

constexpr USHORT kOlympusVendorId = 0x07B4;
// The foot switch whose reports need the bit swap and the empty-change rule.
constexpr USHORT kSwappedBitsProductId = 255;
constexpr USAGE kEmptyChangeUsage = 4;
constexpr uint32_t kRawModeFlag = 0x2;

bool IsLoggedReportKind(uint8_t kind) {
  return kind == 0x80 || kind == 0x85 || kind == 0x94 || kind == 0x9D || kind == 0x9E;
}

template <size_t N>
bool FirstThreeEmpty(const std::array<USAGE, N>& list) {
  return list[0] == 0 && list[1] == 0 && list[2] == 0;
}

}  // namespace

BOOL UsbHidDevice::HandleDeviceReport() {
  const GuardSite site = KVX_GUARD_SITE("Exception in HandleDeviceReport()");
  return GuardedCall(site, 0, [&]() -> BOOL {
    bool rawMode = (m_dwGQTConfiguration & kRawModeFlag) != 0;
    if (ProductId() == kSwappedBitsProductId && rawMode) return HandleRawReport();
    if (m_interface.inputItems.empty() || !m_interface.inputItems.front().isButton) return 0;
    if (rawMode) return HandleRawReport();
    if (m_interface.inputReport.empty() || !m_interface.preparsed.IsValid()) return 0;

    HidDataEntry& buttons = m_interface.inputItems.front();
    // The list is cleared first: HidP_GetUsages leaves entries past the pressed ones alone.
    std::fill(buttons.usageList.begin(), buttons.usageList.end(), 0);
    ULONG pressed = static_cast<ULONG>(buttons.usageList.size());
    NTSTATUS status = kvxusb::HidSystem().HidP_GetUsages(
        HidP_Input, buttons.usagePage, buttons.linkCollection, buttons.usageList.data(),
        &pressed, m_interface.preparsed.Get(),
        reinterpret_cast<PCHAR>(m_interface.inputReport.data()),
        static_cast<ULONG>(m_interface.inputReport.size()));
    if (status != HIDP_STATUS_SUCCESS) return 0;

    ULONG listLength = buttons.maxUsageLength;
    if (listLength > kUsageTableSize) {
      KVX_LOG_VALUE("ButtonData.MaxUsageLength exceeds limit", "%lu", listLength);
      listLength = kUsageTableSize;
    }
    std::array<USAGE, kUsageTableSize> current = {};
    size_t copied = std::min<size_t>({pressed, listLength, buttons.usageList.size()});
    std::copy_n(buttons.usageList.begin(), copied, current.begin());

    m_makeUsages.fill(0);
    m_breakUsages.fill(0);
    // Our own difference: the system's HidP_UsageListDifference is not usable everywhere.
    kvxusb::UsageListDifference(m_previousUsages.data(), current.data(), m_breakUsages.data(),
                                m_makeUsages.data(), static_cast<ULONG>(kUsageTableSize));
    m_dwPrevPressedCount = m_dwPressedCount;

    if (ProductId() == kSwappedBitsProductId && FirstThreeEmpty(m_breakUsages) &&
        FirstThreeEmpty(m_makeUsages)) {
      m_makeUsages[0] = kEmptyChangeUsage;
      current[0] = kEmptyChangeUsage;
    }
    m_previousUsages = current;
    m_dwPressedCount = static_cast<uint32_t>(
        std::count_if(m_makeUsages.begin(), m_makeUsages.end(), [](USAGE u) { return u != 0; }));
    PrepareButtonEvents(listLength);

    uint32_t message = 0;
    for (USAGE usage : m_breakUsages) {
      if (usage == 0) continue;
      KVX_LOG_VALUE("dwState(released) = ", "%u", usage);
      MapButtonAndSendMessage(usage, 0, &message);
      ++m_dwPressedCount;
    }
    for (USAGE usage : m_makeUsages) {
      if (usage == 0) continue;
      KVX_LOG_VALUE("dwState(pressed) = ", "%u", usage);
      MapButtonAndSendMessage(usage, 1, &message);
    }
    return 1;
  });
}

BOOL UsbHidDevice::HandleRawReport() {
  if (m_interface.inputReport.size() < 2) return 1;  // no data byte
  uint8_t state = m_interface.inputReport[1];
  if (ProductId() == kSwappedBitsProductId && ((state & 0x01) != 0) != ((state & 0x04) != 0)) {
    state ^= 0x05;
  }
  if ((m_lastRawState < 0 && state == 0) || m_lastRawState == state) return 1;
  m_lastRawState = state;
  SendDeviceData(KVXUSB_MSG_BUTTON_STATE, state);
  return 1;
}

void UsbHidDevice::LogHidEvent() {
  if (m_interface.inputReport.size() < 2) return;
  uint8_t kind = m_interface.inputReport[1];
  bool logged = m_interface.attributes.VendorID == kOlympusVendorId || m_dwDeviceType == 3 ||
                m_dwDeviceType == 153 || IsLoggedReportKind(kind) ||
                (m_dwDeviceType == 16 && kind == 0x83);
  if (!logged) return;
  char text[160];
  int length = std::snprintf(text, sizeof text, "HID event arrived from VID=%d PID=%d: ",
                             m_interface.attributes.VendorID, m_interface.attributes.ProductID);
  size_t last = std::min<size_t>(m_interface.inputReport.size() - 1, 9);
  for (size_t i = 1; i <= last && length > 0 && static_cast<size_t>(length) < sizeof text; ++i) {
    length += std::snprintf(text + length, sizeof text - length, "%x ", m_interface.inputReport[i]);
  }
  KVX_LOG_INFO(text);
}

BOOL UsbHidDevice::MapButtonBits(uint8_t a, uint8_t b, uint32_t* pMask) {
  if (pMask == nullptr) return 0;
  struct Bit {
    bool fromA;
    uint8_t bit;
    uint32_t flag;
  };
  static constexpr Bit kBits[] = {
      {true, 4, 0x0001},  {true, 2, 0x0002},  {true, 3, 0x0004},  {true, 6, 0x0010},
      {true, 0, 0x0020},  {false, 5, 0x0040}, {true, 1, 0x0100},  {true, 7, 0x0200},
      {false, 1, 0x0400}, {false, 2, 0x0800}, {false, 3, 0x1000}, {false, 4, 0x2000},
      {true, 5, 0x4000},
  };
  uint32_t mask = *pMask;
  for (const Bit& bit : kBits) {
    uint8_t source = bit.fromA ? a : b;
    if (source & (1u << bit.bit)) mask |= bit.flag;
  }
  if (static_cast<int64_t>(mask) == m_lastRawState) return 0;
  m_lastRawState = mask;
  *pMask = mask;
  FilterButtonMask(pMask);
  return 1;
}

void UsbHidDevice::FilterButtonMask(uint32_t* pMask) {
  if (pMask == nullptr) return;
  static constexpr uint16_t kGroupB[] = {5262, 5272, 5282, 3020, 3220, 3520,
                                         3720, 9520, 9620, 9380, 8200, 7200};
  static constexpr uint16_t kGroupA[] = {5260, 5270, 5280, 3010, 3210, 3310, 3510, 3610, 3710,
                                         3810, 4010, 9500, 9600, 9370, 8000, 8500, 7000};
  uint16_t model = 0;
  GetZMRNumber(&model);
  uint32_t keepBits;
  uint32_t otherBits;
  if (std::find(std::begin(kGroupB), std::end(kGroupB), model) != std::end(kGroupB)) {
    keepBits = 0x0107;
    otherBits = 0x7E70;
  } else if (std::find(std::begin(kGroupA), std::end(kGroupA), model) != std::end(kGroupA)) {
    keepBits = 0x0123;
    otherBits = 0x7E54;
  } else {
    return;
  }
  uint32_t low = *pMask & keepBits;
  if ((*pMask & otherBits) != 0) {
    // A button of the other group is down: the held low buttons are part of that chord.
    m_dwHeldBits = low;
    *pMask &= ~low;
  } else if (low != 0 && m_dwHeldBits != 0) {
    *pMask &= ~m_dwHeldBits;
    m_dwHeldBits = 0;
  }
}
