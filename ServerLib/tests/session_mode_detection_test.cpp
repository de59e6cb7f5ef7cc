// The wrapper's shared block, its telemetry record and the mode decision on it, with the
// session-type query and the channel probes scripted.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "LogRecords.h"
#include "ServerLib/HidManagerWrapperState.h"
#include "ServerLib/SessionModeDetection.h"
#include "ServerLib/SessionTypeDetectionTelemetry.h"

namespace {

using Source = HidManagerWrapperState::DetectionSource;
using Pairs = SessionTypeDetectionTelemetry::Pairs;

// Copies the raw object, so that tests can check the block's byte layout and not just what its
// accessors return.
std::vector<uint8_t> BytesOf(const HidManagerWrapperState& state) {
  std::vector<uint8_t> bytes(sizeof(state));
  std::memcpy(bytes.data(), &state, sizeof(state));
  return bytes;
}

// Builds the expected image of a fixed-size field: low byte first, high byte zero, the rest zero.
// "1" in 202 bytes is 0x31 followed by 201 zeros. It takes plain ASCII only, and the text must
// fit, since 2 * i is not checked against fieldBytes.
std::vector<uint8_t> Utf16(const std::string& text, size_t fieldBytes) {
  std::vector<uint8_t> bytes(fieldBytes, 0);
  for (size_t i = 0; i < text.size(); ++i) bytes[2 * i] = static_cast<uint8_t>(text[i]);
  return bytes;
}

HidManagerWrapperState FreshBlock() {
  HidManagerWrapperState state;
  // Initialize leaves the last mode as it finds it, so the memory is zeroed first to give each
  // test the same starting bytes.
  std::memset(&state, 0, sizeof(state));
  state.Initialize();
  return state;
}

// --- The telemetry record -----------------------------------------------------------------

TEST(SessionTypeDetectionTelemetry, AddCutsKeyAndValueAndFillsEntriesInOrder) {
  // A key field of 82 bytes holds 40 characters and a terminator, a value field of 202 bytes holds
  // 100 and a terminator. The 45 and 130 characters given here are therefore both cut.
  HidManagerWrapperState state = FreshBlock();
  const std::wstring longKey(45, L'k');
  const std::wstring longValue(130, L'v');
  state.telemetry.Add(L"first", L"1");
  state.telemetry.Add(longKey, longValue);
  EXPECT_EQ(state.telemetry.UsedEntries(),
            (Pairs{{L"first", L"1"}, {std::wstring(40, L'k'), std::wstring(100, L'v')}}));

  // Entry i lies at block offset 13 + 284 i: a key of 82 bytes, then a value of 202.
  const std::vector<uint8_t> bytes = BytesOf(state);
  // Entry 0 has its key at 13 to 94 and its value at 95 to 296. Entry 1 starts at 13 + 284 = 297,
  // with its value at 297 + 82 = 379. The zero padding is compared too, so nothing may be left
  // behind a short text.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 13, bytes.begin() + 13 + 82), Utf16("first", 82));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 95, bytes.begin() + 297), Utf16("1", 202));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 297, bytes.begin() + 297 + 82),
            Utf16(std::string(40, 'k'), 82));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 379, bytes.begin() + 581),
            Utf16(std::string(100, 'v'), 202));
  EXPECT_TRUE(state.telemetry.IsFree(2));

  state.telemetry.Clear();
  EXPECT_TRUE(state.telemetry.UsedEntries().empty());
  const std::vector<uint8_t> cleared = BytesOf(state);
  // The record is 20 entries of 284 bytes, 5680 in all, and fills the block from offset 13 to its
  // end at 5693. Clear must zero all of it, not just the first character of each key.
  EXPECT_EQ(std::vector<uint8_t>(cleared.begin() + 13, cleared.end()),
            std::vector<uint8_t>(5680, 0));
}

TEST(SessionTypeDetectionTelemetry, TheTwentyFirstEntryIsDroppedWithAnError) {
  SessionTypeDetectionTelemetry telemetry{};
  for (int i = 0; i < 20; ++i) telemetry.Add(L"key" + std::to_wstring(i), L"value");
  // A byte copy of the full record, against which the rejected Add is compared: it may not
  // overwrite an entry or write part of one.
  const std::vector<uint8_t> before(reinterpret_cast<const uint8_t*>(&telemetry),
                                    reinterpret_cast<const uint8_t*>(&telemetry) + 5680);
  kvxtest::ClearLogRecords();
  telemetry.Add(L"late", L"value");
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "Insufficient space to add telemetry"));
  EXPECT_EQ(std::memcmp(before.data(), &telemetry, before.size()), 0);
  EXPECT_EQ(telemetry.UsedEntries().size(), 20u);
  EXPECT_EQ(telemetry.Key(19), L"key19");
}

TEST(SessionTypeDetectionTelemetry, FieldsWithoutTerminatorAreReadUpToTheirEnd) {
  // Another process may leave every byte set; reads stay inside each field.
  SessionTypeDetectionTelemetry telemetry;
  // Every two-byte character becomes 0x4141 and no field has a terminator. A key then reads as 41
  // characters and a value as 101, one more than Add ever stores.
  std::memset(static_cast<void*>(&telemetry), 'A', sizeof(telemetry));
  const std::wstring full(41, static_cast<wchar_t>(0x4141));
  EXPECT_EQ(telemetry.Key(0), full);
  EXPECT_EQ(telemetry.Value(0), std::wstring(101, static_cast<wchar_t>(0x4141)));
  // The last entry is read as well, because running past its end would leave the record
  // altogether.
  EXPECT_EQ(telemetry.Key(19), full);
  EXPECT_EQ(telemetry.UsedEntries().size(), 20u);
}

// --- The block's own rules ------------------------------------------------------------------

TEST(HidManagerWrapperState, InitializeValidityAndReuse) {
  HidManagerWrapperState state;
  // A fill that is neither 0 nor a valid header shows which bytes Initialize writes and which it
  // leaves alone.
  std::memset(&state, 0xEE, sizeof(state));
  state.Initialize();
  const std::vector<uint8_t> bytes = BytesOf(state);
  // The header is packed: the valid byte at 0, the size at 1 with its low byte first (0x163D is
  // 5693), the last source at 5 and the last mode at 9. The four 0xEE bytes are the untouched
  // mode.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 13),
            (std::vector<uint8_t>{1, 0x3D, 0x16, 0, 0, 0, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}))
      << "valid, size 5693, no last source; the last mode is left";
  EXPECT_TRUE(state.IsValid());

  // Any nonzero valid byte counts, and the size may be larger than 5693 but not smaller, so 7 with
  // 6000 passes and 1 with 5692 fails.
  struct Case {
    uint8_t valid;
    uint32_t size;
    bool isValid;
  } validity[] = {{1, 5693, true}, {7, 6000, true}, {0, 5693, false}, {1, 5692, false}};
  for (const Case& c : validity) {
    state.valid = c.valid;
    state.size = c.size;
    EXPECT_EQ(state.IsValid(), c.isValid) << int(c.valid) << " " << c.size;
  }

  // An initialization may take over the mode stored by any earlier source, but not when none was
  // recorded. A connect may take over only what another connect stored.
  struct Reuse {
    Source stored;
    Source asked;
    bool reuses;
  } reuse[] = {
      {Source::None, Source::Initialization, false},
      {Source::SessionConnected, Source::Initialization, true},
      {Source::SessionDisconnected, Source::Initialization, true},
      {Source::Initialization, Source::Initialization, true},
      {Source::SessionConnected, Source::SessionConnected, true},
      {Source::Initialization, Source::SessionConnected, false},
      {Source::SessionDisconnected, Source::SessionConnected, false},
  };
  for (const Reuse& r : reuse) {
    // Writes the stored source directly, so that each pair is judged without a Record call that
    // would also set a mode.
    state.lastSource = static_cast<uint32_t>(r.stored);
    EXPECT_EQ(state.CanReuseLastMode(r.asked), r.reuses)
        << static_cast<int>(r.stored) << " " << static_cast<int>(r.asked);
  }
}

// Six events go in with codes 1 to 6 and times 101 to 106. Each new one goes to the front and the
// oldest drop off the back, which leaves 6, 5, 4, 3. Code that looks for a sequence must therefore
// read the history backwards.
TEST(SessionHistory, NewestFirstAndAtMostFour) {
  SessionHistory history;
  for (uint64_t code = 1; code <= 6; ++code) PushSessionEvent(history, code, 100 + code);
  ASSERT_EQ(history.size(), 4u);
  std::vector<uint64_t> codes;
  for (const SessionHistoryEntry& entry : history) codes.push_back(entry.eventCode);
  EXPECT_EQ(codes, (std::vector<uint64_t>{6, 5, 4, 3}));
  EXPECT_EQ(history.front().timeSeconds, 106u);
}

// --- The decision -----------------------------------------------------------------------------

// Scripted session-type answers and probes, counting the calls.
struct Session {
  SessionType type = SessionType::Local;
  // Pairs the scripted query writes into the telemetry before it answers, standing for what a real
  // query would record.
  std::vector<std::pair<std::wstring, std::wstring>> queryPairs;
  // While this is null, Decide uses SecondChannelAnswers.
  HidManagerMode (*probe)(SessionType) = nullptr;
  int queries = 0;
  int searches = 0;

  // Answers with channel 2 of the asked type. Every type other than Citrix and WTS, Local
  // included, gets VMware2, so use it only for expected values of remote types.
  static HidManagerMode SecondChannelAnswers(SessionType type) {
    switch (type) {
      case SessionType::Citrix: return HidManagerMode::Citrix2;
      case SessionType::WTS: return HidManagerMode::WTS2;
      default: return HidManagerMode::VMware2;
    }
  }

  // Runs the real decision with both of its outside calls replaced by lambdas. They capture this,
  // so the counters add up over all calls on one Session, and a test that decides twice must
  // expect the sums.
  SessionModeDecision Decide(HidManagerWrapperState& block, Source source,
                             std::optional<uint64_t> event, const SessionModeInputs& inputs) {
    return DecideSessionMode(
        block, source, event, inputs,
        [this](SessionTypeDetectionTelemetry& telemetry) {
          ++queries;
          for (auto& [key, value] : queryPairs) telemetry.Add(key, value);
          return type;
        },
        [this](SessionType asked, SessionTypeDetectionTelemetry&) {
          ++searches;
          return (probe ? probe : &SecondChannelAnswers)(asked);
        });
  }
};

// Takes the events in the order they happened, which is easier to read in the table, and returns
// them newest first as the decision expects. Lock, unlock, disconnect, connect (7, 8, 4, 3)
// becomes 3, 4, 8, 7. All entries get the same time, so no case here depends on the time between
// events.
std::vector<SessionHistoryEntry> History(std::vector<uint64_t> oldestFirst) {
  std::vector<SessionHistoryEntry> history;
  for (auto code = oldestFirst.rbegin(); code != oldestFirst.rend(); ++code) {
    history.push_back({*code, 1000});
  }
  return history;
}

struct SkipCase {
  const char* name;
  SessionType type;
  std::optional<HidManagerMode> override;
  // The event passed to the decision beside the history. The unlock rows leave it empty and give
  // the unlock only as a history entry.
  std::optional<uint64_t> event;
  std::vector<uint64_t> historyOldestFirst;
  bool server;
  bool locked;
  bool skipped;
  // Null in rows that expect a detection, where it is not read.
  const char* info;  // the skip's info text
};

// GoogleTest finds this overload by its argument type and uses it to show a failing row by name
// instead of as raw bytes.
void PrintTo(const SkipCase& c, std::ostream* out) { *out << c.name; }

class SkipRules : public ::testing::TestWithParam<SkipCase> {};

// The numbers match the Windows WTS_* session-change codes, so the histories below read like real
// notifications.
constexpr uint64_t kConnect = 3, kDisconnect = 4, kLock = 7, kUnlock = 8, kConsoleConnect = 1,
                   kConsoleDisconnect = 2;
constexpr char kCitrixSequence[] = "skipping WTS_REMOTE_CONNECT event (Lock>Unlock>Disconnect>Connect";
// This text is also the beginning of kCitrixSequence, so a row meant for the four-event rule
// should name the longer one.
constexpr char kRemoteConnect[] = "skipping WTS_REMOTE_CONNECT event";
constexpr char kConsoleUnlock[] = "skipping WTS_SESSION_UNLOCK event (ConsoleConnect>Unlock)";
constexpr char kLockUnlock[] = "skipping WTS_SESSION_UNLOCK event (ConsoleDisconnect>Lock>Unlock";

// Most skip rows have a near miss beside them that differs in one condition. Citrix needs all four
// events in order, or a remote connect with both the server flag and the lock set. VMware skips a
// remote connect even with an empty history. WTS, given the same histories, is never skipped here.
const SkipCase kSkipCases[] = {
    {"Citrix lock unlock disconnect connect", SessionType::Citrix, {}, kConnect,
     {kLock, kUnlock, kDisconnect, kConnect}, false, false, true, kCitrixSequence},
    {"Citrix by override, same sequence", SessionType::Local, HidManagerMode::Citrix1, kConnect,
     {kLock, kUnlock, kDisconnect, kConnect}, false, false, true, kCitrixSequence},
    {"Citrix sequence of three is not skipped", SessionType::Citrix, {}, kConnect,
     {kUnlock, kDisconnect, kConnect}, false, false, false, nullptr},
    {"WTS with the Citrix sequence is not skipped", SessionType::WTS, {}, kConnect,
     {kLock, kUnlock, kDisconnect, kConnect}, false, false, false, nullptr},
    {"Citrix remote connect, locked, on a new server", SessionType::Citrix, {}, kConnect,
     {kLock, kConnect}, true, true, true, kRemoteConnect},
    {"Citrix remote connect, unlocked, on a new server", SessionType::Citrix, {}, kConnect,
     {kConnect}, true, false, false, nullptr},
    {"Citrix remote connect, locked, on an older server", SessionType::Citrix, {}, kConnect,
     {kConnect}, false, true, false, nullptr},
    {"Citrix unlock, locked, on a new server", SessionType::Citrix, {}, std::nullopt,
     {kLock, kUnlock}, true, true, false, nullptr},
    {"VMware remote connect", SessionType::VMware, {}, kConnect, {kConnect}, false, false, true,
     kRemoteConnect},
    {"VMware by override, remote connect", SessionType::Local, HidManagerMode::VMware2, kConnect,
     {}, false, false, true, kRemoteConnect},
    {"VMware console connect then unlock", SessionType::VMware, {}, std::nullopt,
     {kConsoleConnect, kUnlock}, false, false, true, kConsoleUnlock},
    {"VMware console disconnect, lock, unlock", SessionType::VMware, {}, std::nullopt,
     {kConsoleDisconnect, kLock, kUnlock}, false, false, true, kLockUnlock},
    {"VMware remote disconnect, lock, unlock", SessionType::VMware, {}, std::nullopt,
     {kDisconnect, kLock, kUnlock}, false, false, false, nullptr},
    {"VMware unlock then console connect", SessionType::VMware, {}, std::nullopt,
     {kUnlock, kConsoleConnect}, false, false, false, nullptr},
    {"WTS console connect then unlock", SessionType::WTS, {}, std::nullopt,
     {kConsoleConnect, kUnlock}, false, false, false, nullptr},
};

TEST_P(SkipRules, SkipOrDetect) {
  const SkipCase& c = GetParam();
  HidManagerWrapperState block = FreshBlock();
  // A connect can't reuse a mode stored by a disconnect, so every row must go through the skip
  // rules. The recorded source and mode also give the header known content that a skip has to
  // leave in place.
  block.Record(Source::SessionDisconnected, HidManagerMode::Disconnected);
  const std::vector<uint8_t> before = BytesOf(block);
  Session session;
  session.type = c.type;
  SessionModeInputs inputs;
  inputs.override = c.override;
  inputs.serverFlag = c.server;
  inputs.sessionLocked = c.locked;
  inputs.history = History(c.historyOldestFirst);
  kvxtest::ClearLogRecords();

  const SessionModeDecision decision =
      session.Decide(block, Source::SessionConnected, c.event, inputs);
  if (c.skipped) {
    EXPECT_FALSE(decision.mode.has_value());
    // Only the 13 header bytes are compared. The telemetry behind them may differ, because the
    // session type is queried even when the event is then skipped.
    const std::vector<uint8_t> after = BytesOf(block);
    EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + 13),
              std::vector<uint8_t>(before.begin(), before.begin() + 13))
        << "a skip records no mode and no source";
    EXPECT_EQ(session.searches, 0);
    EXPECT_EQ(kvxtest::CountLogRecords("INFO", c.info), 1);
  } else {
    // An overridden mode comes back unchanged, so an override of Citrix1 stays on channel 1, while
    // a detected type gets the channel 2 answer of the scripted probe.
    const HidManagerMode expected =
        c.override ? *c.override : Session::SecondChannelAnswers(c.type);
    EXPECT_EQ(decision.mode, expected);
    EXPECT_EQ(block.LastMode(), expected);
    EXPECT_EQ(block.LastSource(), Source::SessionConnected);
    EXPECT_FALSE(kvxtest::LogContains("INFO", "skipping"));
  }
  // The skip rules depend on the session type, so it is asked for once even in a skip. With an
  // override the type follows from the mode and no query is made.
  EXPECT_EQ(session.queries, c.override ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Histories, SkipRules, ::testing::ValuesIn(kSkipCases));

TEST(SessionModeDecision, OverrideOfARemoteModeIsUsedUnprobed) {
  struct Case {
    HidManagerMode mode;
    const wchar_t* name;
    const wchar_t* type;
    const wchar_t* channel;
  } cases[] = {
      {HidManagerMode::WTS2, L"WTS2", L"WTS", L"2"},
      {HidManagerMode::Citrix2, L"Citrix2", L"Citrix", L"2"},
      {HidManagerMode::VMware2, L"VMware2", L"VMware", L"2"},
      {HidManagerMode::WTS1, L"WTS1", L"WTS", L"1"},
      {HidManagerMode::Citrix1, L"Citrix1", L"Citrix", L"1"},
      {HidManagerMode::VMware1, L"VMware1", L"VMware", L"1"},
  };
  for (const Case& c : cases) {
    HidManagerWrapperState block = FreshBlock();
    // A leftover entry: the exact comparison below fails unless the decision empties the record
    // before it adds its own pairs.
    block.telemetry.Add(L"stale", L"x");
    Session session;
    SessionModeInputs inputs;
    inputs.override = c.mode;
    kvxtest::ClearLogRecords();
    const SessionModeDecision decision = session.Decide(block, Source::Initialization, {}, inputs);
    EXPECT_EQ(decision.mode, c.mode);
    // The override settles both type and channel, so neither the query nor the channel search may
    // run.
    EXPECT_EQ(session.queries + session.searches, 0);
    EXPECT_EQ(block.telemetry.UsedEntries(),
              (Pairs{{L"override", c.name}, {L"type", c.type}, {L"channel", c.channel}}));
    // Narrows the text one character at a time, which is right only because the mode names are
    // plain ASCII.
    std::wstring wide = L"mode override: " + std::wstring(c.name);
    EXPECT_TRUE(kvxtest::LogContains("INFO", std::string(wide.begin(), wide.end())));
  }
}

// These overrides name no remote channel, so the normal detection must still run. The scripted
// type is WTS because its answer, WTS2, differs from all four overrides and can't be mistaken for
// one of them.
TEST(SessionModeDecision, OtherOverridesDoNotStandInForTheDetection) {
  for (HidManagerMode override : {HidManagerMode::Local, HidManagerMode::WTSCompatibility,
                                  HidManagerMode::ReturnErrorInsteadOfLocalFallback,
                                  HidManagerMode::NotSupported}) {
    HidManagerWrapperState block = FreshBlock();
    Session session;
    session.type = SessionType::WTS;
    SessionModeInputs inputs;
    inputs.override = override;
    EXPECT_EQ(session.Decide(block, Source::Initialization, {}, inputs).mode,
              HidManagerMode::WTS2);
    EXPECT_EQ(session.queries, 1);
  }
}

TEST(SessionModeDecision, SessionTypesGiveTheirModesAndTelemetry) {
  // The two NotSupported rows add no type or channel pair. The last one casts 9 to the enum to
  // reach the handling of an unknown type, which logs a different text from a failed detection.
  struct Case {
    SessionType type;
    HidManagerMode mode;
    Pairs telemetry;  // after the query's own pair
    const char* log;
  } cases[] = {
      {SessionType::Local, HidManagerMode::Local, {{L"type", L"local"}}, "set local mode"},
      {SessionType::Citrix, HidManagerMode::Citrix2, {{L"type", L"Citrix"}, {L"channel", L"2"}},
       "Citrix session found"},
      {SessionType::WTS, HidManagerMode::WTS2, {{L"type", L"WTS"}, {L"channel", L"2"}},
       "WTS session found"},
      {SessionType::VMware, HidManagerMode::VMware2, {{L"type", L"VMware"}, {L"channel", L"2"}},
       "VMware session found"},
      {SessionType::DetectionFailed, HidManagerMode::NotSupported, {},
       "session type detection failed"},
      {static_cast<SessionType>(9), HidManagerMode::NotSupported, {}, "unknown session type"},
  };
  for (const Case& c : cases) {
    HidManagerWrapperState block = FreshBlock();
    block.telemetry.Add(L"stale", L"x");  // replaced by the local telemetry of the query
    Session session;
    session.type = c.type;
    session.queryPairs = {{L"WTSQuerySessionInformationW", L"0"}};
    kvxtest::ClearLogRecords();
    EXPECT_EQ(session.Decide(block, Source::Initialization, {}, {}).mode, c.mode);
    // The pair written by the query comes first and the decision's own pairs follow. The
    // comparison is exact, so order matters and the stale entry must be gone.
    Pairs expected{{L"WTSQuerySessionInformationW", L"0"}};
    expected.insert(expected.end(), c.telemetry.begin(), c.telemetry.end());
    EXPECT_EQ(block.telemetry.UsedEntries(), expected) << c.log;
    EXPECT_TRUE(kvxtest::LogContains("", c.log)) << c.log;
    // The source is recorded after failed detections too, not only after successful ones.
    EXPECT_EQ(block.LastSource(), Source::Initialization);
  }
}

TEST(SessionModeDecision, ADisconnectGivesElevenAtOnceAndANewWrapperReusesIt) {
  HidManagerWrapperState block = FreshBlock();
  block.telemetry.Add(L"stale", L"x");
  Session session;
  // If the disconnect did ask for the type, it would get Citrix and could end in Citrix2, so the
  // expected Disconnected shows that the event alone decides.
  session.type = SessionType::Citrix;
  EXPECT_EQ(session.Decide(block, Source::SessionDisconnected, {}, {}).mode,
            HidManagerMode::Disconnected);
  EXPECT_EQ(session.queries, 0);
  // The disconnect empties the record and adds nothing to it.
  EXPECT_TRUE(block.telemetry.UsedEntries().empty());
  EXPECT_EQ(block.LastSource(), Source::SessionDisconnected);

  kvxtest::ClearLogRecords();
  // The block now holds a disconnect as its source, which an initialization may reuse, so
  // Disconnected comes back although the script still says Citrix.
  EXPECT_EQ(session.Decide(block, Source::Initialization, {}, {}).mode,
            HidManagerMode::Disconnected);
  EXPECT_TRUE(kvxtest::LogContains("INFO", "reuse last mode"));
  EXPECT_EQ(session.searches, 0) << "a reuse probes no channel";
}

TEST(SessionModeDecision, AStoredNotSupportedIsNotReusedByANewWrapper) {
  HidManagerWrapperState block = FreshBlock();
  // After a connect an initialization would normally reuse the stored mode. Only the NotSupported
  // stored here makes it detect again.
  block.Record(Source::SessionConnected, HidManagerMode::NotSupported);
  Session session;
  session.type = SessionType::Citrix;
  kvxtest::ClearLogRecords();
  EXPECT_EQ(session.Decide(block, Source::Initialization, {}, {}).mode, HidManagerMode::Citrix2);
  EXPECT_EQ(session.searches, 1);
  EXPECT_FALSE(kvxtest::LogContains("INFO", "reuse last mode"));
  // The new result replaces the stored failure, so a later wrapper can reuse Citrix2.
  EXPECT_EQ(block.LastMode(), HidManagerMode::Citrix2);

  // A connect after a connect still reuses what that one stored.
  block.Record(Source::SessionConnected, HidManagerMode::NotSupported);
  EXPECT_EQ(session.Decide(block, Source::SessionConnected, {}, {}).mode,
            HidManagerMode::NotSupported);
  // Still the one search from the first decision: the connect took the stored mode without
  // probing.
  EXPECT_EQ(session.searches, 1);
}

TEST(SessionModeDecision, EachReuseAddsTypeAndChannelUntilTheRecordIsFull) {
  HidManagerWrapperState block = FreshBlock();
  Session session;
  session.type = SessionType::WTS;
  session.queryPairs = {{L"WTSQuerySessionInformationW", L"2"}};
  session.Decide(block, Source::Initialization, {}, {});  // 3 entries
  // A reuse keeps the record and adds two pairs to it, so eight of them bring the 3 entries to 3 +
  // 8 * 2 = 19.
  for (int reuse = 0; reuse < 8; ++reuse) session.Decide(block, Source::Initialization, {}, {});
  EXPECT_EQ(block.telemetry.UsedEntries().size(), 19u);
  kvxtest::ClearLogRecords();
  session.Decide(block, Source::Initialization, {}, {});
  EXPECT_EQ(block.telemetry.UsedEntries().size(), 20u);
  // One slot was left: the type pair of this reuse takes index 19, and its channel pair is dropped
  // with the error counted below.
  EXPECT_EQ(block.telemetry.Key(19), L"type");
  EXPECT_EQ(kvxtest::CountLogRecords("ERROR", "Insufficient space to add telemetry"), 1)
      << "the channel pair of the ninth reuse is the 21st entry";
  EXPECT_EQ(session.searches, 1);
}

// Validity is checked before anything else, so even a disconnect gives NotSupported here instead
// of Disconnected. The rows fail by the valid byte, by a size one byte too small, and by both.
TEST(SessionModeDecision, AnInvalidBlockGivesNotSupportedAtEveryDetection) {
  struct Case {
    uint8_t valid;
    uint32_t size;
  } cases[] = {{0, 5693}, {1, 5692}, {0, 0}};
  for (const Case& c : cases) {
    HidManagerWrapperState block = FreshBlock();
    block.valid = c.valid;
    block.size = c.size;
    block.telemetry.Add(L"stale", L"x");
    Session session;
    session.type = SessionType::Citrix;
    // Initialization comes again at the end to show that the earlier decisions did not make the
    // block valid or leave a mode to reuse. The stale entry is added once, so the first decision
    // has to clear it and the later ones must leave the record empty.
    for (Source source : {Source::Initialization, Source::SessionConnected,
                          Source::SessionDisconnected, Source::Initialization}) {
      kvxtest::ClearLogRecords();
      EXPECT_EQ(session.Decide(block, source, {}, {}).mode, HidManagerMode::NotSupported);
      EXPECT_TRUE(kvxtest::LogContains("ERROR", "HidManagerWrapperState is invalid"));
      EXPECT_TRUE(block.telemetry.UsedEntries().empty());
    }
    // One check after all four decisions: none of them may have asked for the session type.
    EXPECT_EQ(session.queries, 0);
  }
}

TEST(SessionModeDecision, HostTelemetryOnlyForInitializationAndConnectWhenWanted) {
  using Values = SessionModeDecision::TelemetryValues;
  Session session;
  session.type = SessionType::Citrix;
  // The query supplies a type pair of its own. The decision adds another with Citrix, and the map
  // for the host keeps the value that came first.
  session.queryPairs = {{L"WTSQuerySessionInformationW", L"0"}, {L"type", L"first wins"}};
  SessionModeInputs wanted;
  wanted.telemetryWanted = true;

  HidManagerWrapperState block = FreshBlock();
  // The map holds a trigger pair naming the source, which is not among the scripted query's pairs,
  // followed by the content of the record with each key once.
  EXPECT_EQ(session.Decide(block, Source::Initialization, {}, wanted).telemetry,
            (Values{{L"trigger", L"Initialization"},
                    {L"WTSQuerySessionInformationW", L"0"},
                    {L"type", L"first wins"},
                    {L"channel", L"2"}}));
  block = FreshBlock();
  EXPECT_EQ(session.Decide(block, Source::SessionConnected, {}, wanted).telemetry->at(L"trigger"),
            L"Connected");
  // The same inputs still ask for telemetry, so it is the disconnect alone that leaves the map
  // out.
  EXPECT_FALSE(session.Decide(block, Source::SessionDisconnected, {}, wanted).telemetry);
  // A fresh block makes this connect run a full detection, so the absent map is due to the default
  // inputs and not to a reuse.
  block = FreshBlock();
  EXPECT_FALSE(session.Decide(block, Source::SessionConnected, {}, {}).telemetry)
      << "no callback, no map";
}

}  // namespace
