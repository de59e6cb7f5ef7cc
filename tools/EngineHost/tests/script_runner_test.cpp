// The engine host's script language and command table, without a plug-in.
#include <gtest/gtest.h>

#include <sstream>

#include "EngineHost/CommandTable.h"
#include "EngineHost/EngineHost.h"
#include "EngineHost/HexText.h"
#include "EngineHost/ScriptRunner.h"

namespace {

using namespace enginehost;

// Checks the hex parser, the script runner and the command table in one process, with small
// recording handlers in place of a plug-in. The runner tests share a fixture that feeds script
// text through ParseAndRun, then compares the calls recorded, the text echoed and the error
// returned. The last test builds the full table, which also picks up a command set registered at
// namespace scope here.
TEST(HexText, ParsesDigitsWithSpacesAndRejectsEverythingElse) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"", true, {}},
      {"00ff7A", true, {0x00, 0xFF, 0x7A}},
      {" 01 02\t03 ", true, {1, 2, 3}},
      {"0 1", true, {0x01}},
      {"abc", false, {}},
      {"0x01", false, {}},
      {"zz", false, {}},
      {"01,02", false, {}},
  };
  // Digits pair up across whitespace, so "0 1" gives the single byte 0x01, while "abc" leaves a
  // digit over and fails. Empty text is valid and gives no bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_EQ(c.ok, ParseHex(c.text, bytes, error));
    if (c.ok) {
      EXPECT_EQ(c.bytes, bytes);
      EXPECT_EQ(ToHex(c.bytes), ToHex(bytes));
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
  EXPECT_EQ("00ff7a", ToHex(std::vector<uint8_t>{0x00, 0xFF, 0x7A}));
}

// The handlers capture this, so a copied Recorder would still have a table that writes to the
// original's calls. An empty returned string means success; other text is the failure reason.
struct Recorder {
  std::vector<std::string> calls;
  CommandTable table;
  Recorder() {
    table.Add("ok", "", [this](ScriptContext&, const std::string& args) {
      calls.push_back("ok(" + args + ")");
      return std::string();
    });
    table.Add("fail", "", [this](ScriptContext&, const std::string& args) {
      calls.push_back("fail(" + args + ")");
      return std::string("it broke");
    });
    // Records nothing before throwing, which is why the throw case below counts one call fewer
    // than the fail case.
    table.Add("throw", "", [](ScriptContext&, const std::string&) -> std::string {
      throw std::runtime_error("thrown");
    });
  }
};

class ScriptRunnerTest : public ::testing::Test {
 protected:
  EngineOptions NoWindow() {
    EngineOptions options;
    options.createIcaWindow = false;
    return options;
  }
  // Members initialize in declaration order, so engine_ and out_ must stay above context_, which
  // is built from them.
  Recorder recorder_;
  EngineHost engine_{NoWindow()};
  std::ostringstream out_;
  ScriptContext context_{engine_, out_};
};

TEST_F(ScriptRunnerTest, SkipsBlankLinesPrintsCommentsAndRunsCommandsInOrder) {
  std::istringstream script("# first\r\n\r\n  ok  a b \nok\n\t# indented comment\nok c\n");
  std::string error;
  ASSERT_TRUE(ScriptRunner(recorder_.table).ParseAndRun(script, context_, error)) << error;
  EXPECT_EQ((std::vector<std::string>{"ok(a b)", "ok()", "ok(c)"}), recorder_.calls);
  // Commands are echoed as well as comments, with indentation, trailing spaces and the carriage
  // return gone; blank lines print nothing.
  EXPECT_EQ("# first\nok a b\nok\n# indented comment\nok c\n", out_.str());
}

TEST_F(ScriptRunnerTest, AnUnknownCommandFailsWithItsLineBeforeAnythingRuns) {
  std::istringstream script("ok\n# note\n\nbogus 12\nok\n");
  std::string error;
  EXPECT_FALSE(ScriptRunner(recorder_.table).ParseAndRun(script, context_, error));
  EXPECT_EQ("line 4: unknown command 'bogus'", error);
  EXPECT_TRUE(recorder_.calls.empty());
}

TEST_F(ScriptRunnerTest, AFailingCommandStopsTheScriptWithItsLineAndReason) {
  struct Case {
    const char* script;
    const char* error;
    size_t calls;
  } cases[] = {
      {"ok\nfail x\nok\n", "line 2: fail: it broke", 2},
      {"ok\n\nthrow\nok\n", "line 3: throw: failed: thrown", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    recorder_.calls.clear();
    std::istringstream script(c.script);
    std::string error;
    EXPECT_FALSE(ScriptRunner(recorder_.table).ParseAndRun(script, context_, error));
    EXPECT_EQ(c.error, error);
    EXPECT_EQ(c.calls, recorder_.calls.size());
  }
}

// Each script stops at a different check: "in 00" is valid hex and so gets as far as the missing
// write hook, and destroy-window fails because the fixture turns the ICA window off.
TEST_F(ScriptRunnerTest, BuiltinCommandsCheckTheirArguments) {
  CommandTable table;
  AddBuiltinCommands(table);
  struct Case {
    const char* line;
    const char* error;
  } cases[] = {
      {"wait", "line 1: wait: expects the time in milliseconds"},
      {"wait -5", "line 1: wait: expects the time in milliseconds"},
      {"wait 600001", "line 1: wait: at most 600000 ms"},
      {"close now", "line 1: close: takes no arguments"},
      {"destroy-window", "line 1: destroy-window: there is no ICA window"},
      {"in 0g", "line 1: in: not a hex digit: 'g' at column 2"},
      {"in 000", "line 1: in: odd number of hex digits"},
      {"in 00", "line 1: in: the plug-in registered no write hook"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::istringstream script(c.line);
    std::string error;
    EXPECT_FALSE(ScriptRunner(table).ParseAndRun(script, context_, error));
    EXPECT_EQ(c.error, error);
  }
}

void AddExtraCommands(CommandTable& table) {
  table.Add("plug", "<device>", [](ScriptContext&, const std::string&) { return std::string(); });
}
// Constructed during static initialization, so the set is registered before a test calls
// BuildCommandTable.
CommandSetRegistration g_extra(AddExtraCommands);

TEST(CommandTable, HoldsTheBuiltinsAndEveryRegisteredSetOnce) {
  CommandTable table = BuildCommandTable();
  for (const char* name : {"in", "wait", "close", "destroy-window", "plug"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(nullptr, table.Find(name));
  }
  EXPECT_EQ(nullptr, table.Find("unplug"));
  // A taken name and a null handler are both refused, leaving the count at five: four builtins
  // plus plug.
  EXPECT_FALSE(table.Add("in", "", [](ScriptContext&, const std::string&) { return std::string(); }));
  EXPECT_FALSE(table.Add("empty", "", nullptr));
  EXPECT_EQ(5u, table.Usage().size());
  // A hidden command runs like any other but is not listed.
  auto nothing = [](ScriptContext&, const std::string&) { return std::string(); };
  EXPECT_TRUE(table.AddHidden("probe", nothing));
  EXPECT_NE(nullptr, table.Find("probe"));
  EXPECT_EQ(5u, table.Usage().size());
  // Hidden commands share one set of names with listed ones, so a builtin's name is refused here
  // too.
  EXPECT_FALSE(table.AddHidden("in", nothing));
}

}  // namespace
