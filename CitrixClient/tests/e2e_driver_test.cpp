// The real plug-in's driver procedures and DriverOpen's dealings with the engine.
#include <gtest/gtest.h>

#include <cstring>

#include "LogRecords.h"
#include "support/PluginHarness.h"

namespace {

using enginehost::EngineCallRecord;
using enginehost::EngineHost;
using enginehost::EngineOptions;

// Calls the plug-in's driver procedures through the engine host and checks the statuses, sizes and
// record bytes that come back, along with the calls an open makes into the engine. Tests of a
// working plug-in start from OpenPlugin; those that expect a failure or an odd window set
// EngineOptions, load the plug-in into their own EngineHost and judge the result of Open
// themselves. An open refused by the engine or for its write size must leave nothing to write,
// while a missing window only costs the session its hook.
TEST(PluginDriverInfo, ShortBufferIsRefusedUntouchedAndTheNeededSizeReported) {
  auto engine = vdtest::OpenPlugin();
  // 47 is one byte short of the 48-byte record, so even a nearly sufficient buffer must not be
  // partly filled.
  for (uint16_t byteCount : {0, 1, 47}) {
    SCOPED_TRACE(byteCount);
    std::vector<uint8_t> buffer;
    uint16_t after = 0;
    EXPECT_EQ(VD_STATUS_BUFFER_TOO_SMALL, engine->Info(byteCount, buffer, after));
    EXPECT_EQ(48, after);
    EXPECT_EQ(std::vector<uint8_t>(byteCount, 0xCC), buffer);
  }
}

TEST(PluginDriverInfo, ModuleRecordHasTheNamedFieldsAndLeavesTheRestAsGiven) {
  EngineOptions options;
  // Four different bytes make the byte order visible: offsets 36 to 39 must hold 44 33 22 11.
  options.channelMask = 0x11223344;
  auto engine = vdtest::OpenPlugin(options);
  // With 100 bytes offered the reported size is still 48, and bytes 48 to 99 must keep their 0xCC.
  for (uint16_t byteCount : {48, 100}) {
    SCOPED_TRACE(byteCount);
    std::vector<uint8_t> buffer;
    uint16_t after = 0;
    ASSERT_EQ(VD_STATUS_SUCCESS, engine->Info(byteCount, buffer, after));
    EXPECT_EQ(48, after);
    std::vector<uint8_t> expected(byteCount, 0xCC);
    // Pairs of offset and value. An offset not listed, such as 2 or 6 to 18, has to keep the 0xCC
    // fill, so zeroing the whole record before filling it in would fail here.
    const uint8_t named[][2] = {{0, 48}, {1, 0}, {3, 3}, {4, 1}, {5, 1},
                                {19, 'I'}, {20, 'C'}, {21, 'A'}, {22, 0}, {23, 0},
                                {24, 0}, {25, 0}, {26, 0}, {27, 0},
                                {36, 0x44}, {37, 0x33}, {38, 0x22}, {39, 0x11}, {40, 0}, {41, 0}};
    for (const auto& field : named) expected[field[0]] = field[1];
    EXPECT_EQ(vdtest::HexOf(expected), vdtest::HexOf(buffer));
  }
}

TEST(PluginDriverProcedures, QuerySetAndLastErrorAnswerAsTheEngineExpects) {
  auto engine = vdtest::OpenPlugin();
  VdInformation query{};
  query.informationClass = 55;
  uint16_t size = 0;
  EXPECT_EQ(VD_STATUS_SUCCESS, engine->QueryInformation(&query, &size));
  EXPECT_EQ(24, size);

  kvxtest::ClearLogRecords();
  VdInformation set{};
  set.informationClass = 42;
  EXPECT_EQ(VD_STATUS_SUCCESS, engine->SetInformation(&set, &size));
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "VdInformationClass=42"));
  EXPECT_EQ(VD_STATUS_SUCCESS, engine->SetInformation(nullptr, nullptr));

  engine->DriverRecord().lastError = 77;
  VdLastErrorRecord lastError{};
  // Filled with x so that the terminator found below must have been written by the call.
  std::memset(lastError.message, 'x', sizeof(lastError.message));
  EXPECT_EQ(VD_STATUS_SUCCESS, engine->QueryLastError(lastError));
  EXPECT_EQ(77u, lastError.errorNumber);
  EXPECT_EQ('\0', lastError.message[0]);
}

TEST(PluginDriverOpen, OpensItsChannelRegistersTheHookAndAsksForTheWindow) {
  auto engine = vdtest::OpenPlugin();
  EXPECT_EQ("KvxCtr2", engine->OpenedChannelName());
  auto calls = engine->EngineCalls();
  ASSERT_EQ(3u, calls.size());
  // Compared in order, since the open stops at the first of the channel and hook calls that fails,
  // and a swap would change what has already been done by then.
  const struct {
    uint16_t function;
    uint32_t informationClass;
    uint32_t recordLength;
  } expected[] = {{6, 33, 16}, {7, 10, 80}, {6, 81, 40}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected[i].function, calls[i].function);
    EXPECT_EQ(expected[i].informationClass, calls[i].informationClass);
    EXPECT_EQ(expected[i].recordLength, calls[i].recordLength);
    EXPECT_EQ(24, calls[i].sizeArgument);
  }
  EXPECT_EQ(nullptr, engine->DriverRecord().privateData);
  EXPECT_TRUE(engine->Violations().empty());
}

TEST(PluginDriverOpen, ChannelAndHookFailuresAreReturnedWithTheEngineStatus) {
  // The calls field counts engine calls up to and including the failing one: 1 when the channel is
  // refused, 2 when the hook is. The window is asked for in neither case.
  struct Case {
    const char* name;
    int openChannelStatus;
    int writeHookStatus;
    const char* log;
    size_t calls;
  } cases[] = {
      {"open channel", 5, 0, "5 Failed to open channel", 1},
      {"write hook", 0, 6, "6 Failed to register write hook", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineOptions options;
    options.openChannelStatus = c.openChannelStatus;
    options.writeHookStatus = c.writeHookStatus;
    EngineHost engine(options);
    ASSERT_EQ(VD_STATUS_SUCCESS, engine.LoadPlugin(vdtest::PluginPath()));
    kvxtest::ClearLogRecords();
    // One of the two statuses is zero in each case, so the sum is the status expected: 5 + 0 or 0
    // + 6.
    EXPECT_EQ(c.openChannelStatus + c.writeHookStatus, engine.Open());
    EXPECT_TRUE(kvxtest::LogContains("ERRCODE", c.log));
    EXPECT_EQ(c.calls, engine.EngineCalls().size());
    EXPECT_FALSE(engine.WriteHookRegistered());
    EXPECT_EQ(VD_STATUS_NO_DATA, engine.Poll());
  }
}

TEST(PluginDriverOpen, AnUnusableMaximumWriteSizeFailsTheOpen) {
  // Both edges of the accepted range with their neighbours, 1 and 2, 65532 and 65533, plus the
  // extremes of the 16-bit field.
  struct Case {
    uint16_t maximumWriteSize;
    int status;
  } cases[] = {{0, VD_STATUS_INVALID_PARAMETER},     {1, VD_STATUS_INVALID_PARAMETER},
               {2, VD_STATUS_SUCCESS},               {65532, VD_STATUS_SUCCESS},
               {65533, VD_STATUS_INVALID_PARAMETER}, {65535, VD_STATUS_INVALID_PARAMETER}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maximumWriteSize);
    EngineOptions options;
    options.maximumWriteSize = c.maximumWriteSize;
    EngineHost engine(options);
    ASSERT_EQ(VD_STATUS_SUCCESS, engine.LoadPlugin(vdtest::PluginPath()));
    kvxtest::ClearLogRecords();
    EXPECT_EQ(c.status, engine.Open());
    const bool refused = c.status != VD_STATUS_SUCCESS;
    EXPECT_EQ(refused, kvxtest::LogContains("ERRCODE", "MaximumWriteSize outside 2..65532"));
    // A refused write size queues nothing and writes nothing, not even empty chunks.
    engine.DeliverAndDrain(vdtest::Request(5, 407));
    // The answer to 407 is 20 bytes whatever the write size. The chunks are joined because their
    // number varies: a limit of 2 needs at least ten, a limit of 65532 can do with one.
    EXPECT_EQ(refused ? 0u : 20u, vdtest::Joined(engine.Written()).size());
    EXPECT_TRUE(engine.Violations().empty());
  }
}

TEST(PluginDriverOpen, WithoutAUsableWindowTheOpenSucceedsUnhooked) {
  // Only the failed query has an error text to look for. The values 0 and -1 come from a query
  // that succeeded, so their log entry is null and the check is skipped.
  struct Case {
    const char* name;
    int icaWindowStatus;
    std::optional<uintptr_t> window;
    const char* log;
  } cases[] = {
      {"query fails", 9, std::nullopt, "9 Failed to get ICA window info"},
      {"window 0", 0, uintptr_t{0}, nullptr},
      {"window -1", 0, ~uintptr_t{0}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineOptions options;
    options.icaWindowStatus = c.icaWindowStatus;
    options.reportedWindow = c.window;
    EngineHost engine(options);
    ASSERT_EQ(VD_STATUS_SUCCESS, engine.LoadPlugin(vdtest::PluginPath()));
    kvxtest::ClearLogRecords();
    EXPECT_EQ(VD_STATUS_SUCCESS, engine.Open());
    if (c.log) {
      EXPECT_TRUE(kvxtest::LogContains("ERRCODE", c.log));
    }
    EXPECT_FALSE(kvxtest::LogContains("TRACE", "CitrixClientImpl::HookICAWindow"));
    // The session window going away is then not noticed; only DriverClose disconnects.
    ASSERT_TRUE(engine.DestroyIcaWindow());
    EXPECT_EQ(0, kvxtest::CountLogRecords("TRACE", "CitrixClientImpl::OnClientDisconnected"));
    EXPECT_EQ(VD_STATUS_SUCCESS, engine.Close());
    EXPECT_EQ(1, kvxtest::CountLogRecords("TRACE", "CitrixClientImpl::OnClientDisconnected"));
  }
}

TEST(PluginDriverOpen, AWindowOfAnotherProcessOrNoneIsNotHookedDesktopWide) {
  // A handle that names no window has no thread; hooking "thread 0" would watch every thread.
  EngineOptions options;
  // Unlike 0 and -1, this value is taken as a handle and gets as far as SetWindowsHookEx, whose
  // failure is logged without failing the open.
  options.reportedWindow = uintptr_t{0x7FFF1234};
  EngineHost engine(options);
  ASSERT_EQ(VD_STATUS_SUCCESS, engine.LoadPlugin(vdtest::PluginPath()));
  kvxtest::ClearLogRecords();
  EXPECT_EQ(VD_STATUS_SUCCESS, engine.Open());
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "SetWindowsHookEx failed"));
  EXPECT_EQ(VD_STATUS_SUCCESS, engine.Close());
  EXPECT_FALSE(kvxtest::LogContains("INFO", "ICA window hook removed"));
}

}  // namespace
