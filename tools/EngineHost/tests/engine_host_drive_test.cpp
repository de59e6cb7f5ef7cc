// The drive commands of EngineHost.exe with the simulated-bus plug-in map the letter for the
// ordinary file calls too: a session lists a recorder drive on a letter nobody mapped, copies
// a file from it through the channel, and the letter is gone after "undrive" and after the
// host has ended.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "EngineHost/testing/HostProcess.h"

namespace {

using enginehosttest::HostOutcome;
using enginehosttest::RunEngineHost;
using enginehosttest::ScriptFile;
using enginehosttest::SimPluginArgument;

// Kept clear of R to Y, which other tests take for their own recorder drives at the same time.
constexpr char kLetter = 'N';
constexpr char kFileText[] = "hello recorder";

// A folder with one file, note.txt, removed again with the object.
class RecorderFolder {
 public:
  RecorderFolder() {
    char base[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, base);
    m_path = std::string(base) + "kvx drive " + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(m_path.c_str(), nullptr);
    HANDLE file = CreateFileA(File().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, kFileText, sizeof(kFileText) - 1, &written, nullptr);
    CloseHandle(file);
  }
  ~RecorderFolder() {
    DeleteFileA(File().c_str());
    RemoveDirectoryA(m_path.c_str());
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string File() const { return m_path + "\\note.txt"; }
  std::string m_path;
};

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) hex += {kDigits[c >> 4], kDigits[c & 15]};
  return hex;
}

// A file name as the requests carry it: 260 UTF-16 units, NUL-padded.
std::string NameField(const std::string& name) {
  std::string hex;
  for (char c : name) hex += Hex(std::string{c, '\0'});
  return hex + std::string(4 * 260 - hex.size(), '0');
}

// Remote client 1 opens with every device kind (method 38) and activates; then its recorder
// (devInstance 256) lists its files (39), opens note.txt for a copy (40, transfer 2) and reads
// it (41): a chunk with the file's bytes, then the end with the digest.
std::string ListAndCopy() {
  return "in 01000000 2600 00000000 01000000 02000000\n"
         "in 01000000 0300 00000000\n"
         "drive " +
         std::string{kLetter} +
         ": {folder}\n"
         "wait 1500\n"
         "in 01000000 2700 00000000 00010000 0100000000000000\n"
         "in 01000000 2800 00000000 " +
         NameField("note.txt") +
         " 00010000 0200000000000000\n"
         "in 01000000 2900 00000000 0200000000000000\n"
         "in 01000000 2900 00000000 0200000000000000\n";
}

std::string WithFolder(std::string script, const std::string& folder) {
  for (size_t at; (at = script.find("{folder}")) != std::string::npos;) {
    script.replace(at, 8, folder);
  }
  return script;
}

// The first "out" line after the first line that starts with `command`.
std::string AnswerTo(const std::string& trace, const std::string& command) {
  size_t at = trace.find("\n" + command);
  if (at == std::string::npos) return std::string();
  at = trace.find("\nout ", at + 1);
  if (at == std::string::npos) return std::string();
  return trace.substr(at + 5, trace.find('\n', at + 1) - at - 5);
}

bool LetterMapped() {
  const std::string root{kLetter, ':', '\\'};
  return (GetLogicalDrives() & (1u << (kLetter - 'A'))) != 0 ||
         GetFileAttributesA(root.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(EngineHostDrive, ASessionListsAndCopiesThroughALetterTheDriveCommandMapped) {
  RecorderFolder folder;
  ASSERT_FALSE(LetterMapped()) << "the test needs " << kLetter << ": unmapped";
  struct Case {
    const char* name;
    std::string ending;
  } cases[] = {
      // After undrive the letter is free again: the same letter can be driven anew.
      {"undrive", "undrive n\nwait 300\ndrive n {folder}\nundrive N:\n"},
      {"the host ends with the drive attached", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptFile script(WithFolder(ListAndCopy() + c.ending, folder.Path()));
    HostOutcome run = RunEngineHost(SimPluginArgument() + L" " + script.Argument());
    ASSERT_EQ(0u, run.exitCode) << run.err << run.out;
    // Each answer starts {client 1, method, result 0}, then its record.
    const struct Answer {
      const char* request;
      std::string start;
    } answers[] = {
        // The listing: transfer 1, kind 0, the first entry's name.
        {"in 01000000 2700", "01000000270000000000" "0100000000000000" "00" +
                                 Hex(std::string("n\0o\0t\0e\0.\0t\0x\0t\0", 16))},
        // The copy opens: transfer 2, the file's size, no error.
        {"in 01000000 2800", "01000000280000000000" "0200000000000000" "0e00000000000000"
                             "00000000"},
        // The first chunk: transfer 2, kind 0, the file's bytes.
        {"in 01000000 2900", "01000000290000000000" "0200000000000000" "00" + Hex(kFileText)},
    };
    for (const Answer& a : answers) {
      const std::string answer = AnswerTo(run.out, a.request);
      EXPECT_EQ(a.start, answer.substr(0, a.start.size())) << a.request;
    }
    EXPECT_FALSE(LetterMapped());
  }
}

TEST(EngineHostDrive, TheDriveCommandRefusesALetterTheSystemHas) {
  RecorderFolder folder;
  ScriptFile script("drive c: " + folder.Path() + "\n");
  HostOutcome run = RunEngineHost(SimPluginArgument() + L" " + script.Argument());
  EXPECT_EQ(1u, run.exitCode);
  EXPECT_NE(std::string::npos, run.err.find("refused drive C: the letter C: is in use")) << run.err;
}

}  // namespace
