// The remote HID-manager server through the hop: the server starts the dispatcher stand-in,
// which carries its requests over the channel to the simulated-bus plug-in in an engine host's
// far-end mode. What the stand-in received is read back from its record file.
#define KVX_LOG_TAG "Test.LIB"
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "LogRecords.h"
#include "ServerLib/Remote/HidManagerRemoteServer.h"
#include "support/DispatcherClientSupport.h"
#include "support/HopFixture.h"

namespace {

using kvxtest::Bytes;

constexpr DWORD kAnswerMs = 20000;
constexpr uint64_t kContext = 0x1234567890ull;

// --- The callback's calls ---------------------------------------------------------------------

struct CallbackCall {
  uint32_t devInstance;
  uint32_t devId;
  uint32_t uMsg;
  uint64_t param1;
  uint64_t param2;
  uint64_t context;
  DWORD threadId;

  bool operator==(const CallbackCall& o) const {
    return devInstance == o.devInstance && devId == o.devId && uMsg == o.uMsg &&
           param1 == o.param1 && param2 == o.param2 && context == o.context;
  }
};

class CallbackLog {
 public:
  static CallbackLog& Instance() {
    static CallbackLog log;
    return log;
  }

  void Add(const CallbackCall& call) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.push_back(call);
    m_arrived.notify_all();
  }

  void Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.clear();
  }

  std::vector<CallbackCall> Calls() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls;
  }

  // The first call with this message, waiting up to timeoutMs for it.
  std::optional<CallbackCall> WaitFor(uint32_t uMsg, DWORD timeoutMs) {
    std::unique_lock<std::mutex> guard(m_lock);
    std::optional<CallbackCall> found;
    m_arrived.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
      for (const CallbackCall& call : m_calls) {
        if (call.uMsg == uMsg) {
          found = call;
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_arrived;
  std::vector<CallbackCall> m_calls;
};

uint64_t RecordingCallback(uint32_t devInstance, uint32_t devId, uint32_t uMsg, uint64_t param1,
                           uint64_t param2, uint64_t context) {
  CallbackLog::Instance().Add(
      {devInstance, devId, uMsg, param1, param2, context, ::GetCurrentThreadId()});
  return 0;
}

const uint64_t kCallback = HidDeviceCallbackToValue(&RecordingCallback);

// --- The hop ----------------------------------------------------------------------------------

class RemoteServerHop : public kvxtest::HopFixture {
 protected:
  // The far end's plug-in also serves "KvxCtrl" for the compatibility modes.
  RemoteServerHop() : HopFixture({L"wfapi64", L"wfapi64.dll", L"--alias-channel KvxCtrl"}) {}

  void SetUp() override {
    kvxtest::ClearLogRecords();
    CallbackLog::Instance().Clear();
    ASSERT_NO_FATAL_FAILURE(HopFixture::SetUp());
  }

  void ReleaseHopUsers() override { m_server.reset(); }

  HidManagerRemoteServer& MakeServer(HidManagerMode mode = HidManagerMode::Citrix2,
                                     DWORD responseTimeoutMs = kAnswerMs) {
    m_server = std::make_unique<HidManagerRemoteServer>(mode, kvxtest::ExpansionFor(),
                                                        responseTimeoutMs);
    return *m_server;
  }

  HidManagerError Open(HidManagerRemoteServer& server, OrvelloSupport orvello = ORVELLO_SUPPORT_NONE,
                       QuenmarkSupport quenmark = QUENMARK_SUPPORT_NONE,
                       Dolvane4Support dolvane4 = DOLVANE4_SUPPORT_NONE) {
    return server.Open(0, kCallback, nullptr, 0, kContext, orvello, quenmark, dolvane4);
  }

  // The requests the stand-in received, as hex, from the index `from` on.
  std::vector<std::string> Requests(size_t from = 0) const {
    std::vector<std::string> requests;
    const std::vector<std::string> lines = RequestLines();
    for (size_t i = from; i < lines.size(); ++i) {
      requests.push_back(lines[i].substr(lines[i].rfind(' ') + 1));
    }
    return requests;
  }

  // Waits until the stand-in recorded `count` requests.
  bool WaitForRequests(size_t count, DWORD timeoutMs = kAnswerMs) const {
    for (DWORD waited = 0; waited <= timeoutMs; waited += 50) {
      if (Requests().size() >= count) return true;
      ::Sleep(50);
    }
    return false;
  }

  std::unique_ptr<HidManagerRemoteServer> m_server;
};

const char kOpenPlain[] = "0100" "00000000" "00000000";
const char kBasicFileOperations[] = "2a00" "00000000";
const char kProtocolFeatures[] = "9001" "06000000" "b401" "00000000";

// Open connects, sends the request its switches call for and probes the plug-in's level.
TEST_F(RemoteServerHop, OpenSendsTheRequestOfItsSwitchesThenTheProbe) {
  StartHop();
  HidManagerRemoteServer& server = MakeServer();
  const struct {
    OrvelloSupport orvello;
    QuenmarkSupport quenmark;
    Dolvane4Support dolvane4;
    const char* request;
  } rows[] = {
      {ORVELLO_SUPPORT_NONE, QUENMARK_SUPPORT_NONE, DOLVANE4_SUPPORT_NONE, kOpenPlain},
      {OrvelloSupport{2}, QUENMARK_SUPPORT_NONE, DOLVANE4_SUPPORT_NONE,
       "2600" "00000000" "00000000" "02000000"},
      {OrvelloSupport{2}, QuenmarkSupport{2}, DOLVANE4_SUPPORT_NONE,
       "9001" "12000000" "a401" "00000000" "00000000" "02000000" "02000000"},
      {ORVELLO_SUPPORT_NONE, QUENMARK_SUPPORT_NONE, Dolvane4Support{2},
       "9001" "16000000" "ac01" "00000000" "00000000" "01000000" "01000000" "02000000"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.request);
    const size_t before = Requests().size();
    kvxtest::ClearLogRecords();
    ASSERT_EQ(Open(server, row.orvello, row.quenmark, row.dolvane4), ERR_NONE);
    const std::vector<std::string> sent = Requests(before);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], row.request);
    EXPECT_EQ(sent[1], kBasicFileOperations);
    EXPECT_EQ(sent[2], kProtocolFeatures);
    EXPECT_TRUE(kvxtest::LogContains("INFO", "client supports V4.6 level 2"));
    EXPECT_EQ(server.ClientProtocol().generation, ServerRemote::ClientProtocolGeneration::V4_4);
    EXPECT_EQ(server.Close(0), ERR_NONE);
  }
}

// The operations the next hop does not offer answer 12 and send nothing.
TEST_F(RemoteServerHop, NotSupportedOperationsSendNothing) {
  StartHop();
  HidManagerRemoteServer& server = MakeServer();
  ASSERT_EQ(Open(server), ERR_NONE);
  const std::vector<std::pair<const char*, std::function<HidManagerError(CHidManagerBase&)>>>
      operations = {
          {"SetZMRNumber", [](CHidManagerBase& m) { return m.SetZMRNumber(0, 1); }},
          {"SetSerialNumber", [](CHidManagerBase& m) { return m.SetSerialNumber(0, "1"); }},
          {"AssignButtonToDragonForMacEvent",
           [](CHidManagerBase& m) {
             return m.AssignButtonToDragonForMacEvent(0, ConfigButtons{1}, 1, 2, 3, 4);
           }},
          {"GetButtonDragonForMacEvent",
           [](CHidManagerBase& m) {
             uint16_t a = 0, b = 0;
             uint32_t c = 0, d = 0;
             return m.GetButtonDragonForMacEvent(0, ConfigButtons{1}, &a, &b, &c, &d);
           }},
          {"SetTL2Mode", [](CHidManagerBase& m) { return m.SetTL2Mode(0, 1); }},
          {"GetTL2Mode", [](CHidManagerBase& m) {
             uint32_t v = 0;
             return m.GetTL2Mode(0, &v);
           }},
          {"SetKeyboardMode", [](CHidManagerBase& m) { return m.SetKeyboardMode(0, 1); }},
          {"GetKeyboardMode", [](CHidManagerBase& m) {
             uint32_t v = 0;
             return m.GetKeyboardMode(0, &v);
           }},
          {"SetProductString", [](CHidManagerBase& m) { return m.SetProductString(0, "x"); }},
          {"SetFeatureIdentifier", [](CHidManagerBase& m) { return m.SetFeatureIdentifier(0, 1); }},
          {"RemoveDevice", [](CHidManagerBase& m) { return m.RemoveDevice(nullptr, 0); }},
          {"AddDevice", [](CHidManagerBase& m) { return m.AddDevice(nullptr, 0); }},
          {"RegisterDevice", [](CHidManagerBase& m) { return m.RegisterDevice(nullptr); }},
          {"SimulateButtonEvent", [](CHidManagerBase& m) { return m.SimulateButtonEvent(1, 2); }},
          {"GetRegCommandMode", [](CHidManagerBase& m) {
             uint32_t v = 0;
             return m.GetRegCommandMode(0, &v);
           }},
          {"SetRegCommandMode", [](CHidManagerBase& m) { return m.SetRegCommandMode(0, 200); }},
          // A text buffer larger than the protocol's field.
          {"GetSerialNumber", [](CHidManagerBase& m) {
             char text[26] = {};
             return m.GetSerialNumber(0, text, sizeof(text));
           }},
          {"GetProductString", [](CHidManagerBase& m) {
             char text[41] = {};
             return m.GetProductString(0, text, sizeof(text));
           }},
      };
  const size_t before = Requests().size();
  for (const auto& operation : operations) {
    EXPECT_EQ(operation.second(server), ERR_NOT_SUPPORTED) << operation.first;
  }
  // One request more proves the record is up to date: only it arrived.
  EXPECT_NE(server.GetNumHidDevices(0), ERR_FAILURE);
  ASSERT_TRUE(WaitForRequests(before + 1));
  EXPECT_EQ(Requests(before), std::vector<std::string>{"1500" "00000000"});
}

// A foot switch plugged on the far end calls back on the event thread; after Close returns no
// callback comes any more.
TEST_F(RemoteServerHop, FarEndDeviceEventsReachTheCallbackOnTheEventThreadUntilClose) {
  StartHop();
  HidManagerRemoteServer& server = MakeServer();
  ASSERT_EQ(Open(server), ERR_NONE);
  ASSERT_EQ(server.Activate(0, 0), ERR_NONE);
  EXPECT_EQ("ok", m_farEnd->Control("plug pedal 6212 buttons=3"));
  std::optional<CallbackCall> arrival =
      CallbackLog::Instance().WaitFor(KVXUSB_MSG_DEVICE_CHANGE, kAnswerMs);
  ASSERT_TRUE(arrival);
  EXPECT_EQ(*arrival, (CallbackCall{256, 0x18440911, 3, 40, 0, kContext, 0}));
  EXPECT_NE(arrival->threadId, ::GetCurrentThreadId());

  EXPECT_EQ(server.Close(0), ERR_NONE);
  const size_t afterClose = CallbackLog::Instance().Calls().size();
  EXPECT_EQ("ok", m_farEnd->Control("unplug pedal"));
  ::Sleep(500);
  EXPECT_EQ(CallbackLog::Instance().Calls().size(), afterClose);
}

// An answer that comes after its request's time-out fails only that request: the next one
// gets its own answer.
TEST_F(RemoteServerHop, AnswerAfterTheTimeOutFailsOnlyItsOwnRequest) {
  StartHop(L"--delay-response=1500");
  HidManagerRemoteServer& server = MakeServer();
  EXPECT_EQ("ok", m_farEnd->Control("plug pedal 6212 buttons=3"));
  ASSERT_EQ(Open(server), ERR_NONE);
  server.SetResponseTimeoutMs(1000);
  uint16_t zmr = 0;
  EXPECT_EQ(server.GetZMRNumber(0, &zmr), ERR_FAILURE);
  server.SetResponseTimeoutMs(kAnswerMs);
  // The late answer of GetZMRNumber arrives while GetSerialNumber waits, and is dropped; the
  // foot switch's own answer to 6 (no serial number) is what the call returns, not 11.
  char serial[25] = "unchanged";
  EXPECT_EQ(server.GetSerialNumber(0, serial, sizeof(serial)), ERR_NOT_SUPPORTED);
  EXPECT_STREQ(serial, "unchanged");
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "unawaited response dropped"));
  const std::vector<std::string> sent = Requests();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[sent.size() - 2], "0500" "00000000");
  EXPECT_EQ(sent.back(), "0600" "00000000");
}

// A request sent in two halves stays the only one out until its answer is taken: another
// thread's request waits for it, even once the answer is in. Dropped without its wait, it
// waits for the answer there, so the next request gets its own. A request of the sending
// thread itself meanwhile (a callback calling the server) goes out only after that answer,
// which is kept for the wait.
TEST_F(RemoteServerHop, ARequestInFlightKeepsOthersOutUntilItsAnswerIsTaken) {
  StartHop(L"--delay-response=300");
  HidManagerRemoteServer& server = MakeServer();
  EXPECT_EQ("ok", m_farEnd->Control("plug pedal 6212 buttons=3"));
  ASSERT_EQ(Open(server), ERR_NONE);
  const Bytes zmrRequest = kvxtest::Hex("0500 00000000");
  const size_t before = Requests().size();

  auto pending = server.SendMessage(5, zmrRequest.data(), static_cast<uint32_t>(zmrRequest.size()));
  std::atomic<bool> otherDone{false};
  std::thread other([&] {
    EXPECT_EQ(server.GetNumHidDevices(0), 1u);
    otherDone = true;
  });
  ::Sleep(700);  // the answer is in by now, and not taken
  EXPECT_FALSE(otherDone);
  EXPECT_EQ(Requests(before), std::vector<std::string>{"0500" "00000000"});
  const std::optional<Bytes> answer = server.WaitForResponse(std::move(pending));
  other.join();
  ASSERT_TRUE(answer);
  ASSERT_GE(answer->size(), 6u);
  EXPECT_EQ((*answer)[0], 5);
  EXPECT_EQ(Requests(before).back(), "1500" "00000000");

  pending = server.SendMessage(5, zmrRequest.data(), static_cast<uint32_t>(zmrRequest.size()));
  const ULONGLONG dropped = ::GetTickCount64();
  pending.reset();
  EXPECT_GE(::GetTickCount64() - dropped, 250u);
  EXPECT_EQ(server.GetNumHidDevices(0), 1u);

  pending = server.SendMessage(5, zmrRequest.data(), static_cast<uint32_t>(zmrRequest.size()));
  EXPECT_EQ(server.GetNumHidDevices(0), 1u);
  const std::optional<Bytes> kept = server.WaitForResponse(std::move(pending));
  ASSERT_TRUE(kept);
  EXPECT_EQ((*kept)[0], 5);
  // In the stand-in's record the nested request follows the answer it waited for.
  const std::vector<std::string> record = m_environment->Record();
  size_t lastZmr = 0, zmrAnswer = 0, nested = 0;
  for (size_t i = 0; i < record.size(); ++i) {
    const std::string& line = record[i];
    if (line.rfind("request ", 0) == 0 && line.size() > 12 &&
        line.compare(line.size() - 12, 12, "050000000000") == 0) {
      lastZmr = i;
    } else if (line.rfind("far ", 0) == 0 && line.compare(12, 4, "0500") == 0 && i > lastZmr) {
      zmrAnswer = i;
    } else if (line.rfind("request ", 0) == 0 && line.find(" 150000000000") != std::string::npos &&
               lastZmr != 0 && i > lastZmr) {
      nested = i;
    }
  }
  EXPECT_GT(zmrAnswer, lastZmr);
  EXPECT_GT(nested, zmrAnswer);
  EXPECT_FALSE(kvxtest::LogContains("ERRCODE", "unawaited response dropped"));
}

// Faults of the dispatcher end each request with 11, without waiting for the time-out.
TEST_F(RemoteServerHop, DispatcherFaultsGiveElevenAtOnce) {
  const struct {
    const wchar_t* switches;
    const char* what;
  } rows[] = {
      {L"--replace-response=2d010b000000", "a 301 instead of every answer"},
      {L"--no-connected", "the dispatcher not connected to the far end"},
      {L"--break-pipe", "the pipe breaks on the first request"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    StartHop(row.switches);
    HidManagerRemoteServer& server = MakeServer(HidManagerMode::Citrix2, kAnswerMs);
    const ULONGLONG start = ::GetTickCount64();
    EXPECT_EQ(Open(server), ERR_FAILURE);
    uint16_t zmr = 7;
    EXPECT_EQ(server.GetZMRNumber(0, &zmr), ERR_FAILURE);
    EXPECT_EQ(zmr, 7);
    EXPECT_EQ(server.GetNumHidDevices(0), ERR_FAILURE);
    EXPECT_LT(::GetTickCount64() - start, ULONGLONG{kAnswerMs});
    EndHop();
  }
}

// After a far-end reconnect a compatibility-mode server repeats Open, the probe, the saved
// configuration and activation, then tells the callback; an auto-detect mode repeats nothing.
TEST_F(RemoteServerHop, FarEndReconnectReplaysTheSavedStateInCompatibilityModes) {
  StartHop();
  HidManagerRemoteServer& server = MakeServer(HidManagerMode::CitrixCompatibility);
  EXPECT_EQ("ok", m_farEnd->Control("plug pedal 6212 buttons=3"));
  ASSERT_EQ(Open(server), ERR_NONE);
  ASSERT_EQ(server.SetGQTConfiguration(5), ERR_NONE);
  ASSERT_EQ(server.Activate(256, 0), ERR_NONE);
  const size_t before = Requests().size();
  EXPECT_EQ("ok", m_farEnd->Control("reconnect"));
  std::optional<CallbackCall> reconnected =
      CallbackLog::Instance().WaitFor(KVXUSB_MSG_REMOTE_RECONNECTED, kAnswerMs);
  ASSERT_TRUE(reconnected);
  EXPECT_EQ(*reconnected, (CallbackCall{0, 0, 10, 0, 0, kContext, 0}));
  EXPECT_NE(reconnected->threadId, ::GetCurrentThreadId());
  EXPECT_EQ(Requests(before),
            (std::vector<std::string>{kOpenPlain, kBasicFileOperations, kProtocolFeatures,
                                      "9001" "0a000000" "a201" "00000000" "05000000",
                                      "0300" "00010000"}));
}

TEST_F(RemoteServerHop, FarEndReconnectReplaysNothingInAnAutoDetectMode) {
  StartHop();
  HidManagerRemoteServer& server = MakeServer(HidManagerMode::Citrix2);
  ASSERT_EQ(Open(server), ERR_NONE);
  ASSERT_EQ(server.Activate(0, 0), ERR_NONE);
  const size_t before = Requests().size();
  EXPECT_EQ("ok", m_farEnd->Control("reconnect"));
  EXPECT_FALSE(CallbackLog::Instance().WaitFor(KVXUSB_MSG_REMOTE_RECONNECTED, 2000));
  EXPECT_TRUE(kvxtest::LogContains("INFO", "remote reconnect in HidManagerRemote::RemoteEventProcessor"));
  EXPECT_EQ(Requests(before), std::vector<std::string>{});
}

// A client that answers every later id with 12: Open with the fourth switch is refused without
// a probe; the plain Open probes down to generation 2, whose forms the operations then use,
// and what it does not offer answers 12 unsent.
TEST_F(RemoteServerHop, AnOlderClientGetsTheOlderFormsAndIsNotAskedForTheRest) {
  StartHop(L"--older-client");
  HidManagerRemoteServer& server = MakeServer();
  size_t before = Requests().size();
  EXPECT_EQ(Open(server, ORVELLO_SUPPORT_NONE, QUENMARK_SUPPORT_NONE, Dolvane4Support{2}),
            ERR_NOT_SUPPORTED);
  ASSERT_TRUE(WaitForRequests(before + 1));
  EXPECT_EQ(Requests(before).size(), 1u);

  before = Requests().size();
  ASSERT_EQ(Open(server), ERR_NONE);
  EXPECT_EQ(Requests(before),
            (std::vector<std::string>{kOpenPlain, kBasicFileOperations, kProtocolFeatures,
                                      "9001" "06000000" "9701" "00000000", "2c00" "00000000"}));
  EXPECT_EQ(server.ClientProtocol().generation, ServerRemote::ClientProtocolGeneration::V4_1);

  before = Requests().size();
  std::vector<_KVXUSB_DeviceDescription> descriptions;
  std::vector<KVXUSB_3rdPartyDevice> thirdParty;
  EXPECT_EQ(server.EnableDeviceConnectedWithDeviceInfo(1), ERR_NOT_SUPPORTED);
  EXPECT_EQ(server.GetAllDeviceDescriptions(descriptions), ERR_NOT_SUPPORTED);
  EXPECT_EQ(server.GetAll3rdPartyDevices(thirdParty), ERR_NOT_SUPPORTED);
  _KVXUSB_DeviceInfo info{};
  server.GetDeviceInfo(0, &info);
  ASSERT_TRUE(WaitForRequests(before + 1));
  EXPECT_EQ(Requests(before), std::vector<std::string>{"1800" "00000000"});
}

// A command mode without blocks sends both sizes 0 and none of the caller's bytes, and copies
// nothing back, though the recorder's answer to the query fills its blocks on the far end.
TEST_F(RemoteServerHop, ACommandModeWithoutBlocksSendsAndCopiesNothing) {
  StartHop();
  HidManagerRemoteServer& server = MakeServer();
  EXPECT_EQ("ok", m_farEnd->Control("plug rec 9500 as=krt3 serial=12345678 fw=3.90"));
  ASSERT_EQ(Open(server), ERR_NONE);
  uint8_t block1[64];
  uint8_t block2[20];
  std::memset(block1, 0xab, sizeof(block1));
  std::memset(block2, 0xcd, sizeof(block2));
  const size_t before = Requests().size();
  EXPECT_EQ(server.SetCommandModeEx(0, 1102, block1, block2), ERR_NONE);
  ASSERT_TRUE(WaitForRequests(before + 1));
  const std::string record = std::string(2 * (64 + 20), '0') + "4e040000" "00000000" "00000000";
  EXPECT_EQ(Requests(before), std::vector<std::string>{"2000" "00000000" + record});
  EXPECT_EQ(Bytes(block1, block1 + sizeof(block1)), Bytes(sizeof(block1), 0xab));
  EXPECT_EQ(Bytes(block2, block2 + sizeof(block2)), Bytes(sizeof(block2), 0xcd));
}

// A firmware image goes as its start (size and digest), then in chunks of at most 1500 bytes,
// only the last one marked as last.
TEST_F(RemoteServerHop, AFirmwareImageGoesInChunksMarkedLastOnlyAtTheEnd) {
  StartHop();
  HidManagerRemoteServer& server = MakeServer();
  EXPECT_EQ("ok", m_farEnd->Control("plug pedal 6212 buttons=3"));
  ASSERT_EQ(Open(server), ERR_NONE);
  Bytes image(3001);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i % 251);
  const size_t before = Requests().size();
  server.UpgradeFirmware(0, image.data(), static_cast<uint32_t>(image.size()));
  ASSERT_TRUE(WaitForRequests(before + 4));
  const std::vector<std::string> sent = Requests(before);
  ASSERT_EQ(sent.size(), 4u);

  const Bytes start = kvxtest::Hex(sent[0]);
  ASSERT_EQ(start.size(), 6u + 24u);
  EXPECT_EQ(Bytes(start.begin(), start.begin() + 10), kvxtest::Hex("2300" "00000000" "b90b0000"));

  const struct {
    size_t from;
    uint32_t size;
    uint8_t last;
  } chunks[] = {{0, 1500, 0}, {1500, 1500, 0}, {3000, 1, 1}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Bytes chunk = kvxtest::Hex(sent[1 + i]);
    ASSERT_EQ(chunk.size(), 6u + 1505u);
    EXPECT_EQ(Bytes(chunk.begin(), chunk.begin() + 6), kvxtest::Hex("2400" "00000000"));
    Bytes data(image.begin() + chunks[i].from, image.begin() + chunks[i].from + chunks[i].size);
    data.resize(1500, 0);
    EXPECT_EQ(Bytes(chunk.begin() + 6, chunk.begin() + 1506), data);
    uint32_t dataSize = 0;
    std::memcpy(&dataSize, chunk.data() + 1506, sizeof(dataSize));
    EXPECT_EQ(dataSize, chunks[i].size);
    EXPECT_EQ(chunk[1510], chunks[i].last);
  }
}

// The registry-compatibility mode in a local session has no pipe name: Open reports 13 instead
// of letting the exception out to a caller that cannot take it.
TEST_F(RemoteServerHop, OpenWithoutAPipeNameGivesThirteen) {
  HidManagerRemoteServer& server = MakeServer(HidManagerMode::RegistryCompatibility);
  EXPECT_EQ(Open(server), ERR_NOT_OPENED);
  EXPECT_TRUE(kvxtest::LogContains(
      "ERROR", "failed to name the dispatcher's pipe in HidManagerRemote::Open"));
  EXPECT_EQ(server.GetNumHidDevices(0), ERR_FAILURE);
}

// --- Close, destruction and a new callback from inside the callback ----------------------------

// What the callbacks below do on their first device change, on the event thread.
std::atomic<HidManagerRemoteServer*> g_closeOnArrival{nullptr};
std::atomic<HidManagerError> g_closeStatus{ERR_FAILURE};
std::unique_ptr<HidManagerRemoteServer> g_destroyOnArrival;
std::atomic<bool> g_destroyed{false};
std::atomic<int> g_otherCallbackCalls{0};

uint64_t ClosingCallback(uint32_t, uint32_t, uint32_t uMsg, uint64_t, uint64_t, uint64_t) {
  if (uMsg != KVXUSB_MSG_DEVICE_CHANGE) return 0;
  if (HidManagerRemoteServer* server = g_closeOnArrival.exchange(nullptr)) {
    g_closeStatus = server->Close(0);
  }
  return 0;
}

uint64_t DestroyingCallback(uint32_t, uint32_t, uint32_t uMsg, uint64_t, uint64_t, uint64_t) {
  if (uMsg == KVXUSB_MSG_DEVICE_CHANGE && g_destroyOnArrival) {
    g_destroyOnArrival.reset();
    g_destroyed = true;
  }
  return 0;
}

uint64_t OtherCallback(uint32_t, uint32_t, uint32_t, uint64_t, uint64_t, uint64_t) {
  ++g_otherCallbackCalls;
  return 0;
}

bool WaitUntilTrue(const std::function<bool()>& condition, DWORD timeoutMs = kAnswerMs) {
  for (DWORD waited = 0; waited <= timeoutMs; waited += 20) {
    if (condition()) return true;
    ::Sleep(20);
  }
  return false;
}

// A Close from inside the callback does not wait for its own thread: it returns, and the
// server can be opened again and destroyed afterwards.
TEST_F(RemoteServerHop, CloseInsideTheCallbackReturns) {
  StartHop();
  HidManagerRemoteServer& server = MakeServer();
  ASSERT_EQ(server.Open(0, HidDeviceCallbackToValue(&ClosingCallback), nullptr, 0, kContext,
                        ORVELLO_SUPPORT_NONE, QUENMARK_SUPPORT_NONE, DOLVANE4_SUPPORT_NONE),
            ERR_NONE);
  ASSERT_EQ(server.Activate(0, 0), ERR_NONE);
  g_closeStatus = ERR_FAILURE;
  g_closeOnArrival = &server;
  EXPECT_EQ("ok", m_farEnd->Control("plug pedal 6212 buttons=3"));
  ASSERT_TRUE(WaitUntilTrue([] { return g_closeStatus.load() == ERR_NONE; }));
  EXPECT_EQ(Open(server), ERR_NONE);
  EXPECT_EQ(server.Close(0), ERR_NONE);
}

// The server destroyed from inside its callback: the event thread ends on its own, nothing
// touches the gone server.
TEST_F(RemoteServerHop, DestructionInsideTheCallbackIsSafe) {
  StartHop();
  g_destroyed = false;
  g_destroyOnArrival = std::make_unique<HidManagerRemoteServer>(
      HidManagerMode::Citrix2, kvxtest::ExpansionFor(), kAnswerMs);
  ASSERT_EQ(g_destroyOnArrival->Open(0, HidDeviceCallbackToValue(&DestroyingCallback), nullptr,
                                     0, kContext, ORVELLO_SUPPORT_NONE, QUENMARK_SUPPORT_NONE,
                                     DOLVANE4_SUPPORT_NONE),
            ERR_NONE);
  ASSERT_EQ(g_destroyOnArrival->Activate(0, 0), ERR_NONE);
  EXPECT_EQ("ok", m_farEnd->Control("plug pedal 6212 buttons=3"));
  ASSERT_TRUE(WaitUntilTrue([] { return g_destroyed.load(); }));
  // Later events find no server; the process carries on.
  EXPECT_EQ("ok", m_farEnd->Control("unplug pedal"));
  ::Sleep(300);
}

// Activate with a callback for all devices replaces the callback for the events that follow.
TEST_F(RemoteServerHop, ActivateWithACallbackReplacesIt) {
  StartHop();
  HidManagerRemoteServer& server = MakeServer();
  ASSERT_EQ(Open(server), ERR_NONE);
  g_otherCallbackCalls = 0;
  ASSERT_EQ(server.Activate(0, HidDeviceCallbackToValue(&OtherCallback)), ERR_NONE);
  EXPECT_EQ("ok", m_farEnd->Control("plug pedal 6212 buttons=3"));
  EXPECT_TRUE(WaitUntilTrue([] { return g_otherCallbackCalls.load() > 0; }));
  EXPECT_TRUE(CallbackLog::Instance().Calls().empty());
  EXPECT_EQ(server.Close(0), ERR_NONE);
}

}  // namespace
