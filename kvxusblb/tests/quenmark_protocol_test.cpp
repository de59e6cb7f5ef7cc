// The desk microphone's protocol without a device: the frames it writes, what its answers
// decode to (short ones included), the exchange rules over a scripted channel with its own
// clock, and the firmware chunk plan.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "families/deskmicrophones/QuenmarkExchange.h"
#include "families/deskmicrophones/QuenmarkFrames.h"
#include "families/deskmicrophones/QuenmarkUpgradePlan.h"

namespace quenmark = kvxusb::quenmark;
using Bytes = std::vector<uint8_t>;

namespace {

// An answer frame: pair, status, then data from byte 4 on, cut to `length` bytes.
Bytes AnswerFrame(quenmark::CommandPair pair, uint8_t status, const Bytes& data,
                  size_t length = quenmark::kFrameBytes) {
  Bytes answer(quenmark::kFrameBytes, 0);
  answer[0] = pair.command;
  answer[1] = pair.subCommand;
  answer[2] = status;
  std::copy(data.begin(), data.end(), answer.begin() + quenmark::kDataOffset);
  answer.resize(length);
  return answer;
}

Bytes DataOf(const quenmark::Frame& frame, size_t count) {
  return Bytes(frame.begin() + quenmark::kDataOffset,
               frame.begin() + quenmark::kDataOffset + count);
}

TEST(QuenmarkFrames, RequestsCarryTheirPairAndData) {
  struct Case {
    const char* name;
    quenmark::Frame frame;
    quenmark::CommandPair pair;
    Bytes data;
  };
  const Case cases[] = {
      // Written big-endian, unlike the read.
      {"model", quenmark::SetModelNumberRequest(0x1234), quenmark::kSetModelNumber, {0x12, 0x34}},
      {"configuration", quenmark::SetConfigurationRequest({5, 0, 0xFFFFFFFFu, 0x7FFFFFFFu}),
       quenmark::kSetConfiguration, {1, 0, 0, 1}},
      {"permission", quenmark::UpgradeAllowedRequest(0x01020304), quenmark::kUpgradeAllowed,
       {0x04, 0x03, 0x02, 0x01}},
      {"serial", *quenmark::SetSerialNumberRequest("AB12"), quenmark::kSetSerialNumber,
       {'A', 'B', '1', '2', 0, 0, 0, 0}},
      {"reset", quenmark::Request(quenmark::kResetToFactoryDefaults),
       quenmark::kResetToFactoryDefaults, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.frame[0], c.pair.command);
    EXPECT_EQ(c.frame[1], c.pair.subCommand);
    EXPECT_EQ(c.frame[2], 0);
    EXPECT_EQ(c.frame[3], 0);
    EXPECT_EQ(DataOf(c.frame, c.data.size()), c.data);
  }
}

TEST(QuenmarkFrames, SerialRequestTakesAtMostEightCharacters) {
  EXPECT_TRUE(quenmark::SetSerialNumberRequest("12345678"));
  EXPECT_FALSE(quenmark::SetSerialNumberRequest("123456789"));
  EXPECT_FALSE(quenmark::SetSerialNumberRequest(nullptr));
  // Never read past the ninth character of an unterminated text.
  const char unterminated[9] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_FALSE(quenmark::SetSerialNumberRequest(unterminated));
}

TEST(QuenmarkFrames, AnswersDecodeWhenLongEnough) {
  const Bytes model = AnswerFrame(quenmark::kReadModelNumber, 0, {0x34, 0x12});
  EXPECT_EQ(quenmark::ModelNumberOf(model.data(), model.size()), uint16_t{0x1234});
  const Bytes firmware = AnswerFrame(quenmark::kReadFirmwareVersion, 0, {3, 17});
  const auto version = quenmark::FirmwareVersionOf(firmware.data(), firmware.size());
  ASSERT_TRUE(version);
  EXPECT_EQ(version->major, 3);
  EXPECT_EQ(version->minor, 17);
  const Bytes serial = AnswerFrame(quenmark::kReadSerialNumber, 0, {'S', 'N', '0', '0', '0', '0',
                                                                    '0', '9', 'X'});
  EXPECT_EQ(std::string(quenmark::SerialNumberOf(serial.data(), serial.size())->data()),
            "SN000009");
  const Bytes configuration = AnswerFrame(quenmark::kGetConfiguration, 0, {1, 0, 7, 255});
  EXPECT_EQ(quenmark::ConfigurationOf(configuration.data(), configuration.size()),
            (quenmark::ConfigurationValues{1, 0, 7, 255}));

  // One byte short of each decoder's last data byte: nothing is read.
  struct Short {
    const char* name;
    size_t length;
    bool (*decodes)(const Bytes&);
  };
  const Short cases[] = {
      {"model", 5, [](const Bytes& a) { return quenmark::ModelNumberOf(a.data(), a.size()).has_value(); }},
      {"firmware", 5,
       [](const Bytes& a) { return quenmark::FirmwareVersionOf(a.data(), a.size()).has_value(); }},
      {"serial", 11,
       [](const Bytes& a) { return quenmark::SerialNumberOf(a.data(), a.size()).has_value(); }},
      {"configuration", 7,
       [](const Bytes& a) { return quenmark::ConfigurationOf(a.data(), a.size()).has_value(); }},
      {"chunk", 4,
       [](const Bytes& a) { return quenmark::ChunkResultOf(a.data(), a.size()).has_value(); }},
  };
  for (const Short& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.decodes(Bytes(c.length, 1)));
    EXPECT_TRUE(c.decodes(Bytes(c.length + 1, 1)));
  }
}

TEST(QuenmarkFrames, StatusAndUpgradeRefusal) {
  struct Case {
    uint8_t status;
    uint8_t detail;
    HidManagerError plain;
    HidManagerError permission;
  };
  const Case cases[] = {
      {0, 0, ERR_NONE, ERR_NONE},
      {3, 1, ERR_NONE, ERR_NONE},  // any other status is success
      {1, 1, ERR_NOT_SUPPORTED, ERR_NOT_SUPPORTED},
      {2, 0, ERR_DEVICE_BUSY, ERR_DEVICE_BUSY},
      {2, 1, ERR_DEVICE_BUSY, ERR_UPGRADE_RUNNING},
      {2, 6, ERR_DEVICE_BUSY, ERR_UPGRADE_REFUSED_6},
      {2, 7, ERR_DEVICE_BUSY, ERR_UPGRADE_REFUSED_7},
      {2, 8, ERR_DEVICE_BUSY, ERR_UPGRADE_REFUSED_8},
      {2, 9, ERR_DEVICE_BUSY, ERR_DEVICE_BUSY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + "/" + std::to_string(c.detail));
    const Bytes answer = AnswerFrame(quenmark::kUpgradeAllowed, c.status, {c.detail});
    const HidManagerError status = quenmark::StatusOf(answer.data(), answer.size());
    EXPECT_EQ(status, c.plain);
    EXPECT_EQ(quenmark::RefineUpgradeRefusal(status, answer.data(), answer.size()), c.permission);
  }
  const Bytes noStatus = {0x03, 0x01};
  EXPECT_EQ(quenmark::StatusOf(noStatus.data(), noStatus.size()), ERR_READ_REPORT);
}

TEST(QuenmarkFrames, MicrophoneStatusEvents) {
  struct Case {
    Bytes report;
    std::optional<uint8_t> status;
  };
  const Case cases[] = {
      {{0, 0x83, 1, 0, 0, 7}, uint8_t{7}},
      {{0, 0x83, 1, 0, 0}, std::nullopt},  // too short for byte 5
      {{0, 0x83, 2, 0, 0, 7}, std::nullopt},
      {{0, 0x82, 1, 0, 0, 7}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quenmark::MicrophoneStatusOf(c.report.data(), c.report.size()), c.status)
        << c.report.size();
  }
}

// A channel whose answers are scripted and whose clock advances by `msPerRead` each read.
class ScriptedChannel : public quenmark::QuenmarkTransport {
 public:
  bool WriteFrame(const quenmark::Frame& request) override {
    written.push_back(request);
    return writeSucceeds;
  }
  bool ReadAnswer(std::vector<uint8_t>& answer) override {
    now += msPerRead;
    if (answers.empty()) return false;
    answer = answers.front();
    answers.pop_front();
    ++reads;
    return true;
  }
  uint32_t TickCount() override { return now; }

  std::vector<quenmark::Frame> written;
  std::deque<Bytes> answers;
  bool writeSucceeds = true;
  uint32_t now = 0xFFFFFF00u;  // wraps during the test
  uint32_t msPerRead = 100;
  int reads = 0;
};

const Bytes kEvent = {0x83, 1, 0, 0, 4};

TEST(QuenmarkExchangeTest, TransferOutcomes) {
  const quenmark::Frame request = quenmark::Request(quenmark::kReadModelNumber);
  struct Case {
    const char* name;
    bool writeSucceeds;
    std::vector<Bytes> answers;
    HidManagerError status;
  };
  const Case cases[] = {
      {"answered", true, {AnswerFrame(quenmark::kReadModelNumber, 0, {1})}, ERR_NONE},
      {"write fails", false, {}, ERR_WRITE_REPORT},
      {"no answer", true, {}, ERR_READ_REPORT},
      {"events read over", true,
       {kEvent, kEvent, AnswerFrame(quenmark::kReadModelNumber, 0, {1})}, ERR_NONE},
      {"re-read fails", true, {kEvent}, ERR_READ_REPORT},
      {"other pair", true, {AnswerFrame(quenmark::kReadSerialNumber, 0, {})}, ERR_READ_REPORT},
      {"too short to echo", true, {Bytes{0x82}}, ERR_READ_REPORT},
      {"no status byte", true, {Bytes{0x82, 0x01}}, ERR_READ_REPORT},
      {"not supported", true, {AnswerFrame(quenmark::kReadModelNumber, 1, {})}, ERR_NOT_SUPPORTED},
      {"rejected", true, {AnswerFrame(quenmark::kReadModelNumber, 2, {})}, ERR_DEVICE_BUSY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedChannel channel;
    channel.writeSucceeds = c.writeSucceeds;
    channel.answers.assign(c.answers.begin(), c.answers.end());
    quenmark::QuenmarkExchange exchange(channel);
    EXPECT_EQ(exchange.Transfer(request), c.status);
  }
}

TEST(QuenmarkExchangeTest, EventsBeyondTheFilterTimeFailTheEcho) {
  // Events for 2.5 s, one every 100 ms: after 2000 ms the event in hand is the answer.
  ScriptedChannel channel;
  for (int i = 0; i < 25; ++i) channel.answers.push_back(kEvent);
  channel.answers.push_back(AnswerFrame(quenmark::kReadModelNumber, 0, {1}));
  quenmark::QuenmarkExchange exchange(channel);
  EXPECT_EQ(exchange.Transfer(quenmark::Request(quenmark::kReadModelNumber)), ERR_READ_REPORT);
  EXPECT_EQ(channel.reads, 21);  // the first read and 20 re-reads within 2000 ms
  EXPECT_EQ(exchange.Answer(), kEvent);
}

TEST(QuenmarkExchangeTest, FirmwareChunkResults) {
  const quenmark::Frame chunk = quenmark::Request(quenmark::kFirmwareData);
  struct Case {
    const char* name;
    bool wait;
    bool writeSucceeds;
    std::vector<Bytes> answers;
    uint32_t result;
    int reads;
  };
  const Case cases[] = {
      {"not waited", false, true, {}, 100, 0},
      {"write fails", false, false, {}, 0, 0},
      {"no answer", true, true, {}, 0, 0},
      {"wrong echo", true, true, {AnswerFrame(quenmark::kUpgradeAllowed, 0, {})}, 0, 1},
      {"go on", true, true, {kEvent, AnswerFrame(quenmark::kFirmwareData, 0, {0})}, 100, 2},
      {"2", true, true, {AnswerFrame(quenmark::kFirmwareData, 0, {2})}, 2, 1},
      {"4 is complete", true, true, {AnswerFrame(quenmark::kFirmwareData, 0, {4})}, 3, 1},
      {"5", true, true, {AnswerFrame(quenmark::kFirmwareData, 0, {5})}, 1, 1},
      {"no data", true, true, {AnswerFrame(quenmark::kFirmwareData, 0, {}, 4)}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedChannel channel;
    channel.writeSucceeds = c.writeSucceeds;
    channel.answers.assign(c.answers.begin(), c.answers.end());
    quenmark::QuenmarkExchange exchange(channel);
    EXPECT_EQ(exchange.SendFirmwareChunk(chunk, c.wait), c.result);
    EXPECT_EQ(channel.reads, c.reads);
  }
}

// ---- The chunk plan ------------------------------------------------------------------------------

Bytes Image(size_t length) {
  Bytes image(length);
  for (size_t i = 0; i < length; ++i) image[i] = static_cast<uint8_t>(i);
  return image;
}

TEST(QuenmarkUpgradePlanTest, WholeChunksWithTheirWaits) {
  struct Case {
    size_t length;
    size_t chunks;
    std::vector<size_t> waits;  // the chunks waited for
  };
  const Case cases[] = {
      {0, 0, {}},
      {59, 0, {}},
      {60, 1, {0}},
      {125, 2, {1}},  // the 5 remaining bytes are not sent
      {16 * 60, 16, {15}},
      {40 * 60 + 59, 40, {15, 31, 39}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const Bytes image = Image(c.length);
    const quenmark::QuenmarkUpgradePlan plan(image.data(), image.size());
    EXPECT_EQ(quenmark::QuenmarkUpgradePlan::HasWholeChunk(c.length), c.chunks > 0);
    ASSERT_EQ(plan.ChunkCount(), c.chunks);
    std::vector<size_t> waits;
    Bytes sent;
    for (size_t i = 0; i < plan.ChunkCount(); ++i) {
      const auto step = plan.StepAt(i);
      EXPECT_EQ(step.request[0], quenmark::kFirmwareData.command);
      EXPECT_EQ(step.request[1], quenmark::kFirmwareData.subCommand);
      if (step.wait) waits.push_back(i);
      const Bytes data = DataOf(step.request, quenmark::kDataBytes);
      sent.insert(sent.end(), data.begin(), data.end());
    }
    EXPECT_EQ(waits, c.waits);
    EXPECT_EQ(sent, Bytes(image.begin(), image.begin() + c.chunks * 60));
  }
}

using Message = quenmark::QuenmarkUpgradePlan::Message;

// Runs a plan whose chunk `failAt` gives `result` (the others go through).
std::vector<Message> RunPlan(size_t chunks, size_t failAt, uint32_t result) {
  const Bytes image = Image(chunks * 60);
  const quenmark::QuenmarkUpgradePlan plan(image.data(), image.size());
  std::vector<Message> messages;
  size_t index = 0;
  quenmark::RunQuenmarkUpgrade(
      plan,
      [&](const quenmark::Frame&, bool) { return index++ == failAt ? result : 100u; },
      [&](const Message& m) { messages.push_back(m); }, [] { return false; });
  return messages;
}

std::vector<uint64_t> ParamsOf(const std::vector<Message>& messages, uint32_t status) {
  std::vector<uint64_t> params;
  for (const Message& m : messages) {
    if (m.status == status) params.push_back(m.param2);
  }
  return params;
}

TEST(QuenmarkUpgradePlanTest, ProgressAndEndings) {
  // Two chunks: progress 0 after the first, 1 after the second; nothing further at the end.
  std::vector<Message> messages = RunPlan(2, 99, 100);
  EXPECT_EQ(ParamsOf(messages, KVXUSB_STATUS_UPGRADE_PROGRESS), (std::vector<uint64_t>{0, 1}));
  EXPECT_EQ(messages.size(), 2u);

  // Many chunks: the counter climbs by one and never reaches 100 on its own.
  messages = RunPlan(500, 999, 100);
  const std::vector<uint64_t> progress = ParamsOf(messages, KVXUSB_STATUS_UPGRADE_PROGRESS);
  ASSERT_EQ(progress.size(), 100u);
  for (size_t i = 0; i < progress.size(); ++i) EXPECT_EQ(progress[i], i);

  struct Ending {
    uint32_t result;
    Message last;
  };
  const Ending endings[] = {
      {3, {KVXUSB_STATUS_UPGRADE_PROGRESS, 100}},
      {0, {KVXUSB_STATUS_UPGRADE_DONE, 0}},
      {1, {KVXUSB_STATUS_UPGRADE_DONE, 1}},
      {2, {KVXUSB_STATUS_UPGRADE_DONE, 2}},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.result);
    messages = RunPlan(40, 15, e.result);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().status, e.last.status);
    EXPECT_EQ(messages.back().param2, e.last.param2);
    // Nothing after the chunk that ended it.
    EXPECT_EQ(ParamsOf(messages, KVXUSB_STATUS_UPGRADE_PROGRESS).size(), e.result == 3 ? 16u : 15u);
  }
}

TEST(QuenmarkUpgradePlanTest, StopEndsSilently) {
  const Bytes image = Image(600);
  const quenmark::QuenmarkUpgradePlan plan(image.data(), image.size());
  int sent = 0;
  int messages = 0;
  quenmark::RunQuenmarkUpgrade(
      plan, [&](const quenmark::Frame&, bool) { ++sent; return 100u; },
      [&](const Message&) { ++messages; }, [&] { return sent == 3; });
  EXPECT_EQ(sent, 3);
  EXPECT_EQ(messages, 3);
}

}  // namespace
