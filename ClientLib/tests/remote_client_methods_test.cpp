// The methods that touch the remote client's descriptor: the open methods with their
// drive-redirection path, Close, the device-information path overwrite, the file methods
// without a file-operation client, device information on connect, the extension methods, and
// the maintenance calls of the channel layer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <memory>
#include <string>
#include <vector>

#include "ClientLib/MiddleLayerManagerCreator.h"
#include "CommonLib/testing/ScratchRegistryRoot.h"
#include "LogRecords.h"
#include "kvxusblb/HidManagerBase.h"
#include "support/ManagerFactoryDouble.h"
#include "support/RecordingRemoteClient.h"
#include "support/ScopedRegistryValue.h"
#include "support/WireBytes.h"

using namespace clienttest;
using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

namespace {

constexpr size_t kPacketHead = 4;      // client id
constexpr size_t kHead = 6;            // {id, result} or {400, size}
constexpr size_t kDeviceDataOffset = 552;
constexpr size_t kDeviceTypeNameOffset = 284;

struct OpenCall {
  int calls = 0;
  uint32_t hidDevId = 0;
  uint64_t callback = 0;
  void* hInstance = nullptr;
  int32_t olympus = 0;
  uint64_t context = 0;
  uint32_t orvello = 0, quenmark = 0, dolvane4 = 0;
};

// A mock manager that records Open and fills device information like a recorder would.
std::shared_ptr<NiceMock<MockHidManager>> MakeRecorderLikeManager(OpenCall* open,
                                                                   HidManagerError openStatus = 0) {
  auto mock = std::make_shared<NiceMock<MockHidManager>>();
  ON_CALL(*mock, Open(_, _, _, _, _, _, _, _))
      .WillByDefault([open, openStatus](uint32_t hidDevId, uint64_t callback, void* instance,
                                        int32_t olympus, uint64_t context, OrvelloSupport o,
                                        QuenmarkSupport q, Dolvane4Support d) {
        if (open) {
          ++open->calls;
          *open = OpenCall{open->calls, hidDevId, callback, instance, olympus, context, o, q, d};
        }
        return openStatus;
      });
  auto fill = [](uint32_t, _KVXUSB_DeviceInfo* info) {
    std::strcpy(info->strDeviceData, "E:\\");
    std::strcpy(info->DeviceTypeName, "Pocket recorder");
    return 0u;
  };
  ON_CALL(*mock, GetDeviceInfo(_, _)).WillByDefault(fill);
  ON_CALL(*mock, GetDeviceInfoFromId(_, _)).WillByDefault(fill);
  return mock;
}

class RemoteClientMethods : public ::testing::Test {
 protected:
  void SetUp() override {
    kvxtest::ClearLogRecords();
    factory.SetBuilder([this] { return MakeRecorderLikeManager(&open, openStatus); });
  }

  // The drive-redirection path as the device-information method 24 reports it.
  std::string PathSeenByDeviceInfo(uint32_t clientId) {
    client.Clear();
    EXPECT_TRUE(client.Receive(Packet(clientId, Request(24, 0))));
    return TextAt(client.LastMessage(), kPacketHead + kHead + kDeviceDataOffset, 260);
  }

  OpenCall open;
  HidManagerError openStatus = 0;
  ManagerFactoryDouble factory;
  RecordingRemoteClient client;
};

TEST_F(RemoteClientMethods, OpenMethodsPassTheirSwitchesAndTheDeviceCallback) {
  struct Case {
    const char* name;
    uint16_t method;
    Bytes arguments;
    bool wrapped;
    int32_t olympus;
    uint32_t orvello, quenmark, dolvane4;
  } const cases[] = {
      {"1", 1, ByteWriter().U32(1), false, 1, 1, 1, 1},
      {"38", 38, ByteWriter().U32(0).U32(0), false, 0, 0, 1, 1},
      {"420", 420, ByteWriter().U32(1).U32(2).U32(0), true, 1, 2, 0, 1},
      {"428", 428, ByteWriter().U32(1).U32(2).U32(2).U32(0), true, 1, 2, 2, 0},
  };
  openStatus = 14;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client.Clear();
    open = OpenCall{};
    Bytes request = Request(c.method, 0, c.arguments);
    ASSERT_TRUE(client.Receive(Packet(3, c.wrapped ? Container(request) : request)));
    Bytes expected = ResponseHead(c.method, 14);
    EXPECT_EQ(client.LastMessage(), Packet(3, c.wrapped ? Container(expected) : expected));
    ASSERT_EQ(open.calls, 1);
    EXPECT_EQ(open.hidDevId, 0u);
    EXPECT_EQ(open.callback, HidDeviceCallbackToValue(&HidManagerRemoteClient::DeviceCallback));
    EXPECT_EQ(open.hInstance, static_cast<void*>(::GetModuleHandleW(nullptr)));
    EXPECT_NE(open.context, 0u);
    EXPECT_EQ(open.olympus, c.olympus);
    EXPECT_EQ(open.orvello, c.orvello);
    EXPECT_EQ(open.quenmark, c.quenmark);
    EXPECT_EQ(open.dolvane4, c.dolvane4);
  }
}

TEST_F(RemoteClientMethods, OpenForwardsTheSelectorAndAnotherClientGetsItsOwnContext) {
  ASSERT_TRUE(client.Receive(Packet(3, Request(1, 16, ByteWriter().U32(0)))));
  EXPECT_EQ(open.hidDevId, 16u);
  uint64_t first = open.context;
  ASSERT_TRUE(client.Receive(Packet(4, Request(1, 0, ByteWriter().U32(0)))));
  EXPECT_NE(open.context, first);
}

TEST_F(RemoteClientMethods, DriveRedirectionPathFollowsTheConfiguredServerPath) {
  struct Case {
    const char* name;
    const wchar_t* configured;  // null: no value
    Bytes openRequest;
    std::string expected;
    const char* error;  // expected error text, or null
  } const cases[] = {
      {"no value, method 1", nullptr, Request(1, 0, ByteWriter().U32(0)), "KRT", nullptr},
      {"no value, 38 with 0", nullptr, Request(38, 0, ByteWriter().U32(0).U32(0)), "Orvello",
       nullptr},
      {"method 1", L"C:\\Srv", Request(1, 0, ByteWriter().U32(0)), "C:\\Srv\\KRT", nullptr},
      {"trailing backslash", L"C:\\Srv\\", Request(1, 0, ByteWriter().U32(0)), "C:\\Srv\\KRT",
       nullptr},
      {"38 with 0", L"C:\\Srv", Request(38, 0, ByteWriter().U32(0).U32(0)), "C:\\Srv\\Orvello",
       nullptr},
      {"38 with 1", L"\\\\server\\share", Request(38, 0, ByteWriter().U32(0).U32(1)),
       "\\\\server\\share\\KRT", nullptr},
      {"38 with 7", L"C:\\Srv", Request(38, 0, ByteWriter().U32(0).U32(7)), "C:\\Srv",
       "7 unsupported Orvello mode"},
      {"428 with 2", L"C:\\Srv", Container(Request(428, 0, ByteWriter().U32(0).U32(2).U32(1).U32(1))),
       "C:\\Srv", "2 unsupported Orvello mode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kvxtest::ClearLogRecords();
    std::unique_ptr<ScopedRegistryValue> value;
    if (c.configured) {
      value = std::make_unique<ScopedRegistryValue>(kKrtClientExtensionPath, L"KRT Server Path",
                                                    c.configured, KEY_WOW64_32KEY);
      ASSERT_TRUE(value->Ok());
    }
    ASSERT_TRUE(client.Receive(Packet(3, c.openRequest)));
    EXPECT_EQ(PathSeenByDeviceInfo(3), c.expected);
    if (c.error) {
      EXPECT_TRUE(kvxtest::LogContains("ERRCODE", c.error));
    }
    client.DeleteAllHidManagers();
  }
}

TEST_F(RemoteClientMethods, APathThatDoesNotFitIsDropped) {
  struct Case {
    size_t configuredLength;
    bool fits;  // with "\KRT" appended
  } const cases[] = {{254, true}, {255, true}, {256, false}, {259, false}, {600, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configuredLength);
    std::wstring configured(c.configuredLength, L'a');
    ScopedRegistryValue value(kKrtClientExtensionPath, L"KRT Server Path", configured,
                              KEY_WOW64_32KEY);
    ASSERT_TRUE(value.Ok());
    ASSERT_TRUE(client.Receive(Packet(3, Request(1, 0, ByteWriter().U32(0)))));
    std::string path = PathSeenByDeviceInfo(3);
    if (c.fits) {
      EXPECT_EQ(path, std::string(c.configuredLength, 'a') + "\\KRT");
    } else {
      EXPECT_EQ(path, "");
    }
    client.DeleteAllHidManagers();
  }
}

TEST_F(RemoteClientMethods, DriveReadyEventCarriesThePathOfTheRemoteClient) {
  ScopedRegistryValue value(kKrtClientExtensionPath, L"KRT Server Path", L"C:\\Srv",
                            KEY_WOW64_32KEY);
  ASSERT_TRUE(client.Receive(Packet(3, Request(38, 0, ByteWriter().U32(0).U32(0)))));
  ASSERT_EQ(open.calls, 1);
  client.Clear();
  const char localDrive[] = "E:\\";
  HidDeviceCallbackFromValue(open.callback)(
      256, 0x25120911, KVXUSB_MSG_DRIVE_READY,
      static_cast<uint64_t>(reinterpret_cast<uintptr_t>(localDrive)), 0, open.context);
  Bytes message = client.LastMessage();
  ASSERT_EQ(message.size(), kPacketHead + 298);
  EXPECT_EQ(ReadAt<uint32_t>(message, kPacketHead + 14), KVXUSB_MSG_DRIVE_READY);
  EXPECT_EQ(ReadAt<uint64_t>(message, kPacketHead + 18), 0u) << "no local pointer on the wire";
  EXPECT_EQ(ReadAt<uint32_t>(message, kPacketHead + 34), 1u);
  EXPECT_EQ(TextAt(message, kPacketHead + 38, 260), "C:\\Srv\\Orvello");
}

TEST_F(RemoteClientMethods, DeviceInformationCarriesTheDrivePathInEveryVersion) {
  ScopedRegistryValue value(kKrtClientExtensionPath, L"KRT Server Path", L"C:\\Srv",
                            KEY_WOW64_32KEY);
  struct Case {
    uint16_t method;
    bool byPosition;
    bool wrapped;
    size_t contentSize;
  } const cases[] = {{24, true, false, 816},  {25, false, false, 816}, {408, true, true, 836},
                     {409, false, true, 836}, {439, true, true, 840},  {440, false, true, 840}};
  std::vector<uint32_t> positions, ids;
  factory.SetBuilder([&] {
    auto mock = MakeRecorderLikeManager(nullptr);
    ON_CALL(*mock, GetDeviceInfo(_, _)).WillByDefault([&](uint32_t position, _KVXUSB_DeviceInfo* info) {
      positions.push_back(position);
      std::strcpy(info->strDeviceData, "E:\\");
      std::strcpy(info->DeviceTypeName, "Pocket recorder");
      return 0u;
    });
    ON_CALL(*mock, GetDeviceInfoFromId(_, _)).WillByDefault([&](uint32_t id, _KVXUSB_DeviceInfo* info) {
      ids.push_back(id);
      std::strcpy(info->strDeviceData, "E:\\");
      std::strcpy(info->DeviceTypeName, "Pocket recorder");
      return 30u;
    });
    return mock;
  });
  ASSERT_TRUE(client.Receive(Packet(3, Request(1, 0, ByteWriter().U32(0)))));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    client.Clear();
    Bytes request = Request(c.method, 257);
    ASSERT_TRUE(client.Receive(Packet(3, c.wrapped ? Container(request) : request)));
    Bytes message = client.LastMessage();
    size_t content = kPacketHead + (c.wrapped ? kHead : 0) + kHead;
    ASSERT_EQ(message.size(), content + c.contentSize);
    EXPECT_EQ(ReadAt<uint16_t>(message, content - kHead), c.method);
    EXPECT_EQ(ReadAt<uint32_t>(message, content - 4), c.byPosition ? 0u : 30u);
    EXPECT_EQ(TextAt(message, content + kDeviceDataOffset, 260), "C:\\Srv\\KRT");
    EXPECT_EQ(TextAt(message, content + kDeviceTypeNameOffset, 260), "Pocket recorder");
  }
  EXPECT_EQ(positions, std::vector<uint32_t>({257, 257, 257}));
  EXPECT_EQ(ids, std::vector<uint32_t>({257, 257, 257}));
}

TEST_F(RemoteClientMethods, DeviceInformationBeforeAnyOpenHasAnEmptyPath) {
  EXPECT_EQ(PathSeenByDeviceInfo(3), "");
}

TEST_F(RemoteClientMethods, FileMethodsWithoutAFileOperationClientAnswerEleven) {
  struct Case {
    uint16_t method;
    uint32_t requestSize;
    bool wrapped;
  } const cases[] = {{39, 18, false},  {40, 538, false}, {41, 14, false},  {43, 538, false},
                     {45, 18, false},  {46, 538, false}, {47, 4919, false}, {429, 18, true},
                     {434, 18, true},  {435, 18, true}};
  auto check = [&](const char* when) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(when) + " method " + std::to_string(c.method));
      client.Clear();
      kvxtest::ClearLogRecords();
      Bytes request = Request(c.method, 0, Bytes(c.requestSize - kHead, 0));
      ASSERT_TRUE(client.Receive(Packet(3, c.wrapped ? Container(request) : request)));
      Bytes message = client.LastMessage();
      size_t head = kPacketHead + (c.wrapped ? kHead : 0);
      ASSERT_GT(message.size(), head + kHead);
      EXPECT_EQ(ReadAt<uint16_t>(message, head), c.method);
      EXPECT_EQ(ReadAt<uint32_t>(message, head + 2), 11u);
      for (size_t i = head + kHead; i < message.size(); ++i) {
        ASSERT_EQ(message[i], 0) << "content byte " << i - head - kHead;
      }
      EXPECT_TRUE(kvxtest::LogContains("", "RemoteFileOperationClient not found"));
    }
  };
  check("before open");
  ASSERT_TRUE(client.Receive(Packet(3, Request(1, 0, ByteWriter().U32(0)))));
  // Between open and close the file-operation client exists: the method answers 0 and the
  // outcome travels in the record (here: a read chunk of no active transfer, kind 2).
  client.Clear();
  ASSERT_TRUE(client.Receive(Packet(3, Request(41, 0, Bytes(8, 0)))));
  EXPECT_EQ(ReadAt<uint32_t>(client.LastMessage(), kPacketHead + 2), 0u);
  EXPECT_EQ(client.LastMessage().at(kPacketHead + kHead + 8), 2);
  ASSERT_TRUE(client.Receive(Packet(3, Request(2, 0))));
  check("after close");
}

TEST_F(RemoteClientMethods, CloseForwardsTheSelectorAndItsStatus) {
  std::vector<uint32_t> closed;
  factory.SetBuilder([&] {
    auto mock = MakeRecorderLikeManager(nullptr);
    ON_CALL(*mock, Close(_)).WillByDefault([&](uint32_t id) {
      closed.push_back(id);
      return 16u;
    });
    return mock;
  });
  ASSERT_TRUE(client.Receive(Packet(3, Request(2, 5))));
  EXPECT_EQ(client.LastMessage(), Packet(3, ResponseHead(2, 16)));
  EXPECT_EQ(closed, std::vector<uint32_t>({5}));
}

TEST_F(RemoteClientMethods, DeviceInfoOnConnectSwitchReachesTheManager) {
  std::vector<int32_t> switched;
  factory.SetBuilder([&] {
    auto mock = MakeRecorderLikeManager(nullptr);
    ON_CALL(*mock, EnableDeviceConnectedWithDeviceInfo(_)).WillByDefault([&](int32_t on) {
      switched.push_back(on);
      return 0u;
    });
    return mock;
  });
  ASSERT_TRUE(client.Receive(Packet(3, Container(Request(425, 0, ByteWriter().U32(7))))));
  EXPECT_EQ(client.LastMessage(), Packet(3, Container(ResponseHead(425, 0))));
  ASSERT_TRUE(client.Receive(Packet(3, Request(425, 0, ByteWriter().U32(0)))));
  EXPECT_EQ(client.LastMessage(), Packet(3, Container(ResponseHead(425, 0))));
  EXPECT_EQ(switched, std::vector<int32_t>({7, 0}));
}

// The extension methods run over the remote client's manager: 430 carries the device's own
// drive text (no redirection path), a failed lookup answers the zero-built record, 432 answers
// the first transfer's status, 433 answers 0 and its record carries the combined result.
TEST_F(RemoteClientMethods, ExtensionMethodsAnswerThroughTheManager) {
  factory.SetBuilder([] {
    auto mock = MakeRecorderLikeManager(nullptr);
    ON_CALL(*mock, GetZMRNumber(_, _)).WillByDefault([](uint32_t, uint16_t* model) {
      *model = 4000;
      return 0u;
    });
    ON_CALL(*mock, GetSerialNumber(_, _, _)).WillByDefault([](uint32_t, char* text, uint32_t) {
      std::strcpy(text, "K0001");
      return 0u;
    });
    ON_CALL(*mock, GetDeviceStatus(_, _)).WillByDefault(Return(12u));
    ON_CALL(*mock, GetDeviceInfoFromId(5000u, _)).WillByDefault(Return(30u));
    ON_CALL(*mock, TransferSettings(_, _, _)).WillByDefault(Return(12u));
    ON_CALL(*mock, SetCommandMode(_, _)).WillByDefault(Return(18u));
    return mock;
  });
  const Bytes sizes = ByteWriter().U32(884).U32(840).U32(16);
  const Bytes check = ByteWriter().U32(0xFFFFFCA7u);
  _KVXUSB_DeviceInfo info{};
  std::strcpy(info.strDeviceData, "E:\\");
  std::strcpy(info.DeviceTypeName, "Pocket recorder");
  const Bytes filled = ByteWriter()
                           .U16(4000)
                           .Raw("K0001", 5)
                           .Zeros(20 + 1)
                           .Record(info)
                           .Zeros(16)
                           .Take();
  struct Case {
    const char* name;
    uint16_t method;
    uint32_t selector;
    Bytes expected;
  } const cases[] = {
      {"430", 430, 0,
       Container(ByteWriter().Append(ResponseHead(430, 0)).Append(sizes).Append(filled)
                     .Append(check).Take())},
      {"431 selecting nothing", 431, 5000,
       Container(ByteWriter().Append(ResponseHead(431, 30)).Append(sizes).Zeros(884)
                     .Append(check).Take())},
      {"432", 432, 256, Container(ByteWriter().Append(ResponseHead(432, 12)).Zeros(4920))},
      {"433", 433, 0,
       Container(ByteWriter().Append(ResponseHead(433, 0)).U32(18).U32(1).U32(0).Take())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client.Clear();
    ASSERT_TRUE(client.Receive(Packet(3, Container(Request(c.method, c.selector)))));
    EXPECT_EQ(client.LastMessage(), Packet(3, c.expected));
  }
}

TEST_F(RemoteClientMethods, ClientInfoIsTheWindowsVersionText) {
  ASSERT_TRUE(client.Receive(Packet(3, Container(Request(437, 0)))));
  Bytes message = client.LastMessage();
  ASSERT_EQ(message.size(), kPacketHead + kHead + kHead + 512);
  EXPECT_EQ(ReadAt<uint32_t>(message, kPacketHead + kHead + 2), 0u);
  std::string text;
  for (size_t i = kPacketHead + 2 * kHead; i + 1 < message.size(); i += 2) {
    uint16_t unit = ReadAt<uint16_t>(message, i);
    if (unit == 0) break;
    text.push_back(static_cast<char>(unit));
  }
  EXPECT_THAT(text, ::testing::MatchesRegex("\\d+\\.\\d+\\.\\d+"));
}

TEST_F(RemoteClientMethods, StopOnAllDevicesSwitchesEveryLedOffInClientIdOrder) {
  std::vector<int> order;
  int built = 0;
  factory.SetBuilder([&] {
    auto mock = MakeRecorderLikeManager(nullptr);
    int index = built++;
    EXPECT_CALL(*mock, SetLED(0, 0, 0, 101)).WillOnce([&order, index](uint32_t, uint32_t, uint32_t, uint32_t) {
      order.push_back(index);
      return 12u;
    });
    return mock;
  });
  for (uint32_t id : {9u, 3u, 5u}) ASSERT_TRUE(client.Receive(Packet(id, Request(42, 0))));
  client.Clear();
  client.StopOnAllDevices();
  EXPECT_EQ(order, std::vector<int>({1, 2, 0}));  // ids 3, 5, 9
  EXPECT_EQ(client.MessageCount(), 0u);
  EXPECT_EQ(client.GetClientCount(), 3u);
  client.DeleteAllHidManagers();
}

TEST_F(RemoteClientMethods, StopOnAllDevicesWithoutClients) {
  client.StopOnAllDevices();
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "_ClientDictionary.size()=0"));
  EXPECT_EQ(client.MessageCount(), 0u);
}

TEST_F(RemoteClientMethods, DeleteAllHidManagersDestroysTheManagersAndStaysUsable) {
  for (uint32_t id : {3u, 4u}) ASSERT_TRUE(client.Receive(Packet(id, Request(42, 0))));
  client.DeleteAllHidManagers();
  EXPECT_EQ(client.GetClientCount(), 0u);
  EXPECT_EQ(factory.Created(0), nullptr);
  EXPECT_EQ(factory.Created(1), nullptr);
  client.DeleteAllHidManagers();  // twice is harmless

  ASSERT_TRUE(client.Receive(Packet(3, Request(42, 0))));
  EXPECT_EQ(factory.CreatedCount(), 3u);
  EXPECT_EQ(PathSeenByDeviceInfo(3), "") << "a fresh descriptor has no path";
}

// This process's HKEY_LOCAL_MACHINE with DoubleHopMiddleLayer=1: a scratch key of its own, since
// the setting changes what every plug-in and remote client of the prefix builds.
class MiddleLayerMachine {
 public:
  MiddleLayerMachine() : m_root(HKEY_LOCAL_MACHINE, L"KvxRemoteClientMethods") {
    const DWORD one = 1;
    m_ok = m_root.Overridden() && m_root.SetValue(kRedirectionPath, L"DoubleHopMiddleLayer",
                                                  REG_DWORD, &one, sizeof(one), KEY_WOW64_64KEY);
  }
  bool Ok() const { return m_ok; }

 private:
  kvxtest::ScratchRegistryRoot m_root;
  bool m_ok = false;
};

// As the middle layer of a double hop every remote client's manager comes from the server
// library (here a creator of the test), never from the local creator.
TEST_F(RemoteClientMethods, DoubleHopMiddleLayerTakesEveryManagerFromTheServerLibrary) {
  MiddleLayerMachine machine;
  ASSERT_TRUE(machine.Ok());
  std::vector<std::weak_ptr<CHidManagerBase>> middleLayerManagers;
  MiddleLayerManagerCreator::ScopedOverride middleLayer([&] {
    auto manager = MakeRecorderLikeManager(&open);
    ON_CALL(*manager, GetNumHidDevices(_)).WillByDefault(Return(2u));
    middleLayerManagers.push_back(manager);
    return manager;
  });
  RecordingRemoteClient middleLayerClient;
  for (uint32_t id : {3u, 4u}) {
    ASSERT_TRUE(middleLayerClient.Receive(Packet(id, Request(21, 0))));
    EXPECT_EQ(middleLayerClient.LastMessage(), Packet(id, ResponseHead(21, 2)));
  }
  EXPECT_EQ(middleLayerManagers.size(), 2u) << "one manager per remote client";
  EXPECT_EQ(factory.CreatedCount(), 0u);
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "_DoubleHopMiddleLayer=true"));
  EXPECT_FALSE(kvxtest::LogContains("ERROR", "double-hop middle layer not available"));
  middleLayerClient.DeleteAllHidManagers();
  EXPECT_TRUE(middleLayerManagers[0].expired() && middleLayerManagers[1].expired());
}

TEST_F(RemoteClientMethods, DoubleHopMiddleLayerWithoutAManagerCreatesNoDescriptor) {
  MiddleLayerMachine machine;
  ASSERT_TRUE(machine.Ok());
  int asked = 0;
  MiddleLayerManagerCreator::ScopedOverride middleLayer([&]() -> std::shared_ptr<CHidManagerBase> {
    return ++asked == 1 ? nullptr : MakeRecorderLikeManager(&open);
  });
  RecordingRemoteClient middleLayerClient;
  EXPECT_FALSE(middleLayerClient.Receive(Packet(3, Request(21, 0))));
  EXPECT_EQ(middleLayerClient.GetClientCount(), 0u);
  ASSERT_TRUE(middleLayerClient.Receive(Packet(3, Request(21, 0)))) << "the next message tries again";
  EXPECT_EQ(middleLayerClient.GetClientCount(), 1u);
  EXPECT_EQ(factory.CreatedCount(), 0u);
}

// The default creator's handling of the factory's result: the expansion learns the dispatcher
// folder, the manager is kept and the rest of the set may go.
TEST(MiddleLayerManagerCreator, KeepsTheManagerAndTellsTheExpansionTheDispatcherFolder) {
  HidManagerFactory::CreateResult result;
  auto manager = std::make_unique<NiceMock<MockHidManager>>();
  CHidManagerBase* const built = manager.get();
  result.manager = std::move(manager);
  result.expansion = std::make_shared<RedirectionServerExpansion>(nullptr, nullptr, true);
  std::weak_ptr<RedirectionServerExpansion> expansion = result.expansion;
  const std::wstring folder = MiddleLayerManagerCreator::DispatcherFolder();

  std::shared_ptr<CHidManagerBase> kept = MiddleLayerManagerCreator::KeepManager(std::move(result), folder);
  EXPECT_EQ(kept.get(), built);
  EXPECT_TRUE(expansion.expired()) << "only the manager is kept";
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "DispatcherPath=" + std::string(folder.begin(), folder.end())));
}

TEST(MiddleLayerManagerCreator, DispatcherFolderIsBelowProgramFiles) {
  wchar_t programFiles[MAX_PATH] = {};
  ASSERT_EQ(::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles), S_OK);
  EXPECT_EQ(MiddleLayerManagerCreator::DispatcherFolder(),
            std::wstring(programFiles) + L"\\Corvane Zevavu\\Dispatcher\\");
}

}  // namespace
