#include "families/recorders/Krt4HidDevice.h"

#include "CommonLib/Log.h"

namespace {

struct ModelName {
  uint16_t model;
  const char* name;
};
constexpr ModelName kModelNames[] = {{6000, "KRT6000"}, {7000, "KRT7000"}, {7200, "KRT7200"},
                                     {8200, "KRT8200"}, {8500, "KRT8500"}};
constexpr uint16_t kBarcodeModel = 8500;
constexpr uint16_t kPlainRecordModel = 6000;
constexpr uint32_t kPlainRecordButton = 2;
constexpr uint32_t kPlainRecordMessage = 20;
constexpr uint8_t kExtraModeCommand = 0x17;

}  // namespace

Krt4HidDevice::Krt4HidDevice() { ApplyFamilyDescriptor(kFamily); }

const char* Krt4HidDevice::GetDeviceTypeName() {
  for (const ModelName& known : kModelNames) {
    if (known.model == m_wZMRNumber) return known.name;
  }
  return kFamily.typeName;
}

BOOL Krt4HidDevice::Initialize() {
  if (!Krt3HidDevice::Initialize()) return 0;
  uint8_t block[krt3::kFrameSize] = {};
  if (ReadSettingsBlock(block) == ERR_NONE && block[krt3::kUsMapperByte] == 1) {
    m_classicMapper = false;
  }
  if (m_wZMRNumber == kBarcodeModel) m_dwAdditionalInfo = KVXUSB_ADDINFO_BARCODE_READER;
  if (m_wZMRNumber == kPlainRecordModel) {
    m_primaryMessages[kPlainRecordButton] = kPlainRecordMessage;
    m_sequence.SetSequenceEnabled(0);
  }
  return 1;
}

HidManagerError Krt4HidDevice::CheckSettingsCode(uint32_t code) {
  return krt3::SettingsTransferFor(code, true) ? ERR_NONE : ERR_INVALID_PARAMETER;
}

// 1109 is looked at before the file-command range: it is a mode of its own.
HidManagerError Krt4HidDevice::ExtraFileMode(uint32_t mode) {
  if (mode != kExtraFileMode) return ERR_INVALID_PARAMETER;
  return m_cmdInterface.SendCommand(kExtraModeCommand);
}
