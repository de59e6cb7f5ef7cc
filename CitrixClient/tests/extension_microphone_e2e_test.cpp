// The extended device record (method 430) of command microphones through the simulated-bus
// plug-in: unlike a report-level foot switch, a microphone has a model, a serial number and,
// from the third generation's wireless models on, a device status of its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "EngineHost/testing/HostProcess.h"
#include "EngineHost/testing/HostTrace.h"

namespace {

using enginehosttest::HostOutcome;
using enginehosttest::LinesStartingWith;
using enginehosttest::RunSimSession;

// Hex texts of the trace: two characters per byte.
constexpr size_t kHex = 2;
// 430's answer of client 1 with result 0: {client id, u16 400, u32 size, u16 430, u32 0}, then
// the three sizes, then the record.
constexpr char kAnswerStart[] = "out 010000009001" "8a030000" "ae01" "00000000"
                                "74030000" "48030000" "10000000";
// The record: u16 model, 25 characters of serial number, u8 status valid, the 840-byte device
// information, the 16-byte status; then the check.
constexpr size_t kSerialChars = 25;
constexpr size_t kInfoSize = 840;
constexpr size_t kStatusSize = 16;
constexpr size_t kRecordSize = 2 + kSerialChars + 1 + kInfoSize + kStatusSize;
constexpr char kCheck[] = "a7fcffff";

std::string Zeros(size_t bytes) { return std::string(bytes * kHex, '0'); }

std::string HexOfText(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : text) {
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  return hex;
}

struct ExtendedRecord {
  std::string model;        // little-endian hex
  std::string serial;       // hex of all 25 characters
  std::string statusValid;  // hex
  std::string status;       // hex of the 16 bytes
};

// The one 430 answer in the trace, cut into its fields.
bool ReadExtendedRecord(const std::string& trace, ExtendedRecord& record) {
  const std::vector<std::string> answers = LinesStartingWith(trace, kAnswerStart);
  if (answers.size() != 1) return false;
  const std::string& body = answers.front();
  if (body.size() != (kRecordSize + 4) * kHex || body.substr(kRecordSize * kHex) != kCheck) {
    return false;
  }
  size_t at = 0;
  auto take = [&](size_t bytes) {
    std::string field = body.substr(at, bytes * kHex);
    at += bytes * kHex;
    return field;
  };
  record.model = take(2);
  record.serial = take(kSerialChars);
  record.statusValid = take(1);
  take(kInfoSize);
  record.status = take(kStatusSize);
  return true;
}

TEST(ExtensionEndToEnd, ExtendedRecordsOfCommandMicrophones) {
  const struct {
    const char* what;
    std::string plug;
    std::string model;
    std::string statusValid;
    std::string status;
  } cases[] = {
      {"third generation, wireless", "plug mic 4000 as=ci model=4000 serial=AB12CD34 status=1,2,3,4",
       "a00f", "01", "01000000" "02000000" "03000000" "04000000"},
      {"second generation", "plug mic 5274 as=ci model=5274 serial=AB12CD34", "9a14", "00",
       Zeros(kStatusSize)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HostOutcome run = RunSimSession(std::string(enginehosttest::kOpenAndActivate) + c.plug +
                                    "\nwait 500\nin 01000000 9001 06000000 ae01 00000000\n");
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    ExtendedRecord record;
    ASSERT_TRUE(ReadExtendedRecord(run.out, record)) << run.out;
    EXPECT_EQ(record.model, c.model);
    EXPECT_EQ(record.serial, HexOfText("AB12CD34") + Zeros(kSerialChars - 8));
    EXPECT_EQ(record.statusValid, c.statusValid);
    EXPECT_EQ(record.status, c.status);
  }
}

}  // namespace
