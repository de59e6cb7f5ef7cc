// Fuzz entry over what a nine-byte command microphone may send: any bytes through every answer
// decoder, the identity and version rules and the configuration mapping; LED changes from the
// input; and the exchange rules (query, code-page query, firmware-data acknowledgement, firmware
// history) over answers cut from the input, on a clock that moves with every read. Whatever
// the device sends, each call gives one of its statuses and stops reading once the read-over
// time is spent. Any crash, sanitizer report or broken invariant is a fault.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "device/command/CommandAnswers.h"
#include "device/command/CommandExchange.h"
#include "device/command/CommandRequests.h"
#include "device/command/ConfigurationRecord.h"
#include "device/command/DeviceIdentity.h"
#include "device/command/LedStates.h"

namespace kvxusb {
namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsAnswer(size_t size) { return size >= kCommandSize; }

void CheckDecoders(const uint8_t* data, size_t size) {
  const bool whole = IsAnswer(size);
  const auto event = answers::ButtonEventOf(data, size);
  Check(event.has_value() == whole);
  if (event) Check(event->event < 128 && event->trigger == ((data[8] & 0x80) != 0));
  Check(answers::ConfigurationOf(data, size).has_value() == whole);
  Check(answers::ModelInfoOf(data, size).has_value() == whole);
  Check(answers::KeyboardEventOf(data, size).has_value() == whole);
  Check(answers::BrowserEventOf(data, size).has_value() == whole);
  if (const auto modes = answers::NewModesEventOf(data, size)) Check(modes->keys.third < 128);
  if (const auto serial = answers::SerialOf(data, size)) Check((*serial)[kSerialCharacters] == 0);
  Check(answers::ModelNumberOf(data, size).has_value() == whole);
  Check(answers::DeviceStatusOf(data, size).has_value() == whole);
  for (size_t index = 0; index <= kCommandSize; ++index) {
    Check(answers::ByteOf(data, size, index).has_value() == (whole && index < kCommandSize));
  }
  Check(answers::CodepageOf(data, size).has_value() == whole);
  Check(answers::EightBytesOf(data, size).has_value() == whole);
  if (const auto count = answers::FirmwareHistoryCountOf(data, size)) {
    Check(*count <= answers::kFirmwareHistoryRecords);
  }
  const bool yes = whole && data[8] == 1;
  Check(answers::UpgradeAllowedStatus(data, size) == (yes ? ERR_NONE : ERR_UPGRADE_NOT_ALLOWED));
  Check(answers::ChecksumStatus(data, size) == (yes ? ERR_NONE : ERR_DEVICE_NOT_OPEN));
  Check(answers::AcknowledgementStatus(data, size) == (yes ? ERR_NONE : ERR_DEVICE_NOT_OPEN));
}

// Every variant the identity bits can name, over the input as the identity answers.
void CheckIdentity(const uint8_t* data, size_t size) {
  std::vector<wchar_t> text(data, data + size);
  const bool ptl5000 = IsPtl5000SerialString(text.data(), text.size());
  Check(!ptl5000 || (size >= 7 && std::memcmp(data, "PTL5000", 7) == 0));
  const auto answer = CommandAnswer::From(data, size);
  if (!answer) return;
  for (unsigned bits = 0; bits < 32; ++bits) {
    DeviceIdentity identity;
    identity.premium = (bits & 1) != 0;
    identity.premiumTouch = (bits & 2) != 0;
    identity.premiumWireless = (bits & 4) != 0;
    identity.headset = (bits & 8) != 0;
    identity.ptl5000 = (bits & 16) != 0;
    const KVXUSB_CMD query = ModelNumberQuery(identity);
    Check(query == KVXUSB_CMD_GET_MODEL_NUMBER || query == KVXUSB_CMD_GET_MODEL_INFO ||
          query == KVXUSB_CMD_GET_CONFIGURATION_96);
    ModelNumberFromAnswer(identity, *answer);
    FirmwareVersions versions;
    ApplyFirmwareVersions(identity, *answer, versions);
    Check(versions.major == data[5] && versions.minor == ((data[7] << 8) | data[8]));
    ApplyBridgeVersions(*answer, versions);
    Check(versions.remoteControl == 0);
    for (uint16_t product : {100, 3100}) HasConfigurationA4(identity, versions, product);
  }
}

// A record made of the input: a refused one is refused before any command is built; the
// flags byte read back gives the same byte.
void CheckConfiguration(const uint8_t* data, size_t size) {
  KVXUSB_DeviceConfiguration record{};
  std::memcpy(&record, data, size < sizeof(record) ? size : sizeof(record));
  const HidManagerError valid = ValidateConfigurationRecord(record);
  Check(valid == ERR_NONE || valid == ERR_INVALID_PARAMETER);
  if (valid == ERR_NONE) {
    Check(GetValidTrackBallSensitivity(record.dwTrackballSensitivity) ==
          record.dwTrackballSensitivity);
    Check(ConfigurationCommand(record).Code() == KVXUSB_CMD_SET_CONFIGURATION);
  }
  Check(Configuration2Command(record).Code() == KVXUSB_CMD_SET_CONFIGURATION_2);
  Check(ConfigurationA5Command(record).Code() == KVXUSB_CMD_SET_CONFIGURATION_A5);
  const auto answer = CommandAnswer::From(data, size);
  if (!answer) return;
  KVXUSB_DeviceConfiguration read{};
  ApplyConfigurationAnswer(*answer, read);
  ApplyConfiguration2Answer(*answer, read);
  ApplyConfigurationA5Answer(*answer, read);
  Check(FlagsByteOf(read) == (data[8] & 0x7F));
}

// LED changes, three input bytes each: a refused change leaves the stored bytes alone.
void CheckLeds(const uint8_t* data, size_t size) {
  LedStates leds;
  for (size_t at = 0; at + 3 <= size; at += 3) {
    const std::array<uint8_t, 3> before = leds.Bytes();
    const uint32_t state = data[at + 2] == 0xFF ? LedStates::kClearAll : data[at + 2];
    if (leds.Apply(data[at] % 8, data[at + 1] % 5, state) == LedStates::Update::Refused) {
      Check(state > LedStates::kHighestFieldState && leds.Bytes() == before);
    }
    const CommandPayload command = leds.Command();
    Check(command.Code() == KVXUSB_CMD_SET_LED && command[6] == leds.Bytes()[0] &&
          command[7] == leds.Bytes()[1] && command[8] == leds.Bytes()[2]);
  }
}

// Answers cut from the input (each one's length is its first byte, mod 66); the clock moves
// by kReadMs per read; writes fail from the `writesBeforeFailure`-th on.
class InputChannel final : public CommandTransport {
 public:
  static constexpr uint32_t kReadMs = 37;

  InputChannel(const uint8_t* data, size_t size, size_t writesBeforeFailure)
      : m_data(data), m_size(size), m_writesLeft(writesBeforeFailure) {}

  bool WriteCommand(const CommandPayload&) override {
    ++writes;
    if (m_writesLeft == 0) return false;
    --m_writesLeft;
    return true;
  }
  bool ReadAnswer(std::vector<uint8_t>& answer) override {
    ++reads;
    m_now += kReadMs;
    if (m_at >= m_size) return false;
    size_t length = m_data[m_at++] % 66;
    if (length > m_size - m_at) length = m_size - m_at;
    answer.assign(m_data + m_at, m_data + m_at + length);
    m_at += length;
    return true;
  }
  uint32_t TickCount() override { return m_now; }

  size_t writes = 0;
  size_t reads = 0;

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_writesLeft;
  size_t m_at = 0;
  uint32_t m_now = 0xFFFFF800u;  // wraps during the exchange
};

// Reads one answer loop may make: the first, then re-reads while the read-over time lasts.
constexpr size_t kReadsPerLoop = 2 + CommandExchange::kReadOverMs / InputChannel::kReadMs;

bool OneOf(HidManagerError status, std::initializer_list<HidManagerError> allowed) {
  for (const HidManagerError a : allowed) {
    if (status == a) return true;
  }
  return false;
}

void CheckExchange(const uint8_t* data, size_t size) {
  const size_t writesBeforeFailure = size > 0 ? data[0] % 4 : 0;
  const CommandPayload query = requests::Plain(KVXUSB_CMD_GET_CONFIGURATION);
  for (const FirmwareVersions firmware : {FirmwareVersions{1, 16}, FirmwareVersions{1, 17}}) {
    InputChannel channel(data, size, writesBeforeFailure);
    CommandExchange exchange(channel, firmware);
    std::optional<CommandAnswer> answer;
    const HidManagerError status = exchange.Query(query, answer);
    Check(OneOf(status, {ERR_NONE, ERR_READ_REPORT, ERR_WRITE_REPORT, ERR_DEVICE_BUSY}));
    Check(status != ERR_NONE || (answer && answer->Code() == query.Code()));
    Check(channel.reads <= kReadsPerLoop);
    // Older firmware is asked again before each re-read; newer only once.
    if (NeedsRewriteBeforeReread(firmware)) {
      Check(channel.writes <= channel.reads + 1);
    } else {
      Check(channel.writes == 1);
    }
  }
  {
    InputChannel channel(data, size, writesBeforeFailure);
    CommandExchange exchange(channel, FirmwareVersions{1, 17});
    std::optional<CommandAnswer> answer;
    const HidManagerError status = exchange.QueryCodepage(requests::ReadCodepage(7), answer);
    Check(OneOf(status, {ERR_NONE, ERR_READ_REPORT, ERR_WRITE_REPORT, ERR_DEVICE_BUSY}));
    Check(status != ERR_NONE || answer->Code() == kCodepageAnswerCode);
    Check(channel.reads <= kReadsPerLoop);
    uint8_t block[kCommandSize] = {};
    Check(exchange.CopyLastAnswer(block, sizeof(block)) <= sizeof(block));
  }
  {
    InputChannel channel(data, size, writesBeforeFailure);
    CommandExchange exchange(channel, FirmwareVersions{1, 17});
    const uint8_t chunk[8] = {};
    const HidManagerError status = exchange.TransferFirmwareData(requests::FirmwareData(chunk), true);
    Check(OneOf(status, {ERR_NONE, ERR_DEVICE_NOT_OPEN, ERR_READ_REPORT, ERR_WRITE_REPORT}));
    Check(channel.reads <= kReadsPerLoop);
  }
  {
    InputChannel channel(data, size, writesBeforeFailure);
    CommandExchange exchange(channel, FirmwareVersions{1, 17});
    std::array<std::array<uint8_t, 8>, 8> records{};
    uint32_t count = 99;
    const HidManagerError status = exchange.ReadFirmwareHistory(records, count);
    Check(OneOf(status, {ERR_NONE, ERR_READ_REPORT, ERR_WRITE_REPORT, ERR_DEVICE_BUSY}));
    Check(status != ERR_NONE || count <= answers::kFirmwareHistoryRecords);
    Check(channel.reads <= (1 + answers::kFirmwareHistoryRecords) * kReadsPerLoop);
  }
}

}  // namespace
}  // namespace kvxusb

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvxusb::CheckDecoders(data, size);
  kvxusb::CheckIdentity(data, size);
  kvxusb::CheckConfiguration(data, size);
  kvxusb::CheckLeds(data, size);
  kvxusb::CheckExchange(data, size);
  return 0;
}
