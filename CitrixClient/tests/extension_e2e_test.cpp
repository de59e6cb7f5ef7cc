// The device-operation extension methods through the simulated-bus plug-in, as the far side
// sees them with one report-level foot switch (no model, serial or status of its own, no
// recorder settings, no record sequence).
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
// {client id, u16 400, u32 size, u16 id, u32 result} before an answer's content.
constexpr size_t kAnswerHead = 4 + 2 + 4 + 2 + 4;
constexpr size_t kInfoSize = 840;
constexpr size_t kDeviceDataOffset = 552;
constexpr size_t kDeviceDataSize = 260;

std::string Zeros(size_t bytes) { return std::string(bytes * kHex, '0'); }

// The one answer line of client 1 to a container method.
std::string AnswerOf(const std::string& trace, const std::string& idHex) {
  std::vector<std::string> found;
  for (const std::string& line : LinesStartingWith(trace, "out 010000009001")) {
    if (line.compare(8, idHex.size(), idHex) == 0) found.push_back("010000009001" + line);
  }
  EXPECT_EQ(found.size(), 1u) << idHex << "\n" << trace;
  return found.empty() ? std::string() : found.front();
}

std::string Request(const std::string& idHex, const std::string& selectorHex) {
  return "in 01000000 9001 06000000 " + idHex + " " + selectorHex + "\n";
}

const std::string kPlugged = std::string(enginehosttest::kOpenAndActivate) +
                             "plug pedal 6212 buttons=3\nwait 300\n";

TEST(ExtensionEndToEnd, ExtendedRecordsOfAFootSwitch) {
  HostOutcome run = RunSimSession(kPlugged + Request("ae01", "00000000") +  // 430, position 0
                                  Request("af01", "88130000") +             // 431, 5000
                                  Request("ae01", "01000000") +             // 430, position 1
                                  Request("b701", "00000000"));             // 439, position 0
  ASSERT_EQ(run.exitCode, 0u) << run.err;
  const std::string sizes = "74030000" "48030000" "10000000";
  const std::string check = "a7fcffff";

  const std::string byPosition = AnswerOf(run.out, "ae01" "00000000");
  const std::string information = AnswerOf(run.out, "b701" "00000000").substr(kAnswerHead * kHex);
  ASSERT_EQ(information.size(), kInfoSize * kHex);
  // The record carries strDeviceData as the device left it, not the redirection path 439 has.
  std::string deviceLeft = information;
  deviceLeft.replace(kDeviceDataOffset * kHex, kDeviceDataSize * kHex, Zeros(kDeviceDataSize));
  EXPECT_EQ(byPosition, "010000009001" "8a030000" "ae01" "00000000" + sizes +
                            "4418" + Zeros(25) + "00" + deviceLeft + Zeros(16) + check);

  const std::string zeroBuilt = sizes + Zeros(884) + check;
  EXPECT_EQ(AnswerOf(run.out, "af01" "1e000000"), "010000009001" "8a030000" "af01" "1e000000" + zeroBuilt);
  EXPECT_EQ(AnswerOf(run.out, "ae01" "16000000"), "010000009001" "8a030000" "ae01" "16000000" + zeroBuilt);
}

TEST(ExtensionEndToEnd, RecorderSettingsStopAtTheFirstTransfer) {
  HostOutcome run = RunSimSession(kPlugged + Request("b001", "00010000"));
  ASSERT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_EQ(AnswerOf(run.out, "b001"), "010000009001" "3e130000" "b001" "0c000000" + Zeros(4920));
}

// The combined initialisation answers the one description 427 gives and switches device
// information on connect on: a second foot switch arrives with its 24-byte description.
TEST(ExtensionEndToEnd, CombinedInitialisationSwitchesArrivalDescriptionsOn) {
  HostOutcome run = RunSimSession(kPlugged + Request("ab01", "00000000") +  // 427
                                  Request("b101", "00000000") +             // 433
                                  "plug second 6212 buttons=3\nwait 300\n");
  ASSERT_EQ(run.exitCode, 0u) << run.err;
  const std::string descriptions = AnswerOf(run.out, "ab01");
  ASSERT_GE(descriptions.size(), 20 * kHex);
  const std::string description = descriptions.substr(descriptions.size() - 20 * kHex);
  EXPECT_EQ(AnswerOf(run.out, "b101"), "010000009001" "26000000" "b101" "00000000"
                                       "00000000" "01000000" "01000000" + description);

  // The second device's arrival: devInstance 257, uMsg 3, dwParam1 40, then the parameter the
  // text replaces (2: dwParam2) at payload offset 34 and the description with the count 2.
  const std::vector<std::string> arrivals =
      LinesStartingWith(run.out, "out 01000000c80000000000" "01010000" "11094418" "03000000" "2800000000000000");
  ASSERT_EQ(arrivals.size(), 1u) << run.out;
  const std::string& tail = arrivals.front();
  ASSERT_GE(tail.size(), (8 + 4 + 24) * kHex);
  EXPECT_EQ(tail.substr(8 * kHex, 4 * kHex), "02000000");
  const std::string arrival = tail.substr(12 * kHex, 24 * kHex);
  EXPECT_EQ(arrival.substr(16 * kHex, 4 * kHex), "01010000") << arrival;  // devInstance 257
  EXPECT_EQ(arrival.substr(20 * kHex, 4 * kHex), "02000000") << arrival;  // count 2
}

}  // namespace
