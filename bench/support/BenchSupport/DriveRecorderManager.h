// The recorder of the file benchmarks: a HID manager with one recorder (device 257) whose
// drive text is a folder given by the benchmark, and nothing else.
#pragma once

#include <cstring>
#include <string>
#include <utility>

#include "kvxusblb/NotSupportedHidManager.h"

namespace bench {

class DriveRecorderManager : public NotSupportedHidManager {
 public:
  static constexpr uint32_t kRecorder = 257;

  explicit DriveRecorderManager(std::string root) : m_Root(std::move(root)) {}
  HidManagerError Open(uint32_t, uint64_t, void*, int32_t, uint64_t, OrvelloSupport,
                       QuenmarkSupport, Dolvane4Support) override {
    return 0;
  }
  HidManagerError GetDeviceInfoFromId(uint32_t hidDevId, _KVXUSB_DeviceInfo* info) override {
    if (hidDevId != kRecorder || info == nullptr || m_Root.size() >= sizeof(info->strDeviceData)) {
      return 30;
    }
    std::memcpy(info->strDeviceData, m_Root.c_str(), m_Root.size() + 1);
    return 0;
  }

 private:
  std::string m_Root;
};

}  // namespace bench
