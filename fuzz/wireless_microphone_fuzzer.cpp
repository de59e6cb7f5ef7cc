// Fuzz entry over what a wireless microphone may send and what a caller may ask of it: any bytes
// as answers and input reports through every decoder and the status-report rule, a record made
// of the input through the configuration mapping, LED changes from the input, the exchange
// rules over answers cut from the input (with a clock that advances per read), and the chunk
// plan of the input as an image. Any crash, sanitizer report or broken invariant is a fault.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "families/handmicrophones/TlaExchange.h"
#include "families/handmicrophones/TlaFrames.h"
#include "families/handmicrophones/TlaLedStates.h"
#include "families/handmicrophones/TlaUpgradePlan.h"

namespace tla = kvxusb::tla;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckDecoders(const uint8_t* data, size_t size) {
  tla::ModelNumberOf(data, size);
  tla::FirmwareVersionOf(data, size);
  if (const auto serial = tla::SerialNumberOf(data, size)) Check((*serial)[8] == '\0');
  if (const auto event = tla::ButtonEventOf(data, size)) Check(event->event < 128);
  if (const auto allowed = tla::UpgradeAllowedOf(data, size)) {
    Check(*allowed == ERR_NONE || *allowed == ERR_UPGRADE_NOT_ALLOWED);
  }
  if (const auto checksum = tla::ChecksumOf(data, size)) {
    Check(*checksum == ERR_NONE || *checksum == ERR_DEVICE_NOT_OPEN);
  }
  if (const auto status = tla::DeviceStatusOf(data, size)) {
    Check(status->field0 < 256 && status->field1 < 256 && status->field2 < 256);
  }
  tla::ReportButtonsOf(data, size);
}

// The stored status starts from the input's first bytes; a report changes at most four things,
// in order, and leaves the stored fields equal to its bytes 2, 4 and 6.
void CheckStatusReport(const uint8_t* data, size_t size) {
  tla::DeviceStatus stored{size > 0 ? data[0] : 0u, size > 1 ? data[1] : 0u, 1};
  const tla::DeviceStatus before = stored;
  const std::vector<kvxusb::StatusChange> changes = tla::ApplyStatusReport(stored, data, size);
  Check(changes.size() <= 4);
  if (size < 7) {
    Check(changes.empty() && stored.field0 == before.field0 && stored.field1 == before.field1 &&
          stored.field2 == before.field2);
    return;
  }
  Check(stored.field0 == data[2] && stored.field1 == data[4] && stored.field2 == data[6]);
  uint32_t last = 0;
  for (const kvxusb::StatusChange& change : changes) {
    Check(change.status >= KVXUSB_STATUS_FIELD0_CHANGED && change.status > last);
    Check(change.status != KVXUSB_STATUS_GAP || change.value == 0);
    last = change.status;
  }
}

// A record of the input's bytes: a refused one builds no request; an accepted one sends its
// flags as 0/1; an answer applied to a record changes only the mapped fields.
void CheckConfiguration(const uint8_t* data, size_t size) {
  KVXUSB_DeviceConfiguration record{};
  std::memcpy(&record, data, size < sizeof(record) ? size : sizeof(record));
  const auto request = tla::SetConfigurationRequest(record);
  Check(request.has_value() == tla::IsConfigurationValid(record));
  if (request) {
    Check((*request)[0] == tla::command::kSetConfiguration);
    for (size_t flagByte : {2, 3, 4, 5, 6, 7, 8, 14}) Check((*request)[flagByte] <= 1);
    for (size_t i = 1 + tla::kConfigurationBytes; i < request->size(); ++i) {
      Check((*request)[i] == 0);
    }
  }
  KVXUSB_DeviceConfiguration answered = record;
  const bool applied = tla::ApplyConfigurationAnswer(data, size, answered);
  Check(applied == (size >= 1 + tla::kConfigurationBytes));
  Check(answered.dwTrackballSensitivity == (applied ? data[1] : record.dwTrackballSensitivity));
}

// LED changes from the input, three bytes each: a refused change leaves both bytes alone.
void CheckLeds(const uint8_t* data, size_t size) {
  tla::TlaLedStates leds;
  for (size_t at = 0; at + 3 <= size; at += 3) {
    const uint8_t byte1 = leds.Byte1();
    const uint8_t byte2 = leds.Byte2();
    const uint32_t state = data[at + 2] == 0xFF ? tla::TlaLedStates::kClearAll : data[at + 2];
    const auto update = leds.Apply(data[at] % 8, data[at + 1] % 4, state);
    if (update == tla::TlaLedStates::Update::Refused) {
      Check(leds.Byte1() == byte1 && leds.Byte2() == byte2);
    }
    const tla::Frame command = leds.Command();
    Check(command[0] == tla::command::kSetLed && command[1] == leds.Byte1() &&
          command[2] == leds.Byte2());
  }
}

// Answers cut from the input: each one's length is its first byte (mod 65).
class InputChannel : public tla::TlaTransport {
 public:
  InputChannel(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool WriteFrame(const tla::Frame&) override { return true; }
  bool ReadAnswer(std::vector<uint8_t>& answer) override {
    m_now += 37;
    if (m_at >= m_size) return false;
    size_t length = m_data[m_at++] % 65;
    if (length > m_size - m_at) length = m_size - m_at;
    answer.assign(m_data + m_at, m_data + m_at + length);
    m_at += length;
    return true;
  }
  uint32_t TickCount() override { return m_now; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
  uint32_t m_now = 0xFFFFF000u;
};

void CheckExchange(const uint8_t* data, size_t size) {
  InputChannel channel(data, size);
  tla::TlaExchange exchange(channel);
  const HidManagerError status =
      exchange.ReadAndValidate(tla::Request(tla::command::kGetDeviceStatus));
  Check(status == ERR_NONE || status == ERR_DEVICE_BUSY || status == ERR_READ_REPORT);
  if (status == ERR_NONE) Check(exchange.Answer()[0] == tla::command::kGetDeviceStatus);
}

void CheckPlan(const uint8_t* data, size_t size) {
  const tla::TlaUpgradePlan plan(std::vector<uint8_t>(data, data + size));
  Check(plan.ChunkCount() == (size + tla::kChunkBytes - 1) / tla::kChunkBytes);
  uint32_t expected = 0;
  for (size_t i = 0; i < plan.ChunkCount(); ++i) {
    const auto step = plan.StepAt(i);
    Check(step.request[0] == tla::command::kFirmwareData);
    for (size_t j = 0; j < tla::kChunkBytes; ++j) {
      const size_t at = i * tla::kChunkBytes + j;
      Check(step.request[1 + j] == (at < size ? data[at] : 0));
    }
    if (step.progress) Check(*step.progress == expected++ && *step.progress < 100);
    if (i >= plan.FullChunkCount()) Check(!step.progress);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckDecoders(data, size);
  CheckStatusReport(data, size);
  CheckConfiguration(data, size);
  CheckLeds(data, size);
  CheckExchange(data, size);
  CheckPlan(data, size);
  return 0;
}
