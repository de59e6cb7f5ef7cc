// Device events and dispatched requests never wait for each other.
//
// The device library delivers events on its own threads while it holds its device-list lock,
// and a dispatched operation may take the manager's and that list's locks, or wait for a device
// thread (the activation hand-shake). The fake manager below does exactly that. If the event
// path waited for the client's dictionary lock, which every dispatch holds, the hand-shake
// would run into its time-out and the concurrent run would hang; a watchdog ends the test
// instead of letting it hang.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "kvxusblb/HidManagerBase.h"
#include "kvxusblb/testing/Watchdog.h"
#include "support/ManagerFactoryDouble.h"
#include "support/RecordingRemoteClient.h"
#include "support/WireBytes.h"

using namespace clienttest;
using ::testing::_;
using ::testing::NiceMock;
using namespace std::chrono_literals;

namespace {

constexpr auto kHandshakeTimeout = 4000ms;
constexpr uint32_t kStatusTimedOut = 17;

// A manager with a device thread, a manager lock and a device-list lock, locked in the device
// library's order: manager, then list; events are raised under the list lock.
class EventRaisingManager : public NiceMock<MockHidManager> {
 public:
  explicit EventRaisingManager(bool continuousEvents) : m_Continuous(continuousEvents) {
    ON_CALL(*this, Open(_, _, _, _, _, _, _, _))
        .WillByDefault([this](uint32_t, uint64_t callback, void*, int32_t, uint64_t context,
                              OrvelloSupport, QuenmarkSupport, Dolvane4Support) {
          std::lock_guard<std::mutex> manager(m_ManagerLock);
          std::lock_guard<std::mutex> list(m_ListLock);
          m_Callback = HidDeviceCallbackFromValue(callback);
          m_Context = context;
          if (!m_Thread.joinable()) m_Thread = std::thread([this] { DeviceThread(); });
          return 0u;
        });
    // Like activating a device: wait until the device thread has delivered an event.
    ON_CALL(*this, SetLED(_, _, _, _)).WillByDefault([this](uint32_t, uint32_t, uint32_t, uint32_t) {
      return HandshakeWithDeviceThread();
    });
    // Like Close: the removal is reported on the calling thread, under both locks.
    ON_CALL(*this, Close(_)).WillByDefault([this](uint32_t) {
      std::lock_guard<std::mutex> manager(m_ManagerLock);
      std::lock_guard<std::mutex> list(m_ListLock);
      Raise(KVXUSB_MSG_DEVICE_CHANGE, KVXUSB_CONNECT_REMOVED);
      return 0u;
    });
    ON_CALL(*this, GetNumHidDevices(_)).WillByDefault([this](uint32_t) {
      std::lock_guard<std::mutex> manager(m_ManagerLock);
      std::lock_guard<std::mutex> list(m_ListLock);
      return 1u;
    });
  }

  ~EventRaisingManager() override {
    {
      std::lock_guard<std::mutex> state(m_StateLock);
      m_Stop = true;
    }
    m_Wake.notify_all();
    if (m_Thread.joinable()) m_Thread.join();
    // Shutting down reports the devices as removed, as the real manager does.
    std::lock_guard<std::mutex> list(m_ListLock);
    Raise(KVXUSB_MSG_DEVICE_CHANGE, KVXUSB_CONNECT_REMOVED);
  }

  int EventsRaised() const { return m_EventsRaised.load(); }

 private:
  HidManagerError HandshakeWithDeviceThread() {
    std::lock_guard<std::mutex> manager(m_ManagerLock);
    if (!m_Thread.joinable()) return ERR_NOT_OPENED;  // no device thread to wait for
    std::unique_lock<std::mutex> state(m_StateLock);
    uint64_t wanted = m_Delivered + 1;
    m_Requested = true;
    m_Wake.notify_all();
    bool delivered = m_Wake.wait_for(state, kHandshakeTimeout, [&] { return m_Delivered >= wanted; });
    return delivered ? 0u : kStatusTimedOut;
  }

  void DeviceThread() {
    for (;;) {
      {
        std::unique_lock<std::mutex> state(m_StateLock);
        m_Wake.wait_for(state, 1ms, [this] { return m_Stop || m_Requested || m_Continuous; });
        if (m_Stop) return;
        if (!m_Requested && !m_Continuous) continue;
        m_Requested = false;
      }
      {
        std::lock_guard<std::mutex> list(m_ListLock);
        Raise(KVXUSB_MSG_BUTTON, 6);
      }
      {
        std::lock_guard<std::mutex> state(m_StateLock);
        ++m_Delivered;
      }
      m_Wake.notify_all();
      // A real device reports at its own pace; a tight loop would only starve the list lock.
      if (m_Continuous) std::this_thread::sleep_for(1ms);
    }
  }

  // Called with the list lock held.
  void Raise(uint32_t uMsg, uint64_t dwParam1) {
    if (m_Callback == nullptr) return;
    ++m_EventsRaised;
    m_Callback(256, 0x25120911, uMsg, dwParam1, 0, m_Context);
  }

  const bool m_Continuous;
  std::mutex m_ManagerLock;
  std::mutex m_ListLock;
  HidDeviceCallback m_Callback = nullptr;
  uint64_t m_Context = 0;

  std::mutex m_StateLock;
  std::condition_variable m_Wake;
  bool m_Stop = false;
  bool m_Requested = false;
  uint64_t m_Delivered = 0;
  std::atomic<int> m_EventsRaised{0};
  std::thread m_Thread;
};

const Bytes kOpen = Request(1, 0, ByteWriter().U32(1));

bool IsWellFormed(const Bytes& message) {
  if (message.size() < 10) return false;
  uint16_t id = ReadAt<uint16_t>(message, 4);
  if (id == 200) return message.size() == 4 + 298;
  return true;
}

TEST(RemoteClientDeadlock, DispatchWaitingForADeviceThreadGetsItsEvent) {
  ManagerFactoryDouble factory;
  factory.SetBuilder([] { return std::make_shared<EventRaisingManager>(false); });
  RecordingRemoteClient client;
  kvxtest::Watchdog watchdog(60s, "request waiting for a device thread");

  ASSERT_TRUE(client.Receive(Packet(5, kOpen)));
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    client.Clear();
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.Receive(Packet(5, Request(7, 0, ByteWriter().U32(0).U32(0).U32(1)))));
    auto took = std::chrono::steady_clock::now() - started;
    auto messages = client.Messages();
    ASSERT_EQ(messages.size(), 2u);
    // The event left while the request was being dispatched, and the request did not time out.
    EXPECT_EQ(ReadAt<uint16_t>(messages[0].bytes, 4), 200);
    EXPECT_EQ(messages[1].bytes, Packet(5, ResponseHead(7, 0)));
    EXPECT_LT(took, kHandshakeTimeout / 2);
  }
}

TEST(RemoteClientDeadlock, EventsRequestsAndTeardownRunConcurrently) {
  ManagerFactoryDouble factory;
  factory.SetBuilder([] { return std::make_shared<EventRaisingManager>(true); });
  RecordingRemoteClient client;
  kvxtest::Watchdog watchdog(90s, "events, requests and teardown running concurrently");

  std::atomic<bool> done{false};
  // The session window's thread: the channel layer stops and deletes everything on its own.
  std::thread windowThread([&] {
    while (!done.load()) {
      client.StopOnAllDevices();
      std::this_thread::sleep_for(3ms);
      client.DeleteAllHidManagers();
      std::this_thread::sleep_for(5ms);
    }
  });

  int responses = 0;
  for (int round = 0; round < 200; ++round) {
    const uint32_t clientId = 5 + round % 3;
    client.Receive(Packet(clientId, kOpen));
    client.Receive(Packet(clientId, Request(21, 0)));                      // manager + list lock
    client.Receive(Packet(clientId, Request(7, 0, Bytes(12, 0))));          // waits for the device
    client.Receive(Packet(clientId, Request(2, 0)));                       // removal on this thread
    if (round % 25 == 0) client.Receive(Packet(0, ByteWriter().U16(0).U32(1)));
    responses += 4;
  }
  done = true;
  windowThread.join();
  client.DeleteAllHidManagers();

  auto messages = client.Messages();
  size_t events = 0;
  for (const auto& message : messages) {
    ASSERT_TRUE(IsWellFormed(message.bytes));
    if (ReadAt<uint16_t>(message.bytes, 4) == 200) ++events;
  }
  EXPECT_GT(events, 0u);
  EXPECT_GT(messages.size(), events);
}

}  // namespace
