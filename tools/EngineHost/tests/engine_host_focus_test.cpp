// The engine host's commands for focus sessions and for hosts side by side, with the production
// plug-in and its activation watcher: the published application's window, focus moves, named
// events between hosts, log expectations and a crash. These tests move the focus of the session.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "EngineHost/testing/HostProcess.h"

namespace {

using enginehosttest::HostOutcome;
using enginehosttest::RunEngineHost;
using enginehosttest::ScriptedHost;
using enginehosttest::ScriptFile;

// These texts must match the plug-in's log records character for character. kFound ends in a
// blank, which Quoted keeps inside the text when a script asks for it.
constexpr char kFound[] = "===== FOUND PUBLISHED APPLICATION ICA WINDOW ===== ";
constexpr char kActivated[] = "WM_ACTIVATE - ICA Window ACTIVATED";
constexpr char kDeactivated[] = "WM_ACTIVATE - ICA Window DEACTIVATED";

// The script file is a local that lives until the host has ended, so the host can read it during
// the whole run.
HostOutcome RunSession(const std::string& script) {
  ScriptFile file(script);
  return RunEngineHost(file.Argument());
}

// Event names of this test process only: tests of other processes may run meanwhile.
std::string EventName(const std::string& what) {
  // With process id 4120, "ping" becomes "kvx-focus-test-4120-ping". Two tests of this process
  // that pass the same word share one name, so each picks its own words.
  return "kvx-focus-test-" + std::to_string(GetCurrentProcessId()) + "-" + what;
}

// Puts a log text into the form expect-log takes with a closing quote, so a limit such as 20000
// can follow it. Nothing inside is escaped: the text itself must hold no quote.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

TEST(EngineHostFocusCommands, BadFormsFailTheirLineWithAReason) {
  // The rows hold std::string because some are joined with EventName at run time.
  const struct {
    std::string script;
    std::string reason;
  } cases[] = {
      {"app-window owner=desk\n", "bad option: owner=desk"},
      {"app-window nosysmenu nosysmenu\n", "bad option: nosysmenu"},
      {"app-window\napp-window\n", "line 2: app-window: there is an app window already"},
      {"focus app\n", "there is no app window (app-window first)"},
      {"focus window\n", "expects app or other"},
      {"signal\n", "expects one event NAME"},
      {"signal a b\n", "expects one event NAME"},
      {"await\n", "expects an event NAME"},
      {"await x 700000\n", "at most 600000 ms"},
      {"await " + EventName("never") + " 50\n", EventName("never") + " was not signalled within 50 ms"},
      {"expect-log\n", "expects the text of a log record"},
      {"expect-log \"abc\n", "the text's closing quote is missing"},
      {"expect-log \"abc\" soon\n", "expects at most 600000 ms after the text"},
      {"expect-log never logged text 50\n", "no record with \"never logged text\" within 50 ms"},
      {"crash now\n", "takes no arguments"},
  };
  for (const auto& c : cases) {
    // A host of its own runs each script, so the window made by one row cannot satisfy "focus app"
    // in another.
    SCOPED_TRACE(c.script);
    HostOutcome run = RunSession(c.script);
    EXPECT_EQ(1u, run.exitCode);
    EXPECT_NE(std::string::npos, run.err.find(c.reason)) << run.err;
  }
}

// The watcher finds the window, which is not active until the script moves the focus to it;
// then each move reaches the plug-in's focus functions.
TEST(EngineHostFocusCommands, TheAppWindowIsFoundAndFollowsTheFocus) {
  // Both records are awaited before the first focus move, so that the move cannot run ahead of the
  // watcher and go unlogged.
  const std::string script = "app-window\n"
                             "expect-log " + Quoted(kFound) + "\n"
                             "expect-log g_hHookICWWndThreadSav\n"
                             "focus app\n"
                             "expect-log " + Quoted(kActivated) + "\n"
                             "expect-log OnGotFocus\n"
                             "focus other\n"
                             "expect-log " + Quoted(kDeactivated) + "\n"
                             "expect-log OnLostFocus\n"
                             "focus app\n"
                             "expect-log " + Quoted(kActivated) + "\n";
  HostOutcome run = RunSession(script);
  EXPECT_EQ(0u, run.exitCode) << run.err;
}

TEST(EngineHostFocusCommands, ACreatedAppWindowIsNotActivated) {
  const std::string script = "app-window\n"
                             "expect-log " + Quoted(kFound) + "\n"
                             "expect-log g_hHookICWWndThreadSav\n"
                             "expect-log \"WM_ACTIVATE - ICA Window\" 1000\n";
  HostOutcome run = RunSession(script);
  EXPECT_EQ(1u, run.exitCode);
  EXPECT_NE(std::string::npos, run.err.find("line 4: expect-log: no record")) << run.err;
}

// Windows the search must not take: after its verdict the focus moves reach no hook.
TEST(EngineHostFocusCommands, WindowsThatAreNotThePublishedAppGetNoHook) {
  // Each verdict is the record that tells why the search turned the window down; the first is one
  // string split over two literals.
  const struct {
    const char* form;
    const char* verdict;
  } cases[] = {
      {"owner=server", "Window has a parent with caption 'Server' XenServer or XenDesktop -> stop "
                       "searching"},
      {"owner=plain", "Window has owner -> no match"},
      {"nosysmenu", "Window does not have WS_SYSMENU -> no match"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    const std::string script = std::string("app-window ") + c.form + "\n"
                               "expect-log " + Quoted(c.verdict) + "\n"
                               "focus app\n"
                               "focus other\n"
                               "expect-log \"WM_ACTIVATE - ICA Window\" 1000\n";
    HostOutcome run = RunSession(script);
    EXPECT_EQ(1u, run.exitCode);
    EXPECT_NE(std::string::npos, run.err.find("line 5: expect-log: no record")) << run.err;
  }
}

TEST(EngineHostFocusCommands, TwoHostsSignalEachOther) {
  const std::string ping = EventName("ping"), pong = EventName("pong");
  // Both hosts are created before either is finished: a cannot end until b has answered its ping.
  // A lost signal runs into the 20000 ms limit and fails the line instead of hanging the test.
  ScriptedHost a("signal " + ping + "\nawait " + pong + " 20000\n", L"");
  ScriptedHost b("await " + ping + " 20000\nsignal " + pong + "\n", L"");
  HostOutcome ranA = a.Finish();
  HostOutcome ranB = b.Finish();
  EXPECT_EQ(0u, ranA.exitCode) << ranA.err;
  EXPECT_EQ(0u, ranB.exitCode) << ranB.err;
}

// Focus moved to one host's window takes it from the other host's window.
TEST(EngineHostFocusCommands, FocusInOneHostDeactivatesTheOthersWindow) {
  const std::string aActive = EventName("a-active"), bActive = EventName("b-active");
  // The last await keeps this host and its window alive until b has logged its own activation, so
  // the focus is taken from a living window.
  ScriptedHost a("app-window\n"
                 "expect-log " + Quoted(kFound) + " 20000\n"
                 "focus app\n"
                 "expect-log " + Quoted(kActivated) + "\n"
                 "signal " + aActive + "\n"
                 "expect-log " + Quoted(kDeactivated) + " 20000\n"
                 "await " + bActive + " 20000\n",
                 L"");
  // Waits for a-active before moving the focus; otherwise b could be activated first and a would
  // have nothing to lose.
  ScriptedHost b("app-window\n"
                 "expect-log " + Quoted(kFound) + " 20000\n"
                 "await " + aActive + " 20000\n"
                 "focus app\n"
                 "expect-log " + Quoted(kActivated) + "\n"
                 "signal " + bActive + "\n",
                 L"");
  HostOutcome ranA = a.Finish();
  HostOutcome ranB = b.Finish();
  EXPECT_EQ(0u, ranA.exitCode) << ranA.err;
  EXPECT_EQ(0u, ranB.exitCode) << ranB.err;
}

TEST(EngineHostFocusCommands, CrashEndsTheHostAtOnce) {
  HostOutcome run = RunSession("wait 1\ncrash\nwait 1\n");
  // Code 6 sets the crash apart from the 1 of a failed script line.
  EXPECT_EQ(6u, run.exitCode);
  EXPECT_NE(std::string::npos, run.out.find("crash\n")) << run.out;
  // The trace shows each command as it runs, so a "wait" straight after "crash" would mean that
  // the script went on.
  EXPECT_EQ(std::string::npos, run.out.find("crash\nwait")) << run.out;
}

}  // namespace
