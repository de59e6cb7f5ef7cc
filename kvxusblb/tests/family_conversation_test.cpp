// The report-level families' conversations with their devices through the device manager, as
// tables of rows: the call, the reports on the wire with the device's answers, the status and
// the values handed out.
#include <gtest/gtest.h>

#include <vector>

#include "family_bench.h"
#include "support/ConversationBench.h"

namespace {

using conversation::Call;
using conversation::ConversationBench;
using conversation::Interfaces;
using conversation::Outcome;
using conversation::Row;
using familytest::kMaker;

constexpr size_t kButtons = 0;
constexpr size_t kCommands = 1;

conversation::ManagerCall SetLed(uint32_t led, uint32_t state) {
  return Call([led, state](CHidManagerBase& manager, uint32_t id) {
    return manager.SetLED(id, led, 0, state);
  });
}

conversation::ManagerCall SetCommandMode(uint32_t mode) {
  return Call([mode](CHidManagerBase& manager, uint32_t id) {
    return manager.SetCommandMode(id, mode);
  });
}

void FailNextWrite(simbus::SimHidBus& bus, const Interfaces& interfaces) {
  bus.FailNextWrite(interfaces.at(kButtons), ERROR_GEN_FAILURE);
}

// The first-generation microphone keeps its LEDs and its bottom-button mode in the one output
// value of its output report.
TEST(FamilyConversation, MicrophoneLedsAndModesInTheOutputValue) {
  ConversationBench bench({familytest::ButtonSpec(kMaker, 9490, 9)});
  ASSERT_TRUE(bench.Opened());
  bench.PlayAll({
      {"LED 0, state 1", SetLed(0, 1), {{kButtons, {0x00, 125}}}},
      {"LED 0, state 3", SetLed(0, 3), {{kButtons, {0x00, 124}}}},
      {"LED 1, state 3", SetLed(1, 3), {{kButtons, {0x00, 115}}}},
      {"LED 2, state 2", SetLed(2, 2), {{kButtons, {0x00, 111}}}},
      {"LED 0, state 0 is no mode the microphone shows", SetLed(0, 0), {{kButtons, {0x00, 127}}}},
      {"all LEDs off", SetLed(0, KVXUSB_LED_ALL_OFF), {{kButtons, {0x00, 127}}}},
      // A LED the interface does not know is not supported, which SetLED does not count.
      {"no LED 3", SetLed(3, 1), {}},
      // The mode bits go on top of the LED bits written last.
      {"bottom button left", SetCommandMode(201), {{kButtons, {0x00, 0xFF}}}},
      {"bottom button right", SetCommandMode(200), {{kButtons, {0x00, 0xBF}}}},
      {"record sequence on: accepted, nothing written", SetCommandMode(202), {}},
      // The device does not support it; the manager does not count that as a failure.
      {"unknown mode", SetCommandMode(199), {}},
      {"a failed write", SetLed(0, 1), {}, ERR_WRITE_REPORT, {}, FailNextWrite},
      {"the product as its number",
       [](CHidManagerBase& manager, uint32_t id) {
         uint16_t number = 0;
         HidManagerError status = manager.GetZMRNumber(id, &number);
         return Outcome{status, {{"number", number}}};
       },
       {}, ERR_NONE, {{"number", 9490}}},
  });
}

// The first recorder generation: LEDs on its button collection, commands on its command
// collection, each command answered by a status report.
TEST(FamilyConversation, RecorderCommandsAndTheirStatusAnswers) {
  const simbus::SimDeviceSpec buttons = familytest::RecorderButtonSpec(9450, L"C0001");
  const simbus::SimDeviceSpec commands = familytest::RecorderCommandSpec(9450, L"C0001");
  ConversationBench bench({buttons, commands});
  ASSERT_TRUE(bench.Opened());
  auto status = [](uint8_t code) { return std::vector<simbus::SimStep>{{0, {0x00, code, 0x00}}}; };
  bench.PlayAll({
      {"LED 0, state 2", SetLed(0, 2), {{kButtons, {0x00, 0x02}}}},
      {"command 210 done", SetCommandMode(210), {{kCommands, {0x00, 1}, status(0)}}},
      {"command 212 out of space", SetCommandMode(212), {{kCommands, {0x00, 2}, status(3)}},
       ERR_OUT_OF_SPACE},
      {"command 216 without disk", SetCommandMode(216), {{kCommands, {0x00, 5}, status(6)}},
       ERR_NO_DISK},
      {"an unknown answer", SetCommandMode(218), {{kCommands, {0x00, 135}, status(9)}},
       ERR_FAILURE},
      {"the upgrade command is not answered", SetCommandMode(220), {{kCommands, {0x00, 136}}}},
      {"unknown mode: nothing written", SetCommandMode(219), {}},
  });
}

}  // namespace
