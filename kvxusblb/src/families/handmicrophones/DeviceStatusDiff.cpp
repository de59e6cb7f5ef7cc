#include "families/handmicrophones/DeviceStatusDiff.h"

#include "CommonLib/Log.h"

namespace kvxusb {

namespace {

constexpr size_t kStatusReportBytes = 8;

struct FieldRule {
  size_t field;
  size_t reportByte;
  uint32_t status;
};

// In the order the changes are sent.
constexpr FieldRule kFieldRules[] = {
    {3, 7, KVXUSB_STATUS_FW_VERSION_CHANGED},
    {0, 2, KVXUSB_STATUS_FIELD0_CHANGED},
    {1, 4, KVXUSB_STATUS_FIELD1_CHANGED},
    {2, 6, KVXUSB_STATUS_FIELD2_CHANGED},
};

}  // namespace

std::vector<StatusChange> DeviceStatusDiff::Apply(const uint8_t* report, size_t length) {
  std::vector<StatusChange> changes;
  if (report == nullptr || length < kStatusReportBytes) {
    KVX_LOG_ERROR_CODE(static_cast<uint32_t>(length), "Report too short for its kind, dropped");
    return changes;
  }
  for (const auto& rule : kFieldRules) {
    const uint32_t value = report[rule.reportByte];
    if (value == m_status.dwStatus[rule.field]) continue;
    m_status.dwStatus[rule.field] = value;
    StatusChange change;
    change.status = rule.status;
    change.value = value;
    change.sendsButtonMessages = rule.field == 1 && value != 0;
    change.rereadsRemoteControlVersion = rule.field == 3;
    changes.push_back(change);
  }
  return changes;
}

bool DeviceStatusDiff::IsReady() const {
  const uint32_t field0 = m_status.dwStatus[0];
  return field0 != 2 && field0 != 3 && m_status.dwStatus[1] == 0;
}

}  // namespace kvxusb
