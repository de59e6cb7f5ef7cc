// The command protocol's answer rules over a scripted channel: echoes, unsolicited reports read
// over for 2000 ms (with the request written again on firmware below 1.17), busy answers, wrong
// and short answers, failed writes and reads, the code-page query's own answer code, the
// firmware-data acknowledgement and the firmware history.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "LogRecords.h"
#include "device/command/CommandExchange.h"
#include "device/command/CommandRequests.h"

namespace {

using kvxusb::CommandAnswer;
using kvxusb::CommandExchange;
using kvxusb::CommandPayload;
using kvxusb::FirmwareVersions;
using Bytes = std::vector<uint8_t>;

// One scripted read: an answer (or a failed read) and how much the clock moves before it.
struct Read {
  Bytes answer;
  uint32_t elapsedMs = 0;
  bool fails = false;
};

class ScriptedTransport final : public kvxusb::CommandTransport {
 public:
  explicit ScriptedTransport(std::vector<Read> reads) : m_reads(reads.begin(), reads.end()) {}

  bool WriteCommand(const CommandPayload& command) override {
    written.push_back(Bytes(command.AllBytes().begin(), command.AllBytes().end()));
    return written.size() > failWritesAfter ? false : true;
  }
  bool ReadAnswer(std::vector<uint8_t>& answer) override {
    ++reads;
    if (m_reads.empty()) return false;
    const Read next = m_reads.front();
    m_reads.pop_front();
    m_now += next.elapsedMs;
    answer = next.answer;
    return !next.fails;
  }
  uint32_t TickCount() override { return m_now; }

  std::vector<Bytes> written;
  size_t failWritesAfter = 1000;
  int reads = 0;
  size_t Unread() const { return m_reads.size(); }
  void StartClockAt(uint32_t now) { m_now = now; }

 private:
  std::deque<Read> m_reads;
  uint32_t m_now = 1000;
};

Bytes Answer(uint8_t code, uint8_t byte8 = 0) { return Bytes{code, 0, 0, 0, 0, 0, 0, 0, byte8}; }

const FirmwareVersions kFirmware117{1, 17};
const FirmwareVersions kFirmware116{1, 16};
const CommandPayload kQuery = kvxusb::requests::Plain(KVXUSB_CMD_GET_CONFIGURATION);

TEST(CommandExchange, QueryOutcomesAsTable) {
  struct Case {
    const char* name;
    std::vector<Read> reads;
    HidManagerError status;
    int readsMade;
  };
  const Case cases[] = {
      {"echo", {{Answer(0x83)}}, ERR_NONE, 1},
      {"two barcode reports, then the echo", {{Answer(0x85)}, {Answer(0x85)}, {Answer(0x83)}}, ERR_NONE, 3},
      {"every kind of unsolicited report is read over",
       {{Answer(0x80)}, {Answer(0x85)}, {Answer(0x94)}, {Answer(0x9D)}, {Answer(0x9E)}, {Answer(0x83)}},
       ERR_NONE, 6},
      {"busy", {{Answer(19)}}, ERR_DEVICE_BUSY, 1},
      {"busy after a button report", {{Answer(0x80)}, {Answer(19)}}, ERR_DEVICE_BUSY, 2},
      {"another command's echo", {{Answer(0x87)}}, ERR_READ_REPORT, 1},
      {"the code page answer is not an echo", {{Answer(0x84)}}, ERR_READ_REPORT, 1},
      {"an eight-byte answer", {{Bytes{0x83, 0, 0, 0, 0, 0, 0, 0}}}, ERR_READ_REPORT, 1},
      {"an empty answer", {{Bytes{}}}, ERR_READ_REPORT, 1},
      {"the read fails", {{Answer(0x83), 0, true}}, ERR_READ_REPORT, 1},
      {"the repeated read fails", {{Answer(0x80)}, {Answer(0x83), 0, true}}, ERR_READ_REPORT, 2},
      {"button reports for 2000 ms", {{Answer(0x80)}, {Answer(0x80), 1999}, {Answer(0x80), 1}},
       ERR_READ_REPORT, 3},
      {"the echo just inside 2000 ms", {{Answer(0x80)}, {Answer(0x80), 1999}, {Answer(0x83)}},
       ERR_NONE, 3},
  };
  for (const auto& c : cases) {
    ScriptedTransport transport(c.reads);
    CommandExchange exchange(transport, kFirmware117);
    std::optional<CommandAnswer> answer;
    EXPECT_EQ(exchange.Query(kQuery, answer), c.status) << c.name;
    EXPECT_EQ(answer.has_value() && c.status == ERR_NONE, c.status == ERR_NONE) << c.name;
    EXPECT_EQ(transport.reads, c.readsMade) << c.name;
    EXPECT_EQ(transport.written.size(), 1u) << c.name;  // 1.17 never writes again
  }
}

TEST(CommandExchange, FirmwareBelow117IsSentTheRequestAgainBeforeEachReread) {
  const std::vector<Read> reads = {{Answer(0x85)}, {Answer(0x85)}, {Answer(0x83)}};
  ScriptedTransport old(reads);
  CommandExchange exchange(old, kFirmware116);
  std::optional<CommandAnswer> answer;
  kvxtest::ClearLogRecords();
  EXPECT_EQ(exchange.Query(kQuery, answer), ERR_NONE);
  EXPECT_EQ(old.written.size(), 3u);
  for (const auto& w : old.written) EXPECT_EQ(w, Answer(0x83));
  EXPECT_EQ(kvxtest::CountLogRecords("", "fw lower than 1.17, so write and read"), 2);
  EXPECT_TRUE(kvxtest::LogContains("", "Write-Read Transfer successful! cmd:0x83"));

  ScriptedTransport failing(reads);
  failing.failWritesAfter = 1;
  CommandExchange failingExchange(failing, kFirmware116);
  EXPECT_EQ(failingExchange.Query(kQuery, answer), ERR_WRITE_REPORT);
  EXPECT_TRUE(kvxtest::LogContains("", "WriteCustomData() failed (ERR_WRITE_REPORT) (in repeated write)"));
}

TEST(CommandExchange, AFailedWriteGives18AndReadsNothing) {
  ScriptedTransport transport({{Answer(0x83)}});
  transport.failWritesAfter = 0;
  CommandExchange exchange(transport, kFirmware117);
  std::optional<CommandAnswer> answer;
  kvxtest::ClearLogRecords();
  EXPECT_EQ(exchange.Query(kQuery, answer), ERR_WRITE_REPORT);
  EXPECT_EQ(exchange.Write(kQuery), ERR_WRITE_REPORT);
  EXPECT_EQ(transport.reads, 0);
  EXPECT_EQ(kvxtest::CountLogRecords("", "WriteCustomData() failed (ERR_WRITE_REPORT)"), 2);
}

TEST(CommandExchange, ReadOverWindowSurvivesTheClockWrapping) {
  ScriptedTransport transport({{Answer(0x80)}, {Answer(0x80), 100}, {Answer(0x83), 100}});
  transport.StartClockAt(0xFFFFFFF0u);
  CommandExchange exchange(transport, kFirmware117);
  std::optional<CommandAnswer> answer;
  EXPECT_EQ(exchange.Query(kQuery, answer), ERR_NONE);
}

TEST(CommandExchange, ALateAnswerIsReadOverOnlyAsAWrongAnswer) {
  // The first query's echo comes after the second query was written: the second query sees a
  // wrong code (17) instead of taking the first one's answer as its own.
  ScriptedTransport transport({{Answer(0x83)}, {Answer(0x87)}});
  CommandExchange exchange(transport, kFirmware117);
  std::optional<CommandAnswer> answer;
  EXPECT_EQ(exchange.Query(kvxusb::requests::Plain(KVXUSB_CMD_GET_MODEL_NUMBER), answer),
            ERR_READ_REPORT);
  EXPECT_EQ(exchange.Query(kvxusb::requests::Plain(KVXUSB_CMD_GET_MODEL_NUMBER), answer), ERR_NONE);
}

TEST(CommandExchange, CodepageQueryTakesAnswerCode84) {
  struct Case {
    const char* name;
    std::vector<Read> reads;
    HidManagerError status;
  };
  const Case cases[] = {
      {"0x84", {{Bytes{0x84, 0, 0, 0, 0, 0, 7, 8, 9}}}, ERR_NONE},
      {"the echo 0x04 is wrong", {{Answer(0x04)}}, ERR_READ_REPORT},
      {"reports read over", {{Answer(0x80)}, {Answer(0x9E)}, {Answer(0x84)}}, ERR_NONE},
      // Status reports are not among those the code-page query reads over.
      {"a status report", {{Answer(0x94)}, {Answer(0x84)}}, ERR_READ_REPORT},
      {"busy", {{Answer(19)}}, ERR_DEVICE_BUSY},
      {"reports for 2000 ms", {{Answer(0x85)}, {Answer(0x85), 2000}, {Answer(0x84)}}, ERR_READ_REPORT},
      {"repeated read fails", {{Answer(0x85)}, {Answer(0x84), 0, true}}, ERR_READ_REPORT},
  };
  for (const auto& c : cases) {
    ScriptedTransport transport(c.reads);
    CommandExchange exchange(transport, kFirmware117);
    std::optional<CommandAnswer> answer;
    EXPECT_EQ(exchange.QueryCodepage(kvxusb::requests::ReadCodepage(7), answer), c.status) << c.name;
    EXPECT_EQ(transport.written.size(), 1u) << c.name;
  }
}

TEST(CommandExchange, FirmwareDataWaitsOnlyWhenAsked) {
  struct Case {
    const char* name;
    bool wait;
    std::vector<Read> reads;
    HidManagerError status;
    int readsMade;
  };
  const uint8_t chunk[8] = {};
  const Case cases[] = {
      {"no wait", false, {}, ERR_NONE, 0},
      {"acknowledged", true, {{Answer(0x09, 1)}}, ERR_NONE, 1},
      {"not acknowledged", true, {{Answer(0x09, 0)}}, ERR_DEVICE_NOT_OPEN, 1},
      {"acknowledged after reports", true, {{Answer(0x80)}, {Answer(0x09, 1)}}, ERR_NONE, 2},
      {"read fails", true, {}, ERR_READ_REPORT, 1},
      {"short acknowledgement", true, {{Bytes{0x09, 0, 1}}}, ERR_DEVICE_NOT_OPEN, 1},
  };
  for (const auto& c : cases) {
    ScriptedTransport transport(c.reads);
    CommandExchange exchange(transport, kFirmware117);
    EXPECT_EQ(exchange.TransferFirmwareData(kvxusb::requests::FirmwareData(chunk), c.wait), c.status)
        << c.name;
    EXPECT_EQ(transport.reads, c.readsMade) << c.name;
  }
}

TEST(CommandExchange, FirmwareHistoryReadsEightRecordsAndCountsAtMostEight) {
  std::vector<Read> reads = {{Answer(0x92, 12)}};
  for (uint8_t i = 0; i < 8; ++i) reads.push_back({Bytes{0x92, i, 0, 0, 0, 0, 0, 0, i}});
  reads.insert(reads.begin() + 3, Read{Answer(0x9D)});  // read over between records
  ScriptedTransport transport(reads);
  CommandExchange exchange(transport, kFirmware117);
  std::array<std::array<uint8_t, 8>, 8> records{};
  uint32_t count = 0;
  EXPECT_EQ(exchange.ReadFirmwareHistory(records, count), ERR_NONE);
  EXPECT_EQ(count, 8u);
  for (uint8_t i = 0; i < 8; ++i) {
    EXPECT_EQ(records[i][0], i);
    EXPECT_EQ(records[i][7], i);
  }
  EXPECT_EQ(transport.Unread(), 0u);

  struct Case {
    const char* name;
    Bytes fifth;
    HidManagerError status;
  };
  const Case failures[] = {
      {"busy", Answer(19), ERR_DEVICE_BUSY},
      {"another code", Answer(0x91), ERR_READ_REPORT},
      // Barcode reports are not read over here.
      {"a barcode report", Answer(0x85), ERR_READ_REPORT},
      {"short", Bytes{0x92, 1}, ERR_READ_REPORT},
  };
  for (const auto& c : failures) {
    std::vector<Read> script = {{Answer(0x92, 2)}};
    for (int i = 0; i < 8; ++i) script.push_back({i == 4 ? c.fifth : Answer(0x92)});
    ScriptedTransport failing(script);
    CommandExchange failingExchange(failing, kFirmware117);
    EXPECT_EQ(failingExchange.ReadFirmwareHistory(records, count), c.status) << c.name;
  }
}

TEST(CommandExchange, TheLastAnswerIsCopiedAtMostToTheSmallerSize) {
  Bytes long64(64, 0xEE);
  long64[0] = 0x83;
  ScriptedTransport transport({{long64}});
  CommandExchange exchange(transport, kFirmware117);
  uint8_t none[9] = {};
  EXPECT_EQ(exchange.CopyLastAnswer(none, sizeof(none)), 0u);  // nothing read yet
  std::optional<CommandAnswer> answer;
  ASSERT_EQ(exchange.Query(kQuery, answer), ERR_NONE);
  uint8_t block[10] = {};
  EXPECT_EQ(exchange.CopyLastAnswer(block, 9), 9u);
  EXPECT_EQ(block[0], 0x83);
  EXPECT_EQ(block[8], 0xEE);
  EXPECT_EQ(block[9], 0);  // past the given size: untouched
  std::vector<uint8_t> wide(100, 0);
  EXPECT_EQ(exchange.CopyLastAnswer(wide.data(), wide.size()), 64u);
  EXPECT_EQ(wide[64], 0);
}

}  // namespace
