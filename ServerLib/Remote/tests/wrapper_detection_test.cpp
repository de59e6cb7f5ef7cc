// The wrapper's mode detection on a shared block of its own name (and once on the machine's
// "QDLHidManagerWrapper"): the block's bytes after a detection, reuse by a later wrapper, blocks
// that are not valid, an abandoned mutex, and two processes detecting on one block.
#include <gtest/gtest.h>

#define KVX_LOG_TAG "Test.LIB"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChannelTransport/FarEndNames.h"
#include "CommonLib/testing/ScriptedSessionSystem.h"
#include "FarEndTestServer/FarEndTestServer.h"
#include "LogRecords.h"
#include "ServerLib/Remote/WrapperSessionDetection.h"
#include "StandIns/StandInModule.h"

using kvxtest::FarEndTestServer;
using kvxtest::LogContains;
using kvxtest::Packet;
using kvxtest::ScriptedSessionSystem;
using kvxtest::SessionAnswer;
using kvxtest::SessionPlatform;
using Source = WrapperSessionDetection::Source;
using Values = RedirectionServerExpansion::TelemetryValues;

namespace {

constexpr wchar_t kFarEnd[] = L"WrapperDetection";
constexpr wchar_t kChildVariable[] = L"KVX_WRAPPER_DETECTION_CHILD";

// The process id separates parallel runs and the counter separates tests within one run, giving
// names such as KvxWrapperDetection1234_0. Named mappings and mutexes are visible to other
// processes, so a repeated name would let one test start from another's stored mode.
std::wstring UniqueBlockName() {
  static std::atomic<int> made{0};
  return L"KvxWrapperDetection" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
         std::to_wstring(made++);
}

// The protocol type is a 16-bit answer, low byte first: Protocol(1) yields the two bytes 1, 0.
SessionAnswer Protocol(uint16_t type) {
  return SessionAnswer::Bytes({static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8)});
}

std::shared_ptr<RedirectionServerExpansion> ExpansionWithTelemetry() {
  return std::make_shared<RedirectionServerExpansion>(
      nullptr, [](const std::wstring&, const Values&) {}, false);
}

// The block's bytes as another process sees them.
class RawBlock {
 public:
  // Opens an existing mapping and never creates one, so Open() is false until a detection has
  // opened the block of that name. m_view's initializer reads m_mapping, so m_mapping must stay
  // declared first.
  explicit RawBlock(const std::wstring& name)
      : m_mapping(::OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, (name + L"_mem").c_str())),
        m_view(m_mapping ? static_cast<uint8_t*>(::MapViewOfFile(m_mapping, FILE_MAP_ALL_ACCESS,
                                                                 0, 0, HidManagerWrapperState::kSize))
                         : nullptr) {}
  ~RawBlock() {
    if (m_view) ::UnmapViewOfFile(m_view);
    if (m_mapping) ::CloseHandle(m_mapping);
  }
  bool Open() const { return m_view != nullptr; }
  uint8_t* Bytes() const { return m_view; }
  // Needs Open() to be true. The bytes are read without taking the block's mutex, so call it only
  // while no detection is running.
  std::vector<uint8_t> Copy() const {
    return std::vector<uint8_t>(m_view, m_view + HidManagerWrapperState::kSize);
  }

 private:
  HANDLE m_mapping;
  uint8_t* m_view;
};

// Builds one telemetry entry as it lies in the block: 284 bytes, the key from byte 0 and the value
// from byte 82, both as 16-bit characters with the low byte first. For "type" and "Citrix" the key
// fills bytes 0 to 7 and the value bytes 82 to 93, and the rest stays zero. Only ASCII text works,
// because each high byte is left at 0. Keys must stay within 40 characters and values within 100
// to keep a terminating zero.
std::vector<uint8_t> EntryBytes(const std::string& key, const std::string& value) {
  std::vector<uint8_t> entry(284, 0);
  for (size_t i = 0; i < key.size(); ++i) entry[2 * i] = static_cast<uint8_t>(key[i]);
  for (size_t i = 0; i < value.size(); ++i) entry[82 + 2 * i] = static_cast<uint8_t>(value[i]);
  return entry;
}

class WrapperDetection : public ::testing::Test {
 protected:
  void SetUp() override {
    ::SetEnvironmentVariableW(ChannelTransport::kFarEndVariable, kFarEnd);
    // Protocol type 0 is the console, the starting point for each test; those that need another
    // session type replace this answer before they detect.
    session.SetAnswer(SessionPlatform::WTS, WTSClientProtocolType, Protocol(0));
    kvxtest::ClearLogRecords();
  }
  void TearDown() override { ::SetEnvironmentVariableW(ChannelTransport::kFarEndVariable, nullptr); }

  // Builds a detection without an override on the fixture's block. Calling it twice in one test
  // gives two wrappers sharing one block, which is how reuse is tested. The caller still has to
  // call OpenBlock().
  std::unique_ptr<WrapperSessionDetection> Make(
      std::shared_ptr<RedirectionServerExpansion> expansion = nullptr, bool server = false) {
    WrapperSessionDetection::Options options;
    options.blockName = blockName;
    options.serverFlag = server;
    return std::make_unique<WrapperSessionDetection>(std::move(expansion), std::nullopt, options);
  }

  ScriptedSessionSystem session;
  const std::wstring blockName = UniqueBlockName();
};

// The console answer alone does not settle the type here: the vendor library is asked next, and
// its active protocol 1 makes the session a Citrix one. Both answers end up in the telemetry, in
// the order they were asked.
TEST_F(WrapperDetection, ConsoleInACitrixDesktopWithTheSecondChannelServed) {
  kvxtest::StandInModule citrix(L"wfapi64", L"wfapi64.dll");
  ASSERT_TRUE(citrix.Loaded());
  citrix.control.SetAnswer("WFGetActiveProtocol", 1);
  FarEndTestServer farEnd(kFarEnd, {"KvxCtr2"});
  auto expansion = ExpansionWithTelemetry();
  auto first = Make(expansion);
  ASSERT_TRUE(first->OpenBlock());

  const SessionModeDecision decision = first->DetectSessionType(Source::Initialization, {}, false, {});
  EXPECT_EQ(decision.mode, HidManagerMode::Citrix2);
  EXPECT_FALSE(decision.telemetry) << "an initialisation's telemetry goes to the expansion";
  EXPECT_EQ(farEnd.WaitForPackets("KvxCtr2", 1, 2000), (std::vector<Packet>{{0x2a}}));

  RawBlock raw(blockName);
  ASSERT_TRUE(raw.Open());
  // The 13 header bytes: the valid flag, the size as a little-endian 32-bit number, then two more
  // 32-bit numbers. The size is 0x163D = 5693, which equals 13 + 20 * 284. The last number, at
  // byte 9, goes with the mode: it is 5 for Citrix2 here and 9 for VMware1 in the override test.
  std::vector<uint8_t> expected = {1, 0x3D, 0x16, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0};
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"WTSQuerySessionInformationW", "0"},
           {"WFGetActiveProtocol", "1"},
           {"type", "Citrix"},
           {"channel", "2"}}) {
    const std::vector<uint8_t> entry = EntryBytes(key, value);
    expected.insert(expected.end(), entry.begin(), entry.end());
  }
  // Four entries end at byte 13 + 4 * 284 = 1149; everything behind them must still be zero.
  expected.resize(HidManagerWrapperState::kSize, 0);
  EXPECT_EQ(raw.Copy(), expected);
  ASSERT_TRUE(expansion->InitializationTelemetry);
  // The expansion's copy begins with the trigger, which the block's entries do not contain.
  EXPECT_EQ(*expansion->InitializationTelemetry, (Values{{L"trigger", L"Initialization"},
                                                         {L"WTSQuerySessionInformationW", L"0"},
                                                         {L"WFGetActiveProtocol", L"1"},
                                                         {L"type", L"Citrix"},
                                                         {L"channel", L"2"}}));

  // A later wrapper of the session takes the stored mode without probing again.
  auto second = Make();
  ASSERT_TRUE(second->OpenBlock());
  EXPECT_EQ(second->DetectSessionType(Source::Initialization, {}, false, {}).mode,
            HidManagerMode::Citrix2);
  EXPECT_TRUE(LogContains("INFO", "reuse last mode"));
  ::Sleep(100);
  // The pause before this gives an unwanted second probe time to arrive; without it the count
  // could still be 1 merely because the packet was under way.
  EXPECT_EQ(farEnd.Packets("KvxCtr2").size(), 1u);
}

// Walks one block through initialisation, disconnect, and two connects. Each step depends on what
// the previous one stored, so the calls cannot be reordered.
TEST_F(WrapperDetection, SessionChangesOfACitrixSession) {
  session.SetAnswer(SessionPlatform::WTS, WTSClientProtocolType, Protocol(1));
  kvxtest::StandInModule citrix(L"wfapi64", L"wfapi64.dll");
  ASSERT_TRUE(citrix.Loaded());
  FarEndTestServer farEnd(kFarEnd, {"KvxCtr2"});
  auto detection = Make(ExpansionWithTelemetry(), true);
  ASSERT_TRUE(detection->OpenBlock());
  EXPECT_EQ(detection->DetectSessionType(Source::Initialization, {}, false, {}).mode,
            HidManagerMode::Citrix2);
  const std::vector<SessionHistoryEntry> locked = {{WtsEvent::kSessionLock, 1}};
  EXPECT_EQ(detection->DetectSessionType(Source::SessionDisconnected, {}, true, locked).mode,
            HidManagerMode::Disconnected);
  // The newer event goes in front of the older one, so the remote connect precedes the lock.
  const std::vector<SessionHistoryEntry> connected = {{WtsEvent::kRemoteConnect, 2},
                                                      {WtsEvent::kSessionLock, 1}};
  // The result is an empty mode rather than NotSupported: this connect makes no decision at all.
  // The same connect with the third argument false, just below, does detect.
  EXPECT_FALSE(detection
                   ->DetectSessionType(Source::SessionConnected, WtsEvent::kRemoteConnect, true,
                                       connected)
                   .mode)
      << "a locked Citrix session's remote connect on a newer server";
  const SessionModeDecision unlocked = detection->DetectSessionType(
      Source::SessionConnected, WtsEvent::kRemoteConnect, false, connected);
  EXPECT_EQ(unlocked.mode, HidManagerMode::Citrix2);
  // Unlike at initialisation, a connect hands its telemetry back in the decision, with the trigger
  // "Connected".
  ASSERT_TRUE(unlocked.telemetry);
  EXPECT_EQ(unlocked.telemetry->at(L"trigger"), L"Connected");
  // Two packets in all: one from the initialisation and one from the last connect. The disconnect
  // and the undecided connect account for none.
  EXPECT_EQ(farEnd.WaitForPackets("KvxCtr2", 2, 2000).size(), 2u);
}

TEST_F(WrapperDetection, AnOverrideOfARemoteModeAsksAndProbesNothing) {
  WrapperSessionDetection::Options options;
  options.blockName = blockName;
  options.serverFlag = false;
  WrapperSessionDetection detection(nullptr, HidManagerMode::VMware1, options);
  ASSERT_TRUE(detection.OpenBlock());
  EXPECT_EQ(detection.DetectSessionType(Source::Initialization, {}, false, {}).mode,
            HidManagerMode::VMware1);
  EXPECT_TRUE(session.Calls().empty()) << "no session query";
  EXPECT_FALSE(LogContains("INFO", "Citrix DLL not available")) << "no vendor library asked";
  RawBlock raw(blockName);
  ASSERT_TRUE(raw.Open());
  std::vector<uint8_t> expected = EntryBytes("override", "VMware1");
  for (const auto& entry : {EntryBytes("type", "VMware"), EntryBytes("channel", "1")}) {
    expected.insert(expected.end(), entry.begin(), entry.end());
  }
  const std::vector<uint8_t> bytes = raw.Copy();
  // Skips the 13 header bytes and compares three entries, bytes 13 to 864. The override is
  // recorded first and takes the place of the query answers, while type and channel are still
  // written as after a real detection.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 13, bytes.begin() + 13 + 3 * 284), expected);
  EXPECT_EQ(bytes[9], 9u);
}

TEST_F(WrapperDetection, ABlockThatIsNotValidGivesNotSupportedAtEveryDetection) {
  struct Case {
    const char* name;
    uint8_t valid;
    uint32_t size;
  } cases[] = {{"valid 0", 0, 5693}, {"size 5692", 1, 5692}};
  for (const Case& c : cases) {
    WrapperSessionDetection::Options options;
    options.blockName = UniqueBlockName();
    options.serverFlag = false;
    WrapperSessionDetection detection(nullptr, std::nullopt, options);
    ASSERT_TRUE(detection.OpenBlock());
    RawBlock raw(options.blockName);
    ASSERT_TRUE(raw.Open());
    raw.Bytes()[0] = c.valid;
    // The size starts at byte 1 and is therefore unaligned, which is why it is copied rather than
    // written through a uint32_t pointer.
    std::memcpy(raw.Bytes() + 1, &c.size, sizeof(c.size));
    // The sources change and then repeat to show that neither a connect nor a second
    // initialisation repairs the block. Clearing the log each time keeps an earlier error record
    // from satisfying the check.
    for (Source source : {Source::Initialization, Source::SessionConnected, Source::Initialization}) {
      kvxtest::ClearLogRecords();
      EXPECT_EQ(detection.DetectSessionType(source, {}, false, {}).mode,
                HidManagerMode::NotSupported)
          << c.name;
      EXPECT_TRUE(LogContains("ERROR", "HidManagerWrapperState is invalid")) << c.name;
    }
  }
}

TEST_F(WrapperDetection, ASmallerBlockOfTheNameIsRefusedAndEveryDetectionGivesNotSupported) {
  // Creating a mapping under a name that exists returns the existing object with its old size, so
  // the detection meets these 100 bytes and cannot map a full block. The handle must stay open
  // until the loop ends, or the name would become free again.
  HANDLE small = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100,
                                      (blockName + L"_mem").c_str());
  ASSERT_NE(small, nullptr);
  auto detection = Make();
  EXPECT_FALSE(detection->OpenBlock());
  EXPECT_TRUE(LogContains("ERROR", "failed to create shared state memory"));
  for (int i = 0; i < 2; ++i) {
    kvxtest::ClearLogRecords();
    EXPECT_EQ(detection->DetectSessionType(Source::Initialization, {}, false, {}).mode,
              HidManagerMode::NotSupported);
    EXPECT_TRUE(LogContains("ERROR", "failed to access shared state memory"));
  }
  ::CloseHandle(small);
}

// First stores Local, then damages the block and abandons its mutex. The far end is started only
// afterwards, so a fresh detection gives Citrix2 while a reused mode would give Local; the result
// itself tells the two apart.
TEST_F(WrapperDetection, AnAbandonedMutexReinitialisesTheBlockAndDetectsAfresh) {
  session.SetAnswer(SessionPlatform::WTS, WTSClientProtocolType, Protocol(1));
  kvxtest::StandInModule citrix(L"wfapi64", L"wfapi64.dll");
  ASSERT_TRUE(citrix.Loaded());
  auto detection = Make();
  ASSERT_TRUE(detection->OpenBlock());
  EXPECT_EQ(detection->DetectSessionType(Source::Initialization, {}, false, {}).mode,
            HidManagerMode::Local) << "no channel served";
  {
    RawBlock raw(blockName);
    ASSERT_TRUE(raw.Open());
    raw.Bytes()[0] = 0;  // left half-written
  }
  // A holder that ends without releasing the mutex.
  std::thread([&] {
    // Mutex ownership belongs to a thread, so a short-lived thread is enough to abandon it.
    // Closing the handle does not release the mutex; the thread's end while owning it does that,
    // and the next waiter gets WAIT_ABANDONED. The detection's own handle keeps the mutex object
    // alive in between.
    HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, (blockName + L"_evt").c_str());
    ASSERT_NE(mutex, nullptr);
    ASSERT_EQ(::WaitForSingleObject(mutex, 5000), WAIT_OBJECT_0);
    ::CloseHandle(mutex);
  }).join();

  FarEndTestServer farEnd(kFarEnd, {"KvxCtr2"});
  kvxtest::ClearLogRecords();
  EXPECT_EQ(detection->DetectSessionType(Source::Initialization, {}, false, {}).mode,
            HidManagerMode::Citrix2)
      << "no last source after the re-initialisation: detected, not reused";
  EXPECT_TRUE(LogContains("TRACE", "HidManagerWrapper::InitializeState"));
  EXPECT_FALSE(LogContains("INFO", "reuse last mode"));
  EXPECT_EQ(farEnd.WaitForPackets("KvxCtr2", 1, 2000).size(), 1u);
}

TEST_F(WrapperDetection, TheMachinesBlockAndTheServerFlag) {
  // Version and build are scripted before the detection is constructed, because no options are
  // passed here and the server flag has to come from the system's answers.
  session.SetVersion(10, 0, VER_NT_SERVER);
  session.SetBuildNumber(17763);
  WrapperSessionDetection detection(nullptr, std::nullopt);
  EXPECT_TRUE(detection.ServerFlag());
  ASSERT_TRUE(detection.OpenBlock());
  // The default name is shared by the whole machine, so this test opens the block and looks up its
  // two objects, but runs no detection on it.
  RawBlock raw(L"QDLHidManagerWrapper");
  ASSERT_TRUE(raw.Open());
  HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, L"QDLHidManagerWrapper_evt");
  EXPECT_NE(mutex, nullptr);
  if (mutex) ::CloseHandle(mutex);
}

// --- Two processes on one block ------------------------------------------------------------

// Shared by both processes: how many detection steps run right now, how often two ran at once,
// and how many session queries and probes ran in all.
struct ProbeCounters {
  // The members are LONG because the Interlocked functions work on that type, and they do so
  // across processes on shared memory. A new mapping is filled with zeros, so no initialisation is
  // needed.
  LONG inside;
  LONG overlaps;
  LONG queries;
  LONG probes;
};

// Holds a step for a while, noting when a step of the other process runs at the same time.
void SlowStep(ProbeCounters* counters, LONG* total) {
  // InterlockedIncrement returns the new value. If one process is inside and the other enters
  // during its 15 ms sleep, the second sees 2 and records an overlap. The sleep makes such a
  // meeting likely if the mutex does not keep them apart.
  if (::InterlockedIncrement(&counters->inside) > 1) ::InterlockedIncrement(&counters->overlaps);
  ::Sleep(15);
  ::InterlockedDecrement(&counters->inside);
  ::InterlockedIncrement(total);
}

class Counters {
 public:
  // Creates the mapping or, if the name exists, opens it with its current counts. This lets both
  // processes use the same constructor regardless of which comes first. The view's initializer
  // uses m_mapping, so the declaration order matters.
  explicit Counters(const std::wstring& blockName)
      : m_mapping(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                       sizeof(ProbeCounters), (blockName + L"_probes").c_str())),
        m_counters(static_cast<ProbeCounters*>(
            ::MapViewOfFile(m_mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(ProbeCounters)))) {}
  ~Counters() {
    ::UnmapViewOfFile(m_counters);
    ::CloseHandle(m_mapping);
  }
  ProbeCounters* operator->() const { return m_counters; }
  ProbeCounters* Get() const { return m_counters; }

 private:
  HANDLE m_mapping;
  ProbeCounters* m_counters;
};

class SlowChecker : public ClientChannelChecker {
 public:
  explicit SlowChecker(ProbeCounters* counters) : m_counters(counters) {}
  // Finding a client at every attempt ends the search at the first channel tried, so a detection
  // that probes adds exactly one to the count and yields Citrix2.
  bool TryFindClient(RemoteChannelId) override {
    SlowStep(m_counters, &m_counters->probes);
    return true;
  }

 private:
  ProbeCounters* m_counters;
};

// Every connect detection asks the session type first, under the block's mutex.
class SlowSessionSystem : public ScriptedSessionSystem {
 public:
  explicit SlowSessionSystem(ProbeCounters* counters) : m_counters(counters) {}
  BOOL WTSQuerySessionInformationW(HANDLE server, DWORD sessionId, WTS_INFO_CLASS infoClass,
                                   LPWSTR* buffer, DWORD* bytes) override {
    // Slows and counts the query before passing it on, so the scripted answer is unchanged.
    SlowStep(m_counters, &m_counters->queries);
    return ScriptedSessionSystem::WTSQuerySessionInformationW(server, sessionId, infoClass,
                                                              buffer, bytes);
  }

 private:
  ProbeCounters* m_counters;
};

constexpr int kRounds = 12;

// Alternates disconnects and connects, so that most connects probe.
void RunDetections(const std::wstring& blockName) {
  // Declared first so that it outlives the session, the checkers and the detection, which all use
  // its pointer.
  Counters counters(blockName);
  SlowSessionSystem session(counters.Get());
  session.SetAnswer(SessionPlatform::WTS, WTSClientProtocolType, Protocol(1));
  WrapperSessionDetection::Options options;
  options.blockName = blockName;
  options.serverFlag = false;
  options.createChecker = [&](SessionType) { return std::make_unique<SlowChecker>(counters.Get()); };
  WrapperSessionDetection detection(nullptr, std::nullopt, options);
  ASSERT_TRUE(detection.OpenBlock());
  // The expected modes hold however the two processes interleave. A disconnect between connects
  // stops the reuse of the last mode, unless the other process has connected in the meantime.
  for (int round = 0; round < kRounds; ++round) {
    EXPECT_EQ(detection.DetectSessionType(Source::SessionDisconnected, {}, false, {}).mode,
              HidManagerMode::Disconnected);
    EXPECT_EQ(detection.DetectSessionType(Source::SessionConnected, {}, false, {}).mode,
              HidManagerMode::Citrix2);
  }
}

// Whichever process calls first creates the event and the other opens the same one. It is a
// manual-reset event, so a wait that begins after SetEvent still succeeds.
HANDLE NamedEvent(const std::wstring& name) {
  return ::CreateEventW(nullptr, TRUE, FALSE, name.c_str());
}

// Runs only as the other process of DetectionsOfTwoProcessesNeverOverlap.
TEST(DetectionAcrossProcesses, Child) {
  wchar_t blockName[128] = {};
  // In an ordinary run the variable is absent and the test skips. A child that wrongly skipped
  // would still exit with 0, but the parent would notice because the ready event is never set.
  if (::GetEnvironmentVariableW(kChildVariable, blockName, 128) == 0) {
    GTEST_SKIP() << "the other process of a two-process test";
  }
  HANDLE ready = NamedEvent(std::wstring(blockName) + L"_ready");
  HANDLE go = NamedEvent(std::wstring(blockName) + L"_go");
  ::SetEvent(ready);
  ASSERT_EQ(::WaitForSingleObject(go, 10000), WAIT_OBJECT_0);
  RunDetections(blockName);
  ::CloseHandle(ready);
  ::CloseHandle(go);
}

// Starts this executable with only the Child test selected and returns the process handle, which
// the caller must close, or null on failure. The block name travels in the environment, which the
// child copies when it is created; the variable is therefore set just before and removed just
// after, so the parent's own Child test keeps skipping.
HANDLE StartChild(const std::wstring& blockName) {
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  // The null device handle has to be inheritable, and CreateProcessW has to be told to inherit, or
  // the child's standard handles would refer to nothing.
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                             nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;  // never on pipes under Wine
  std::wstring commandLine =
      L"\"" + std::wstring(self) + L"\" --gtest_filter=DetectionAcrossProcesses.Child";
  ::SetEnvironmentVariableW(kChildVariable, blockName.c_str());
  PROCESS_INFORMATION process{};
  // CreateProcessW may write to its command line, so it gets the string's own buffer instead of a
  // constant pointer.
  const BOOL started = ::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
  ::SetEnvironmentVariableW(kChildVariable, nullptr);
  if (nul != INVALID_HANDLE_VALUE) ::CloseHandle(nul);
  if (!started) return nullptr;
  ::CloseHandle(process.hThread);
  return process.hProcess;
}

TEST(DetectionAcrossProcesses, DetectionsOfTwoProcessesNeverOverlap) {
  const std::wstring blockName = UniqueBlockName();
  // Held for the whole test so that the counts survive after both RunDetections calls have closed
  // their own views.
  Counters counters(blockName);
  HANDLE ready = NamedEvent(blockName + L"_ready");
  HANDLE go = NamedEvent(blockName + L"_go");
  HANDLE child = StartChild(blockName);
  ASSERT_NE(child, nullptr);
  // Waiting until the child is ready makes both loops start at about the same time. Otherwise the
  // parent could finish its rounds before the child had begun, and nothing would compete for the
  // mutex.
  ASSERT_EQ(::WaitForSingleObject(ready, 30000), WAIT_OBJECT_0);
  ::SetEvent(go);
  RunDetections(blockName);
  ASSERT_EQ(::WaitForSingleObject(child, 60000), WAIT_OBJECT_0);
  // Starts as a failure, so an exit code that cannot be read does not pass. The child's failed
  // expectations arrive here as a non-zero code.
  DWORD exitCode = 1;
  ::GetExitCodeProcess(child, &exitCode);
  EXPECT_EQ(exitCode, 0u);
  EXPECT_EQ(counters->overlaps, 0);
  EXPECT_EQ(counters->queries, 2 * kRounds) << "every connect of both processes";
  // Each process disconnects before each of its connects, so at most two connects, one per
  // process, can follow each other directly. The first of such a pair probes and the second may
  // reuse, so 24 connects need at least 12 probes.
  EXPECT_GE(counters->probes, kRounds) << "a connect after another's connect reuses its mode";
  ::CloseHandle(child);
  ::CloseHandle(ready);
  ::CloseHandle(go);
}

}  // namespace
