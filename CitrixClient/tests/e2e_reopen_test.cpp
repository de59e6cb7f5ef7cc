// A second DriverOpen in the real plug-in: a new client, a clean queue, one hook, one watcher.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "LogRecords.h"
#include "support/PluginHarness.h"

namespace {

using enginehost::EngineOptions;

// Opens the driver again without closing it first and checks that nothing of the earlier session
// survives: its client and managers, its unsent chunks, its window hook and its output procedures.
// The activation watcher is the exception, as it is started once and kept. Logs or engine records
// are cleared just before the step under test, so that the counts and bytes belong to the reopen
// alone.
TEST(PluginReopen, ReplacesTheClientWithOneOfTheSameProcessId) {
  auto engine = vdtest::OpenPlugin();
  ASSERT_EQ(VD_STATUS_NO_DATA, engine->DeliverAndDrain(vdtest::Request(5, 407)));
  kvxtest::ClearLogRecords();
  ASSERT_EQ(VD_STATUS_SUCCESS, engine->Open());
  const std::string created =
      "Creating remote client with process id = " + std::to_string(GetCurrentProcessId());
  EXPECT_EQ(1, kvxtest::CountLogRecords("INFO", created));
  EXPECT_EQ(1, kvxtest::CountLogRecords("TRACE", "HidManagerRemoteClient::~HidManagerRemoteClient"));
  // The earlier client's managers went with it.
  ASSERT_EQ(VD_STATUS_NO_DATA, engine->DeliverAndDrain(vdtest::Request(5, 407)));
  EXPECT_EQ(1, kvxtest::CountLogRecords("INFO", "creating new HidManager"));
}

TEST(PluginReopen, TheNewSessionNeverStartsWithTheRestOfAnOldMessage) {
  EngineOptions options;
  options.maximumWriteSize = 8;
  auto engine = vdtest::OpenPlugin(options);
  // Two ways to leave a message unfinished at a write limit of 8: the first chunk is written and
  // the rest stays queued, or the append fails with status 4 and the first chunk itself is still
  // pending.
  for (bool pendingAfterFailure : {false, true}) {
    SCOPED_TRACE(pendingAfterFailure);
    engine->ClearRecords();
    ASSERT_EQ(VD_STATUS_SUCCESS, engine->Deliver(vdtest::Request(5, 407)));
    if (pendingAfterFailure) engine->FailAppend(1, 4);
    // The status is not checked here because it differs between the two rounds.
    engine->Poll();
    ASSERT_EQ(VD_STATUS_SUCCESS, engine->Open());
    EXPECT_EQ(VD_STATUS_NO_DATA, engine->Poll());
    engine->ClearRecords();
    ASSERT_EQ(VD_STATUS_NO_DATA, engine->DeliverAndDrain(vdtest::Handshake()));
    // The joined output must be exactly the 15-byte handshake reply; a leftover from the 407
    // answer would show up in front of it.
    EXPECT_EQ(vdtest::HexOf(vdtest::Hex("00000000 0100 01000000 00 01000000")),
              vdtest::HexOf(vdtest::Joined(engine->Written())));
  }
}

TEST(PluginReopen, TheEarlierHookIsRemovedBeforeHookingAgain) {
  auto engine = vdtest::OpenPlugin();
  kvxtest::ClearLogRecords();
  ASSERT_EQ(VD_STATUS_SUCCESS, engine->Open());
  EXPECT_EQ(1, kvxtest::CountLogRecords("INFO", "ICA window hook removed"));
  EXPECT_EQ(1, kvxtest::CountLogRecords("TRACE", "CitrixClientImpl::HookICAWindow"));
  // One hook, so the window's end is one disconnect.
  kvxtest::ClearLogRecords();
  ASSERT_TRUE(engine->DestroyIcaWindow());
  // Had the earlier hook stayed, the same WM_DESTROY would be logged and flushed twice.
  EXPECT_EQ(1, kvxtest::CountLogRecords("INFO", "CitrixClientImpl::ICAWindowWndProcHook/WM_DESTROY"));
  EXPECT_EQ(1, kvxtest::CountLogRecords("FLUSH", ""));
}

TEST(PluginReopen, TheActivationWatcherIsNotStartedAgain) {
  auto engine = vdtest::OpenPlugin();
  kvxtest::ClearLogRecords();
  ASSERT_EQ(VD_STATUS_SUCCESS, engine->Open());
  ASSERT_EQ(VD_STATUS_SUCCESS, engine->Open());
  EXPECT_EQ(0, kvxtest::CountLogRecords("INFO", "Create FindAndMonitorICAThread thread"));
  EXPECT_FALSE(kvxtest::LogContains("VALUE", "activationWatcherStarts=2"));
}

TEST(PluginReopen, AFailedReopenLeavesNothingWritableBehind) {
  auto engine = vdtest::OpenPlugin();
  // Starts from the options in use, so the refused write hook is the only thing that differs from
  // the first, successful open.
  EngineOptions options = engine->Options();
  options.writeHookStatus = 8;
  engine->SetOptions(options);
  EXPECT_EQ(8, engine->Open());
  // The output procedures of the earlier registration are not used any more.
  engine->ClearRecords();
  engine->Deliver(vdtest::Request(5, 407));
  EXPECT_EQ(VD_STATUS_NO_DATA, engine->Poll());
  // Stricter than finding nothing written: not even space in the engine's output buffer may be
  // reserved through the old procedures.
  EXPECT_TRUE(engine->Reservations().empty());
}

}  // namespace
