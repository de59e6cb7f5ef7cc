// The dispatcher stand-in in a process of its own: this test is its pipe client (as the server
// library is) and its far end (as the engine host's far-end mode is).
#include <gtest/gtest.h>

#include "kvxusblb/testing/HexBytes.h"
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#define KVX_LOG_TAG "Test.LIB"
#include "DispatcherStandIn/testing/StandInSession.h"

namespace {

using namespace dispatchertest;

using kvxtest::Hex;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes ClientId(uint32_t id) {
  return Bytes{static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
               static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 24)};
}

uint32_t ClientIdOf(const Bytes& packet) {
  return packet.size() < 4 ? 0 : packet[0] | packet[1] << 8 | packet[2] << 16 | static_cast<uint32_t>(packet[3]) << 24;
}

// None: the event does not exist; else whether it is set.
std::optional<bool> EventState(const wchar_t* name) {
  HANDLE event = ::OpenEventW(SYNCHRONIZE, FALSE, name);
  if (event == nullptr) return std::nullopt;
  const bool set = ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
  ::CloseHandle(event);
  return set;
}

bool WaitForEvent(const wchar_t* name, DWORD timeoutMs) {
  for (DWORD waited = 0; waited <= timeoutMs; waited += 20) {
    if (EventState(name).value_or(false)) return true;
    ::Sleep(20);
  }
  return false;
}

const Bytes kPipeHandshake = Hex("411f0000 01000000");
const Bytes kPipeHandshakeAnswer = Hex("411f0000 01000000 01000000 00000000");
const Bytes kChannelHandshake = Hex("00000000 0000 01000000");
const Bytes kChannelHandshakeReply = Hex("00000000 0100 01000000 00 01000000");
const Bytes kReconnect = Hex("2c01 00000000");

constexpr DWORD kStartMs = 10000;
constexpr DWORD kQuietMs = 400;

// One stand-in with its far end and pipe clients; the stand-in is stopped by its event at the
// end and must end with 0.
class DispatcherStandInTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(StopDispatchers());
    static int counter = 0;
    m_farEndName = L"DispTest" + std::to_wstring(::GetCurrentProcessId()) + L"_" + std::to_wstring(++counter);
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    m_recordPath = std::wstring(temp) + L"kvx_dispatcher_" + m_farEndName + L".txt";
    ::DeleteFileW(m_recordPath.c_str());
    ::SetEnvironmentVariableW(ChannelTransport::kFarEndVariable, m_farEndName.c_str());
    ::SetEnvironmentVariableW(ChannelTransport::kSessionIdVariable, L"3");
    ::SetEnvironmentVariableW(L"KVX_DISPATCHER_OPTIONS", nullptr);
  }
  void TearDown() override {
    if (m_standIn) {
      EXPECT_TRUE(StopDispatchers());
      EXPECT_EQ(m_standIn->WaitForExit(10000), std::optional<DWORD>(0));
    }
    m_clients.clear();
    m_standIn.reset();
    m_farEnd.reset();
    ::DeleteFileW(m_recordPath.c_str());
  }

  const RemoteChannelNames& Entry(RemoteChannelId id) { return RemoteChannelTable::Get(id); }
  std::wstring PipeName(RemoteChannelId id) { return std::wstring(Entry(id).PipeName) + L"_3"; }

  // Starts the stand-in for the channel entry with the switches; the far end serves its channel.
  void Start(const std::wstring& mode, const std::wstring& switches,
             RemoteChannelId entry = RemoteChannelId::SecondChannel) {
    m_entry = entry;
    m_farEnd = std::make_unique<TestFarEnd>(m_farEndName, Entry(entry).ChannelName);
    m_standIn = std::make_unique<StandInProcess>();
    ASSERT_TRUE(m_standIn->Start(mode + L" --record=\"" + m_recordPath + L"\" " + switches));
  }

  // The stand-in connects to the far end and opens the channel with its handshake.
  void AnswerChannelHandshake() {
    ASSERT_TRUE(m_farEnd->Accept(kStartMs));
    EXPECT_EQ(m_farEnd->Read(kStartMs), kChannelHandshake);
    ASSERT_TRUE(m_farEnd->Write(kChannelHandshakeReply));
  }

  // A new pipe client after the pipe handshake; its answer in `answer`.
  TestPipeClient& ConnectClient(std::optional<Bytes>& answer) {
    m_clients.push_back(std::make_unique<TestPipeClient>());
    TestPipeClient& client = *m_clients.back();
    EXPECT_TRUE(client.Connect(PipeName(m_entry), kStartMs));
    EXPECT_TRUE(client.Write(kPipeHandshake));
    answer = client.Read(kStartMs);
    return client;
  }
  TestPipeClient& ConnectClient() {
    std::optional<Bytes> answer;
    TestPipeClient& client = ConnectClient(answer);
    EXPECT_EQ(answer, kPipeHandshakeAnswer);
    return client;
  }

  // Sends a request and gives the client id the far end saw it under.
  uint32_t RequestReachesFarEnd(TestPipeClient& client, const Bytes& request) {
    EXPECT_TRUE(client.Write(request));
    std::optional<Bytes> packet = m_farEnd->Read(kStartMs);
    EXPECT_TRUE(packet);
    if (!packet) return 0;
    EXPECT_EQ(Bytes(packet->begin() + 4, packet->end()), request);
    return ClientIdOf(*packet);
  }

  std::string Record() {
    HANDLE file = ::CreateFileW(m_recordPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "";
    std::string text(1 << 20, '\0');
    DWORD got = 0;
    ::ReadFile(file, &text[0], static_cast<DWORD>(text.size()), &got, nullptr);
    ::CloseHandle(file);
    text.resize(got);
    return text;
  }

  std::wstring m_farEndName;
  std::wstring m_recordPath;
  RemoteChannelId m_entry = RemoteChannelId::SecondChannel;
  std::unique_ptr<TestFarEnd> m_farEnd;
  std::unique_ptr<StandInProcess> m_standIn;
  std::vector<std::unique_ptr<TestPipeClient>> m_clients;
};

TEST_F(DispatcherStandInTest, ServesItsEntryAndAnswersBothHandshakes) {
  Start(L"Citrix2", L"");
  const RemoteChannelNames& entry = Entry(RemoteChannelId::SecondChannel);
  AnswerChannelHandshake();
  EXPECT_TRUE(WaitForEvent(entry.ConnectedEventName, kStartMs));
  EXPECT_TRUE(WaitForEvent(entry.InitializedEventName, kStartMs));
  EXPECT_EQ(EventState(entry.ShutdownEventName), std::optional<bool>(false));
  EXPECT_TRUE(MutexExists(entry.SingleInstanceMutexName));
  EXPECT_EQ(PipeName(RemoteChannelId::SecondChannel), L"\\\\.\\pipe\\CorvaneZevavu_Dispatcher2Server_3");
  ConnectClient();
  EXPECT_NE(Record().find("client 1"), std::string::npos);
}

struct ModeCase {
  const char* name;
  const wchar_t* mode;
  RemoteChannelId entry;
};

class DispatcherStandInModes : public DispatcherStandInTest,
                               public ::testing::WithParamInterface<ModeCase> {};

// Modes 4-6 use the second entry, all others (none given: the older dispatcher's mode) the first.
TEST_P(DispatcherStandInModes, DecideTheEntry) {
  Start(GetParam().mode, L"", GetParam().entry);
  AnswerChannelHandshake();
  EXPECT_TRUE(WaitForEvent(Entry(GetParam().entry).ConnectedEventName, kStartMs));
  ConnectClient();
}

INSTANTIATE_TEST_SUITE_P(Table, DispatcherStandInModes,
                         ::testing::Values(ModeCase{"None", L"", RemoteChannelId::FirstChannel},
                                           ModeCase{"WTS2", L"WTS2", RemoteChannelId::SecondChannel},
                                           ModeCase{"VMware2", L"vmware2", RemoteChannelId::SecondChannel},
                                           ModeCase{"Citrix1", L"Citrix1", RemoteChannelId::FirstChannel},
                                           ModeCase{"WTSCompatibility", L"WTSCompatibility",
                                                    RemoteChannelId::FirstChannel}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DispatcherStandInTest, UnknownModeOrSwitchEndsWithoutServing) {
  for (const wchar_t* arguments : {L"Local", L"Citrix2 --no-such-switch", L"Citrix2 --handshake=odd"}) {
    SCOPED_TRACE(std::string(arguments, arguments + wcslen(arguments)));
    StandInProcess standIn;
    ASSERT_TRUE(standIn.Start(arguments));
    EXPECT_EQ(standIn.WaitForExit(kStartMs), std::optional<DWORD>(2));
  }
}

TEST_F(DispatcherStandInTest, SecondInstanceOfAnEntryEndsAtOnce) {
  Start(L"Citrix2", L"");
  AnswerChannelHandshake();
  ASSERT_TRUE(WaitForEvent(Entry(RemoteChannelId::SecondChannel).InitializedEventName, kStartMs));
  StandInProcess second;
  ASSERT_TRUE(second.Start(L"WTS2"));
  EXPECT_EQ(second.WaitForExit(kStartMs), std::optional<DWORD>(3));
}

// Each client gets an id of its own; requests reach the far end behind it, answers (unwrapped)
// and device events go back only to the client whose id they carry.
TEST_F(DispatcherStandInTest, RoutesByClientId) {
  Start(L"Citrix2", L"");
  AnswerChannelHandshake();
  TestPipeClient& first = ConnectClient();
  TestPipeClient& second = ConnectClient();
  const uint32_t firstId = RequestReachesFarEnd(first, Hex("0500 01000000"));
  const uint32_t secondId = RequestReachesFarEnd(second, Hex("9001 06000000 9701 00000000"));
  EXPECT_NE(firstId, 0u);
  EXPECT_NE(secondId, 0u);
  EXPECT_NE(firstId, secondId);

  ASSERT_TRUE(m_farEnd->Write(Cat({ClientId(secondId), Hex("9001 0a000000 9701 00000000 05000000")})));
  EXPECT_EQ(second.Read(kStartMs), Hex("9701 00000000 05000000"));
  EXPECT_FALSE(first.Read(kQuietMs));

  ASSERT_TRUE(m_farEnd->Write(Cat({ClientId(firstId), Hex("0500 00000000 11223344")})));
  EXPECT_EQ(first.Read(kStartMs), Hex("0500 00000000 11223344"));
  const Bytes event = Cat({Hex("c800 00000000"), Bytes(292, 0x40)});
  ASSERT_TRUE(m_farEnd->Write(Cat({ClientId(firstId), event})));
  EXPECT_EQ(first.Read(kStartMs), event);
  EXPECT_FALSE(second.Read(kQuietMs));

  // An answer for an id nobody holds goes nowhere.
  ASSERT_TRUE(m_farEnd->Write(Cat({ClientId(77), Hex("0500 00000000 00000000")})));
  EXPECT_FALSE(first.Read(kQuietMs));
  EXPECT_NE(Record().find("no-client 77"), std::string::npos);
}

// A pipe message longer than any request is dropped whole; the next one goes on as usual.
TEST_F(DispatcherStandInTest, DropsAnOverLongRequestWhole) {
  Start(L"Citrix2", L"");
  AnswerChannelHandshake();
  TestPipeClient& client = ConnectClient();
  ASSERT_TRUE(client.Write(Bytes(250000, 0x05)));
  EXPECT_NE(RequestReachesFarEnd(client, Hex("0500 01000000")), 0u);
  EXPECT_FALSE(m_farEnd->Read(kQuietMs));
  EXPECT_NE(Record().find("request-too-long 1"), std::string::npos);
}

// A message the far end cut into full chunks is handed on once, whole.
TEST_F(DispatcherStandInTest, JoinsChunksOfTheFarEnd) {
  Start(L"Citrix2", L"--chunk-size=5");
  ASSERT_TRUE(m_farEnd->Accept(kStartMs));
  EXPECT_EQ(m_farEnd->Read(kStartMs), kChannelHandshake);
  for (const char* chunk : {"00000000 01", "00 01000000", "00 01000000"}) ASSERT_TRUE(m_farEnd->Write(Hex(chunk)));
  TestPipeClient& client = ConnectClient();
  const uint32_t id = RequestReachesFarEnd(client, Hex("9001 06000000 9701 00000000"));
  const Bytes answer = Cat({ClientId(id), Hex("9001 0a000000 9701 00000000 05000000")});
  for (size_t at = 0; at < answer.size(); at += 5) {
    ASSERT_TRUE(m_farEnd->Write(Bytes(answer.begin() + at, answer.begin() + at + 5)));
  }
  EXPECT_EQ(client.Read(kStartMs), Hex("9701 00000000 05000000"));
  EXPECT_FALSE(client.Read(kQuietMs));
}

// The moments each request and answer passed come out when the stand-in stops, in order along
// a message's way and after the request they answer; device events are not listed.
TEST_F(DispatcherStandInTest, TimingListsRequestsAndAnswersWhenStopped) {
  const std::wstring timingPath = m_recordPath + L".timing";
  ::DeleteFileW(timingPath.c_str());
  Start(L"Citrix2", L"--timing=\"" + timingPath + L"\"");
  AnswerChannelHandshake();
  TestPipeClient& client = ConnectClient();
  const uint32_t id = RequestReachesFarEnd(client, Hex("0500 01000000"));
  ASSERT_TRUE(m_farEnd->Write(Cat({ClientId(id), Hex("c800 00000000"), Bytes(292, 0x40)})));
  ASSERT_TRUE(m_farEnd->Write(Cat({ClientId(id), Hex("0500 00000000 1122")})));
  EXPECT_EQ(client.Read(kStartMs).value_or(Bytes()).size(), 298u);
  EXPECT_EQ(client.Read(kStartMs), Hex("0500 00000000 1122"));
  ASSERT_TRUE(StopDispatchers());
  ASSERT_EQ(m_standIn->WaitForExit(10000), std::optional<DWORD>(0));

  std::ifstream file{std::filesystem::path(timingPath)};
  std::vector<std::string> kinds;
  std::vector<long long> moments;
  for (std::string line; std::getline(file, line);) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind != "frequency") {
      unsigned method = 0;
      words >> method;
      EXPECT_EQ(method, 5u) << line;
    }
    kinds.push_back(kind);
    for (long long moment = 0; words >> moment;) moments.push_back(moment);
  }
  ::DeleteFileW(timingPath.c_str());
  EXPECT_EQ(kinds, (std::vector<std::string>{"frequency", "request", "answer"}));
  ASSERT_EQ(moments.size(), 7u);  // the frequency, two of the request, four of the answer
  EXPECT_GT(moments[0], 0);
  EXPECT_TRUE(std::is_sorted(moments.begin() + 1, moments.end()));
}

// The channel dropped and came back: a new channel handshake, then {300, 0} to every client.
TEST_F(DispatcherStandInTest, FarEndReconnectSignalsEveryClient) {
  Start(L"Citrix2", L"");
  AnswerChannelHandshake();
  TestPipeClient& first = ConnectClient();
  TestPipeClient& second = ConnectClient();
  ASSERT_TRUE(WaitForEvent(Entry(RemoteChannelId::SecondChannel).ConnectedEventName, kStartMs));
  m_farEnd->Drop();
  AnswerChannelHandshake();
  EXPECT_EQ(first.Read(kStartMs), kReconnect);
  EXPECT_EQ(second.Read(kStartMs), kReconnect);
  EXPECT_TRUE(WaitForEvent(Entry(RemoteChannelId::SecondChannel).ConnectedEventName, kStartMs));
  const uint32_t id = RequestReachesFarEnd(first, Hex("0500 01000000"));
  EXPECT_NE(id, 0u);
}

// ---- Fault controls ----

struct FaultCase {
  const char* name;
  const wchar_t* switches;
  std::function<void(DispatcherStandInTest&)> check;
};

class DispatcherStandInFaults : public DispatcherStandInTest,
                                public ::testing::WithParamInterface<FaultCase> {
 public:
  void CheckHandshakeAnswer(const Bytes& expected) {
    AnswerChannelHandshake();
    std::optional<Bytes> answer;
    ConnectClient(answer);
    EXPECT_EQ(answer, expected);
  }
  TestPipeClient& Served() {
    AnswerChannelHandshake();
    return ConnectClient();
  }
  // A request whose answer the far end gives at once; what the client got, and how long after.
  std::optional<Bytes> AnswerThroughStandIn(TestPipeClient& client, std::chrono::milliseconds& took,
                                            DWORD readMs = kStartMs) {
    const uint32_t id = RequestReachesFarEnd(client, Hex("0500 01000000"));
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_TRUE(m_farEnd->Write(Cat({ClientId(id), Hex("0500 00000000 2a000000")})));
    std::optional<Bytes> answer = client.Read(readMs);
    took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    return answer;
  }
  const RemoteChannelNames& Second() { return Entry(RemoteChannelId::SecondChannel); }
};

TEST_P(DispatcherStandInFaults, Play) {
  Start(L"Citrix2", GetParam().switches);
  GetParam().check(*this);
}

std::vector<FaultCase> FaultCases() {
  using T = DispatcherStandInFaults;
  auto self = [](DispatcherStandInTest& t) -> T& { return static_cast<T&>(t); };
  return {
      {"HandshakeShort", L"--handshake=short",
       [=](auto& t) { self(t).CheckHandshakeAnswer(Hex("411f0000 01000000 01000000 000000")); }},
      {"HandshakeWrongId", L"--handshake=id",
       [=](auto& t) { self(t).CheckHandshakeAnswer(Hex("421f0000 01000000 01000000 00000000")); }},
      {"HandshakeRejected", L"--handshake=rejected",
       [=](auto& t) { self(t).CheckHandshakeAnswer(Hex("411f0000 01000000 01000000 01000000")); }},
      {"HandshakeWrongVersion", L"--handshake=version",
       [=](auto& t) { self(t).CheckHandshakeAnswer(Hex("411f0000 02000000 01000000 00000000")); }},
      {"ShutdownAlreadySet", L"--shutdown-set",
       [=](auto& t) {
         EXPECT_TRUE(WaitForEvent(self(t).Second().ShutdownEventName, kStartMs));
         self(t).Served();
       }},
      {"MutexWithoutShutdownEvent", L"--no-shutdown-event",
       [=](auto& t) {
         const RemoteChannelNames& entry = self(t).Second();
         EXPECT_TRUE(WaitUntil(kStartMs, [](const void* name) {
           return MutexExists(static_cast<const wchar_t*>(name));
         }, entry.SingleInstanceMutexName));
         EXPECT_EQ(EventState(entry.ShutdownEventName), std::nullopt);
         EXPECT_FALSE(self(t).m_farEnd->Accept(kQuietMs));
       }},
      {"InitializedNeverSet", L"--no-initialized",
       [=](auto& t) {
         self(t).Served();
         EXPECT_EQ(EventState(self(t).Second().InitializedEventName), std::optional<bool>(false));
       }},
      {"ConnectedHeldClear", L"--no-connected",
       [=](auto& t) {
         TestPipeClient& client = self(t).Served();
         ::Sleep(kQuietMs);
         EXPECT_EQ(EventState(self(t).Second().ConnectedEventName), std::optional<bool>(false));
         EXPECT_NE(self(t).RequestReachesFarEnd(client, Hex("0500 01000000")), 0u);
       }},
      {"ResponseDelayed", L"--delay-response=800",
       [=](auto& t) {
         std::chrono::milliseconds took{};
         EXPECT_EQ(self(t).AnswerThroughStandIn(self(t).Served(), took), Hex("0500 00000000 2a000000"));
         EXPECT_GE(took.count(), 700);
       }},
      {"ResponseDropped", L"--drop-response",
       [=](auto& t) {
         TestPipeClient& client = self(t).Served();
         std::chrono::milliseconds took{};
         EXPECT_FALSE(self(t).AnswerThroughStandIn(client, took, kQuietMs));
         const uint32_t id = self(t).RequestReachesFarEnd(client, Hex("0300 00000000"));
         const Bytes event = Cat({Hex("c800 00000000"), Bytes(292, 1)});
         EXPECT_TRUE(self(t).m_farEnd->Write(Cat({ClientId(id), event})));
         EXPECT_EQ(client.Read(kStartMs), event);  // events still pass
       }},
      {"ResponseReplaced", L"--replace-response=2d010b000000",
       [=](auto& t) {
         std::chrono::milliseconds took{};
         EXPECT_EQ(self(t).AnswerThroughStandIn(self(t).Served(), took), Hex("2d01 0b000000"));
       }},
      {"MessageInjected", L"--inject=2c0100000000",
       [=](auto& t) { EXPECT_EQ(self(t).Served().Read(kStartMs), kReconnect); }},
      {"OlderClient", L"--older-client",
       [=](auto& t) {
         TestPipeClient& client = self(t).Served();
         EXPECT_TRUE(client.Write(Hex("9001 06000000 9701 00000000")));
         EXPECT_EQ(client.Read(kStartMs), Hex("9701 0c000000"));
         EXPECT_FALSE(self(t).m_farEnd->Read(kQuietMs));
         EXPECT_NE(self(t).RequestReachesFarEnd(client, Hex("0500 01000000")), 0u);
       }},
      {"OverLongMessage", L"--over-long",
       [=](auto& t) {
         TestPipeClient& client = self(t).Served();
         Bytes message;
         Overlapped::ReadResult first = client.ReadRaw(message, kStartMs);
         EXPECT_EQ(first.error, static_cast<uint32_t>(ERROR_MORE_DATA));
         EXPECT_EQ(first.numberOfBytesRead, 210000u);
         Overlapped::ReadResult rest = client.ReadRaw(message, kStartMs);
         EXPECT_EQ(rest.error, 0u);
         EXPECT_EQ(rest.numberOfBytesRead, 40000u);
       }},
      {"BrokenPipe", L"--break-pipe",
       [=](auto& t) {
         TestPipeClient& client = self(t).Served();
         EXPECT_TRUE(client.Write(Hex("0500 01000000")));
         Bytes message;
         EXPECT_EQ(client.ReadRaw(message, kStartMs).error, static_cast<uint32_t>(ERROR_BROKEN_PIPE));
         EXPECT_FALSE(self(t).m_farEnd->Read(kQuietMs));
       }},
  };
}

INSTANTIATE_TEST_SUITE_P(Table, DispatcherStandInFaults, ::testing::ValuesIn(FaultCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Switches reach a stand-in that someone else starts through the environment.
TEST_F(DispatcherStandInTest, SwitchesFromTheEnvironment) {
  ::SetEnvironmentVariableW(L"KVX_DISPATCHER_OPTIONS", L"--handshake=rejected  --inject=2c0100000000");
  Start(L"Citrix2", L"");
  AnswerChannelHandshake();
  std::optional<Bytes> answer;
  TestPipeClient& client = ConnectClient(answer);
  EXPECT_EQ(answer, Hex("411f0000 01000000 01000000 01000000"));
  EXPECT_EQ(client.Read(kStartMs), kReconnect);
}

}  // namespace
