// The end of a session in the real plug-in: the ICA window destroyed on its own thread, and
// DriverClose.
#include <gtest/gtest.h>

#include "LogRecords.h"
#include "support/PluginHarness.h"

namespace {

using enginehost::EngineOptions;

// Checks, from log records and from what the engine host saw written, that a session ends alike
// whether its window is destroyed or the driver is closed: devices stopped, managers deleted, log
// flushed. The fixture opens the plug-in, gives client 5 a manager and then clears the log, so
// counts in its tests start from zero. The chunk tests do without the fixture, because they need a
// small write size set before the open and an answer left half written when the session ends.
int Flushes() { return kvxtest::CountLogRecords("FLUSH", ""); }
int Disconnects() {
  return kvxtest::CountLogRecords("TRACE", "CitrixClientImpl::OnClientDisconnected");
}

class PluginDisconnect : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = vdtest::OpenPlugin();
    // One remote client with its HID manager.
    ASSERT_EQ(VD_STATUS_NO_DATA, engine_->DeliverAndDrain(vdtest::Request(5, 407)));
    kvxtest::ClearLogRecords();
  }
  std::unique_ptr<enginehost::EngineHost> engine_;
};

TEST_F(PluginDisconnect, DestroyingTheIcaWindowStopsDeletesFlushesAndUnhooksOnce) {
  ASSERT_TRUE(engine_->DestroyIcaWindow());
  EXPECT_EQ(1, kvxtest::CountLogRecords("INFO", "CitrixClientImpl::ICAWindowWndProcHook/WM_DESTROY"));
  EXPECT_EQ(1, Disconnects());
  EXPECT_EQ(1, kvxtest::CountLogRecords("TRACE", "HidManagerRemoteClient::StopOnAllDevices"));
  EXPECT_EQ(1, kvxtest::CountLogRecords("VALUE", "_ClientDictionary.size()=1"));
  EXPECT_EQ(1, kvxtest::CountLogRecords("TRACE", "HidManagerRemoteClient::DeleteAllHidManagers"));
  EXPECT_EQ(1, Flushes());
  EXPECT_EQ(1, kvxtest::CountLogRecords("INFO", "ICA window hook removed"));

  // The client stays and builds a fresh manager for the next request.
  kvxtest::ClearLogRecords();
  ASSERT_EQ(VD_STATUS_NO_DATA, engine_->DeliverAndDrain(vdtest::Request(5, 407)));
  EXPECT_EQ(1, kvxtest::CountLogRecords("INFO", "creating new HidManager"));

  // DriverClose disconnects again, with nothing left to unhook.
  kvxtest::ClearLogRecords();
  EXPECT_EQ(VD_STATUS_SUCCESS, engine_->Close());
  EXPECT_EQ(1, Disconnects());
  EXPECT_EQ(1, Flushes());
  EXPECT_FALSE(kvxtest::LogContains("INFO", "ICA window hook removed"));
  EXPECT_TRUE(engine_->Violations().empty());
}

TEST_F(PluginDisconnect, OtherMessagesAndOtherWindowsLeaveTheSessionAlone) {
  HWND icaWindow = engine_->Window()->Window();
  // The hook watches the ICA window's thread, so the messages are sent and the other window is
  // made on that thread; elsewhere the hook would not see them and the zero counts would prove
  // nothing.
  engine_->Window()->RunOnWindowThread([icaWindow] {
    SendMessageW(icaWindow, WM_NULL, 0, 0);
    SendMessageW(icaWindow, WM_USER + 7, 0, 0);
    SendMessageW(icaWindow, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"renamed"));
    // A WM_DESTROY of another window of the same thread.
    HWND other = CreateWindowExW(0, L"STATIC", L"other", 0, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(nullptr, other);
    DestroyWindow(other);
  });
  EXPECT_EQ(0, Disconnects());
  EXPECT_EQ(0, Flushes());

  // Shows that the hook was in place all along; the zero counts above would also hold with no hook
  // at all.
  ASSERT_TRUE(engine_->DestroyIcaWindow());
  EXPECT_EQ(1, Disconnects());
}

TEST_F(PluginDisconnect, CloseWithoutAHookStillStopsDeletesAndFlushes) {
  ASSERT_TRUE(engine_->DestroyIcaWindow());
  for (int close = 0; close < 2; ++close) {
    SCOPED_TRACE(close);
    kvxtest::ClearLogRecords();
    EXPECT_EQ(VD_STATUS_SUCCESS, engine_->Close());
    EXPECT_EQ(1, kvxtest::CountLogRecords("TRACE", "HidManagerRemoteClient::StopOnAllDevices"));
    // The window's end emptied the dictionary before the log was cleared, so both closes find no
    // client, yet each still runs the full stop, delete and flush.
    EXPECT_EQ(1, kvxtest::CountLogRecords("VALUE", "_ClientDictionary.size()=0"));
    EXPECT_EQ(1, kvxtest::CountLogRecords("TRACE", "HidManagerRemoteClient::DeleteAllHidManagers"));
    EXPECT_EQ(1, Flushes());
    EXPECT_FALSE(kvxtest::LogContains("INFO", "ICA window hook removed"));
  }
}

TEST(PluginDisconnectChunks, TheRestOfAMessageDiesWithItsSession) {
  struct Case {
    const char* name;
    bool byWindow;
  } cases[] = {{"WM_DESTROY", true}, {"DriverClose", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineOptions options;
    // The answer to 407 is 20 bytes, so a limit of 8 splits it into chunks of 8, 8 and 4. Deliver
    // leaves them queued, where DeliverAndDrain would poll them all out.
    options.maximumWriteSize = 8;
    auto engine = vdtest::OpenPlugin(options);
    ASSERT_EQ(VD_STATUS_SUCCESS, engine->Deliver(vdtest::Request(5, 407)));
    ASSERT_EQ(VD_STATUS_SUCCESS, engine->Poll());  // the first of three chunks
    if (c.byWindow) {
      ASSERT_TRUE(engine->DestroyIcaWindow());
    } else {
      ASSERT_EQ(VD_STATUS_SUCCESS, engine->Close());
    }
    EXPECT_EQ(VD_STATUS_NO_DATA, engine->Poll());
    EXPECT_EQ(1u, engine->Written().size());
  }
}

TEST(PluginDisconnectChunks, APendingChunkOfAFailedWriteIsDroppedToo) {
  EngineOptions options;
  options.maximumWriteSize = 8;
  auto engine = vdtest::OpenPlugin(options);
  ASSERT_EQ(VD_STATUS_SUCCESS, engine->Deliver(vdtest::Request(5, 407)));
  // The write fails with status 3, which Poll hands back, and the chunk is kept for another try.
  // The end of the session has to discard this chunk as well as the queued rest.
  engine->FailWrite(1, 3);
  ASSERT_EQ(3, engine->Poll());  // the first chunk is now pending
  ASSERT_TRUE(engine->DestroyIcaWindow());
  EXPECT_EQ(VD_STATUS_NO_DATA, engine->Poll());
  EXPECT_TRUE(engine->Written().empty());
}

}  // namespace
