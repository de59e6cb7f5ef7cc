// The device-event message the client builds from one device-callback call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#define KVX_LOG_TAG "Test.LIB"
#include "LogRecords.h"
#include "RemoteProtocol/DeviceCallbackParams.h"

using namespace RemoteProtocol;

namespace {

uint64_t Address(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// What a callback parameter points to in a case.
enum class Pointee { None, Barcode300, Arrival, ThirdParty, Null };

struct EventCase {
  const char* name;
  uint32_t uMsg;
  uint64_t dwParam1;
  Pointee param1;
  uint64_t dwParam2;
  Pointee param2;
  bool deviceInfoOnConnect;
  // Expected on the wire.
  uint32_t which;
  uint64_t wireParam1;
  uint64_t wireParam2;
  Pointee stringParam;  // None: all zero; Null: zero; else the pointee's bytes
  const char* logText;
};

struct Fixture {
  std::string barcode = std::string(300, 'b');
  uint8_t arrival[24];
  uint8_t thirdParty[260];
  std::string drivePath = "\\\\server\\share\\KRT";
  Fixture() {
    for (size_t i = 0; i < sizeof(arrival); ++i) arrival[i] = static_cast<uint8_t>(i + 1);
    arrival[20] = 3;  // number of devices
    arrival[21] = 0;
    for (size_t i = 0; i < sizeof(thirdParty); ++i) thirdParty[i] = static_cast<uint8_t>(0x80 | i);
  }
  uint64_t Resolve(uint64_t value, Pointee p) const {
    switch (p) {
      case Pointee::Barcode300: return Address(barcode.c_str());
      case Pointee::Arrival: return Address(arrival);
      case Pointee::ThirdParty: return Address(thirdParty);
      case Pointee::Null: return 0;
      case Pointee::None: break;
    }
    return value;
  }
};

class DeviceEvents : public ::testing::TestWithParam<EventCase> {};

TEST_P(DeviceEvents, FillTheRecordFromTheCallbackValues) {
  const EventCase& c = GetParam();
  Fixture f;
  kvxtest::ClearLogRecords();
  DeviceEventClientState state;
  state.deviceInfoOnConnect = c.deviceInfoOnConnect;
  state.driveRedirectionPath = f.drivePath.c_str();
  DeviceCallbackParams params = BuildDeviceCallbackParams(
      256, 0x25120911, c.uMsg, f.Resolve(c.dwParam1, c.param1), f.Resolve(c.dwParam2, c.param2),
      state);
  EXPECT_EQ(params.devInstance, 256u);
  EXPECT_EQ(params.devId, 0x25120911u);
  EXPECT_EQ(params.uMsg, c.uMsg);
  EXPECT_EQ(params.StringParamReplaceWhichParam, c.which);
  EXPECT_EQ(params.dwParam1, c.wireParam1);
  EXPECT_EQ(params.dwParam2, c.wireParam2);

  char expected[260] = {};
  switch (c.stringParam) {
    case Pointee::Barcode300:
      std::memset(expected, 'b', 259);
      break;
    case Pointee::Arrival:
      std::memcpy(expected, f.arrival, sizeof(f.arrival));
      break;
    case Pointee::ThirdParty:
      std::memcpy(expected, f.thirdParty, sizeof(f.thirdParty));
      break;
    case Pointee::None:
    case Pointee::Null:
      break;
  }
  if (c.stringParam == Pointee::None && c.uMsg == kDeviceMessageDriveReady) {
    std::memcpy(expected, f.drivePath.c_str(), f.drivePath.size());
  }
  EXPECT_EQ(0, std::memcmp(params.StringParam, expected, sizeof(expected)));
  if (c.logText != nullptr) {
    EXPECT_TRUE(kvxtest::LogContains("INFO", c.logText)) << c.logText;
  }
}

constexpr uint64_t kSomeAddress = 0x00007FF612345678ull;

INSTANTIATE_TEST_SUITE_P(
    Event, DeviceEvents,
    ::testing::Values(
        EventCase{"Button", 1, 6, Pointee::None, 0, Pointee::None, false, 0, 6, 0, Pointee::None,
                  nullptr},
        EventCase{"StatusKeepsBothParameters", 6, 23, Pointee::None, 55, Pointee::None, true, 0,
                  23, 55, Pointee::None, nullptr},
        EventCase{"ArrivalWithDeviceInfo", 3, 40, Pointee::None, 0, Pointee::Arrival, true, 2, 40,
                  0, Pointee::Arrival, "KVXUSB_DBT_DEVICEARRIVAL: dwParam2 is struct"},
        EventCase{"ArrivalAfterResumeWithDeviceInfo", 3, 42, Pointee::None, 0, Pointee::Arrival,
                  true, 2, 42, 0, Pointee::Arrival, nullptr},
        // The manager may still attach the description while this remote client has device
        // information off: the local address must not reach the wire.
        EventCase{"ArrivalWithoutDeviceInfoDropsTheAddress", 3, 40, Pointee::None, 0,
                  Pointee::Arrival, false, 0, 40, 0, Pointee::None, nullptr},
        EventCase{"ArrivalWithoutRecord", 3, 40, Pointee::None, 0, Pointee::Null, true, 2, 40, 0,
                  Pointee::Null, nullptr},
        EventCase{"Removal", 3, 41, Pointee::None, 0, Pointee::None, true, 0, 41, 0,
                  Pointee::None, nullptr},
        EventCase{"BarcodeIsCutTo259Characters", 4, 0, Pointee::Barcode300, 0, Pointee::None,
                  false, 1, 0, 0, Pointee::Barcode300, "KVXUSB_MSG_BARCODE: dwParam1 is a string"},
        EventCase{"BarcodeNullPointer", 4, 0, Pointee::Null, 0, Pointee::None, false, 1, 0, 0,
                  Pointee::Null, nullptr},
        EventCase{"DriveReadySendsTheServerPath", 5, kSomeAddress, Pointee::None, 0,
                  Pointee::None, false, 1, 0, 0, Pointee::None,
                  "KVXUSB_MSG_DRIVE_READY: dwParam1 is a string"},
        EventCase{"ThirdPartyDevice", 11, 40, Pointee::None, 0, Pointee::ThirdParty, false, 2, 40,
                  0, Pointee::ThirdParty, "KVXUSB_MSG_3RD_PARTY_DEVICE_CONNECTED: dwParam2 is struct"},
        EventCase{"ThirdPartyDeviceNullRecord", 11, 40, Pointee::None, 0, Pointee::Null, false, 2,
                  40, 0, Pointee::Null, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceEvent, ArrivalLogsTheNumberOfDevices) {
  Fixture f;
  kvxtest::ClearLogRecords();
  DeviceEventClientState state;
  state.deviceInfoOnConnect = true;
  BuildDeviceCallbackParams(256, 1, 3, 40, Address(f.arrival), state);
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "NumberOfDevices=3"));
}

TEST(DeviceEvent, DriveReadyWithoutPathSendsAnEmptyText) {
  DeviceEventClientState state;  // no path known
  std::string local = "E:\\";
  DeviceCallbackParams params =
      BuildDeviceCallbackParams(256, 1, 5, Address(local.c_str()), 0, state);
  EXPECT_EQ(params.StringParamReplaceWhichParam, 1u);
  EXPECT_EQ(params.dwParam1, 0u);
  EXPECT_EQ(std::string(params.StringParam, 260), std::string(260, '\0'));
}

TEST(DeviceEvent, MessageIsHeadAndRecord) {
  DeviceCallbackParams params = BuildDeviceCallbackParams(257, 0x0911, 1, 7, 0, {});
  std::vector<uint8_t> message = BuildDeviceEventMessage(params);
  ASSERT_EQ(message.size(), 298u);
  EXPECT_EQ(message[0], 200);
  EXPECT_EQ(message[1], 0);
  for (int i = 2; i < 6; ++i) EXPECT_EQ(message[i], 0) << i;
  EXPECT_EQ(0, std::memcmp(message.data() + 6, &params, sizeof(params)));
  // devInstance at 6, devId at 10, uMsg at 14, dwParam1 at 18.
  EXPECT_EQ(message[6], 1);
  EXPECT_EQ(message[7], 1);
  EXPECT_EQ(message[10], 0x11);
  EXPECT_EQ(message[14], 1);
  EXPECT_EQ(message[18], 7);
}

}  // namespace
