// Script commands that attach simulated recorder drives to the simulated-bus plug-in
// (bin/sim/XKVXNC2.DLL):
//   drive LETTER FOLDER   a smart recorder whose drive LETTER holds the files of FOLDER
//   undrive LETTER        it is unplugged again
// LETTER is B to Z, with or without a colon; FOLDER is a Windows path of an existing folder and
// may contain blanks. For the ordinary file system to see the files under the letter too (the
// file operations), map the letter in the Wine prefix: $WINEPREFIX/dosdevices/r: -> folder.
#include <cctype>
#include <string>

#include "EngineHost/CommandTable.h"
#include "EngineHost/EngineHost.h"
#include "SimControl/SimDriveControl.h"

namespace enginehost {
namespace {

std::string Trimmed(const std::string& text) {
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// "R" or "R:" (either case) -> 'R'; 0 for anything else, and for A:.
char ParseDriveLetter(const std::string& word) {
  if (word.empty() || word.size() > 2 || (word.size() == 2 && word[1] != ':')) return 0;
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
  return letter >= 'B' && letter <= 'Z' ? letter : 0;
}

bool Control(ScriptContext& context, SimDriveControl& control, std::string& error) {
  control = SimDriveControl(context.Engine().Module());
  if (control.Available()) return true;
  error = "the plug-in has no simulated drives (load the simulated-bus build, bin/sim/XKVXNC2.DLL)";
  return false;
}

std::string CommandDrive(ScriptContext& context, const std::string& args) {
  const std::string text = Trimmed(args);
  const size_t space = text.find_first_of(" \t");
  if (space == std::string::npos) return "expects LETTER FOLDER";
  const std::string word = text.substr(0, space);
  const char letter = ParseDriveLetter(word);
  if (letter == 0) return "bad drive letter (B to Z): " + word;
  std::string folder = Trimmed(text.substr(space + 1));
  if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"') {
    folder = folder.substr(1, folder.size() - 2);
  }
  if (folder.empty()) return "expects LETTER FOLDER";
  SimDriveControl control(nullptr);
  std::string error;
  if (!Control(context, control, error)) return error;
  if (!control.Attach(letter, folder)) {
    return std::string("the simulated bus refused drive ") + letter +
           ": (letter in use, or no folder " + folder + ")";
  }
  return std::string();
}

std::string CommandUndrive(ScriptContext& context, const std::string& args) {
  const std::string word = Trimmed(args);
  const char letter = ParseDriveLetter(word);
  if (letter == 0) return "bad drive letter (B to Z): " + word;
  SimDriveControl control(nullptr);
  std::string error;
  if (!Control(context, control, error)) return error;
  if (!control.Detach(letter)) return std::string("no simulated drive ") + letter + ":";
  return std::string();
}

void AddSimDriveCommands(CommandTable& table) {
  table.Add("drive",
            "LETTER FOLDER  attach a simulated recorder drive whose files are those of FOLDER "
            "(simulated-bus plug-in)",
            CommandDrive);
  table.Add("undrive", "LETTER  detach the simulated recorder drive", CommandUndrive);
}

const CommandSetRegistration kSimDriveCommands(&AddSimDriveCommands);

}  // namespace
}  // namespace enginehost
