// The device-operation extension on arbitrary input. The first byte chooses:
//   0: the extended device record's reader on the rest; an accepted record reads back the same
//      through its own wire form, its serial number ends within the field;
//   1: the combined result's reader on the rest; never more entries than the count or than
//      arrived whole, and an accepted result reads back the same;
//   2: the local extension over a HID manager whose every status and answer byte comes from
//      the rest; a failing lookup leaves the record zero, the recorder settings keep no entry
//      of a usage after the failing one, the combined result is never 12 or 30.
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "DeviceExtensionLib/LocalDeviceOperationExtension.h"
#include "DeviceExtensionLib/RemoteDeviceInfoExtendedT.h"
#include "DeviceExtensionLib/RemoteTessalineCombinedInitializationResult.h"
#include "kvxusblb/NotSupportedHidManager.h"

using namespace DeviceExtension;

namespace {

// Names the broken rule's line before aborting.
#define Check(condition) CheckAt(condition, __LINE__)
void CheckAt(bool condition, int line) {
  if (condition) return;
  std::fprintf(stderr, "check of line %d failed\n", line);
  std::abort();
}

bool IsZero(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

bool SerialEnds(const DeviceInfoExtended& record) {
  return std::memchr(record.serialNumber, 0, sizeof(record.serialNumber)) != nullptr;
}

void ReadDeviceInfo(const uint8_t* data, size_t size) {
  DeviceInfoExtended record;
  if (!RemoteDeviceInfoExtended::ToLocal(data, size, record)) {
    Check(IsZero(&record, sizeof(record)));
    return;
  }
  Check(SerialEnds(record));
  std::vector<uint8_t> again = RemoteDeviceInfoExtended::ToRemote(record);
  DeviceInfoExtended back;
  Check(RemoteDeviceInfoExtended::ToLocal(again.data(), again.size(), back));
  Check(std::memcmp(&back, &record, sizeof(record)) == 0);
}

void ReadCombined(const uint8_t* data, size_t size) {
  CombinedInitializationResult result;
  bool accepted = RemoteTessalineCombinedInitializationResult::ToLocal(data, size, result);
  if (size < 12) {
    Check(!accepted && result.descriptions.empty());
    return;
  }
  uint32_t count;
  std::memcpy(&count, data + 8, sizeof(count));
  Check(result.descriptions.size() <= count);
  Check(result.descriptions.size() <= (size - 12) / 20);
  Check(accepted == (result.descriptions.size() == count));
  if (!accepted) return;
  // The same bytes again, but for the flag, which goes out as 1 or 0.
  std::vector<uint8_t> again = RemoteTessalineCombinedInitializationResult::ToRemote(result);
  Check(again.size() == 12 + 20 * size_t{count});
  Check(std::memcmp(again.data(), data, 4) == 0);
  Check(again[4] == (result.descriptionsRead ? 1 : 0) && IsZero(again.data() + 5, 3));
  Check(std::memcmp(again.data() + 8, data + 8, again.size() - 8) == 0);
}

// Every status and answer byte comes from the input; an exhausted input answers 0.
class ScriptedHidManager : public NotSupportedHidManager {
 public:
  ScriptedHidManager(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}

  HidManagerError GetDeviceInfo(uint32_t, _KVXUSB_DeviceInfo* info) override {
    Fill(info, sizeof(*info));
    return Status();
  }
  HidManagerError GetDeviceInfoFromId(uint32_t, _KVXUSB_DeviceInfo* info) override {
    Fill(info, sizeof(*info));
    return Status();
  }
  HidManagerError GetZMRNumber(uint32_t, uint16_t* model) override {
    Fill(model, sizeof(*model));
    return Status();
  }
  HidManagerError GetSerialNumber(uint32_t, char* text, uint32_t size) override {
    Fill(text, size);
    return Status();
  }
  HidManagerError GetDeviceStatus(uint32_t, _KVXUSB_DeviceStatus* status) override {
    Fill(status, sizeof(*status));
    return Status();
  }
  HidManagerError TransferSettings(uint32_t, uint32_t, uint8_t* block) override {
    ++transfers;
    Fill(block, KVXUSB_TRANSFER_BLOCK_SIZE);
    return Status();
  }
  HidManagerError EnableDeviceConnectedWithDeviceInfo(int32_t) override { return Status(); }
  HidManagerError GetAllDeviceDescriptions(
      std::vector<_KVXUSB_DeviceDescription>& list) override {
    list.resize(Next() % 4);
    for (auto& d : list) Fill(&d, sizeof(d));
    return Status();
  }
  HidManagerError SetCommandMode(uint32_t, uint32_t) override { return Status(); }

  int transfers = 0;

 private:
  uint8_t Next() { return m_At < m_Size ? m_Data[m_At++] : 0; }
  // Mostly success, so that long sequences (84 transfers) are reached.
  HidManagerError Status() {
    static const HidManagerError kStatuses[] = {12, 16, 18, 22, 30, 11};
    uint8_t b = Next();
    return b < 0xF0 ? ERR_NONE : kStatuses[b % 6];
  }
  void Fill(void* out, size_t size) {
    // One byte of input gives the fill value, so that whole records fit in short inputs.
    std::memset(out, Next(), size);
  }

  const uint8_t* m_Data;
  size_t m_Size;
  size_t m_At = 0;
};

void RunExtension(const uint8_t* data, size_t size) {
  ScriptedHidManager manager(data, size);
  LocalDeviceOperationExtension extension(&manager);

  DeviceInfoExtended record;
  HidManagerError status = extension.GetDeviceInfoFromIndex(0, record);
  if (status != ERR_NONE) {
    Check(IsZero(&record, sizeof(record)));
  } else {
    Check(SerialEnds(record));
    Check(record.statusValid <= 1);
    if (!record.statusValid) Check(IsZero(&record.status, sizeof(record.status)));
  }
  status = extension.GetDeviceInfoFromId(256, record);
  if (status != ERR_NONE) Check(IsZero(&record, sizeof(record)));

  auto settings = std::make_unique<KRTSettingsExtended>();
  status = extension.GetKRTSettingsExtended(256, *settings);
  Check(manager.transfers <= 84);
  if (status == ERR_NONE) Check(manager.transfers == 84);
  const int failedUsage = (manager.transfers - 1) / 21;  // from 0
  for (int usage = failedUsage + 1; status != ERR_NONE && usage < 4; ++usage) {
    Check(IsZero(settings->entries[usage], sizeof(settings->entries[usage])));
  }

  CombinedInitializationResult combined = extension.TessalineCombinedInitialization();
  Check(combined.result != ERR_NOT_SUPPORTED && combined.result != ERR_OUT_OF_RANGE);
  if (!combined.descriptionsRead) Check(combined.descriptions.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t* rest = data + 1;
  const size_t restSize = size - 1;
  switch (data[0] % 3) {
    case 0:
      ReadDeviceInfo(rest, restSize);
      break;
    case 1:
      ReadCombined(rest, restSize);
      break;
    default:
      RunExtension(rest, restSize);
      break;
  }
  return 0;
}
