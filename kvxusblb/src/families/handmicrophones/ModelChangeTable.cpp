#include "families/handmicrophones/ModelChangeTable.h"

#include "device/command/CommandRequests.h"

namespace kvxusb {

namespace {

constexpr ModelChangeRow kRows[] = {
    {3500, 0, 0, 0, 3500, 3200},       {3510, 0, 0, 0, 3510, 3210},
    {3520, 0, 0, 0, 3520, 3220},       {3600, 0, 0, 0, 3600, 3300},
    {3610, 0, 0, 0, 3610, 3310},       {3700, 0, 0, 3700, 3500, 3200},
    {3710, 0, 0, 3710, 3510, 3210},    {3720, 0, 0, 3720, 3520, 3220},
    {3800, 0, 0, 3800, 3600, 3300},    {3810, 0, 0, 3810, 3610, 3310},
    {3820, 0, 0, 3820, 3620, 3320},    {4000, 0, 4000, 3700, 3500, 3200},
    {4010, 0, 4010, 3710, 3510, 3210}, {4020, 0, 4020, 3720, 3520, 3220},
    {6001, 6001, 4000, 3700, 3500, 3200}, {6010, 6010, 4010, 3710, 3510, 3210},
    {6020, 6020, 4020, 3720, 3520, 3220},
};

}  // namespace

const ModelChangeRow* FindModelChangeRow(uint32_t model) {
  for (const auto& row : kRows) {
    if (row.model == model) return &row;
  }
  return nullptr;
}

CommandPayload ModelNumberCommand(const ModelChangeRow& row) {
  return requests::SetModelNumber(row.e);
}

CommandPayload ModelInfoCommand(const ModelChangeRow& row, const CommandAnswer& modelInfo) {
  return requests::AnswerAsCommand(KVXUSB_CMD_SET_MODEL_INFO, modelInfo)
      .SetWord(2, row.b)
      .SetWord(4, row.c)
      .SetWord(6, row.d);
}

CommandPayload Configuration96Command(const ModelChangeRow& row, const CommandAnswer& config96) {
  return requests::AnswerAsCommand(KVXUSB_CMD_SET_CONFIGURATION_96, config96).SetWord(7, row.a);
}

}  // namespace kvxusb
