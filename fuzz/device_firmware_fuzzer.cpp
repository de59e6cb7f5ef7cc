// Fuzz entry over one firmware image: whatever its bytes say, metadata gives 0 or 22 (with a
// zero record), every slice lies inside the image, and the chunk plan of a selection covers
// exactly its bytes with progress that climbs by one and stays below 100. Any crash,
// sanitizer report or broken invariant is a fault.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "device/firmware/FirmwareChunkPlan.h"
#include "device/firmware/FirmwareMetadata.h"
#include "device/firmware/FirmwareSlicer.h"
#include "families/handmicrophones/Tessaline3Upgrade.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckMetadata(const uint8_t* data, size_t size) {
  FirmwareMetadataRecord record;
  const HidManagerError status = FirmwareMetadata::GetFirmwareMetadata(data, size, &record);
  Check(status == ERR_NONE || status == ERR_INVALID_PARAMETER);
  if (status != ERR_NONE) {
    const FirmwareMetadataRecord zero = {};
    Check(std::memcmp(&record, &zero, sizeof(record)) == 0);
  } else {
    Check(record.dwImageKind != 0);
  }
}

void CheckSlices(const uint8_t* data, size_t size, uint32_t kind, uint32_t type, uint32_t flags) {
  const auto ranges = kvxusb::FirmwareSlices(data, size, kind, type, flags);
  const auto bytes = kvxusb::SliceFirmwareImage(data, size, kind, type, flags);
  Check(ranges.has_value() == bytes.has_value());
  if (!ranges) return;
  size_t total = 0;
  for (const auto& range : *ranges) {
    Check(range.length > 0 && range.offset < size && range.length <= size - range.offset);
    total += range.length;
  }
  Check(bytes->size() == total);
}

void CheckPlan(const std::vector<uint8_t>& bytes) {
  const kvxusb::FirmwareChunkPlan plan(bytes);
  Check(plan.ChunkCount() == (bytes.size() + 7) / 8);
  uint32_t expected = 0;
  for (size_t i = 0; i < plan.ChunkCount(); ++i) {
    const auto step = plan.StepAt(i);
    Check(step.command.Code() == KVXUSB_CMD_FIRMWARE_DATA);
    if (step.progress) Check(*step.progress == expected++ && *step.progress < 100);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckMetadata(data, size);
  const uint32_t kinds[] = {5, 6, 8, 9, 10, 11, 12};
  const uint32_t types[] = {5, 6, 8, 9, 10, 13};
  for (const uint32_t type : types) {
    for (uint32_t flags = 0; flags < 4; ++flags) {
      for (const uint32_t kind : kinds) CheckSlices(data, size, kind, type, flags);
      const auto selected = kvxusb::SelectUpgradeBytes(data, size, type, flags);
      Check(selected.status == ERR_NONE || selected.status == ERR_IMAGE_MISMATCH);
      Check(selected.status == ERR_NONE ? !selected.bytes.empty() : selected.bytes.empty());
      if (selected.status == ERR_NONE && type == 9 && flags == 1) CheckPlan(selected.bytes);
    }
  }
  return 0;
}
