// A smart recorder's drive end to end: EngineHost.exe replays a script through the
// simulated-bus plug-in; the script's "drive" command attaches a recorder drive backed by a
// folder, the far side sees the recorder arrive and its drive become ready, "undrive" removes
// it. Also: what the two commands refuse.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

std::wstring BinFolder() {
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

struct Outcome {
  DWORD exitCode = 0xFFFFFFFF;
  std::string out;
  std::string err;
};

DWORD WINAPI Drain(void* parameter) {
  auto* args = static_cast<std::pair<HANDLE, std::string*>*>(parameter);
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(args->first, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
    args->second->append(buffer, got);
  }
  return 0;
}

// Runs EngineHost.exe with the arguments; standard input is NUL, both outputs are collected.
Outcome RunHost(const std::wstring& arguments) {
  Outcome outcome;
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0) ||
      !CreatePipe(&errRead, &errWrite, &inherit, 0)) {
    ADD_FAILURE() << "CreatePipe failed";
    return outcome;
  }
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  std::wstring commandLine = L"\"" + BinFolder() + L"EngineHost.exe\" " + arguments;
  PROCESS_INFORMATION process{};
  BOOL started = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                                nullptr, &startup, &process);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!started) {
    ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
    CloseHandle(outRead);
    CloseHandle(errRead);
    return outcome;
  }
  std::pair<HANDLE, std::string*> outArgs{outRead, &outcome.out}, errArgs{errRead, &outcome.err};
  HANDLE readers[2] = {CreateThread(nullptr, 0, Drain, &outArgs, 0, nullptr),
                       CreateThread(nullptr, 0, Drain, &errArgs, 0, nullptr)};
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 60000));
  WaitForMultipleObjects(2, readers, TRUE, 10000);
  GetExitCodeProcess(process.hProcess, &outcome.exitCode);
  CloseHandle(readers[0]);
  CloseHandle(readers[1]);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CloseHandle(outRead);
  CloseHandle(errRead);
  return outcome;
}

std::wstring SimPlugin() { return L"--plugin \"" + BinFolder() + L"sim\\XKVXNC2.DLL\""; }

// A script in a temporary file, removed again with the object.
class ScriptFile {
 public:
  explicit ScriptFile(const std::string& text) {
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    wchar_t name[MAX_PATH] = {};
    GetTempFileNameW(folder, L"kvx", 0, name);
    m_path = name;
    std::ofstream(m_path.c_str(), std::ios::binary) << text;
  }
  ~ScriptFile() { DeleteFileW(m_path.c_str()); }
  std::wstring Argument() const { return L"--script \"" + m_path + L"\""; }

 private:
  std::wstring m_path;
};

// A folder of the test below the temporary folder (its name holds a blank).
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
      "drive r: " +
      folder.Path() +
      "\n"
      "wait 1500\n"
      "undrive R\n"
      "wait 500\n"
      "in 01000000 1500 00000000\n"
      "in 01000000 0200 00000000\n");
  Outcome outcome = RunHost(SimPlugin() + L" " + script.Argument());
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
  const std::string attach = "drive R " + folder.Path() + "\n";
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
      {"a folder that does not exist", true, "drive R " + folder.Path() + "\\missing\n",
       "refused drive R"},
      {"a letter used twice", true, attach + attach, "refused drive R"},
      {"no drive to detach", true, "undrive S\n", "no simulated drive S:"},
      {"detached twice", true, attach + "undrive R\nundrive R\n", "no simulated drive R:"},
  };
  for (const Case& c : cases) {
    ScriptFile script(c.script);
    Outcome outcome =
        RunHost((c.simulated ? SimPlugin() + L" " : std::wstring()) + script.Argument());
    EXPECT_EQ(outcome.exitCode, 1u) << c.name << "\n" << outcome.out << outcome.err;
    EXPECT_NE(outcome.err.find(c.error), std::string::npos) << c.name << ": " << outcome.err;
  }
}

}  // namespace
