// DeviceSupportManager: which list a new device belongs to.
#include <algorithm>

#include "manager/DeviceSupportManager.h"

namespace {

// Values of the support switches (Open's arguments).
constexpr uint32_t kOnlyThisKind = 0;
constexpr uint32_t kWithoutThisKind = 1;

}  // namespace

DeviceSupportManager::DeviceSupportManager(uint32_t bOlympusSupport, uint32_t quenmarkSupport,
                                           uint32_t dolvane4Support, uint32_t orvelloSupport)
    : m_bOlympusSupport(bOlympusSupport),
      m_quenmarkSupport(quenmarkSupport),
      m_dolvane4Support(dolvane4Support),
      m_orvelloSupport(orvelloSupport) {}

bool DeviceSupportManager::Is3rdPartyDevice(const HIDD_ATTRIBUTES& attributes) const {
  return std::find(m_3rdPartyProductIds.begin(), m_3rdPartyProductIds.end(),
                   attributes.ProductID) != m_3rdPartyProductIds.end();
}

bool DeviceSupportManager::IsDeviceSupported(const HIDD_ATTRIBUTES& attributes,
                                             uint32_t deviceType) const {
  if (deviceType == kDeskMicrophoneType && m_quenmarkSupport == kWithoutThisKind) return false;
  if (deviceType == kHandMicrophoneVariantType && m_dolvane4Support == kWithoutThisKind) {
    return false;
  }
  if (attributes.VendorID == kOlympusVendorId && m_bOlympusSupport == 0) return false;
  if (deviceType != kDeskMicrophoneType && m_quenmarkSupport == kOnlyThisKind) return false;
  if (deviceType != kHandMicrophoneVariantType && m_dolvane4Support == kOnlyThisKind) {
    return false;
  }
  return !Is3rdPartyDevice(attributes);
}
