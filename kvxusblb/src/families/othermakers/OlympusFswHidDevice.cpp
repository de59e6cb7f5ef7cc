// OlympusFswHidDevice: the other maker's foot switches.
#include "families/othermakers/OlympusFswHidDevice.h"

#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/Log.h"

namespace {
constexpr uint32_t kRawModeFlag = 0x2;
constexpr uint32_t kFirstHighButton = 11;
}  // namespace

OlympusFswHidDevice::OlympusFswHidDevice() : OlympusFswHidDevice(kFamily) {}

OlympusFswHidDevice::OlympusFswHidDevice(const FamilyDescriptor& family)
    : OlympusHidDevice(family, {kFootSwitchModelNumber, kFootSwitchInfoProductId, true}) {}

BOOL OlympusFswHidDevice::Initialize() {
  KVX_TRACE("OlympusFswHidDevice::Initialize");
  m_bClassicMapper = true;
  return 1;
}

BOOL OlympusFswHidDevice::HandleButtonEvents() {
  KVX_TRACE("OlympusFswHidDevice::HandleButtonEvents()");
  const GuardSite site = KVX_GUARD_SITE("Exception in HandleButtonEvents()");
  return GuardedCall(site, 0, [&]() -> BOOL {
    const std::vector<uint8_t>& report = m_interface.inputReport;
    if ((m_dwGQTConfiguration & kRawModeFlag) != 0) {
      HandleRawReport(report[3]);
      return 1;
    }
    m_heldNow.fill(false);
    for (uint32_t bit = 0; bit < 8; ++bit) {
      m_heldNow[1 + bit] = (report[3] & (1u << bit)) != 0;
      m_heldNow[kFirstHighButton + bit] = (report[2] & (1u << bit)) != 0;
    }
    auto anyPedal = [](const OlympusButtonMapper::Held& held) {
      for (uint32_t pedal = 1; pedal <= kNoPedalButton; ++pedal) {
        if (held[pedal]) return true;
      }
      return false;
    };
    if (!anyPedal(m_heldNow) && !anyPedal(m_heldBefore)) m_heldNow[kNoPedalButton] = true;
    m_dwNewPresses = 0;
    for (size_t button = 0; button < m_heldNow.size(); ++button) {
      if (m_heldNow[button] && !m_heldBefore[button]) ++m_dwNewPresses;
    }
    KVX_LOG_VALUE("m_dwChangesInReport=", "%u", m_dwNewPresses);
    MapChanges();
    return 1;
  });
}

void OlympusFswHidDevice::HandleRawReport(uint8_t value) {
  const uint16_t product = m_interface.attributes.ProductID;
  if (product == kRs31ProductId && value == 0 && m_lastRawState <= 0) value = kNoPedalRawValue;
  if (m_lastRawState == value) return;
  m_lastRawState = value;
  // The byte is a signed value.
  const int32_t state = static_cast<int8_t>(value);
  SendDeviceData(KVXUSB_MSG_BUTTON_STATE, static_cast<uint32_t>(state));
}

BOOL OlympusFswHidDevice::MapButtonAndSendMessageInt(uint32_t button, BOOL pressed,
                                                     uint32_t* pMessage) {
  KVX_TRACE("OlympusFswHidDevice::MapButtonAndSendMessageInt");
  const uint32_t message = m_mapper.MapClassic(Table(), m_family.lastButton, button,
                                               pressed != 0, true,
                                               [this](uint32_t m) { SendButton(m); });
  if (pMessage != nullptr) *pMessage = message;
  return 1;
}
