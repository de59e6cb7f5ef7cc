// The local device-operation extension over a mock HID manager: which manager calls each
// operation makes, in which order and with which arguments, and what it answers when any of
// them fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "DeviceExtensionLib/LocalDeviceOperationExtension.h"
#include "LogRecords.h"
#include "kvxusblb/testing/MockHidManager.h"

using namespace DeviceExtension;
using ::testing::_;
using ::testing::InSequence;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::StrictMock;

namespace {

constexpr uint32_t kInstance = 257;
constexpr uint16_t kModel = 4000;

bool IsZero(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

_KVXUSB_DeviceInfo SomeInformation() {
  _KVXUSB_DeviceInfo info{};
  info.dwDeviceType = 3;
  info.dwDevId = 0x0FA00911;
  info.dwDevInstance = kInstance;
  info.ProductID = 4000;
  std::strcpy(info.strDeviceData, "as the device left it");
  return info;
}

_KVXUSB_DeviceStatus SomeStatus() { return _KVXUSB_DeviceStatus{{1, 2, 3, 4}}; }

// What each manager call of the extended-record lookup does.
struct LookupCase {
  const char* name;
  HidManagerError lookup;
  HidManagerError model;
  HidManagerError serial;
  const char* serialText;  // written into the buffer whatever the serial status
  HidManagerError status;
  HidManagerError expected;
  const char* expectedSerial;  // null: the record stays zero
  uint8_t expectedValid;
};

const LookupCase kLookupCases[] = {
    {"everything read", 0, 0, 0, "K0001", 0, 0, "K0001", 1},
    {"status not supported", 0, 0, 0, "K0001", 12, 0, "K0001", 0},
    {"no serial number", 0, 0, 12, "half", 0, 0, "", 1},
    {"a serial filling the whole buffer", 0, 0, 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0, 0,
     "ABCDEFGHIJKLMNOPQRSTUVWX", 1},
    {"status failing", 0, 0, 0, "K0001", 18, 18, nullptr, 0},
    {"model failing", 0, 16, 0, "K0001", 0, 16, nullptr, 0},
    {"lookup failing", 22, 0, 0, "K0001", 0, 22, nullptr, 0},
};

class ExtendedRecord : public ::testing::TestWithParam<std::pair<bool, LookupCase>> {};

TEST_P(ExtendedRecord, IsFilledOnlyWhenEveryNeededReadSucceeds) {
  const bool byIndex = GetParam().first;
  const LookupCase& c = GetParam().second;
  NiceMock<MockHidManager> manager;
  // A failing lookup or read still scribbles on its out argument.
  auto lookup = [&](uint32_t, _KVXUSB_DeviceInfo* info) {
    *info = SomeInformation();
    return c.lookup;
  };
  if (byIndex) {
    EXPECT_CALL(manager, GetDeviceInfo(1u, _)).WillOnce(lookup);
  } else {
    EXPECT_CALL(manager, GetDeviceInfoFromId(kInstance, _)).WillOnce(lookup);
  }
  ON_CALL(manager, GetZMRNumber(kInstance, _)).WillByDefault([&](uint32_t, uint16_t* model) {
    *model = kModel;
    return c.model;
  });
  ON_CALL(manager, GetSerialNumber(kInstance, _, KVXUSB_SERIAL_NUMBER_BUFFER))
      .WillByDefault([&](uint32_t, char* text, uint32_t size) {
        std::memcpy(text, c.serialText, std::min<size_t>(size, std::strlen(c.serialText) + 1));
        return c.serial;
      });
  ON_CALL(manager, GetDeviceStatus(kInstance, _))
      .WillByDefault([&](uint32_t, _KVXUSB_DeviceStatus* status) {
        *status = SomeStatus();
        return c.status;
      });

  LocalDeviceOperationExtension extension(&manager);
  DeviceInfoExtended record;
  std::memset(&record, 0xEE, sizeof(record));
  HidManagerError result = byIndex ? extension.GetDeviceInfoFromIndex(1, record)
                                   : extension.GetDeviceInfoFromId(kInstance, record);
  EXPECT_EQ(result, c.expected);
  if (c.expectedSerial == nullptr) {
    EXPECT_TRUE(IsZero(&record, sizeof(record)));
    return;
  }
  EXPECT_EQ(record.zmrNumber, kModel);
  EXPECT_EQ(std::string(record.serialNumber, strnlen(record.serialNumber, 25)),
            c.expectedSerial);
  EXPECT_TRUE(IsZero(record.serialNumber + std::strlen(c.expectedSerial),
                     sizeof(record.serialNumber) - std::strlen(c.expectedSerial)));
  EXPECT_EQ(record.statusValid, c.expectedValid);
  _KVXUSB_DeviceInfo info = SomeInformation();
  EXPECT_EQ(std::memcmp(&record.info, &info, sizeof(info)), 0);
  _KVXUSB_DeviceStatus status = c.expectedValid ? SomeStatus() : _KVXUSB_DeviceStatus{};
  EXPECT_EQ(std::memcmp(&record.status, &status, sizeof(status)), 0);
}

std::vector<std::pair<bool, LookupCase>> AllLookups() {
  std::vector<std::pair<bool, LookupCase>> all;
  for (bool byIndex : {true, false}) {
    for (const LookupCase& c : kLookupCases) all.emplace_back(byIndex, c);
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Lookups, ExtendedRecord, ::testing::ValuesIn(AllLookups()),
                         [](const auto& info) {
                           std::string name = std::string(info.param.first ? "ByIndex_" : "ById_") +
                                              info.param.second.name;
                           for (char& ch : name) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST(ExtendedRecordLog, ALookupFailureIsLoggedWithItsStatus) {
  kvxtest::ClearLogRecords();
  NiceMock<MockHidManager> manager;
  ON_CALL(manager, GetDeviceInfoFromId(_, _)).WillByDefault(Return(30));
  LocalDeviceOperationExtension extension(&manager);
  DeviceInfoExtended record{};
  EXPECT_EQ(extension.GetDeviceInfoFromId(5000, record), 30u);
  EXPECT_TRUE(kvxtest::LogContains(
      "", "GetDeviceInfoFromId failed in LocalDeviceOperationExtension::GetDeviceInfoFromId"));
}

// ---------------------------------------------------------------------------------------------
// Recorder settings: 84 transfers, entry bytes taken from fixed places of the block.

struct Transfer {
  uint32_t code;
  uint8_t usage;
  uint8_t keyword;
  bool operator==(const Transfer& o) const {
    return code == o.code && usage == o.usage && keyword == o.keyword;
  }
};

// A recorder whose answers put a marker of usage and keyword in every answer byte; the
// transfer number `failAt` (from 0) fails with 18.
class ScriptedRecorder {
 public:
  explicit ScriptedRecorder(size_t failAt) : m_FailAt(failAt) {}

  HidManagerError operator()(uint32_t, uint32_t code, uint8_t* block) {
    const uint8_t keyword = code == KVXUSB_TRANSFER_GETKEYWORD2 ? block[2] : uint8_t{0};
    transfers.push_back({code, block[1], keyword});
    if (transfers.size() - 1 == m_FailAt) return 18;
    for (size_t i = 3; i < KVXUSB_TRANSFER_BLOCK_SIZE; ++i) {
      block[i] = static_cast<uint8_t>(block[1] * 64 + block[2] + i);
    }
    if (code == KVXUSB_TRANSFER_GETUSAGE2) {
      for (size_t i = 2; i < 32; ++i) block[i] = static_cast<uint8_t>(0xC0 | block[1]);
    }
    return 0;
  }

  std::vector<Transfer> transfers;

 private:
  size_t m_FailAt;
};

std::vector<Transfer> AllTransfers() {
  std::vector<Transfer> all;
  for (uint8_t usage = 1; usage <= 4; ++usage) {
    all.push_back({KVXUSB_TRANSFER_GETUSAGE2, usage, 0});
    for (uint8_t keyword = 1; keyword < 40; keyword += 2) {
      all.push_back({KVXUSB_TRANSFER_GETKEYWORD2, usage, keyword});
    }
  }
  return all;
}

bool UsageHoldsItsAnswers(const KRTSettingsExtended& settings, uint8_t usage) {
  const auto& entries = settings.entries[usage - 1];
  for (size_t i = 0; i < 30; ++i) {
    if (entries[0][i] != (0xC0 | usage)) return false;
  }
  for (uint8_t keyword = 1; keyword < 40; keyword += 2) {
    for (size_t i = 0; i < 30; ++i) {
      if (entries[keyword][i] != static_cast<uint8_t>(usage * 64 + keyword + 3 + i)) return false;
      if (entries[keyword + 1][i] != static_cast<uint8_t>(usage * 64 + keyword + 33 + i)) {
        return false;
      }
    }
  }
  return true;
}

struct SettingsCase {
  const char* name;
  size_t failAt;  // transfer number, or past the end
  HidManagerError expected;
  uint8_t usagesFilled;
};

class RecorderSettings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(RecorderSettings, TransferInOrderAndKeepWhatWasReadBeforeAFailure) {
  const SettingsCase& c = GetParam();
  NiceMock<MockHidManager> manager;
  ScriptedRecorder recorder(c.failAt);
  ON_CALL(manager, TransferSettings(300u, _, _)).WillByDefault(std::ref(recorder));
  LocalDeviceOperationExtension extension(&manager);
  auto settings = std::make_unique<KRTSettingsExtended>();
  std::memset(settings.get(), 0xEE, sizeof(*settings));

  EXPECT_EQ(extension.GetKRTSettingsExtended(300, *settings), c.expected);
  std::vector<Transfer> expected = AllTransfers();
  expected.resize(std::min(expected.size(), c.failAt + 1));
  EXPECT_EQ(recorder.transfers, expected);
  for (uint8_t usage = 1; usage <= 4; ++usage) {
    SCOPED_TRACE(usage);
    if (usage <= c.usagesFilled) {
      EXPECT_TRUE(UsageHoldsItsAnswers(*settings, usage));
    } else if (usage > c.usagesFilled + 1) {
      EXPECT_TRUE(IsZero(settings->entries[usage - 1], sizeof(settings->entries[0])));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, RecorderSettings,
    ::testing::Values(SettingsCase{"all84", 1000, 0, 4},
                      SettingsCase{"firstTransfer", 0, 18, 0},
                      SettingsCase{"usage3", 2 * 21, 18, 2},
                      SettingsCase{"keywordOfUsage2", 21 + 3, 18, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecorderSettingsLog, AKeywordFailureNamesItsIndexes) {
  kvxtest::ClearLogRecords();
  NiceMock<MockHidManager> manager;
  ScriptedRecorder recorder(21 + 3);  // usage 2 (index 1), keywords 5 and 6
  ON_CALL(manager, TransferSettings(_, _, _)).WillByDefault(std::ref(recorder));
  LocalDeviceOperationExtension extension(&manager);
  auto settings = std::make_unique<KRTSettingsExtended>();
  extension.GetKRTSettingsExtended(300, *settings);
  EXPECT_TRUE(kvxtest::LogContains(
      "", "TransferSettings/KVXUSB_TRANSFER_GETKEYWORD2for index 1 value 5"));
}

// ---------------------------------------------------------------------------------------------
// Combined initialisation.

struct CombinedCase {
  const char* name;
  HidManagerError enable;
  HidManagerError descriptions;  // unused when enable fails
  HidManagerError commandMode;
  HidManagerError expectedResult;
  bool expectedRead;
};

class Combined : public ::testing::TestWithParam<CombinedCase> {};

TEST_P(Combined, SetsTheCommandModeWhateverTheDescriptionsGave) {
  const CombinedCase& c = GetParam();
  StrictMock<MockHidManager> manager;
  _KVXUSB_DeviceDescription one{};
  one.wZMRNumber = kModel;
  one.dwDevInstance = kInstance;
  {
    InSequence order;
    EXPECT_CALL(manager, EnableDeviceConnectedWithDeviceInfo(1)).WillOnce(Return(c.enable));
    if (c.enable == 0) {
      EXPECT_CALL(manager, GetAllDeviceDescriptions(_))
          .WillOnce([&](std::vector<_KVXUSB_DeviceDescription>& list) {
            list.push_back(one);
            return c.descriptions;
          });
    }
    EXPECT_CALL(manager, SetCommandMode(0u, 203u)).WillOnce(Return(c.commandMode));
  }
  LocalDeviceOperationExtension extension(&manager);
  CombinedInitializationResult result = extension.TessalineCombinedInitialization();
  EXPECT_EQ(result.result, c.expectedResult);
  EXPECT_EQ(result.descriptionsRead, c.expectedRead);
  ASSERT_EQ(result.descriptions.size(), c.expectedRead ? 1u : 0u);
  if (c.expectedRead) {
    EXPECT_EQ(result.descriptions[0].dwDevInstance, kInstance);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Initialisation, Combined,
    ::testing::Values(CombinedCase{"allSucceed", 0, 0, 0, 0, true},
                      CombinedCase{"commandModeNotSupported", 0, 0, 12, 0, true},
                      CombinedCase{"commandModeOutOfRange", 0, 0, 30, 0, true},
                      CombinedCase{"commandModeFailing", 0, 0, 18, 18, true},
                      CombinedCase{"descriptionsFailing", 0, 11, 0, 0, false},
                      CombinedCase{"enableFailing", 13, 0, 18, 18, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

class CountedExtension : public LocalDeviceOperationExtension {
 public:
  CountedExtension(CHidManagerBase* manager, int* destroyed)
      : LocalDeviceOperationExtension(manager), m_Destroyed(destroyed) {}
  ~CountedExtension() override { ++*m_Destroyed; }

 private:
  int* m_Destroyed;
};

TEST(ExtensionInterface, AnImplementationIsDestroyedThroughTheInterface) {
  static_assert(std::has_virtual_destructor<IDeviceOperationExtension>::value,
                "owners hold implementations by the interface");
  StrictMock<MockHidManager> manager;
  int destroyed = 0;
  {
    std::unique_ptr<IDeviceOperationExtension> owner =
        std::make_unique<CountedExtension>(&manager, &destroyed);
    EXPECT_EQ(owner->GetClientInfo(), std::wstring());
  }
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
