// The dispatcher client against the dispatcher stand-in in a process of its own (started by the
// client itself), against a far end played by this test, and against a dispatcher played by
// this test where the stand-in cannot misbehave as needed (a dispatcher that stops reading, a
// pipe closed under the client).
#define KVX_LOG_TAG "Test.LIB"
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "CommonLib/testing/ScratchRegistryRoot.h"
#include "CommonLib/testing/ScriptedSessionSystem.h"
#include "LogRecords.h"
#include "ServerLib/Remote/PipeHelper.h"
#include "support/DispatcherClientSupport.h"
#include "StandIns/StandInModule.h"

namespace {

using dispatchertest::StopDispatchers;
using dispatchertest::TestFarEnd;
using kvxtest::Bytes;
using kvxtest::CountLogRecords;
using kvxtest::Hex;
using kvxtest::HexOf;
using kvxtest::LogContains;
using kvxtest::RecordingOwner;
using kvxtest::StandInModule;
using kvxtest::StandInSessionEnvironment;

const RemoteChannelNames& Entry2() { return RemoteChannelTable::Get(RemoteChannelId::SecondChannel); }
std::wstring PipeName3() { return std::wstring(Entry2().PipeName) + L"_3"; }

const Bytes kDispatcherError = Hex("2d01 0b000000");
const Bytes kChannelHandshake = Hex("00000000 0000 01000000");
const Bytes kChannelHandshakeReply = Hex("00000000 0100 01000000 00 01000000");
const Bytes kVersionRequest = Hex("9001 06000000 9701 00000000");
const Bytes kVersionAnswer = Hex("9701 00000000 05000000");

constexpr DWORD kStartMs = 20000;

// The Citrix layer's stand-in gives the session id (3) of the pipe name; the stand-in dispatcher
// of mode Citrix2 serves the second entry's pipe under that id.
class DispatcherClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StopDispatchers());
    ASSERT_TRUE(m_citrix.Loaded());
    kvxtest::ClearLogRecords();
  }
  void TearDown() override {
    m_client.reset();
    EXPECT_TRUE(StopDispatchers());
    m_environment.reset();
  }

  // The stand-in's session, with a far end played by this test when farEnd is set.
  void Session(const std::wstring& switches, bool farEnd = false) {
    static int counter = 0;
    const std::wstring name =
        farEnd ? L"DispClient" + std::to_wstring(::GetCurrentProcessId()) + L"_" + std::to_wstring(++counter)
               : L"";
    m_environment.reset();  // its end clears the environment
    m_environment = std::make_unique<StandInSessionEnvironment>(name, switches);
    if (farEnd) m_farEnd = std::make_unique<TestFarEnd>(name, Entry2().ChannelName);
  }

  DispatcherClient& Client(const std::wstring& folder = dispatchertest::StandInFolder(),
                           DWORD writeTimeoutMs = DispatcherClient::kRequestWriteTimeoutMs) {
    m_client = std::make_unique<DispatcherClient>(HidManagerMode::Citrix2, kvxtest::ExpansionFor(folder),
                                                  RemoteChannelId::SecondChannel, writeTimeoutMs);
    m_client->SetOwner(&m_owner);
    return *m_client;
  }

  // The stand-in opens the channel to this test's far end, which answers its handshake.
  void AnswerChannelHandshake() {
    ASSERT_TRUE(m_farEnd->Accept(kStartMs));
    EXPECT_EQ(m_farEnd->Read(kStartMs), kChannelHandshake);
    ASSERT_TRUE(m_farEnd->Write(kChannelHandshakeReply));
    ASSERT_TRUE(kvxtest::WaitForEvent(Entry2().ConnectedEventName, kStartMs));
  }

  StandInModule m_citrix{L"wfapi64", L"wfapi64.dll"};
  RecordingOwner m_owner;
  std::unique_ptr<StandInSessionEnvironment> m_environment;
  std::unique_ptr<TestFarEnd> m_farEnd;
  std::unique_ptr<DispatcherClient> m_client;
};

TEST_F(DispatcherClientTest, PipeNameIsTheEntrysBaseAndTheSessionId) {
  ::SetEnvironmentVariableW(ChannelTransport::kSessionIdVariable, L"3");
  EXPECT_EQ(PipeHelper::GetPipeName(HidManagerMode::Citrix2, Entry2().PipeName),
            L"\\\\.\\pipe\\CorvaneZevavu_Dispatcher2Server_3");
  EXPECT_TRUE(LogContains("VALUE", "pipeName"));
  ::SetEnvironmentVariableW(ChannelTransport::kSessionIdVariable, nullptr);
}

// Each way the name cannot be made throws with its logged text.
TEST_F(DispatcherClientTest, PipeNameFailuresThrowWithTheirText) {
  kvxtest::ScratchRegistryRoot machine(HKEY_LOCAL_MACHINE, L"KvxDispatcherClientTest");
  kvxtest::ScriptedSessionSystem session;  // a local session: no remote-session flag
  m_citrix.control.SetFailure("WFQuerySessionInformationW", ERROR_ACCESS_DENIED);
  const struct {
    HidManagerMode mode;
    const char* text;
  } cases[] = {
      {HidManagerMode::Local, "INTERNAL ERROR: unsupported mode in GetPipeName"},
      {HidManagerMode::NotSupported, "INTERNAL ERROR: unsupported mode in GetPipeName"},
      {HidManagerMode::RegistryCompatibility,
       "INTERNAL ERROR: unsupported mode in GetPipeName/RegistryCompatibility"},
      {HidManagerMode::Citrix2, "failed to get remote session id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    kvxtest::ClearLogRecords();
    try {
      PipeHelper::GetPipeName(c.mode, Entry2().PipeName);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), c.text);
    }
    EXPECT_TRUE(LogContains("", c.text));
  }
}

// The client starts the stand-in with the mode's name, writes the pipe handshake first, and the
// stand-in's answer makes it Initialized; a request crosses to the far end and its answer back.
TEST_F(DispatcherClientTest, StartsTheDispatcherHandshakesAndCarriesARequest) {
  Session(L"", true);
  DispatcherClient& client = Client();
  std::future<bool> connected = std::async(std::launch::async, [&] { return client.Connect(); });
  AnswerChannelHandshake();
  ASSERT_TRUE(connected.get());
  EXPECT_EQ(client.GetState(), PipeState::Initialized);
  EXPECT_EQ(client.GetRemoteClientVersion(), 1u);
  EXPECT_TRUE(LogContains("INFO", "starting dispatcher"));
  EXPECT_TRUE(LogContains("VALUE", "commandLine"));

  const std::vector<std::string> start = m_environment->RecordLines("start ");
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(start[0], "start Citrix2 channel 2 pipe \\\\.\\pipe\\CorvaneZevavu_Dispatcher2Server_3");
  const std::vector<std::string> handshakes = m_environment->RecordLines("pipe-handshake ");
  ASSERT_EQ(handshakes.size(), 1u);
  EXPECT_EQ(handshakes[0], "pipe-handshake 411f000001000000");

  ASSERT_TRUE(client.SendToDispatcherServer(kVersionRequest.data(), static_cast<uint32_t>(kVersionRequest.size())));
  std::optional<Bytes> packet = m_farEnd->Read(kStartMs);
  ASSERT_TRUE(packet);
  ASSERT_GE(packet->size(), 4u);
  EXPECT_EQ(Bytes(packet->begin() + 4, packet->end()), kVersionRequest);
  Bytes answer(packet->begin(), packet->begin() + 4);
  answer.insert(answer.end(), kVersionAnswer.begin(), kVersionAnswer.end());
  ASSERT_TRUE(m_farEnd->Write(answer));
  EXPECT_EQ(m_owner.WaitFor(kVersionAnswer, kStartMs), kVersionAnswer);

  client.Disconnect();
  EXPECT_EQ(client.GetState(), PipeState::Disconnected);
  EXPECT_TRUE(LogContains("INFO", "closing pipe"));
  EXPECT_FALSE(client.SendToDispatcherServer(kVersionRequest.data(), static_cast<uint32_t>(kVersionRequest.size())));
}

// A second Connect stops the first pipe's reader, which closes that pipe, before it keeps the
// new one: requests and answers go over the new pipe only.
TEST_F(DispatcherClientTest, ASecondConnectReplacesThePipeAndItsReader) {
  Session(L"", true);
  DispatcherClient& client = Client();
  std::future<bool> connected = std::async(std::launch::async, [&] { return client.Connect(); });
  AnswerChannelHandshake();
  ASSERT_TRUE(connected.get());
  ASSERT_TRUE(client.Connect());
  EXPECT_EQ(CountLogRecords("INFO", "stopping previous reader thread"), 1);
  bool firstClosed = false;
  for (int i = 0; i < 100 && !firstClosed; ++i, ::Sleep(50)) {
    firstClosed = !m_environment->RecordLines("pipe-closed 1 ").empty();
  }
  EXPECT_TRUE(firstClosed);

  ASSERT_TRUE(client.SendToDispatcherServer(kVersionRequest.data(), static_cast<uint32_t>(kVersionRequest.size())));
  std::optional<Bytes> packet = m_farEnd->Read(kStartMs);
  ASSERT_TRUE(packet);
  EXPECT_EQ(HexOf(Bytes(packet->begin(), packet->begin() + 4)), "02000000");
  Bytes answer(packet->begin(), packet->begin() + 4);
  answer.insert(answer.end(), kVersionAnswer.begin(), kVersionAnswer.end());
  ASSERT_TRUE(m_farEnd->Write(answer));
  ASSERT_TRUE(m_owner.WaitFor(kVersionAnswer, kStartMs));
  EXPECT_EQ(m_owner.Messages(), std::vector<Bytes>{kVersionAnswer});
}

// A message longer than a read (250000 bytes into 210000) is dropped whole, fragment and rest;
// the reader goes on with the next message.
TEST_F(DispatcherClientTest, AnOverLongMessageIsDroppedWholeAndReadingGoesOn) {
  Session(L"--over-long", true);
  DispatcherClient& client = Client();
  std::future<bool> connected = std::async(std::launch::async, [&] { return client.Connect(); });
  AnswerChannelHandshake();
  ASSERT_TRUE(connected.get());
  ASSERT_TRUE(client.SendToDispatcherServer(kVersionRequest.data(), static_cast<uint32_t>(kVersionRequest.size())));
  std::optional<Bytes> packet = m_farEnd->Read(kStartMs);
  ASSERT_TRUE(packet);
  Bytes answer(packet->begin(), packet->begin() + 4);
  answer.insert(answer.end(), kVersionAnswer.begin(), kVersionAnswer.end());
  ASSERT_TRUE(m_farEnd->Write(answer));
  ASSERT_TRUE(m_owner.WaitFor(kVersionAnswer, kStartMs));
  EXPECT_EQ(m_owner.Messages(), std::vector<Bytes>{kVersionAnswer});
  EXPECT_EQ(CountLogRecords("ERRCODE", "234 Read failed in DispatcherClient::PipeReaderThread"), 1);
  EXPECT_EQ(client.GetState(), PipeState::Initialized);
}

TEST_F(DispatcherClientTest, AMissingProgramFailsEveryPass) {
  Session(L"");
  DispatcherClient& client = Client(dispatchertest::BinFolder() + L"standins\\no-dispatcher\\");
  EXPECT_FALSE(client.Connect());
  EXPECT_EQ(CountLogRecords("ERROR", "cannot start dispatcher process"), 5);
  EXPECT_EQ(CountLogRecords("", "ShellExecuteEx failed in DispatcherClient::StartServer"), 5);
  EXPECT_TRUE(LogContains("ERROR", "initialization failed"));
  EXPECT_EQ(client.GetState(), PipeState::None);
}

TEST_F(DispatcherClientTest, AClosingDispatcherFailsEveryPass) {
  Session(L"--shutdown-set");
  DispatcherClient& client = Client();
  EXPECT_FALSE(client.Connect());
  EXPECT_EQ(CountLogRecords("ERROR", "dispatcher is closing"), 5);
  EXPECT_EQ(CountLogRecords("INFO", "mutex does not exists, starting dispatcher"), 1);
  EXPECT_TRUE(LogContains("ERROR", "initialization failed"));
}

// A mutex without a shutdown event is an older dispatcher: no further passes.
TEST_F(DispatcherClientTest, AnOlderDispatcherEndsConnectAfterOnePass) {
  Session(L"--no-shutdown-event");
  DispatcherClient& client = Client();
  EXPECT_FALSE(client.Connect());
  EXPECT_EQ(CountLogRecords("ERROR", "failed to open dispatcher shutdown event, older dispatcher version"), 1);
  EXPECT_EQ(CountLogRecords("", "OpenEventW failed"), 10);
  EXPECT_FALSE(LogContains("ERROR", "initialization failed"));
}

// Each refused handshake answer hands the owner {301, 11} and leaves the state PipeOpened; the
// pass ends with "pipe reader not initialized".
TEST_F(DispatcherClientTest, RefusedHandshakeAnswersSignalTheOwner) {
  const struct {
    const wchar_t* fault;
    const char* text;
  } cases[] = {
      {L"short", "15 bufferLength < sizeof (InitialiseConnectionMessageResponse)"},
      {L"id", "8002 invalid message id"},
      {L"rejected", "connection rejected by dispatcher"},
      {L"version", "2 invalid protocol version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    ASSERT_TRUE(StopDispatchers());
    kvxtest::ClearLogRecords();
    RecordingOwner owner;
    Session(std::wstring(L"--handshake=") + c.fault);
    DispatcherClient& client = Client();
    client.SetOwner(&owner);
    EXPECT_FALSE(client.Connect());
    EXPECT_EQ(client.GetState(), PipeState::PipeOpened);
    EXPECT_EQ(CountLogRecords("ERROR", "pipe reader not initialized"), 5);
    EXPECT_EQ(CountLogRecords("", c.text), 5);
    EXPECT_EQ(owner.Messages(), std::vector<Bytes>(5, kDispatcherError));
    EXPECT_EQ(m_environment->RecordLines("pipe-handshake ").size(), 5u);
    m_client.reset();
  }
}

// Connect does not need the remote side; a request does, and nothing is written without it.
TEST_F(DispatcherClientTest, ARequestWhileNotConnectedToTheRemoteSideIsRefused) {
  Session(L"--no-connected");
  DispatcherClient& client = Client();
  ASSERT_TRUE(client.Connect());
  EXPECT_FALSE(client.SendToDispatcherServer(kVersionRequest.data(), static_cast<uint32_t>(kVersionRequest.size())));
  EXPECT_TRUE(LogContains("ERROR", "Dispatcher is not connected to remote client"));
  ::Sleep(300);
  EXPECT_TRUE(m_environment->RecordLines("request ").empty());
}

// A pipe server of another Windows session is not this session's dispatcher.
TEST_F(DispatcherClientTest, APipeServedByAnotherSessionIsRefused) {
  DWORD ownSession = 0;
  ASSERT_TRUE(::ProcessIdToSessionId(::GetCurrentProcessId(), &ownSession));
  kvxtest::ScriptedSessionSystem session;
  session.SetProcessSessionId(ownSession + 1);
  Session(L"");
  DispatcherClient& client = Client();
  EXPECT_FALSE(client.Connect());
  EXPECT_EQ(CountLogRecords("ERRCODE", "pipe server runs in another session"), 5);
  EXPECT_TRUE(m_environment->RecordLines("pipe-handshake ").empty());
  EXPECT_EQ(client.GetState(), PipeState::None);
}

// A dispatcher played by this test: the second entry's objects and a pipe with small buffers,
// whose one client gets the handshake answer and is then never read again.
class PlayedDispatcher {
 public:
  PlayedDispatcher() {
    const RemoteChannelNames& names = Entry2();
    m_mutex.Reset(::CreateMutexW(nullptr, FALSE, names.SingleInstanceMutexName));
    m_shutdown.Reset(::CreateEventW(nullptr, TRUE, FALSE, names.ShutdownEventName));
    m_connected.Reset(::CreateEventW(nullptr, TRUE, FALSE, names.ConnectedEventName));
    m_initialized.Reset(::CreateEventW(nullptr, TRUE, FALSE, names.InitializedEventName));
    ::ResetEvent(m_shutdown.Get());
    ::SetEvent(m_connected.Get());
    m_pipe.Reset(::CreateNamedPipeW(PipeName3().c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                    PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096,
                                    4096, 0, nullptr));
    ::SetEvent(m_initialized.Get());
    m_server = std::thread([this] { Serve(); });
  }
  ~PlayedDispatcher() {
    m_server.join();
    ::ResetEvent(m_connected.Get());
    ::ResetEvent(m_initialized.Get());
  }

  void ClosePipe(bool disconnectFirst) {
    m_server.join();
    m_server = std::thread([] {});
    if (disconnectFirst) ::DisconnectNamedPipe(m_pipe.Get());
    m_pipe.Reset();
  }

 private:
  void Serve() {
    OVERLAPPED overlapped{};
    ScopedHandle2 event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    overlapped.hEvent = event.Get();
    if (!::ConnectNamedPipe(m_pipe.Get(), &overlapped) && ::GetLastError() == ERROR_IO_PENDING) {
      ::WaitForSingleObject(event.Get(), kStartMs);
    }
    Bytes handshake;
    dispatchertest::ReadWithin(m_pipe.Get(), handshake, kStartMs, 64);
    const Bytes answer = Hex("411f0000 01000000 01000000 00000000");
    Overlapped::Write(m_pipe.Get(), answer.data(), static_cast<uint32_t>(answer.size()), 5000);
  }

  ScopedHandle2 m_mutex, m_shutdown, m_connected, m_initialized, m_pipe;
  std::thread m_server;
};

// A dispatcher that stops reading fails a request after the bound instead of holding it.
TEST_F(DispatcherClientTest, ARequestTheDispatcherDoesNotTakeTimesOut) {
  Session(L"");
  PlayedDispatcher dispatcher;
  DispatcherClient& client = Client(dispatchertest::StandInFolder(), 500);
  ASSERT_TRUE(client.Connect());
  const Bytes request(250000, 0x5a);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.SendToDispatcherServer(request.data(), static_cast<uint32_t>(request.size())));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_TRUE(LogContains("ERRCODE", "1460 Write failed in DispatcherClient::SendToDispatcherServer"));
}

// Disconnect closes the pipe while a request is stuck in it: the request fails at once instead
// of after its bound, and the pipe is never written after it was closed.
TEST_F(DispatcherClientTest, DisconnectEndsARequestStuckInThePipe) {
  Session(L"");
  PlayedDispatcher dispatcher;
  DispatcherClient& client = Client();
  ASSERT_TRUE(client.Connect());
  const Bytes request(250000, 0x5a);
  std::future<bool> sent = std::async(std::launch::async, [&] {
    return client.SendToDispatcherServer(request.data(), static_cast<uint32_t>(request.size()));
  });
  ::Sleep(300);
  const auto started = std::chrono::steady_clock::now();
  client.Disconnect();
  ASSERT_EQ(sent.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(sent.get());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  kvxtest::ClearLogRecords();
  EXPECT_FALSE(client.SendToDispatcherServer(request.data(), 16));
  EXPECT_TRUE(LogContains("ERRCODE", "6 Write failed in DispatcherClient::SendToDispatcherServer"));
}

// The dispatcher closing its end (109) or disconnecting it (233, which every later read gives
// at once) ends the reader, which closes its end; later requests are refused without touching
// the closed handle.
TEST_F(DispatcherClientTest, APipeTheDispatcherClosedEndsTheReader) {
  const struct {
    bool disconnectFirst;
    const char* text;
  } cases[] = {
      {false, "109 Non-recoverable error in DispatcherClient::PipeReaderThread"},
      {true, "233 Non-recoverable error in DispatcherClient::PipeReaderThread"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    kvxtest::ClearLogRecords();
    Session(L"");
    PlayedDispatcher dispatcher;
    DispatcherClient& client = Client();
    ASSERT_TRUE(client.Connect());
    dispatcher.ClosePipe(c.disconnectFirst);
    for (int i = 0; i < 100 && !LogContains("INFO", "stopping reader thread"); ++i) ::Sleep(50);
    EXPECT_TRUE(LogContains("ERRCODE", c.text));
    EXPECT_EQ(CountLogRecords("ERRCODE", "Read failed in DispatcherClient::PipeReaderThread"), 1);
    const Bytes request = Hex("0300 00000000");
    EXPECT_FALSE(client.SendToDispatcherServer(request.data(), static_cast<uint32_t>(request.size())));
    EXPECT_TRUE(LogContains("ERRCODE", "6 Write failed in DispatcherClient::SendToDispatcherServer"));
    m_client.reset();
  }
}

}  // namespace
