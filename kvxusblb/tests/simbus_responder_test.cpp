// The simulated bus's device responder and short-read fault: scripted answers come first, the
// responder answers the rest (from the first write on when the description carries it), and a
// short read completes with fewer bytes than the input report length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimBus/SimHidBus.h"
#include "support/SimBusPort.h"

using simbus::Bytes;
using simbus::SimHidBus;

namespace {

constexpr USHORT kLength = 10;

Bytes Report(uint8_t code, uint8_t byte9 = 0) { return CommandReport(kLength, code, byte9); }

// Answers every report with code | 0x40 in byte 1 and counts what it was asked.
struct CountingResponder {
  int asked = 0;
  simbus::Responder Get() {
    return [this](const Bytes& written) {
      ++asked;
      return std::vector<simbus::SimStep>{{0, Report(static_cast<uint8_t>(written[1] | 0x40))}};
    };
  }
};

simbus::SimDeviceSpec Channel() {
  return simbus::CommandChannelDevice(0x0911, 3100, kLength, kLength);
}

// The code in byte 1 of the answer, 0 when none came.
int AnswerCode(SimBusPort& port, uint8_t code) {
  if (!port.Write(Report(code))) return -1;
  auto answer = port.Read(kLength, 150);
  return answer && answer->size() > 1 ? (*answer)[1] : 0;
}

TEST(SimBusResponder, ScriptedAnswersComeFirstAndTheResponderTakesTheRest) {
  SimHidBus bus;
  auto device = bus.AddDevice(Channel());
  CountingResponder responder;
  bus.OnOutputReport(device, responder.Get());
  bus.OnOutputReport(device, simbus::MatchPrefix({0x00, 0x83}), {{0, Report(0x83, 7)}}, 1);
  bus.OnOutputReport(device, simbus::MatchPrefix({0x00, 0x90}), {});  // never answered
  SimBusPort port(bus, device);
  ASSERT_TRUE(port.IsOpen());

  struct Case {
    const char* name;
    uint8_t code;
    int answer;
    int asked;  // the responder's count after the write
  };
  const Case cases[] = {
      {"the scripted answer", 0x83, 0x83, 0},
      {"its one time used up: the responder", 0x83, 0xC3, 1},
      {"no rule matches: the responder", 0x87, 0xC7, 2},
      {"a rule without steps silences the responder too", 0x90, 0, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AnswerCode(port, c.code), c.answer) << c.name;
    EXPECT_EQ(responder.asked, c.asked) << c.name;
  }

  bus.ClearAnswers(device);  // the responder stays
  EXPECT_EQ(AnswerCode(port, 0x90), 0xD0);
  bus.OnOutputReport(device, simbus::Responder());
  EXPECT_EQ(AnswerCode(port, 0x87), 0);
  EXPECT_EQ(bus.WrittenReports(device).size(), 6u);  // every write recorded either way
}

TEST(SimBusResponder, AResponderInTheDescriptionAnswersTheFirstWrite) {
  SimHidBus bus;
  CountingResponder responder;
  simbus::SimDeviceSpec spec = Channel();
  spec.responder = responder.Get();
  auto device = bus.Plug(spec);
  SimBusPort port(bus, device);
  EXPECT_EQ(AnswerCode(port, 0x86), 0xC6);
  EXPECT_EQ(responder.asked, 1);
  // Answers go to every handle open for reading, like any input report.
  SimBusPort second(bus, device);
  ASSERT_TRUE(port.Write(Report(0x91)));
  for (SimBusPort* reader : {&port, &second}) {
    auto answer = reader->Read(kLength, 150);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)[1], 0xD1);
  }
}

TEST(SimBusResponder, DelayedStepsOfTheResponderArriveInOrder) {
  SimHidBus bus;
  auto device = bus.AddDevice(Channel());
  bus.OnOutputReport(device, [](const Bytes&) {
    return std::vector<simbus::SimStep>{{0, Report(0x80)}, {100, Report(0x85)}, {50, Report(0x83)}};
  });
  SimBusPort port(bus, device);
  ASSERT_TRUE(port.Write(Report(0x83)));
  const ULONGLONG start = ::GetTickCount64();
  for (uint8_t code : {0x80, 0x85, 0x83}) {
    auto answer = port.Read(kLength, 1000);
    ASSERT_TRUE(answer) << int{code};
    EXPECT_EQ((*answer)[1], code);
  }
  EXPECT_GE(::GetTickCount64() - start, 140u);
}

TEST(SimBusShortRead, TheNextReportsArriveCutAndLaterOnesWhole) {
  SimHidBus bus;
  auto device = bus.AddDevice(Channel());
  SimBusPort port(bus, device);
  struct Case {
    const char* name;
    bool readPendingFirst;  // the read waits when the report comes, else it is queued
  };
  const Case cases[] = {{"queued report", false}, {"pending read", true}};
  for (const auto& c : cases) {
    bus.ShortNextRead(device, 4, 2);
    std::vector<size_t> lengths;
    for (int i = 0; i < 3; ++i) {
      if (c.readPendingFirst) {
        bus.PushInputReportAfter(device, 50, Report(0x80, static_cast<uint8_t>(i)));
      } else {
        ASSERT_TRUE(bus.PushInputReport(device, Report(0x80, static_cast<uint8_t>(i))));
      }
      auto report = port.Read(kLength, 1000);
      ASSERT_TRUE(report) << c.name;
      lengths.push_back(report->size());
      EXPECT_EQ((*report)[1], 0x80) << c.name;
    }
    EXPECT_EQ(lengths, (std::vector<size_t>{4, 4, kLength})) << c.name;
  }
  // Longer than the report: the report as sent.
  bus.ShortNextRead(device, 64);
  ASSERT_TRUE(bus.PushInputReport(device, Report(0x80)));
  auto whole = port.Read(kLength);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->size(), kLength);
}

TEST(SimBusShortRead, ACutAnswerOfTheResponderToo) {
  SimHidBus bus;
  auto device = bus.AddDevice(Channel());
  bus.OnOutputReport(device, [](const Bytes& written) {
    return std::vector<simbus::SimStep>{{0, Report(written[1])}};
  });
  SimBusPort port(bus, device);
  bus.ShortNextRead(device, 1);
  ASSERT_TRUE(port.Write(Report(0x83)));
  auto answer = port.Read(kLength);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, Bytes{0x00});
}

}  // namespace
