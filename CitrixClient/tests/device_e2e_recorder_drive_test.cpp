// A smart recorder's drive end to end: EngineHost.exe replays a script through the
// simulated-bus plug-in; the script's "drive" command attaches a recorder drive backed by a
// folder, the far side sees the recorder arrive and its drive become ready, "undrive" removes
// it. Also: what the two commands refuse.
#include <windows.h>

#include <gtest/gtest.h>

#include "EngineHost/testing/HostProcess.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

using enginehosttest::BinFolder;
using enginehosttest::RunEngineHost;
using enginehosttest::ScriptFile;
using enginehosttest::HostOutcome;
using enginehosttest::SimPluginArgument;

class DriveFolder {
 public:
  DriveFolder() {
    char base[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, base);
    m_path = std::string(base) + "kvx recorder " + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(m_path.c_str(), nullptr);
  }
  ~DriveFolder() { RemoveDirectoryA(m_path.c_str()); }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// The start of the event message of remote client 1 for devInstance 256 and the smart
// recorder of the second revision (devId 0x08340911), up to its uMsg.
std::string EventStart(uint8_t uMsg) {
  char text[80];
  snprintf(text, sizeof(text), "out 01000000c80000000000000100001109340%x0%x000000", 8, uMsg);
  return text;
}

TEST(RecorderDriveSession, TheFarSideSeesTheRecorderAndItsDrive) {
  DriveFolder folder;
  ScriptFile script(
      // Open with the smart-recorder support switch (method 38: every device kind) and activate.
      "in 01000000 2600 00000000 01000000 02000000\n"
      "in 01000000 0300 00000000\n"
      // M: is clear of R to Y, which other tests take for their recorder drives meanwhile.
      "drive m: " +
      folder.Path() +
      "\n"
      "wait 1500\n"
      "undrive M\n"
      "wait 500\n"
      "in 01000000 1500 00000000\n"
      "in 01000000 0200 00000000\n");
  HostOutcome outcome = RunEngineHost(SimPluginArgument() + L" " + script.Argument());
  ASSERT_EQ(outcome.exitCode, 0u) << outcome.err << outcome.out;
  const std::vector<std::string> expected = {
      "out 01000000260000000000",  // Open: 0
      "out 01000000030000000000",  // Activate: 0
      EventStart(3) + "28",        // device change: arrived (40)
      EventStart(5),               // drive ready
      EventStart(3) + "29",        // device change: removed (41)
      "out 01000000150000000000",  // no device left
      "out 01000000020000000000",  // Close: 0
  };
  size_t at = 0;
  for (const std::string& line : expected) {
    size_t found = outcome.out.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\n"
                                        << outcome.out;
    at = found + line.size();
  }
}

TEST(RecorderDriveSession, TheDriveCommandsRefuseWhatTheyCannotDo) {
  DriveFolder folder;
  const std::string attach = "drive M " + folder.Path() + "\n";
  struct Case {
    const char* name;
    bool simulated;
    std::string script;
    const char* error;
  };
  const Case cases[] = {
      {"the production plug-in has no drives", false, attach, "no simulated drives"},
      {"no folder", true, "drive R\n", "expects LETTER FOLDER"},
      {"a letter that is no drive", true, "drive 1 " + folder.Path() + "\n", "bad drive letter"},
      {"drive A:", true, "drive A: " + folder.Path() + "\n", "bad drive letter"},
      {"a folder that does not exist", true, "drive M " + folder.Path() + "\\missing\n",
       "refused drive M: there is no folder"},
      {"a letter used twice", true, attach + attach, "refused drive M: the letter M: is in use"},
      {"no drive to detach", true, "undrive S\n", "no simulated drive S:"},
      {"detached twice", true, attach + "undrive M\nundrive M\n", "no simulated drive M:"},
  };
  for (const Case& c : cases) {
    ScriptFile script(c.script);
    HostOutcome outcome =
        RunEngineHost((c.simulated ? SimPluginArgument() + L" " : std::wstring()) + script.Argument());
    EXPECT_EQ(outcome.exitCode, 1u) << c.name << "\n" << outcome.out << outcome.err;
    EXPECT_NE(outcome.err.find(c.error), std::string::npos) << c.name << ": " << outcome.err;
  }
}

}  // namespace
