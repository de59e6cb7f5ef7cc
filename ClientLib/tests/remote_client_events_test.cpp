// Device events: what the remote client sends for each kind of callback call, device
// information on connect, and events that find their remote client gone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "LogRecords.h"
#include "kvxusblb/HidManagerBase.h"
#include "support/ManagerFactoryDouble.h"
#include "support/RecordingRemoteClient.h"
#include "support/WireBytes.h"

using namespace clienttest;
using ::testing::_;
using ::testing::NiceMock;

namespace {

constexpr uint32_t kDevInstance = 256;
constexpr uint32_t kDevId = 0x25120911;

// The callback and context a manager was opened with.
struct OpenedWith {
  uint64_t callback = 0;
  uint64_t context = 0;

  uint64_t Raise(uint32_t uMsg, uint64_t dwParam1, uint64_t dwParam2) const {
    return HidDeviceCallbackFromValue(callback)(kDevInstance, kDevId, uMsg, dwParam1, dwParam2,
                                                context);
  }
};

// A manager that keeps what Open gave it and, like a real one, reports its devices as removed
// when it is destroyed.
class RemovingManager : public NiceMock<MockHidManager> {
 public:
  explicit RemovingManager(OpenedWith* opened) : m_Opened(opened) {
    ON_CALL(*this, Open(_, _, _, _, _, _, _, _))
        .WillByDefault([this](uint32_t, uint64_t callback, void*, int32_t, uint64_t context,
                              OrvelloSupport, QuenmarkSupport, Dolvane4Support) {
          m_Opened->callback = callback;
          m_Opened->context = context;
          return 0u;
        });
  }
  ~RemovingManager() override {
    if (m_Opened->callback != 0) m_Opened->Raise(KVXUSB_MSG_DEVICE_CHANGE, KVXUSB_CONNECT_REMOVED, 0);
  }

 private:
  OpenedWith* m_Opened;
};

Bytes EventMessage(uint32_t clientId, uint32_t uMsg, uint64_t dwParam1, uint64_t dwParam2,
                   uint32_t replaces, const Bytes& stringParam = {}) {
  Bytes field(260, 0);
  std::copy(stringParam.begin(), stringParam.end(), field.begin());
  return Packet(clientId, ByteWriter()
                              .U16(200)
                              .U32(0)
                              .U32(kDevInstance)
                              .U32(kDevId)
                              .U32(uMsg)
                              .U64(dwParam1)
                              .U64(dwParam2)
                              .U32(replaces)
                              .Append(field));
}

class RemoteClientEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    kvxtest::ClearLogRecords();
    factory.SetBuilder([this] { return std::make_shared<RemovingManager>(&opened); });
    ASSERT_TRUE(client.Receive(Packet(kClient, Request(1, 0, ByteWriter().U32(1)))));
    ASSERT_NE(opened.context, 0u);
    client.Clear();
  }

  void SetDeviceInfoOnConnect(uint32_t on) {
    ASSERT_TRUE(client.Receive(Packet(kClient, Container(Request(425, 0, ByteWriter().U32(on))))));
    client.Clear();
  }

  static constexpr uint32_t kClient = 17;
  OpenedWith opened;
  ManagerFactoryDouble factory;
  RecordingRemoteClient client;
};

uint64_t PointerValue(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

TEST_F(RemoteClientEvents, EachMessageKindIsSentAsTheProtocolSays) {
  const std::string barcode(300, 'b');
  Bytes thirdParty(260);
  for (size_t i = 0; i < thirdParty.size(); ++i) thirdParty[i] = static_cast<uint8_t>(i + 1);
  KVXUSB_DBT_DEVICEARRIVAL arrival{};
  arrival.Description.wZMRNumber = 9610;
  arrival.wNumberOfDevices = 3;
  Bytes arrivalBytes(reinterpret_cast<const uint8_t*>(&arrival),
                     reinterpret_cast<const uint8_t*>(&arrival) + sizeof(arrival));

  struct Case {
    const char* name;
    bool deviceInfoOnConnect;
    uint32_t uMsg;
    uint64_t dwParam1, dwParam2;
    Bytes expected;
  } const cases[] = {
      {"button press", false, KVXUSB_MSG_BUTTON, 6, 0, EventMessage(kClient, 1, 6, 0, 0)},
      {"status with value", false, KVXUSB_MSG_STATUS, 23, 50, EventMessage(kClient, 6, 23, 50, 0)},
      {"raw byte", false, KVXUSB_MSG_HEX_EVENT, 0xAB, 0, EventMessage(kClient, 333, 0xAB, 0, 0)},
      {"barcode is cut to 259 characters", false, KVXUSB_MSG_BARCODE, PointerValue(barcode.c_str()),
       0, EventMessage(kClient, 4, 0, 0, 1, Bytes(259, 'b'))},
      {"barcode without text", false, KVXUSB_MSG_BARCODE, 0, 0, EventMessage(kClient, 4, 0, 0, 1)},
      {"other maker's device", false, KVXUSB_MSG_3RD_PARTY_DEVICE_CONNECTED, 40,
       PointerValue(thirdParty.data()), EventMessage(kClient, 11, 40, 0, 2, thirdParty)},
      {"arrival while info on connect is off", false, KVXUSB_MSG_DEVICE_CHANGE, 40, 0,
       EventMessage(kClient, 3, 40, 0, 0)},
      {"arrival with info", true, KVXUSB_MSG_DEVICE_CHANGE, 40, PointerValue(&arrival),
       EventMessage(kClient, 3, 40, 0, 2, arrivalBytes)},
      {"arrival after resume with info", true, KVXUSB_MSG_DEVICE_CHANGE, 42, PointerValue(&arrival),
       EventMessage(kClient, 3, 42, 0, 2, arrivalBytes)},
      {"removal with info on", true, KVXUSB_MSG_DEVICE_CHANGE, 41, 0,
       EventMessage(kClient, 3, 41, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetDeviceInfoOnConnect(c.deviceInfoOnConnect ? 1 : 0);
    EXPECT_EQ(opened.Raise(c.uMsg, c.dwParam1, c.dwParam2), 0u);
    ASSERT_EQ(client.MessageCount(), 1u);
    EXPECT_EQ(client.Messages()[0].channel, 2u);
    EXPECT_EQ(client.LastMessage(), c.expected);
  }
}

TEST_F(RemoteClientEvents, ArrivalLogsTheNumberOfDevices) {
  SetDeviceInfoOnConnect(1);
  KVXUSB_DBT_DEVICEARRIVAL arrival{};
  arrival.wNumberOfDevices = 3;
  kvxtest::ClearLogRecords();
  opened.Raise(KVXUSB_MSG_DEVICE_CHANGE, 40, PointerValue(&arrival));
  EXPECT_TRUE(kvxtest::LogContains("INFO", "KVXUSB_DBT_DEVICEARRIVAL: dwParam2 is struct"));
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "NumberOfDevices=3"));
}

TEST_F(RemoteClientEvents, EventsOnADeviceThreadAreSentWithoutADispatch) {
  std::thread device([this] { opened.Raise(KVXUSB_MSG_BUTTON, 8, 0); });
  device.join();
  EXPECT_EQ(client.LastMessage(), EventMessage(kClient, 1, 8, 0, 0));
}

TEST_F(RemoteClientEvents, AnEventRaisedInsideADispatchLeavesBeforeTheResponse) {
  // Open raises the connect messages of the devices it finds on the dispatching thread.
  OpenedWith second;
  factory.SetBuilder([&second] {
    auto manager = std::make_shared<NiceMock<MockHidManager>>();
    ON_CALL(*manager, Open(_, _, _, _, _, _, _, _))
        .WillByDefault([&second](uint32_t, uint64_t callback, void*, int32_t, uint64_t context,
                                 OrvelloSupport, QuenmarkSupport, Dolvane4Support) {
          second.callback = callback;
          second.context = context;
          second.Raise(KVXUSB_MSG_DEVICE_CHANGE, 40, 0);
          return 0u;
        });
    return manager;
  });
  ASSERT_TRUE(client.Receive(Packet(18, Request(1, 0, ByteWriter().U32(1)))));
  auto messages = client.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].bytes, EventMessage(18, 3, 40, 0, 0));
  EXPECT_EQ(messages[1].bytes, Packet(18, ResponseHead(1, 0)));
}

TEST_F(RemoteClientEvents, EventsOfADeletedRemoteClientAreNotSent) {
  // The manager's destructor reports its devices as removed; the descriptor is gone by then.
  client.DeleteAllHidManagers();
  EXPECT_EQ(client.MessageCount(), 0u);
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "17 ClientId not found"));
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "Write failed in HidManagerRemoteClient::DeviceCallback"));
}

TEST_F(RemoteClientEvents, EventsOfAClientDroppedByTheHandshakeAreNotSent) {
  ASSERT_TRUE(client.Receive(Packet(0, ByteWriter().U16(0).U32(1))));
  auto messages = client.Messages();
  ASSERT_EQ(messages.size(), 1u) << "only the handshake reply";
  EXPECT_EQ(ReadAt<uint32_t>(messages[0].bytes, 0), 0u);
}

TEST_F(RemoteClientEvents, AFailedWriteIsLoggedAndTheCallbackReturnsZero) {
  client.FailWrites(true);
  EXPECT_EQ(opened.Raise(KVXUSB_MSG_BUTTON, 6, 0), 0u);
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "Write failed in HidManagerRemoteClient::DeviceCallback"));
  client.FailWrites(false);
}

TEST_F(RemoteClientEvents, ACallWithoutContextSendsNothing) {
  EXPECT_EQ(HidManagerRemoteClient::DeviceCallback(kDevInstance, kDevId, 1, 6, 0, 0), 0u);
  EXPECT_EQ(client.WriteCalls(), 0);
}

}  // namespace
