// Script commands that attach simulated recorder drives to the simulated-bus plug-in
// (bin/sim/XKVXNC2.DLL):
//   drive LETTER FOLDER [of=NAME]
//                         a smart recorder whose drive LETTER holds the files of FOLDER; the
//                         letter is also mapped to FOLDER for the ordinary file calls. With
//                         of=NAME the drive is the disk of the plugged device NAME instead (on
//                         its composite device, with its family's inquiry text); a recorder
//                         with two drives takes two drive lines
//   undrive LETTER        it is unplugged again and the letter unmapped
// LETTER is B to Z, with or without a colon, and must be free; FOLDER is a Windows path of an
// existing folder and may contain blanks. Letters still mapped when the host ends are unmapped
// then.
#include <windows.h>

#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "DriveLetterMapping.h"
#include "SimBusCommandSupport.h"
#include "EngineHost/CommandTable.h"
#include "EngineHost/EngineHost.h"
#include "EngineHost/ScriptWords.h"
#include "SimControl/SimDriveControl.h"

namespace enginehost {
namespace {

// The letters the drive command mapped, until undrive (or the end of the process) unmaps them.
class MappedLetters {
 public:
  static MappedLetters& Instance() {
    static MappedLetters letters;
    return letters;
  }
  void Keep(std::unique_ptr<MappedDriveLetter> mapped) {
    std::lock_guard<std::mutex> lock(m_lock);
    const char letter = mapped->Letter();
    m_letters[letter] = std::move(mapped);
  }
  void UnmapAll() {
    std::map<char, std::unique_ptr<MappedDriveLetter>> mapped;  // unmapped after the lock
    std::lock_guard<std::mutex> lock(m_lock);
    mapped.swap(m_letters);
  }
  void Unmap(char letter) {
    std::unique_ptr<MappedDriveLetter> mapped;  // unmaps when it goes, after the lock
    {
      std::lock_guard<std::mutex> lock(m_lock);
      auto found = m_letters.find(letter);
      if (found == m_letters.end()) return;
      mapped = std::move(found->second);
      m_letters.erase(found);
    }
  }

 private:
  std::mutex m_lock;
  std::map<char, std::unique_ptr<MappedDriveLetter>> m_letters;
};

std::wstring Widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), &wide[0], n);
  return wide;
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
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
  // An owner, when given, is the last word.
  std::string owner;
  const size_t lastSpace = folder.find_last_of(" \t");
  if (lastSpace != std::string::npos && folder.compare(lastSpace + 1, 3, "of=") == 0) {
    owner = folder.substr(lastSpace + 4);
    folder = Trimmed(folder.substr(0, lastSpace));
  }
  int32_t device = -1;
  if (!owner.empty() && !NamedDevices::Instance().Find(owner, device)) {
    return "no device named " + owner;
  }
  if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"') {
    folder = folder.substr(1, folder.size() - 2);
  }
  if (folder.empty()) return "expects LETTER FOLDER";
  SimDriveControl control(nullptr);
  std::string error;
  if (!Control(context, control, error)) return error;
  const std::string refused = std::string("refused drive ") + letter + ": ";
  if (!IsFolder(Widen(folder))) return refused + "there is no folder " + folder;
  // Mapped first, so that the files are reachable once the far side hears the drive is ready.
  std::unique_ptr<MappedDriveLetter> mapped = MappedDriveLetter::Map(letter, Widen(folder), error);
  if (!mapped) return refused + error;
  const bool attached =
      device < 0 ? control.Attach(letter, folder) : control.AttachOf(letter, folder, device);
  if (!attached) return refused + "the simulated bus took no drive there";
  MappedLetters::Instance().Keep(std::move(mapped));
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
  MappedLetters::Instance().Unmap(letter);
  return std::string();
}

void AddSimDriveCommands(CommandTable& table) {
  table.Add("drive",
            "LETTER FOLDER [of=NAME]  attach a simulated recorder drive whose files are those of "
            "FOLDER (of=NAME: a drive of the plugged device NAME), and map the letter to FOLDER "
            "(simulated-bus plug-in)",
            CommandDrive);
  table.Add("undrive", "LETTER  detach the simulated recorder drive and unmap the letter",
            CommandUndrive);
}

const CommandSetRegistration kSimDriveCommands(&AddSimDriveCommands);

}  // namespace
void UnmapDriveLettersOfDriveCommands() { MappedLetters::Instance().UnmapAll(); }

}  // namespace enginehost
