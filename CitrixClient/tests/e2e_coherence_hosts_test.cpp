// Two engine hosts side by side, each with the simulated-bus plug-in and a foot switch of its
// own, share the machine's coherence registry: once both have found their published
// application's window, only the process whose window has the focus hears its presses. Every
// phase presses the pedal in both hosts and compares which host reported the button events.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EngineHost/testing/HostProcess.h"
#include "EngineHost/testing/HostTrace.h"

namespace {

using enginehosttest::HostOutcome;
using enginehosttest::LinesStartingWith;
using enginehosttest::ScriptedHost;
using enginehosttest::StartSimSession;
using enginehosttest::TraceLines;
using ScriptedHostPtr = std::unique_ptr<ScriptedHost>;

// 428 with Dolvane4Support 2, answered with 0, then method 3: the manager follows the focus.
constexpr char kOpenFollowingTheFocus[] =
    "in 01000000 9001 16000000 ac01 00000000 00000000 01000000 02000000 02000000\n"
    "in 01000000 0300 00000000\n"
    "plug pedal 6212 buttons=3\n"
    "wait 300\n";
constexpr char kOpenAnswer[] = "out 010000009001" "06000000" "ac01" "00000000";
constexpr char kRegistered[] = "instance successfully added to shared memory, activating this context";
constexpr char kPress[] = "report pedal 0001\nwait 300\nreport pedal 0000\nwait 300\n";
// The same where the host is to hear the presses: under load its reader may take longer than
// the waits, and an event that comes after the phase's end is counted in the next phase (or lost
// when the script ends). So it also waits until the release's last event (up, 2) was queued for
// the channel, then polls it out.
const std::string kHeardPress = std::string(kPress) +
                                "expect-log \"dwParam1=0000000000000002\"\n"
                                "expect-log EnqueueMessageToServer\nwait 50\n";
// Button events (uMsg 1) of the first device, the foot switch.
constexpr char kButtonEvent[] = "out 01000000c8000000000000010000" "11094418" "01000000";
// dwParam1 of one press and release: down, pressed, released, up.
const std::vector<uint64_t> kOneRound = {3, 12, 13, 2};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A switch of the manager is logged before its device's reader applies it, on the host's engine
// thread while the script goes on: a report sent at once may still be read in the old state, or
// be flushed with the stale ones when the reader takes up reading. So a script that changes a
// host's state waits until the reader has applied it: after an activation the reader has issued
// its first read ("bReadStatus"), after a deactivation it is idle ("inactive state").
const std::string kActivated =
    "expect-log Activating\nexpect-log HIDDEV_EVENT_ACTIVATE\nexpect-log bReadStatus\n";
const std::string kDeactivated =
    "expect-log Deactivating\nexpect-log HIDDEV_EVENT_DEACTIVATE\nexpect-log \"inactive state\"\n";

// Event names of this test process only: tests of other processes may run meanwhile.
std::string EventName(const std::string& what) {
  return "kvx-coherence-hosts-" + std::to_string(GetCurrentProcessId()) + "-" + what;
}

std::string DoneName(char host, int phase) {
  return EventName(std::string(1, host) + "-done-" + std::to_string(phase));
}

// The end of a phase in one host's script: its own mark, then the other host's.
std::string EndPhase(char host, int phase) {
  const char other = host == 'A' ? 'B' : 'A';
  return "signal " + DoneName(host, phase) + "\nawait " + DoneName(other, phase) + " 60000\n";
}

uint64_t LittleEndianHex(const std::string& hex) {
  uint64_t value = 0;
  for (size_t i = hex.size(); i >= 2; i -= 2) {
    value = value << 8 | std::stoul(hex.substr(i - 2, 2), nullptr, 16);
  }
  return value;
}

// The dwParam1 of every button event a host reported in each phase, phase by phase; a phase
// ends with the host's "signal" line of it.
std::vector<std::vector<uint64_t>> ButtonEventsPerPhase(const std::string& trace, char host,
                                                       int phases) {
  std::vector<std::vector<uint64_t>> perPhase(1);
  for (const std::string& line : TraceLines(trace)) {
    if (static_cast<int>(perPhase.size()) <= phases &&
        line == "signal " + DoneName(host, static_cast<int>(perPhase.size()))) {
      perPhase.emplace_back();
    } else if (line.rfind(kButtonEvent, 0) == 0 && line.size() >= sizeof(kButtonEvent) - 1 + 16) {
      perPhase.back().push_back(LittleEndianHex(line.substr(sizeof(kButtonEvent) - 1, 16)));
    }
  }
  perPhase.resize(phases);
  return perPhase;
}

// A manual-reset event the test sets itself, which a host's "await" opens by name.
class TestEvent {
 public:
  explicit TestEvent(const std::string& name)
      : m_name(name), m_event(CreateEventA(nullptr, TRUE, FALSE, name.c_str())) {}
  ~TestEvent() {
    if (m_event) CloseHandle(m_event);
  }
  TestEvent(const TestEvent&) = delete;
  TestEvent& operator=(const TestEvent&) = delete;
  void Set() { SetEvent(m_event); }
  const std::string& Name() const { return m_name; }

 private:
  std::string m_name;
  HANDLE m_event;
};

TEST(CoherenceAcrossHosts, OnlyTheFocusedProcessHearsItsDevices) {
  TestEvent bGone(EventName("B-gone"));
  const std::string aRegistered = EventName("A-registered"), bRegistered = EventName("B-registered");
  const std::string moved = EventName("moved-");
  // Both hosts' readers are active from the open on, so a registration's activation leaves them
  // as they are. Phase 1: B registered after A, so B has the devices. Phase 2: focus in A. Phase 3: focus
  // away from A. Phase 4: focus in B; then B crashes and A ends once B is gone.
  const std::string scriptA =
      std::string(kOpenFollowingTheFocus) + "app-window\n"
      "expect-log " + Quoted(kRegistered) + " 30000\n"
      "signal " + aRegistered + "\n"
      "await " + bRegistered + " 60000\n" +
      kDeactivated +
      kPress + EndPhase('A', 1) +
      "focus app\n" + kActivated + "signal " + moved + "2\n" +
      kHeardPress + EndPhase('A', 2) +
      "focus other\n" + kDeactivated + "signal " + moved + "3\n" +
      kPress + EndPhase('A', 3) +
      // A is idle already: this deactivation leaves its reader as it is.
      "await " + moved + "4 30000\nexpect-log Deactivating\n" +
      kPress + EndPhase('A', 4) +
      "await " + bGone.Name() + " 60000\n";
  const std::string scriptB =
      std::string(kOpenFollowingTheFocus) +
      "await " + aRegistered + " 60000\n"
      "app-window\n"
      "expect-log " + Quoted(kRegistered) + " 30000\n"
      "signal " + bRegistered + "\n" +
      kHeardPress + EndPhase('B', 1) +
      "await " + moved + "2 30000\n" + kDeactivated +
      kPress + EndPhase('B', 2) +
      "await " + moved + "3 30000\n" +
      kPress + EndPhase('B', 3) +
      "focus app\n" + kActivated + "signal " + moved + "4\n" +
      kHeardPress + EndPhase('B', 4) +
      "crash\n";

  ScriptedHostPtr a = StartSimSession(scriptA);
  ScriptedHostPtr b = StartSimSession(scriptB);
  HostOutcome ranB = b->Finish(120000);
  bGone.Set();
  HostOutcome ranA = a->Finish(120000);
  ASSERT_EQ(0u, ranA.exitCode) << ranA.err << ranA.out;
  ASSERT_EQ(6u, ranB.exitCode) << ranB.err << ranB.out;
  EXPECT_EQ(1u, LinesStartingWith(ranA.out, kOpenAnswer).size()) << ranA.out;

  const std::vector<uint64_t> none;
  const struct {
    const char* phase;
    std::vector<uint64_t> a;
    std::vector<uint64_t> b;
  } expected[] = {
      {"B registered last", none, kOneRound},
      {"focus in A", kOneRound, none},
      {"focus away from A", none, none},
      {"focus in B", none, kOneRound},
  };
  const auto eventsA = ButtonEventsPerPhase(ranA.out, 'A', 4);
  const auto eventsB = ButtonEventsPerPhase(ranB.out, 'B', 4);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(expected[i].phase);
    EXPECT_EQ(expected[i].a, eventsA[i]) << ranA.out;
    EXPECT_EQ(expected[i].b, eventsB[i]) << ranB.out;
  }
}

// The ICA window destroyed while A is registered ends A's session (the window hook's
// disconnect) without a crash, and A's slot with it: B's next walk counts only its own.
TEST(CoherenceAcrossHosts, DestroyingTheIcaWindowLeavesTheRegistry) {
  const std::string aRegistered = EventName("A-registered"), bRegistered = EventName("B-registered");
  const std::string aLeft = EventName("A-left");
  ScriptedHostPtr a = StartSimSession(std::string(kOpenFollowingTheFocus) + "app-window\n"
                                      "expect-log " + Quoted(kRegistered) + " 30000\n"
                                      "signal " + aRegistered + "\n"
                                      "await " + bRegistered + " 60000\n"
                                      "destroy-window\n"
                                      "expect-log \"instance cleared\"\n"
                                      "signal " + aLeft + "\n");
  ScriptedHostPtr b = StartSimSession(std::string(kOpenFollowingTheFocus) +
                                      "await " + aRegistered + " 60000\n"
                                      "app-window\n"
                                      "expect-log " + Quoted(kRegistered) + " 30000\n"
                                      "expect-log \"registeredInstanceCount=2\"\n"
                                      "signal " + bRegistered + "\n"
                                      "await " + aLeft + " 60000\n"
                                      "focus app\n"
                                      "expect-log \"registeredInstanceCount=1\"\n");
  HostOutcome ranA = a->Finish(120000);
  HostOutcome ranB = b->Finish(120000);
  EXPECT_EQ(0u, ranA.exitCode) << ranA.err << ranA.out;
  EXPECT_EQ(0u, ranB.exitCode) << ranB.err << ranB.out;
}

// B ends without leaving the registry while it has the devices; its events go with it. A's next
// walk (A takes the focus) still visits B's slot, finds its events gone and clears it; A gets
// its devices back, and with no other context left, A keeps them when the focus leaves it, and
// its later walks count only its own slot.
TEST(CoherenceAcrossHosts, ACrashedHostsSlotIsClearedByTheNextWalk) {
  TestEvent bGone(EventName("B-gone"));
  const std::string aRegistered = EventName("A-registered"), bRegistered = EventName("B-registered");
  // A's listener switches the devices while the walk goes on to B's slot, so "Activating" may
  // come before or after the clearing (and that walk still counts B's slot): after that move the
  // script waits for the activation alone and sees the clearing in the records of later walks.
  const std::string scriptA =
      std::string(kOpenFollowingTheFocus) + "app-window\n"
      "expect-log " + Quoted(kRegistered) + " 30000\n"
      "signal " + aRegistered + "\n"
      "await " + bRegistered + " 60000\n"
      "expect-log Deactivating\n"
      "await " + bGone.Name() + " 60000\n"
      "focus app\n" + kActivated +
      kHeardPress + "signal " + DoneName('A', 1) + "\n"
      "focus other\nexpect-log \"no active integrations in other contexts\"\n"
      "focus app\nexpect-log \"registeredInstanceCount=1\"\n";
  // B ends only after its registration's walk is over, so it holds no lock of the registry.
  const std::string scriptB =
      std::string(kOpenFollowingTheFocus) +
      "await " + aRegistered + " 60000\n"
      "app-window\n"
      "expect-log " + Quoted(kRegistered) + " 30000\n"
      "expect-log \"registeredInstanceCount=2\"\n"
      "signal " + bRegistered + "\n"
      "crash\n";

  ScriptedHostPtr a = StartSimSession(scriptA);
  ScriptedHostPtr b = StartSimSession(scriptB);
  HostOutcome ranB = b->Finish(120000);
  bGone.Set();
  HostOutcome ranA = a->Finish(120000);
  ASSERT_EQ(6u, ranB.exitCode) << ranB.err << ranB.out;
  ASSERT_EQ(0u, ranA.exitCode) << ranA.err << ranA.out;
  EXPECT_EQ(kOneRound, ButtonEventsPerPhase(ranA.out, 'A', 1)[0]) << ranA.out;
}

// A remote Deactivate (method 4) takes A out of the registry: when A takes the focus later, its
// walk finds no registration of A's context and changes nothing, so A stays silent and B keeps
// the devices it had.
TEST(CoherenceAcrossHosts, AHostDeactivatedRemotelyStaysSilentWhenItTakesTheFocus) {
  const std::string aRegistered = EventName("A-registered"), bRegistered = EventName("B-registered");
  const std::string moved = EventName("moved");
  const std::string scriptA =
      std::string(kOpenFollowingTheFocus) + "app-window\n"
      "expect-log " + Quoted(kRegistered) + " 30000\n"
      "signal " + aRegistered + "\n"
      "await " + bRegistered + " 60000\n"
      "expect-log Deactivating\n"
      "in 01000000 0400 00000000\n"
      "expect-log \"instance cleared\"\n"
      "focus app\nexpect-log \"no active integrations in current context\"\n"
      "signal " + moved + "\n" +
      kPress + EndPhase('A', 1);
  const std::string scriptB =
      std::string(kOpenFollowingTheFocus) +
      "await " + aRegistered + " 60000\n"
      "app-window\n"
      "expect-log " + Quoted(kRegistered) + " 30000\n"
      "signal " + bRegistered + "\n"
      "await " + moved + " 60000\n" +
      kHeardPress + EndPhase('B', 1);

  ScriptedHostPtr a = StartSimSession(scriptA);
  ScriptedHostPtr b = StartSimSession(scriptB);
  HostOutcome ranA = a->Finish(120000);
  HostOutcome ranB = b->Finish(120000);
  ASSERT_EQ(0u, ranA.exitCode) << ranA.err << ranA.out;
  ASSERT_EQ(0u, ranB.exitCode) << ranB.err << ranB.out;
  EXPECT_EQ(1u, LinesStartingWith(ranA.out, "out 01000000" "0400" "00000000").size()) << ranA.out;
  EXPECT_EQ(std::vector<uint64_t>{}, ButtonEventsPerPhase(ranA.out, 'A', 1)[0]) << ranA.out;
  EXPECT_EQ(kOneRound, ButtonEventsPerPhase(ranB.out, 'B', 1)[0]) << ranB.out;
}

// The hosts share no focus following when neither finds a published application's window:
// without one, or when it belongs to a "Server" window, both hear their presses.
TEST(CoherenceAcrossHosts, WithoutAPublishedAppWindowBothHostsHearTheirDevices) {
  const struct {
    const char* form;
    std::string wait;
  } cases[] = {
      {"plain", "wait 1000\n"},
      {"server", "app-window owner=server\n"
                       "expect-log \"Window has a parent with caption 'Server' XenServer or "
                       "XenDesktop -> stop searching\" 30000\n"
                       "wait 500\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    const std::string ready = EventName(std::string("ready-") + c.form + "-");
    auto script = [&](char host) {
      const char other = host == 'A' ? 'B' : 'A';
      return std::string(kOpenFollowingTheFocus) + c.wait + "signal " + ready + host + "\n" +
             "await " + ready + other + " 60000\n" + kHeardPress + "signal " + DoneName(host, 1) + "\n";
    };
    ScriptedHostPtr a = StartSimSession(script('A'));
    ScriptedHostPtr b = StartSimSession(script('B'));
    HostOutcome ranA = a->Finish(120000);
    HostOutcome ranB = b->Finish(120000);
    ASSERT_EQ(0u, ranA.exitCode) << ranA.err;
    ASSERT_EQ(0u, ranB.exitCode) << ranB.err;
    EXPECT_EQ(kOneRound, ButtonEventsPerPhase(ranA.out, 'A', 1)[0]) << ranA.out;
    EXPECT_EQ(kOneRound, ButtonEventsPerPhase(ranB.out, 'B', 1)[0]) << ranB.out;
  }
}

}  // namespace
