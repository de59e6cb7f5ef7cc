// The WTS channel on the native session stand-in: a program of its own, run with the native
// override of wtsapi32 (the channel binds the library at first use, after the stand-in's
// folder was picked here).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChannelTransport/FarEndNames.h"
#include "FarEndTestServer/FarEndTestServer.h"
#include "LogRecords.h"
#include "ServerLib/Remote/WTSChannel.h"
#include "StandIns/StandInModule.h"

using kvxtest::FarEndTestServer;
using kvxtest::LogContains;
using kvxtest::Packet;

namespace {

constexpr wchar_t kFarEnd[] = L"WtsChannel";
// All bits set means the caller's own session, the value the platform calls WTS_CURRENT_SESSION.
constexpr DWORD kCurrentSession = static_cast<DWORD>(-1);
constexpr int kVirtualFileHandleClass = 1;

// The stand-in stays loaded for the whole program: the channel binds it once per process.
const StandInControl& Control() {
  // A function-local static is built at the first call and destroyed at program exit, so the
  // module is in place before a channel is first used and is not unloaded between tests.
  static kvxtest::StandInModule standIn(L"wtsapi32", L"wtsapi32.dll");
  return standIn.control;
}

class WtsChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Control().Complete()) << "the native stand-in did not load (override missing?)";
    Control().Reset();
    ::SetEnvironmentVariableW(ChannelTransport::kFarEndVariable, kFarEnd);
    ::SetEnvironmentVariableW(ChannelTransport::kSessionIdVariable, nullptr);
    kvxtest::ClearLogRecords();
  }
  void TearDown() override {
    ::SetEnvironmentVariableW(ChannelTransport::kFarEndVariable, nullptr);
  }
};

TEST_F(WtsChannel, ProbeOnTheSecondChannelReachesTheFarEndAsOnePacket) {
  FarEndTestServer farEnd(kFarEnd, {"KvxCtr2"});
  {
    // The inner scope destroys the channel before the checks below, which expect the Close and
    // destructor traces in the log.
    WTSChannel channel;
    ASSERT_TRUE(channel.Open(RemoteChannelId::SecondChannel));
    // The platform's channel is closed again inside Open; the duplicate alone stays.
    EXPECT_EQ(Control().CallCount("WTSVirtualChannelClose"), 1u);
    EXPECT_EQ(Control().OpenChannels(), 0u);
    EXPECT_TRUE(channel.Write("*", 1));
  }
  EXPECT_EQ(farEnd.WaitForPackets("KvxCtr2", 1, 2000), (std::vector<Packet>{{0x2a}}));

  StandInCall open = Control().LastCall("WTSVirtualChannelOpen");
  EXPECT_EQ(open.server, 0u);
  EXPECT_EQ(open.session, kCurrentSession);
  EXPECT_STREQ(open.name, "KvxCtr2");
  EXPECT_EQ(Control().LastCall("WTSVirtualChannelQuery").infoClass, kVirtualFileHandleClass);
  // The single allocation is the buffer holding the queried handle; it must be given back once,
  // and with no bad free.
  EXPECT_EQ(Control().Allocations(), 1u);
  EXPECT_EQ(Control().Frees(), 1u);
  EXPECT_EQ(Control().BadFrees(), 0u);
  for (const char* trace : {"WTSChannel::WTSChannel", "WTSChannel::Open", "WTSChannel::Write",
                            "WTSChannel::Close", "WTSChannel::~WTSChannel"}) {
    EXPECT_TRUE(LogContains("TRACE", trace)) << trace;
  }
  EXPECT_TRUE(LogContains("PARAM", "channelId=2"));
  EXPECT_TRUE(LogContains("VALUE", "CHANNEL_NAME=KvxCtr2"));
}

TEST_F(WtsChannel, FirstChannelOpensOnlyWhenTheFarEndOffersIt) {
  struct Case {
    const char* name;
    std::vector<std::string> offered;
    // The first case offers only the other channel, so the open fails with Windows error 2, file
    // not found. The second case offers both names and the same open succeeds.
    bool opens;
  } cases[] = {
      {"second channel only", {"KvxCtr2"}, false},
      {"first channel aliased", {"KvxCtr2", "KvxCtrl"}, true},
  };
  for (const Case& c : cases) {
    FarEndTestServer farEnd(kFarEnd, c.offered);
    kvxtest::ClearLogRecords();
    WTSChannel channel;
    EXPECT_EQ(channel.Open(RemoteChannelId::FirstChannel), c.opens) << c.name;
    EXPECT_STREQ(Control().LastCall("WTSVirtualChannelOpen").name, "KvxCtrl");
    EXPECT_EQ(LogContains("VALUE", "failed to open WTS channel=2"), !c.opens) << c.name;
  }
}

TEST_F(WtsChannel, SecondOpenFailsAndTheFirstHandleStaysInUse) {
  FarEndTestServer farEnd(kFarEnd, {"KvxCtr2"});
  WTSChannel channel;
  ASSERT_TRUE(channel.Open(RemoteChannelId::SecondChannel));
  // The refused open must not reach the platform or replace the handle: the open count stays at 1
  // and the write below still arrives.
  EXPECT_FALSE(channel.Open(RemoteChannelId::SecondChannel));
  EXPECT_TRUE(LogContains("ERROR", "WTS channel already open"));
  EXPECT_EQ(Control().CallCount("WTSVirtualChannelOpen"), 1u);
  EXPECT_TRUE(channel.Write("*", 1));
  EXPECT_EQ(farEnd.WaitForPackets("KvxCtr2", 1, 2000).size(), 1u);

  channel.Close();
  channel.Close();  // closed: not even traced
  // Counted while the channel still exists, so the destructor cannot add to it. The open that
  // follows shows that a closed channel can be used again.
  EXPECT_EQ(kvxtest::CountLogRecords("TRACE", "WTSChannel::Close"), 1);
  EXPECT_TRUE(channel.Open(RemoteChannelId::SecondChannel));
}

TEST_F(WtsChannel, HandleAnswerMustHoldAHandleAndIsFreedOnce) {
  FarEndTestServer farEnd(kFarEnd, {"KvxCtr2"});
  struct Case {
    DWORD bytes;
    bool opens;
  } cases[] = {{8, true}, {0, false}, {2, false}, {4, false}};
  for (const Case& c : cases) {
    Control().Reset();
    Control().SetHandleAnswerSize(c.bytes);
    kvxtest::ClearLogRecords();
    WTSChannel channel;
    EXPECT_EQ(channel.Open(RemoteChannelId::SecondChannel), c.opens) << c.bytes;
    EXPECT_EQ(
        LogContains("ERRCODE", std::to_string(c.bytes) + " invalid data size in WTSChannel::Open"),
        !c.opens)
        << c.bytes;
    // The buffer is freed once even when its size is refused, and the platform's channel is closed
    // in each case as well.
    EXPECT_EQ(Control().Frees(), 1u) << c.bytes;
    EXPECT_EQ(Control().BadFrees(), 0u) << c.bytes;
    EXPECT_EQ(Control().OpenChannels(), 0u) << c.bytes;
  }
}

TEST_F(WtsChannel, FailedPlatformCallsLeaveTheChannelClosed) {
  FarEndTestServer farEnd(kFarEnd, {"KvxCtr2"});
  struct Case {
    const char* entry;
    const char* level;
    const char* text;
  } cases[] = {
      {"WTSVirtualChannelOpen", "VALUE", "failed to open WTS channel=5"},
      {"WTSVirtualChannelQuery", "ERRCODE", "5 failed to query WTS channel handle"},
  };
  for (const Case& c : cases) {
    Control().Reset();
    // Fails one platform call at a time with error 5, access denied, which is the number expected
    // in the log texts. When the query fails, the channel has already been opened, so it must be
    // closed again for the open count to be 0.
    Control().SetFailure(c.entry, ERROR_ACCESS_DENIED);
    kvxtest::ClearLogRecords();
    WTSChannel channel;
    EXPECT_FALSE(channel.Open(RemoteChannelId::SecondChannel)) << c.entry;
    EXPECT_TRUE(LogContains(c.level, c.text)) << c.entry;
    EXPECT_EQ(Control().OpenChannels(), 0u) << c.entry;
    EXPECT_EQ(Control().Allocations(), 0u) << c.entry;
    Control().SetFailure(c.entry, 0);
    // The same object opens once the failure is lifted, so a failed attempt leaves nothing behind
    // that would count as already open.
    EXPECT_TRUE(channel.Open(RemoteChannelId::SecondChannel)) << c.entry;
  }
}

TEST_F(WtsChannel, WriteTheChannelNeverTakesIsCancelledAfterItsBound) {
  // A far end of its own that accepts but never reads, with a tiny pipe buffer.
  const std::wstring name = ChannelTransport::ChannelPipeName(kFarEnd, "KvxCtr2");
  // Clients can connect to a pipe instance as soon as it exists, so the open succeeds although
  // nothing here ever reads from it.
  ScopedHandle2 server(::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX,
                                          PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                                          16, 16, 0, nullptr));
  ASSERT_TRUE(server);
  // The argument bounds a write to 300 ms. One MiB cannot fit in the 16-byte buffer, so the write
  // stays pending until the bound cancels it with 1460, ERROR_TIMEOUT.
  WTSChannel channel(300);
  ASSERT_TRUE(channel.Open(RemoteChannelId::SecondChannel));
  std::vector<uint8_t> big(1 << 20, 0x11);
  const DWORD started = ::GetTickCount();
  EXPECT_FALSE(channel.Write(big.data(), static_cast<uint32_t>(big.size())));
  // The limit is far above 300 ms to tolerate a slow machine, yet still catches a write that
  // hangs. Unsigned subtraction stays correct when the tick count wraps.
  EXPECT_LT(::GetTickCount() - started, 5000u);
  EXPECT_TRUE(LogContains("ERRCODE", "1460 failed to write to WTS channel"));
}

TEST_F(WtsChannel, WriteToAFarEndThatWentAwayFails) {
  auto farEnd = std::make_unique<FarEndTestServer>(kFarEnd, std::vector<std::string>{"KvxCtr2"});
  WTSChannel channel;
  ASSERT_TRUE(channel.Open(RemoteChannelId::SecondChannel));
  // Ends the far end while the channel is open, which is why the server is held by pointer here.
  // The log check names no error number, only the failure text.
  farEnd.reset();
  EXPECT_FALSE(channel.Write("*", 1));
  EXPECT_TRUE(LogContains("ERRCODE", "failed to write to WTS channel"));
}

TEST_F(WtsChannel, SessionIdNeedsExactlyFourBytesAndTheAnswerIsFreedOnce) {
  struct Case {
    DWORD bytes;
    bool answers;
  } cases[] = {{4, true}, {0, false}, {2, false}, {8, false}};
  // One channel serves all cases, so a refused answer in one case must not affect the next query.
  WTSChannel channel;  // never opened: not needed for the id
  for (const Case& c : cases) {
    Control().Reset();
    Control().SetInfoAnswer(kStandInSessionIdClass, 9, c.bytes);
    kvxtest::ClearLogRecords();
    std::optional<uint32_t> id = channel.GetSessionId();
    EXPECT_EQ(id.has_value(), c.answers) << c.bytes;
    if (c.answers) {
      EXPECT_EQ(*id, 9u);
      EXPECT_TRUE(LogContains("VALUE", "WTSChannel::GetSessionId=9"));
    } else {
      EXPECT_TRUE(LogContains(
          "ERRCODE", std::to_string(c.bytes) + " invalid data size in WTSChannel::GetSessionId"));
    }
    StandInCall query = Control().LastCall("WTSQuerySessionInformationW");
    EXPECT_EQ(query.server, 0u);
    EXPECT_EQ(query.session, kCurrentSession);
    // Class 4 is WTSSessionId in the platform's enumeration.
    EXPECT_EQ(query.infoClass, 4);
    EXPECT_EQ(Control().Frees(), 1u) << c.bytes;
    EXPECT_EQ(Control().BadFrees(), 0u) << c.bytes;
  }

  Control().Reset();
  Control().SetFailure("WTSQuerySessionInformationW", ERROR_ACCESS_DENIED);
  EXPECT_EQ(channel.GetSessionId(), std::nullopt);
  EXPECT_TRUE(
      LogContains("ERRCODE", "5 WTSQuerySessionInformation failed in WTSChannel::GetSessionId"));
  // A failed query hands out no buffer, so there is nothing to free.
  EXPECT_EQ(Control().CallCount("WTSFreeMemory"), 0u);
}

TEST(NativeSessionStandIn, PostsSessionChangesToTheRegisteredWindows) {
  ASSERT_TRUE(Control().Complete());
  ASSERT_NE(Control().RaiseSessionChange, nullptr);
  using RegisterFn = BOOL(WINAPI*)(HWND, DWORD);
  using UnregisterFn = BOOL(WINAPI*)(HWND);
  // Looks up the module that is already loaded and does not load one itself, so Control() must
  // have run first, as it does above.
  HMODULE module = ::GetModuleHandleW(L"wtsapi32.dll");
  auto registerWindow = reinterpret_cast<RegisterFn>(
      reinterpret_cast<void*>(::GetProcAddress(module, "WTSRegisterSessionNotification")));
  auto unregisterWindow = reinterpret_cast<UnregisterFn>(
      reinterpret_cast<void*>(::GetProcAddress(module, "WTSUnRegisterSessionNotification")));
  ASSERT_TRUE(registerWindow && unregisterWindow);

  // A message-only window is never shown, but can still receive posted messages. They go to the
  // queue of the thread that created it, so the PeekMessageW call has to run on this same thread.
  HWND window =
      ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(registerWindow(window, 0));
  EXPECT_EQ(Control().RegisteredWindows(), 1u);
  // The return value is the number of windows notified: 1 while registered, and 0 for the same
  // call after unregistering. The event arrives in wParam and the session in lParam.
  EXPECT_EQ(Control().RaiseSessionChange(5, 3), 1u);  // a session logon, session 3
  MSG message{};
  ASSERT_TRUE(::PeekMessageW(&message, window, kStandInSessionChangeMessage,
                             kStandInSessionChangeMessage, PM_REMOVE));
  EXPECT_EQ(message.wParam, 5u);
  EXPECT_EQ(message.lParam, 3);

  EXPECT_TRUE(unregisterWindow(window));
  EXPECT_EQ(Control().RaiseSessionChange(5, 3), 0u);
  ::DestroyWindow(window);
}

}  // namespace
