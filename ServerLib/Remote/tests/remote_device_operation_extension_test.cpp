// The device-operation extension of the remote server: against a canned far end (a dispatcher
// played by this test, which answers each method as the test says, malformed answers
// included), and through the hop to the simulated-bus plug-in in an engine host's far-end mode,
// where the extension's answers are compared with what the ordinary interface calls give.
#define KVX_LOG_TAG "Test.LIB"
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DeviceExtensionLib/RemoteDeviceInfoExtendedT.h"
#include "LogRecords.h"
#include "RemoteProtocol/HidManagerRemoteRecords.h"
#include "RemoteProtocol/WireBytes.h"
#include "ServerLib/IDeviceInfoSettingSink.h"
#include "ServerLib/RemoteDeviceOperationExtensionServer.h"
#include "ServerLib/Remote/HidManagerRemoteServer.h"
#include "StandIns/StandInModule.h"
#include "support/DispatcherClientSupport.h"
#include "support/HopFixture.h"

namespace {

using DeviceExtension::DeviceInfoExtended;
using kvxtest::Bytes;
using kvxtest::Hex;
using RemoteProtocol::WriteWire;

constexpr DWORD kAnswerMs = 20000;
constexpr uint64_t kAllFeatures = 0x3F;

Bytes Answer(uint16_t id, uint32_t code, const Bytes& data = {}) {
  Bytes answer;
  RemoteProtocol::AppendWire(answer, id);
  RemoteProtocol::AppendWire(answer, code);
  answer.insert(answer.end(), data.begin(), data.end());
  return answer;
}

template <typename Record>
Bytes BytesOf(const Record& record) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  return Bytes(bytes, bytes + sizeof(record));
}

// The method a request names: the inner id of a container.
uint16_t MethodOf(const Bytes& request) {
  if (request.size() < 2) return 0;
  const uint16_t id = RemoteProtocol::ReadWire<uint16_t>(request.data());
  if (id == 400 && request.size() >= 8) return RemoteProtocol::ReadWire<uint16_t>(request.data() + 6);
  return id;
}

// Records what the extension tells the wrapper.
class RecordingSink : public IDeviceInfoSettingSink {
 public:
  void SetState_EnableDeviceConnectedWithDeviceInfo(bool enable) override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.push_back(enable);
  }
  std::vector<bool> Calls() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.clear();
  }

 private:
  std::mutex m_lock;
  std::vector<bool> m_calls;
};

// A dispatcher played by this test for the second channel entry: its named objects, its pipe
// and handshake, then each request answered with the bytes set for its method (by default
// {id, 12}); every request is recorded.
class CannedDispatcher {
 public:
  CannedDispatcher() {
    const RemoteChannelNames& names = RemoteChannelTable::Get(RemoteChannelId::SecondChannel);
    m_mutex.Reset(::CreateMutexW(nullptr, FALSE, names.SingleInstanceMutexName));
    m_shutdown.Reset(::CreateEventW(nullptr, TRUE, FALSE, names.ShutdownEventName));
    m_connected.Reset(::CreateEventW(nullptr, TRUE, FALSE, names.ConnectedEventName));
    m_initialized.Reset(::CreateEventW(nullptr, TRUE, FALSE, names.InitializedEventName));
    ::ResetEvent(m_shutdown.Get());
    ::SetEvent(m_connected.Get());
    const std::wstring pipeName = std::wstring(names.PipeName) + L"_3";
    m_pipe.Reset(::CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                    PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                                    65536, 65536, 0, nullptr));
    ::SetEvent(m_initialized.Get());
    Set(1, Answer(1, 0));
    Set(2, Answer(2, 0));
    Set(42, Answer(42, 0));
    SetLevel(5, kAllFeatures);
    m_server = std::thread([this] { Serve(); });
  }
  ~CannedDispatcher() {
    m_stop = true;
    ::SetEvent(m_stopEvent.Get());
    m_server.join();
    ::ResetEvent(m_connected.Get());
    ::ResetEvent(m_initialized.Get());
  }

  void Set(uint16_t methodId, const Bytes& answer) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_answers[methodId] = answer;
  }
  // What the probe's 436 finds.
  void SetLevel(uint32_t level, uint64_t features) {
    RemoteProtocol::GetProtocolFeaturesResponse record{};
    record.protocolLevel = level;
    record.features = features;
    Set(436, Answer(436, 0, BytesOf(record)));
  }
  std::vector<Bytes> Requests() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
  }
  std::vector<uint16_t> MethodsFrom(size_t from) {
    std::vector<uint16_t> methods;
    const std::vector<Bytes> requests = Requests();
    for (size_t i = from; i < requests.size(); ++i) methods.push_back(MethodOf(requests[i]));
    return methods;
  }

 private:
  void Serve() {
    OVERLAPPED overlapped{};
    ScopedHandle2 event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    overlapped.hEvent = event.Get();
    if (!::ConnectNamedPipe(m_pipe.Get(), &overlapped) && ::GetLastError() == ERROR_IO_PENDING) {
      const HANDLE events[2] = {event.Get(), m_stopEvent.Get()};
      if (::WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
        ::CancelIoEx(m_pipe.Get(), &overlapped);
        DWORD ignored = 0;
        ::GetOverlappedResult(m_pipe.Get(), &overlapped, &ignored, TRUE);
        return;
      }
    }
    Bytes handshake;
    dispatchertest::ReadWithin(m_pipe.Get(), handshake, kAnswerMs, 64);
    Write(Hex("411f0000 01000000 01000000 00000000"));
    while (!m_stop) {
      // Interrupted only by the end: a read given up on a timer could lose a message that
      // arrived just then.
      Bytes request(210000, 0);
      const Overlapped::ReadResult read =
          Overlapped::Read(m_pipe.Get(), request.data(), static_cast<uint32_t>(request.size()),
                           {m_stopEvent.Get()});
      if (read.interrupted || read.error != 0) return;
      request.resize(read.numberOfBytesRead);
      Bytes answer;
      {
        std::lock_guard<std::mutex> guard(m_lock);
        m_requests.push_back(request);
        const uint16_t method = MethodOf(request);
        const auto found = m_answers.find(method);
        answer = found != m_answers.end() ? found->second : Answer(method, 12);
      }
      if (!answer.empty()) Write(answer);
    }
  }
  void Write(const Bytes& message) {
    Overlapped::Write(m_pipe.Get(), message.data(), static_cast<uint32_t>(message.size()), 5000);
  }

  ScopedHandle2 m_mutex, m_shutdown, m_connected, m_initialized, m_pipe;
  ScopedHandle2 m_stopEvent{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::mutex m_lock;
  std::map<uint16_t, Bytes> m_answers;
  std::vector<Bytes> m_requests;
  std::atomic<bool> m_stop{false};
  std::thread m_server;
};

// A wire form of the extended record with the given sizes, consistent unless changed after.
Bytes ExtendedWire(const DeviceInfoExtended& record, uint32_t statusSize = 16) {
  Bytes wire = DeviceExtension::RemoteDeviceInfoExtended::ToRemote(record);
  if (statusSize == 16) return wire;
  wire.insert(wire.end() - 4, statusSize - 16, 0xEE);
  WriteWire(wire.data(), 840 + 28 + statusSize);
  WriteWire(wire.data() + 8, statusSize);
  WriteWire(wire.data() + wire.size() - 4, ~840u ^ statusSize);
  return wire;
}

DeviceInfoExtended SomeRecord() {
  DeviceInfoExtended record{};
  record.zmrNumber = 6212;
  std::strcpy(record.serialNumber, "SN0042");
  record.statusValid = 1;
  record.info.dwDevInstance = 257;
  record.info.ProductID = 6212;
  record.status.dwStatus[0] = 0x11;
  record.status.dwStatus[3] = 0x44;
  return record;
}

class ExtensionOverACannedEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dispatchertest::StopDispatchers());
    ASSERT_TRUE(m_citrix.Loaded());
    m_environment = std::make_unique<kvxtest::StandInSessionEnvironment>(L"", L"");
    m_dispatcher = std::make_unique<CannedDispatcher>();
    m_server = std::make_shared<HidManagerRemoteServer>(HidManagerMode::Citrix2,
                                                        kvxtest::ExpansionFor(), kAnswerMs);
    ASSERT_EQ(m_server->Open(0, 0, nullptr, 0, 0, ORVELLO_SUPPORT_NONE, QUENMARK_SUPPORT_NONE,
                             DOLVANE4_SUPPORT_NONE),
              ERR_NONE);
    m_extension = std::make_unique<RemoteDeviceOperationExtensionServer>(m_server, Sink());
    kvxtest::ClearLogRecords();
  }
  void TearDown() override {
    m_extension.reset();
    m_server.reset();
    m_dispatcher.reset();
    m_environment.reset();
  }

  size_t Sent() { return m_dispatcher->Requests().size(); }
  // The fixture owns the sink; the extension only shares a reference to it.
  std::shared_ptr<IDeviceInfoSettingSink> Sink() {
    return std::shared_ptr<IDeviceInfoSettingSink>(std::shared_ptr<void>(), &m_sink);
  }

  kvxtest::StandInModule m_citrix{L"wfapi64", L"wfapi64.dll"};
  std::unique_ptr<kvxtest::StandInSessionEnvironment> m_environment;
  std::unique_ptr<CannedDispatcher> m_dispatcher;
  std::shared_ptr<HidManagerRemoteServer> m_server;
  RecordingSink m_sink;
  std::unique_ptr<RemoteDeviceOperationExtensionServer> m_extension;
};

TEST_F(ExtensionOverACannedEnd, TheExtendedRecordAndEachWayItsAnswerCanFail) {
  EXPECT_EQ(m_server->ClientProtocol().features.features, kAllFeatures);
  const DeviceInfoExtended record = SomeRecord();
  Bytes badCheck = ExtendedWire(record);
  badCheck.back() ^= 0x80;
  const Bytes whole = ExtendedWire(record);
  const Bytes cut(whole.begin(), whole.begin() + 450);
  const struct {
    const char* label;
    Bytes answer;  // empty: none at all
    HidManagerError status;
    const char* logged;
  } rows[] = {
      {"a whole record", Answer(430, 0, whole), ERR_NONE, ""},
      {"a newer peer's longer status", Answer(430, 0, ExtendedWire(record, 20)), ERR_NONE, ""},
      {"a wrong check word", Answer(430, 0, badCheck), ERR_FAILURE,
       "safety check failed in RemoteDeviceInfoExtendedT"},
      {"the lookup's own failure", Answer(430, 44, ExtendedWire(record)), 44,
       "failed to read response in RemoteDeviceOperationExtensionServer::GetDeviceInfo"},
      {"no data", Answer(430, 0), ERR_FAILURE, "not enough data in buffer in"},
      {"a cut record", Answer(430, 0, cut), ERR_FAILURE,
       "invalid total buffer size (840, 16, 450)"},
      {"the dispatcher's 301", Answer(301, 0), ERR_FAILURE,
       "DispatcherErrorInvalidState in HidManagerRemoteServer::ImplementRaw<>::ProcessResponse"},
      {"shorter than a head, dropped: the request times out", Hex("ae01 0000"), ERR_FAILURE,
       "WriteMessageAndWaitForResponse failed in"},
      {"another method's answer, dropped: the request times out", Answer(431, 0),
       ERR_FAILURE, "WriteMessageAndWaitForResponse failed in"},
  };
  m_server->SetResponseTimeoutMs(1500);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    kvxtest::ClearLogRecords();
    m_dispatcher->Set(430, row.answer);
    const size_t before = Sent();
    DeviceInfoExtended out;
    std::memset(&out, 0x77, sizeof(out));
    EXPECT_EQ(m_extension->GetDeviceInfoFromIndex(2, out), row.status);
    ASSERT_EQ(m_dispatcher->Requests().size(), before + 1);
    EXPECT_EQ(kvxtest::HexOf(m_dispatcher->Requests().back()), "9001" "06000000" "ae01" "02000000");
    if (row.status == ERR_NONE) {
      EXPECT_EQ(std::memcmp(&out, &record, sizeof(out)), 0);
    } else {
      EXPECT_EQ(out.zmrNumber, 0x7777) << "the caller's record is left alone";
      EXPECT_TRUE(kvxtest::LogContains("", row.logged));
    }
  }
  m_server->SetResponseTimeoutMs(kAnswerMs);

  // By id: 431 with the id as selector.
  m_dispatcher->Set(431, Answer(431, 0, ExtendedWire(record)));
  DeviceInfoExtended byId{};
  EXPECT_EQ(m_extension->GetDeviceInfoFromId(257, byId), ERR_NONE);
  EXPECT_EQ(kvxtest::HexOf(m_dispatcher->Requests().back()), "9001" "06000000" "af01" "01010000");
  EXPECT_EQ(byId.info.dwDevInstance, 257u);
}

// A client without the extension (level 3, no features) gets the interface requests the local
// extension builds the record from, and no 430, 432 or 437.
TEST_F(ExtensionOverACannedEnd, AnOlderClientGetsTheInterfaceRequestsInstead) {
  ASSERT_TRUE(m_server->SetClientProtocolVersion(3, nullptr).value_or(false));
  KVXUSB_DeviceInfo_02 info{};
  info.dwDevInstance = 256;
  m_dispatcher->Set(408, Answer(408, 0, BytesOf(info)));
  m_dispatcher->Set(5, Answer(5, 0, Bytes{0x44, 0x18}));
  size_t before = Sent();
  DeviceInfoExtended out{};
  EXPECT_EQ(m_extension->GetDeviceInfoFromIndex(0, out), ERR_NONE);
  EXPECT_EQ(m_dispatcher->MethodsFrom(before), (std::vector<uint16_t>{408, 5, 6, 404}));
  EXPECT_EQ(out.zmrNumber, 0x1844);
  EXPECT_EQ(out.statusValid, 0);

  before = Sent();
  DeviceExtension::KRTSettingsExtended settings{};
  EXPECT_EQ(m_extension->GetKRTSettingsExtended(256, settings), ERR_NOT_SUPPORTED);
  EXPECT_EQ(m_dispatcher->MethodsFrom(before), (std::vector<uint16_t>{31}));

  before = Sent();
  EXPECT_EQ(m_extension->GetClientInfo(), L"<unknown>");
  EXPECT_TRUE(kvxtest::LogContains("INFO", "remote client does not support GetClientInfo"));
  EXPECT_EQ(Sent(), before);
}

TEST_F(ExtensionOverACannedEnd, TheClientsTextOrUnknown) {
  RemoteProtocol::GetClientInfoResponse text{};
  const std::u16string version = u"10.0.19045";
  std::memcpy(text.text, version.data(), version.size() * sizeof(char16_t));
  RemoteProtocol::GetClientInfoResponse endless{};
  for (char16_t& unit : endless.text) unit = u'A';
  const Bytes whole = Answer(437, 0, BytesOf(text));
  const struct {
    const char* label;
    Bytes answer;
    const wchar_t* expected;
  } rows[] = {
      {"a text", whole, L"10.0.19045"},
      {"no NUL in the field", Answer(437, 0, BytesOf(endless)), L"<unknown>"},
      {"a cut field", Bytes(whole.begin(), whole.begin() + 300), L"<unknown>"},
      {"a failure", Answer(437, 44, BytesOf(text)), L"<unknown>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    m_dispatcher->Set(437, row.answer);
    const size_t before = Sent();
    EXPECT_EQ(m_extension->GetClientInfo(), row.expected);
    ASSERT_EQ(Sent(), before + 1);
    EXPECT_EQ(kvxtest::HexOf(m_dispatcher->Requests().back()), "9001" "06000000" "b501" "00000000");
  }

  // Feature bit 0x10 clear: nothing is asked.
  RemoteProtocol::GetProtocolFeaturesResponse without{};
  without.protocolLevel = 5;
  without.features = kAllFeatures & ~uint64_t{0x10};
  m_server->SetClientProtocolVersion(5, &without);
  const size_t before = Sent();
  EXPECT_EQ(m_extension->GetClientInfo(), L"<unknown>");
  EXPECT_EQ(Sent(), before);
}

// The wrapper hears of a combined initialisation only when the answer could be read.
TEST_F(ExtensionOverACannedEnd, TheCombinedInitialisationInformsTheWrapperOnlyWhenRead) {
  auto combined = [](uint32_t result, uint32_t flag, uint32_t count, size_t entries) {
    Bytes data;
    for (uint32_t field : {result, flag, count}) RemoteProtocol::AppendWire(data, field);
    for (size_t i = 0; i < entries; ++i) {
      _KVXUSB_DeviceDescription description{};
      description.wZMRNumber = static_cast<uint16_t>(6000 + i);
      description.dwDevInstance = static_cast<uint32_t>(256 + i);
      const Bytes bytes = BytesOf(description);
      data.insert(data.end(), bytes.begin(), bytes.end());
    }
    return Answer(433, 0, data);
  };
  const struct {
    const char* label;
    Bytes answer;
    HidManagerError result;
    bool descriptionsRead;
    size_t descriptions;
    std::vector<bool> informed;
  } rows[] = {
      {"two descriptions", combined(0, 1, 2, 2), ERR_NONE, true, 2, {true}},
      {"none read", combined(0, 0, 0, 0), ERR_NONE, false, 0, {false}},
      {"a count beyond the data", combined(0, 1, 1000, 2), ERR_NONE, true, 2, {true}},
      {"the far end's failure", Answer(433, 44), 44, false, 0, {}},
      {"no data", Answer(433, 0), ERR_FAILURE, false, 0, {}},
      {"shorter than its head", Answer(433, 0, Bytes(8, 1)), ERR_FAILURE, false, 0, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    m_sink.Clear();
    m_dispatcher->Set(433, row.answer);
    const size_t before = Sent();
    const DeviceExtension::CombinedInitializationResult result =
        m_extension->TessalineCombinedInitialization();
    EXPECT_EQ(m_dispatcher->MethodsFrom(before), std::vector<uint16_t>{433});
    EXPECT_EQ(result.result, row.result);
    EXPECT_EQ(result.descriptionsRead, row.descriptionsRead);
    ASSERT_EQ(result.descriptions.size(), row.descriptions);
    if (row.descriptions > 1) {
      EXPECT_EQ(result.descriptions[1].dwDevInstance, 257u);
    }
    EXPECT_EQ(m_sink.Calls(), row.informed);
  }
}

TEST_F(ExtensionOverACannedEnd, TheRecorderSettingsInOneRequest) {
  DeviceExtension::KRTSettingsExtended settings{};
  settings.entries[3][40][29] = 0x5C;
  const Bytes whole = Answer(432, 0, BytesOf(settings));
  m_dispatcher->Set(432, whole);
  DeviceExtension::KRTSettingsExtended out{};
  EXPECT_EQ(m_extension->GetKRTSettingsExtended(300, out), ERR_NONE);
  EXPECT_EQ(kvxtest::HexOf(m_dispatcher->Requests().back()), "9001" "06000000" "b001" "2c010000");
  EXPECT_EQ(out.entries[3][40][29], 0x5C);

  m_dispatcher->Set(432, Bytes(whole.begin(), whole.end() - 1));
  EXPECT_EQ(m_extension->GetKRTSettingsExtended(300, out), ERR_FAILURE);
}

// The expansion installs the remote extension over the server and frees the one before.
TEST_F(ExtensionOverACannedEnd, TheExpansionInstallsTheRemoteExtension) {
  RedirectionServerExpansion expansion(nullptr, nullptr, false);
  expansion.CreateDeviceOperationExtensionForRemote(m_server, Sink());
  ASSERT_TRUE(expansion.GetDeviceOperationExtension());
  std::weak_ptr<DeviceExtension::IDeviceOperationExtension> first =
      expansion.GetDeviceOperationExtension();
  ASSERT_NE(dynamic_cast<RemoteDeviceOperationExtensionServer*>(first.lock().get()), nullptr);
  m_dispatcher->Set(433, Answer(433, 0, Bytes(12, 0)));
  EXPECT_EQ(expansion.GetDeviceOperationExtension()->TessalineCombinedInitialization().result,
            ERR_NONE);
  EXPECT_EQ(m_sink.Calls(), std::vector<bool>{false});

  expansion.CreateDeviceOperationExtensionForRemote(m_server, nullptr);
  EXPECT_TRUE(first.expired());
  EXPECT_EQ(expansion.GetDeviceOperationExtension()->TessalineCombinedInitialization().result,
            ERR_NONE);
  EXPECT_EQ(m_sink.Calls(), std::vector<bool>{false}) << "no wrapper to inform";

  // The extension watches the server without keeping it: once its manager set lets it go, the
  // extension answers 11 and sends nothing.
  m_extension.reset();
  m_server.reset();
  const size_t sent = Sent();
  DeviceExtension::DeviceInfoExtended record{};
  EXPECT_EQ(expansion.GetDeviceOperationExtension()->GetDeviceInfoFromIndex(0, record), ERR_FAILURE);
  EXPECT_EQ(expansion.GetDeviceOperationExtension()->GetClientInfo(), L"<unknown>");
  EXPECT_EQ(Sent(), sent);
}

// --- Through the hop, against the simulated-bus plug-in --------------------------------------

bool SameInfoButTheDriveText(_KVXUSB_DeviceInfo a, _KVXUSB_DeviceInfo b) {
  std::memset(a.strDeviceData, 0, sizeof(a.strDeviceData));
  std::memset(b.strDeviceData, 0, sizeof(b.strDeviceData));
  return std::memcmp(&a, &b, sizeof(a)) == 0;
}

class ExtensionThroughTheHop : public kvxtest::HopFixture {
 protected:
  void SetUp() override {
    kvxtest::ClearLogRecords();
    ASSERT_NO_FATAL_FAILURE(HopFixture::SetUp());
    ASSERT_NO_FATAL_FAILURE(StartHop());
    m_server = std::make_shared<HidManagerRemoteServer>(HidManagerMode::Citrix2,
                                                        kvxtest::ExpansionFor(), kAnswerMs);
    EXPECT_EQ("ok", m_farEnd->Control("plug pedal 6212 buttons=3"));
    ASSERT_EQ(m_server->Open(0, 0, nullptr, 0, 0, ORVELLO_SUPPORT_NONE, QUENMARK_SUPPORT_NONE,
                             DOLVANE4_SUPPORT_NONE),
              ERR_NONE);
    ASSERT_TRUE(WaitForDevice());
    m_extension = std::make_unique<RemoteDeviceOperationExtensionServer>(m_server, Sink());
  }
  void ReleaseHopUsers() override {
    m_extension.reset();
    m_server.reset();
  }

  bool WaitForDevice() {
    for (int i = 0; i < 200; ++i) {
      if (m_server->GetNumHidDevices(0) == 1) return true;
      ::Sleep(50);
    }
    return false;
  }

  // The methods the stand-in carried, from the index `from` on.
  std::vector<uint16_t> MethodsFrom(size_t from) const {
    std::vector<uint16_t> methods;
    const std::vector<std::string> lines = RequestLines();
    for (size_t i = from; i < lines.size(); ++i) {
      methods.push_back(MethodOf(Hex(lines[i].substr(lines[i].rfind(' ') + 1))));
    }
    return methods;
  }
  size_t Carried() const { return RequestLines().size(); }

  std::shared_ptr<HidManagerRemoteServer> m_server;
  RecordingSink m_sink;
  std::shared_ptr<IDeviceInfoSettingSink> Sink() {
    return std::shared_ptr<IDeviceInfoSettingSink>(std::shared_ptr<void>(), &m_sink);
  }
  std::unique_ptr<RemoteDeviceOperationExtensionServer> m_extension;
};

// The plug-in's own level offers the extension: one 430 yields the device's record, the same
// one an older client's four interface requests give after the fallback.
TEST_F(ExtensionThroughTheHop, TheExtendedRecordInOneRequestOrFromTheInterface) {
  ASSERT_EQ(m_server->ClientProtocol().features.protocolLevel, 5u);
  ASSERT_EQ(m_server->ClientProtocol().features.features & kAllFeatures, kAllFeatures);
  _KVXUSB_DeviceInfo info{};
  ASSERT_EQ(m_server->GetDeviceInfo(0, &info), ERR_NONE);
  uint16_t zmr = 0;
  ASSERT_EQ(m_server->GetZMRNumber(info.dwDevInstance, &zmr), ERR_NONE);

  size_t before = Carried();
  DeviceInfoExtended extended{};
  ASSERT_EQ(m_extension->GetDeviceInfoFromIndex(0, extended), ERR_NONE);
  EXPECT_EQ(MethodsFrom(before), std::vector<uint16_t>{430});
  EXPECT_EQ(extended.zmrNumber, zmr);
  EXPECT_EQ(extended.info.dwDevInstance, info.dwDevInstance);
  EXPECT_EQ(extended.info.ProductID, 6212);
  // The plug-in's interface answer carries its drive-redirection text where the extension's
  // record has the device's own (none for a foot switch); the rest is the same.
  EXPECT_STREQ(extended.info.strDeviceData, "");
  EXPECT_TRUE(SameInfoButTheDriveText(extended.info, info));

  ASSERT_TRUE(m_server->SetClientProtocolVersion(3, nullptr).value_or(false));
  before = Carried();
  DeviceInfoExtended fallback{};
  ASSERT_EQ(m_extension->GetDeviceInfoFromIndex(0, fallback), ERR_NONE);
  EXPECT_EQ(MethodsFrom(before), (std::vector<uint16_t>{408, 5, 6, 404}));
  // 408 carries the older record, the leading part of the current one.
  _KVXUSB_DeviceInfo leading = extended.info;
  std::memset(reinterpret_cast<uint8_t*>(&leading) + sizeof(KVXUSB_DeviceInfo_02), 0,
              sizeof(leading) - sizeof(KVXUSB_DeviceInfo_02));
  EXPECT_TRUE(SameInfoButTheDriveText(fallback.info, leading));
  EXPECT_EQ(fallback.zmrNumber, extended.zmrNumber);
  EXPECT_STREQ(fallback.serialNumber, extended.serialNumber);
  EXPECT_EQ(fallback.statusValid, extended.statusValid);
  EXPECT_EQ(std::memcmp(&fallback.status, &extended.status, sizeof(fallback.status)), 0);
}

// The combined initialisation in one request, or from its interface calls: the wrapper hears
// of either.
TEST_F(ExtensionThroughTheHop, TheCombinedInitialisationInformsTheWrapper) {
  size_t before = Carried();
  const DeviceExtension::CombinedInitializationResult remote =
      m_extension->TessalineCombinedInitialization();
  EXPECT_EQ(MethodsFrom(before), std::vector<uint16_t>{433});
  EXPECT_EQ(remote.result, ERR_NONE);
  EXPECT_TRUE(remote.descriptionsRead);
  EXPECT_EQ(m_sink.Calls(), std::vector<bool>{true});

  ASSERT_TRUE(m_server->SetClientProtocolVersion(3, nullptr).value_or(false));
  before = Carried();
  m_sink.Clear();
  const DeviceExtension::CombinedInitializationResult local =
      m_extension->TessalineCombinedInitialization();
  EXPECT_EQ(MethodsFrom(before).front(), 425) << "not a 433";
  EXPECT_EQ(m_sink.Calls().size(), 1u);
  EXPECT_EQ(local.descriptionsRead, m_sink.Calls().front());
}

}  // namespace
