// Devices end to end: the simulated-bus build of the plug-in (bin/sim/XKVXNC2.DLL) in the engine
// host. The far side opens a remote HID manager over the channel; a foot switch plugged into
// the simulated bus is announced with the event message, its pedals give button events, its
// removal the removal event.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#define KVX_LOG_TAG "DeviceE2E"
#include "RemoteProtocol/DeviceCallbackParams.h"
#include "SimControl/SimBusControl.h"
#include "kvxusblb/DeviceRecords.h"
#include "kvxusblb/testing/ScratchUserRegistry.h"
#include "support/PluginHarness.h"

namespace {

constexpr uint16_t kMaker = 0x0911;
constexpr uint16_t kFootSwitch = 6212;
constexpr uint32_t kFootSwitchDevId = (static_cast<uint32_t>(kFootSwitch) << 16) | kMaker;
constexpr uint32_t kClient = 1;
constexpr uint16_t kOpen = 1, kClose = 2, kActivate = 3, kGetNumHidDevices = 21;
constexpr uint16_t kContainer = 400, kEnableDeviceInfoOnConnect = 425, kDeviceEvent = 200;
constexpr uint32_t kMsgButton = 1, kMsgDeviceChange = 3;
constexpr uint64_t kArrived = 40, kRemoved = 41;

bool IsButton(const RemoteProtocol::DeviceCallbackParams& e) { return e.uMsg == kMsgButton; }

std::wstring SimPluginPath() {
  std::wstring path = vdtest::PluginPath();  // ...\bin\XKVXNC2.DLL
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"sim\\XKVXNC2.DLL";
}

// One message the plug-in wrote: the client id, the method id and what follows.
struct Written {
  uint32_t clientId = 0;
  uint16_t methodId = 0;
  std::vector<uint8_t> rest;
  uint32_t Result() const {
    uint32_t result = 0;
    if (rest.size() >= 4) memcpy(&result, rest.data(), 4);
    return result;
  }
  bool IsEvent() const {
    return methodId == kDeviceEvent && rest.size() == 4 + sizeof(RemoteProtocol::DeviceCallbackParams);
  }
  RemoteProtocol::DeviceCallbackParams Event() const {
    RemoteProtocol::DeviceCallbackParams params;
    memcpy(&params, rest.data() + 4, sizeof(params));
    return params;
  }
};

class DevicesThroughPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = std::make_unique<enginehost::EngineHost>();
    ASSERT_EQ(engine_->LoadPlugin(SimPluginPath()), VD_STATUS_SUCCESS) << engine_->LoadError();
    ASSERT_EQ(engine_->Open(), VD_STATUS_SUCCESS);
    control_ = std::make_unique<SimBusControl>(engine_->Module());
    ASSERT_TRUE(control_->Available()) << "bin/sim/XKVXNC2.DLL exports no bus control";
  }
  void TearDown() override {
    // The bus lives as long as the plug-in stays loaded, which is the whole test program.
    if (control_) {
      for (int32_t device : plugged_) control_->Unplug(device);
    }
    if (engine_) engine_->Close();
  }

  int32_t Plug(uint16_t product) {
    int32_t device = control_->Plug(kMaker, product, 3);
    if (device >= 0) plugged_.push_back(device);
    return device;
  }

  // Delivers one request and returns the response to it.
  Written Call(const std::vector<uint8_t>& packet) {
    EXPECT_EQ(VD_STATUS_NO_DATA, engine_->DeliverAndDrain(packet));
    Collect();
    for (size_t i = 0; i < written_.size(); ++i) {
      if (!written_[i].IsEvent()) {
        Written response = written_[i];
        written_.erase(written_.begin() + static_cast<long>(i));
        return response;
      }
    }
    ADD_FAILURE() << "no response";
    return Written();
  }
  uint32_t Result(const std::vector<uint8_t>& packet) { return Call(packet).Result(); }

  void Open() {
    ASSERT_EQ(Result(vdtest::Packet().U32(kClient).U16(kOpen).U32(0).U32(0)), 0u);
    ASSERT_EQ(Result(vdtest::Request(kClient, kActivate)), 0u);
  }

  // Polls until `count` events satisfy the predicate; the events seen, in order.
  std::vector<RemoteProtocol::DeviceCallbackParams> WaitForEvents(
      const std::function<bool(const RemoteProtocol::DeviceCallbackParams&)>& predicate,
      size_t count, unsigned timeoutMs = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<RemoteProtocol::DeviceCallbackParams> matching;
    while (true) {
      engine_->PumpAndPoll(20);
      Collect();
      matching.clear();
      for (const Written& w : written_) {
        if (w.IsEvent() && w.clientId == kClient && predicate(w.Event())) {
          matching.push_back(w.Event());
        }
      }
      if (matching.size() >= count || std::chrono::steady_clock::now() > deadline) break;
    }
    return matching;
  }
  std::vector<RemoteProtocol::DeviceCallbackParams> WaitForConnect(uint64_t code) {
    return WaitForEvents(
        [code](const RemoteProtocol::DeviceCallbackParams& e) {
          return e.uMsg == kMsgDeviceChange && e.dwParam1 == code;
        },
        1);
  }
  // The button messages of the next events, once `count` of them came.
  std::vector<uint64_t> Buttons(size_t count) {
    std::vector<uint64_t> buttons;
    for (const auto& e : WaitForEvents(IsButton, count)) {
      buttons.push_back(e.dwParam1);
    }
    written_.clear();
    return buttons;
  }

  void Collect() {
    for (const auto& chunk : engine_->TakeWritten()) {
      // Every message here is far below the largest write, so one chunk is one message.
      if (chunk.data.size() < 6) continue;
      Written w;
      memcpy(&w.clientId, chunk.data.data(), 4);
      memcpy(&w.methodId, chunk.data.data() + 4, 2);
      w.rest.assign(chunk.data.begin() + 6, chunk.data.end());
      if (w.methodId == kContainer && w.rest.size() >= 6) {
        memcpy(&w.methodId, w.rest.data() + 4, 2);
        w.rest.erase(w.rest.begin(), w.rest.begin() + 6);
      }
      written_.push_back(w);
    }
  }

  // The devices' settings stay out of the user's.
  kvxtest::ScratchUserRegistry registry_{"KvxDeviceE2E"};
  std::unique_ptr<enginehost::EngineHost> engine_;
  std::unique_ptr<SimBusControl> control_;
  std::vector<Written> written_;
  std::vector<int32_t> plugged_;
};

TEST_F(DevicesThroughPlugin, AFootSwitchArrivesSpeaksAndLeaves) {
  Open();
  int32_t pedal = Plug(kFootSwitch);
  ASSERT_GE(pedal, 0);
  auto arrivals = WaitForConnect(kArrived);
  ASSERT_EQ(arrivals.size(), 1u) << "the arrival reaches the far side";
  EXPECT_EQ(arrivals[0].devInstance, 256u);
  EXPECT_EQ(arrivals[0].devId, kFootSwitchDevId);
  EXPECT_EQ(arrivals[0].dwParam2, 0u);
  EXPECT_EQ(arrivals[0].StringParamReplaceWhichParam, RemoteProtocol::kStringParamNone);
  EXPECT_EQ(Result(vdtest::Request(kClient, kGetNumHidDevices)), 1u);
  written_.clear();

  // The foot switch's pedal rules, as the far side sees them.
  struct Step {
    uint8_t held;
    std::vector<uint64_t> buttons;
  };
  const Step steps[] = {{0x01, {3, 12}}, {0x03, {}}, {0x02, {13, 4}}, {0x00, {5, 2}}};
  for (const Step& step : steps) {
    ASSERT_TRUE(control_->Report(pedal, {0x00, step.held}));
    if (step.buttons.empty()) {
      EXPECT_TRUE(WaitForEvents(IsButton, 1, 200).empty()) << "pedals held " << int(step.held);
      continue;
    }
    EXPECT_EQ(Buttons(step.buttons.size()), step.buttons) << "pedals held " << int(step.held);
  }

  ASSERT_TRUE(control_->Unplug(pedal));
  auto removals = WaitForConnect(kRemoved);
  ASSERT_EQ(removals.size(), 1u);
  EXPECT_EQ(removals[0].devInstance, 256u);
  EXPECT_EQ(removals[0].devId, kFootSwitchDevId);
  EXPECT_EQ(Result(vdtest::Request(kClient, kGetNumHidDevices)), 0u);
  EXPECT_EQ(Result(vdtest::Request(kClient, kClose)), 0u);
  EXPECT_TRUE(engine_->Violations().empty());
}

TEST_F(DevicesThroughPlugin, WithDeviceInfoOnConnectTheArrivalCarriesTheDescription) {
  Open();
  Plug(kFootSwitch);
  ASSERT_EQ(WaitForConnect(kArrived).size(), 1u);
  written_.clear();
  // Method 425 travels in a container: {400, inner size, {425, selector, value}}.
  ASSERT_EQ(Result(vdtest::Packet()
                       .U32(kClient)
                       .U16(kContainer)
                       .U32(10)
                       .U16(kEnableDeviceInfoOnConnect)
                       .U32(0)
                       .U32(1)),
            0u);
  Plug(6213);
  auto arrivals = WaitForConnect(kArrived);
  ASSERT_EQ(arrivals.size(), 1u);
  const auto& event = arrivals[0];
  EXPECT_EQ(event.devInstance, 257u);
  EXPECT_EQ(event.StringParamReplaceWhichParam, RemoteProtocol::kStringParamReplacesParam2);
  EXPECT_EQ(event.dwParam2, 0u) << "no local address reaches the wire";
  KVXUSB_DBT_DEVICEARRIVAL description;
  memcpy(&description, event.StringParam, sizeof(description));
  EXPECT_EQ(description.Description.dwDevInstance, 257u);
  EXPECT_EQ(description.wNumberOfDevices, 2);
}

TEST_F(DevicesThroughPlugin, NothingArrivesBeforeTheFarSideOpens) {
  int32_t pedal = Plug(kFootSwitch);
  ASSERT_GE(pedal, 0);
  engine_->PumpAndPoll(200);
  EXPECT_TRUE(engine_->TakeWritten().empty());
  // The device present at Open is found, but only arrivals are announced.
  Open();
  EXPECT_EQ(Result(vdtest::Request(kClient, kGetNumHidDevices)), 1u);
  written_.clear();
  ASSERT_TRUE(control_->Report(pedal, {0x00, 0x01}));
  EXPECT_EQ(Buttons(2), (std::vector<uint64_t>{3, 12}));
}

}  // namespace
