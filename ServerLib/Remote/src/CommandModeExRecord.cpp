#include "ServerLib/Remote/CommandModeExRecord.h"

#include <cstring>

#include "CommonLib/Log.h"

namespace ServerRemote {

namespace {

struct ModeSizes {
  uint32_t mode;
  CommandModeExSizes sizes;
};

constexpr ModeSizes kModeSizes[] = {
    {1101, {4, 0}}, {1103, {4, 4}}, {1105, {16, 16}},
    {1107, {63, 0}}, {1108, {1, 0}}, {1109, {0, 0}},
};

using Record = RemoteProtocol::HidManagerRemote_SetCommandModeEx;

uint32_t Least(uint32_t a, uint32_t b) { return a < b ? a : b; }

void CopyBlock(uint8_t* to, const uint8_t* from, uint32_t size) {
  if (to != nullptr && from != nullptr && size != 0) std::memcpy(to, from, size);
}

}  // namespace

std::optional<CommandModeExSizes> CommandModeExSizesFor(uint32_t mode) {
  for (const ModeSizes& row : kModeSizes) {
    if (row.mode == mode) return row.sizes;
  }
  return std::nullopt;
}

Record BuildCommandModeExRecord(uint32_t mode, const uint8_t* block1, const uint8_t* block2) {
  Record record;
  std::memset(&record, 0, sizeof(record));
  record.Mode = mode;
  const std::optional<CommandModeExSizes> sizes = CommandModeExSizesFor(mode);
  if (!sizes) {
    KVX_LOG_ERROR_CODE(mode, "unsupported mode in HidManagerRemote_SetCommandModeEx");
    return record;
  }
  record.Data1Size = sizes->data1Size;
  record.Data2Size = sizes->data2Size;
  CopyBlock(record.Data1, block1, record.Data1Size);
  CopyBlock(record.Data2, block2, record.Data2Size);
  return record;
}

void CopyCommandModeExBack(const Record& sent, const Record& answered, uint8_t* block1,
                           uint8_t* block2) {
  const uint32_t size1 = Least(Least(sent.Data1Size, answered.Data1Size), sizeof(sent.Data1));
  const uint32_t size2 = Least(Least(sent.Data2Size, answered.Data2Size), sizeof(sent.Data2));
  CopyBlock(block1, answered.Data1, size1);
  CopyBlock(block2, answered.Data2, size2);
}

}  // namespace ServerRemote
