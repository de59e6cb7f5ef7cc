#include "families/handmicrophones/Tessaline2ConfigurationRecord.h"

#include "device/command/ConfigurationRecord.h"

namespace kvxusb {

KVXUSB_DeviceConfiguration RecordFromFlagsWord(uint32_t flags, uint32_t sensitivity) {
  auto record = ZeroRecord<KVXUSB_DeviceConfiguration>();
  record.dwTrackballSensitivity = sensitivity;
  ApplyFlagsWord(flags, record);
  return record;
}

uint16_t FlagsWordOf(const KVXUSB_DeviceConfiguration& record) { return FlagsByteOf(record); }

void ApplyFlagsWord(uint32_t flags, KVXUSB_DeviceConfiguration& record) {
  ApplyFlagsByte(static_cast<uint8_t>(flags & 0x7F), record);
}

}  // namespace kvxusb
