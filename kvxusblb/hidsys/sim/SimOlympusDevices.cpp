// The other maker's simulated devices.
#include "SimBus/SimOlympusDevices.h"

#include <algorithm>
#include <utility>

namespace simbus {

namespace {

constexpr uint8_t kQueryCommand = 0xE0;
constexpr uint8_t kNameQuery = 5;
constexpr uint8_t kSerialQuery = 6;
// Answer bytes, counted without the report id.
constexpr size_t kEchoByte = 8;
constexpr size_t kDataByte = 11;
constexpr size_t kNameCharacters = 8;
constexpr size_t kSerialCharacters = 9;

SimDeviceSpec ConsumerDevice(USHORT productId, USHORT reportLength) {
  SimDeviceSpec spec;
  spec.vendorId = kOlympusVendorId;
  spec.productId = productId;
  spec.caps.usagePage = 0x000C;
  spec.caps.usage = 1;
  spec.caps.inputReportByteLength = reportLength;
  spec.caps.outputReportByteLength = reportLength;
  return spec;
}

}  // namespace

SimDeviceSpec OlympusButtonDevice(USHORT productId, const std::string& compositeId) {
  SimDeviceSpec spec = ConsumerDevice(productId, kOlympusButtonReportLength);
  // Bytes 1..3, one bit per button.
  spec.caps.inputButtons.push_back(SimButtonField{0x09, 1, 24, 0, 0, 8});
  spec.caps.outputValues.push_back(SimValueField{0x08, 0x4B, 0, 0, 8, 8});
  spec.compositeId = compositeId;
  return spec;
}

SimRmMicrophone::SimRmMicrophone(std::string name, std::string serial)
    : m_name(std::move(name)), m_serial(std::move(serial)) {}

std::vector<SimStep> SimRmMicrophone::Respond(const Bytes& written) const {
  if (written.size() < 3 || written[0] != 0 || written[1] != kQueryCommand) return {};
  const uint8_t query = written[2];
  const std::string* text = nullptr;
  size_t limit = 0;
  if (query == kNameQuery) {
    text = &m_name;
    limit = kNameCharacters;
  } else if (query == kSerialQuery) {
    text = &m_serial;
    limit = kSerialCharacters;
  } else {
    return {};
  }
  Bytes report(kOlympusRmReportLength, 0);
  report[1 + kEchoByte] = kQueryCommand;
  report[1 + kEchoByte + 1] = query;
  const size_t count = std::min(limit, text->size());
  std::copy(text->begin(), text->begin() + count, report.begin() + 1 + kDataByte);
  return {SimStep{0, report}};
}

SimDeviceSpec RmMicrophoneDevice(USHORT productId,
                                 const std::shared_ptr<SimRmMicrophone>& microphone) {
  SimDeviceSpec spec = ConsumerDevice(productId, kOlympusRmReportLength);
  spec.responder = [microphone](const Bytes& written) { return microphone->Respond(written); };
  return spec;
}

SimDiskSpec OlympusRecorderDisk(const std::string& compositeId, char letter,
                                const std::string& product) {
  SimDiskSpec disk;
  disk.vendor = "OLYMPUS";
  disk.product = product;
  disk.revision = "1000";
  disk.vendorId = kOlympusVendorId;
  disk.compositeId = compositeId;
  disk.driveLetter = letter;
  return disk;
}

}  // namespace simbus
