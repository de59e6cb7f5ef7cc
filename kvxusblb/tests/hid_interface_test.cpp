// The HID-manager interface's helpers (identifiers, selectors, LED codes, the callback), the
// not-supported manager and the gmock double.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#define KVX_LOG_TAG "KVXUSBLB"
#include "CommonLib/Log.h"
#include "LogRecords.h"
#include "kvxusblb/HidManagerBase.h"
#include "kvxusblb/NotSupportedHidManager.h"
#include "kvxusblb/testing/AllHidOperations.h"
#include "kvxusblb/testing/DeviceCallbackRecorder.h"
#include "kvxusblb/testing/MockHidManager.h"

namespace {

using ::testing::_;
using ::testing::An;
using ::testing::DoAll;
using ::testing::Return;
using ::testing::SetArgPointee;

// ---------------------------------------------------------------------------------------------
// Identifiers and selectors.

TEST(HidInterfaceIds, DevIdPutsTheProductOrModelInTheHighHalf) {
  struct Case {
    uint16_t vendor;
    uint16_t productOrModel;
    uint32_t devId;
  };
  const Case cases[] = {
      {0x0911, 9490, 0x25120911},
      {0x0911, 6212, 0x18440911},
      {0x05F3, 255, 0x00FF05F3},
      {0xFFFF, 0xFFFF, 0xFFFFFFFF},
      {0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MakeDevId(c.vendor, c.productOrModel), c.devId);
    EXPECT_EQ(DevIdVendorId(c.devId), c.vendor);
    EXPECT_EQ(DevIdProductId(c.devId), c.productOrModel);
  }
}

TEST(HidInterfaceIds, SelectorMatchesAllOrTypeOrDevIdOrInstance) {
  const uint32_t type = 4, devId = 0x25120911, instance = 257;
  struct Case {
    uint32_t hidDevId;
    bool selects;
  };
  const Case cases[] = {
      {0, true}, {4, true}, {0x25120911, true}, {257, true},
      {5, false}, {256, false}, {0x25120912, false}, {999, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HidDevIdSelects(c.hidDevId, type, devId, instance), c.selects) << c.hidDevId;
  }
}

TEST(HidInterfaceIds, StatusWhenNothingIsSelectedDependsOnTheInstanceRange) {
  struct Case {
    uint32_t hidDevId;
    HidManagerError status;
  };
  const Case cases[] = {
      {5000, ERR_OUT_OF_RANGE}, {300, ERR_INVALID_DEVICE_ID},  {255, ERR_OUT_OF_RANGE},
      {256, ERR_INVALID_DEVICE_ID}, {1999, ERR_INVALID_DEVICE_ID}, {2000, ERR_OUT_OF_RANGE},
      {1, ERR_OUT_OF_RANGE},    {0x25120911, ERR_OUT_OF_RANGE},
  };
  for (const auto& c : cases) EXPECT_EQ(NoDeviceSelectedStatus(c.hidDevId), c.status) << c.hidDevId;
}

TEST(HidInterfaceIds, StatusCodesKeepTheirWireValues) {
  // Remote peers see these numbers; a renumbering would silently change every answer.
  const std::pair<HidManagerError, uint32_t> cases[] = {
      {ERR_NONE, 0},
      {ERR_DEVICE_NOT_OPEN, 10},
      {ERR_FAILURE, 11},
      {ERR_NOT_SUPPORTED, 12},
      {ERR_NOT_OPENED, 13},
      {ERR_THREADS_PARTLY_FAILED, 14},
      {ERR_ALL_THREADS_FAILED, 15},
      {ERR_INVALID_DEVICE_ID, 16},
      {ERR_READ_REPORT, 17},
      {ERR_WRITE_REPORT, 18},
      {ERR_DEVICE_LIMIT, 19},
      {ERR_DEVICES_PARTLY_FAILED, 20},
      {ERR_ALL_DEVICES_FAILED, 21},
      {ERR_INVALID_PARAMETER, 22},
      {ERR_REGISTRY_READ, 23},
      {ERR_REGISTRY_WRITE, 24},
      {ERR_FILE_NOT_FOUND, 25},
      {ERR_INVALID_FILE_STRUCTURE, 26},
      {ERR_OUT_OF_SPACE, 27},
      {ERR_WRITE_PROTECTED, 28},
      {ERR_NO_DISK, 29},
      {ERR_OUT_OF_RANGE, 30},
      {ERR_UPGRADE_NOT_ALLOWED, 35},
      {ERR_DEVICE_BUSY, 36},
      {ERR_IMAGE_MISMATCH, 38},
      {ERR_UPGRADE_RUNNING, 39},
      {ERR_UPGRADE_REFUSED_6, 40},
      {ERR_UPGRADE_REFUSED_7, 41},
      {ERR_UPGRADE_REFUSED_8, 42},
      {ERR_DISCONNECTED, 44},
  };
  for (const auto& c : cases) EXPECT_EQ(c.first, c.second);
}

TEST(HidInterfaceIds, ArrivalCodesAreTheOnlyOnesCarryingTheArrivalRecord) {
  EXPECT_TRUE(IsArrivalConnectCode(KVXUSB_CONNECT_ARRIVED));
  EXPECT_TRUE(IsArrivalConnectCode(KVXUSB_CONNECT_ARRIVED_AFTER_RESUME));
  EXPECT_FALSE(IsArrivalConnectCode(KVXUSB_CONNECT_REMOVED));
  EXPECT_FALSE(IsArrivalConnectCode(KVXUSB_CONNECT_REMOVED_FOR_SUSPEND));
  EXPECT_FALSE(IsArrivalConnectCode(0));
  EXPECT_EQ(KVXUSB_DBT_DEVICEREMOVECOMPLETE, 41u);
}

// ---------------------------------------------------------------------------------------------
// LED codes.

TEST(HidInterfaceLeds, CodeOfEveryLedStateAndBack) {
  struct Case {
    uint32_t led;
    uint32_t state;
    uint32_t code;
  };
  // Codes 102 + 4i .. 105 + 4i select the states 3, 1, 2, 0 of LED i.
  const Case cases[] = {
      {0, 3, 102}, {0, 1, 103}, {0, 2, 104}, {0, 0, 105},
      {1, 3, 106}, {1, 1, 107}, {1, 2, 108}, {1, 0, 109},
      {2, 3, 110}, {2, 1, 111}, {2, 2, 112}, {2, 0, 113},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(LedCodeFor(c.led, c.state), c.code);
    ASSERT_TRUE(IsSingleLedCode(c.code));
    EXPECT_EQ(LedIndexOfCode(c.code), c.led);
    EXPECT_EQ(LedStateOfCode(c.code), c.state);
  }
}

TEST(HidInterfaceLeds, OutOfRangeLedOrStateHasNoCode) {
  EXPECT_EQ(LedCodeFor(3, 0), 0u);
  EXPECT_EQ(LedCodeFor(0, 4), 0u);
  EXPECT_FALSE(IsSingleLedCode(KVXUSB_LED_ALL_OFF));
  EXPECT_FALSE(IsSingleLedCode(114));
  EXPECT_FALSE(IsSingleLedCode(0));
}

// ---------------------------------------------------------------------------------------------
// The device callback travels as a 64-bit value.

TEST(HidInterfaceCallback, SurvivesTheRoundTripThroughItsValueWithEveryArgument) {
  kvxtest::DeviceCallbackRecorder recorder;
  const uint64_t value = recorder.CallbackValue();
  ASSERT_NE(value, 0u);
  HidDeviceCallback callback = HidDeviceCallbackFromValue(value);
  ASSERT_EQ(callback, &kvxtest::DeviceCallbackRecorder::Callback);
  callback(256, 0x25120911, KVXUSB_MSG_BUTTON, 0x1122334455667788ULL, 0x99AABBCCDDEEFF00ULL,
           0xFEDCBA9876543210ULL);
  const std::vector<kvxtest::DeviceMessage> messages = recorder.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].instance, 256u);
  EXPECT_EQ(messages[0].devId, 0x25120911u);
  EXPECT_EQ(messages[0].uMsg, KVXUSB_MSG_BUTTON);
  EXPECT_EQ(messages[0].param1, 0x1122334455667788ULL);
  EXPECT_EQ(messages[0].param2, 0x99AABBCCDDEEFF00ULL);
  EXPECT_EQ(messages[0].context, 0xFEDCBA9876543210ULL);
  EXPECT_EQ(HidDeviceCallbackFromValue(0), nullptr);
}

// ---------------------------------------------------------------------------------------------
// The not-supported manager.

using kvxtest::AllOperations;
using kvxtest::OutArgs;

TEST(NotSupportedHidManager, TheTableCoversEveryOperationOfTheInterface) {
  // 69 operations: the interface's slots 1 to 65 and 68 to 71.
  EXPECT_EQ(AllOperations().size(), 69u);
}

TEST(NotSupportedHidManager, EveryOperationAnswersNotSupportedAndLogsItsName) {
  NotSupportedHidManager manager;
  for (const auto& op : AllOperations()) {
    SCOPED_TRACE(op.name);
    if (std::string(op.name) == "GetNumHidDevices") continue;  // a count, not a status
    kvxtest::ClearLogRecords();
    OutArgs out;
    EXPECT_EQ(op.call(manager, out), ERR_NOT_SUPPORTED);
    EXPECT_TRUE(out.Untouched()) << "an out argument was written";
    EXPECT_EQ(kvxtest::CountLogRecords("ERRCODE",
                                       std::string("12 NotSupportedHidManager::") + op.name),
              1);
  }
}

TEST(NotSupportedHidManager, CountsNoDevicesInsteadOfReportingTheStatusAsACount) {
  NotSupportedHidManager manager;
  kvxtest::ClearLogRecords();
  EXPECT_EQ(manager.GetNumHidDevices(0), 0u);
  EXPECT_EQ(manager.GetNumHidDevices(0x25120911), 0u);
  EXPECT_EQ(kvxtest::CountLogRecords("ERRCODE", "12 NotSupportedHidManager::GetNumHidDevices"), 2);
}

TEST(NotSupportedHidManager, NeverCallsTheCallbackAndCanBeDeletedThroughTheInterface) {
  kvxtest::DeviceCallbackRecorder recorder;
  std::unique_ptr<CHidManagerBase> manager = std::make_unique<NotSupportedHidManager>();
  const uint64_t callback = recorder.CallbackValue();
  EXPECT_EQ(manager->Open(0, callback, nullptr, 0, 5, ORVELLO_SUPPORT_NONE, QUENMARK_SUPPORT_NONE,
                          DOLVANE4_SUPPORT_NONE),
            ERR_NOT_SUPPORTED);
  EXPECT_EQ(manager->Activate(0, callback), ERR_NOT_SUPPORTED);
  EXPECT_EQ(manager->SimulateButtonEvent(6, 0), ERR_NOT_SUPPORTED);
  EXPECT_TRUE(recorder.Messages().empty());
  manager.reset();
}

// ---------------------------------------------------------------------------------------------
// The gmock double stands in for the interface, overloads included.

TEST(MockHidManager, ServesCallsThroughTheInterfaceIncludingOverloadsAndVectors) {
  MockHidManager mock;
  CHidManagerBase& manager = mock;

  EXPECT_CALL(mock, GetNumHidDevices(0)).WillOnce(Return(2u));
  EXPECT_CALL(mock, SetDeviceConfiguration(7, An<uint32_t>())).WillOnce(Return(ERR_NONE));
  EXPECT_CALL(mock, SetDeviceConfiguration(7, An<_KVXUSB_DeviceConfiguration>()))
      .WillOnce(Return(ERR_INVALID_PARAMETER));
  EXPECT_CALL(mock, GetDeviceConfiguration(7, An<uint32_t*>()))
      .WillOnce(DoAll(SetArgPointee<1>(0x44u), Return(ERR_NONE)));
  EXPECT_CALL(mock, GetAllDeviceDescriptions(_))
      .WillOnce([](std::vector<_KVXUSB_DeviceDescription>& descriptions) {
        _KVXUSB_DeviceDescription description = kvxusb::ZeroRecord<_KVXUSB_DeviceDescription>();
        description.dwDevInstance = 256;
        descriptions.push_back(description);
        return ERR_NONE;
      });

  EXPECT_EQ(manager.GetNumHidDevices(0), 2u);
  EXPECT_EQ(manager.SetDeviceConfiguration(7, uint32_t{1}), ERR_NONE);
  EXPECT_EQ(manager.SetDeviceConfiguration(7, kvxusb::ZeroRecord<_KVXUSB_DeviceConfiguration>()),
            ERR_INVALID_PARAMETER);
  uint32_t flags = 0;
  EXPECT_EQ(manager.GetDeviceConfiguration(7, &flags), ERR_NONE);
  EXPECT_EQ(flags, 0x44u);
  std::vector<_KVXUSB_DeviceDescription> descriptions;
  EXPECT_EQ(manager.GetAllDeviceDescriptions(descriptions), ERR_NONE);
  ASSERT_EQ(descriptions.size(), 1u);
  EXPECT_EQ(descriptions[0].dwDevInstance, 256u);
}

}  // namespace
