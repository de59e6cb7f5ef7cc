// Registry scopes of hosts sharing one prefix, a far end running a script of its own, and the
// session-change command where no session stand-in is loaded.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "EngineHost/MachineScope.h"
#include "EngineHost/testing/FarEndHost.h"
#include "EngineHost/testing/HostProcess.h"

namespace {

using enginehost::MachineScope;
using enginehost::MachineValue;
using enginehost::ParseMachineValue;
using enginehosttest::HostOutcome;
using enginehosttest::RunEngineHost;
using enginehosttest::ScriptFile;

constexpr wchar_t kProbeKey[] = L"Software\\KvxScopeProbe";

std::string ReadMachineText(HKEY root, const wchar_t* path, const wchar_t* name, REGSAM view = 0) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path, 0, KEY_READ | view, &key) != ERROR_SUCCESS) return "absent";
  wchar_t value[256] = {};
  DWORD size = sizeof(value) - sizeof(wchar_t);
  DWORD type = 0;
  const LONG result =
      RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_SZ) return "absent";
  std::wstring text(value);
  return std::string(text.begin(), text.end());
}

bool KeyExists(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  const bool exists = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
  if (key) RegCloseKey(key);
  return exists;
}

TEST(MachineValueText, NamesKeyValueAndData) {
  const struct {
    const wchar_t* text;
    const wchar_t* key;
    const wchar_t* name;
    DWORD type;
    uint32_t number;
    const wchar_t* string;
  } cases[] = {
      {L"SOFTWARE\\Corvane Zevavu\\Redirection\\DoubleHopMiddleLayer=dword:1",
       L"SOFTWARE\\Corvane Zevavu\\Redirection", L"DoubleHopMiddleLayer", REG_DWORD, 1, L""},
      {L"SOFTWARE\\Corvane Zevavu\\KRT Client Extension\\KRT Server Path=sz:R:\\",
       L"SOFTWARE\\Corvane Zevavu\\KRT Client Extension", L"KRT Server Path", REG_SZ, 0, L"R:\\"},
      {L"K\\N=dword:4294967295", L"K", L"N", REG_DWORD, 4294967295u, L""},
      {L"K\\N=sz:", L"K", L"N", REG_SZ, 0, L""},
      {L"K\\N=sz:a=b", L"K", L"N", REG_SZ, 0, L"a=b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + wcslen(c.text)));
    MachineValue value;
    std::string error;
    ASSERT_TRUE(ParseMachineValue(c.text, value, error)) << error;
    EXPECT_EQ(value.key, c.key);
    EXPECT_EQ(value.name, c.name);
    EXPECT_EQ(value.type, c.type);
    EXPECT_EQ(value.number, c.number);
    EXPECT_EQ(value.text, c.string);
  }
  for (const wchar_t* bad : {L"K\\N", L"N=dword:1", L"\\N=dword:1", L"K\\=dword:1",
                             L"K\\N=dword:4294967296", L"K\\N=dword:", L"K\\N=dword:0x10",
                             L"K\\N=qword:1"}) {
    SCOPED_TRACE(std::string(bad, bad + wcslen(bad)));
    MachineValue value;
    std::string error;
    EXPECT_FALSE(ParseMachineValue(bad, value, error));
    EXPECT_FALSE(error.empty());
  }
}

// In this process: HKEY_LOCAL_MACHINE opens the scope in both views while it is applied, the
// machine's own key afterwards, and the scope's key is gone with it.
TEST(MachineScopeInProcess, RedirectsBothViewsAndLeavesNothingBehind) {
  const std::wstring path = enginehost::RegistryScopeKeyPath(L"InProcess_" + std::to_wstring(GetCurrentProcessId()));
  {
    MachineScope scope(path);
    std::string error;
    MachineValue value;
    ASSERT_TRUE(ParseMachineValue(std::wstring(kProbeKey) + L"\\Seen=sz:scoped", value, error));
    EXPECT_FALSE(scope.Write(value, error)) << "nothing is written before the scope applies";
    ASSERT_TRUE(scope.Apply(error)) << error;
    ASSERT_TRUE(scope.Write(value, error)) << error;
    EXPECT_EQ(ReadMachineText(HKEY_LOCAL_MACHINE, kProbeKey, L"Seen"), "scoped");
    EXPECT_EQ(ReadMachineText(HKEY_LOCAL_MACHINE, kProbeKey, L"Seen", KEY_WOW64_32KEY), "scoped");
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, path + L"\\" + kProbeKey));
  }
  EXPECT_EQ(ReadMachineText(HKEY_LOCAL_MACHINE, kProbeKey, L"Seen"), "absent");
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, path));
}

// Two script hosts with scopes of their own see their own values; the machine's key stays
// untouched and each scope is gone when its host ends.
TEST(EngineHostRegistryScope, EachScriptHostReadsItsOwnMachineValues) {
  ScriptFile script("machine-value Software\\KvxScopeProbe Seen\n");
  const std::wstring pid = std::to_wstring(GetCurrentProcessId());
  for (const char* own : {"first", "second"}) {
    SCOPED_TRACE(own);
    const std::wstring scope = std::wstring(L"Probe_") + std::wstring(own, own + strlen(own)) + pid;
    HostOutcome outcome = RunEngineHost(
        script.Argument() + L" --registry-scope " + scope +
        L" --machine-value \"Software\\KvxScopeProbe\\Seen=sz:" + std::wstring(own, own + strlen(own)) + L"\"");
    EXPECT_EQ(outcome.exitCode, 0u) << outcome.err;
    EXPECT_NE(outcome.out.find(std::string("machine-value ") + own), std::string::npos) << outcome.out;
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, enginehost::RegistryScopeKeyPath(scope)));
  }
  EXPECT_EQ(ReadMachineText(HKEY_LOCAL_MACHINE, kProbeKey, L"Seen"), "absent");
  HostOutcome unscoped = RunEngineHost(script.Argument());
  EXPECT_NE(unscoped.out.find("machine-value absent"), std::string::npos) << unscoped.out;
}

char FreeDriveLetter() {
  const DWORD used = GetLogicalDrives();
  for (char letter = 'R'; letter <= 'Y'; ++letter) {
    if ((used & (1u << (letter - 'A'))) == 0) return letter;
  }
  return 0;
}

// A far end puts its --machine-value into its own machine key, and with --script runs the
// script's lines while it serves its channel, then ends, leaving no drive letter of its drive
// command mapped; a failing line ends it with 1.
TEST(EngineHostRegistryScope, AFarEndRunsItsScriptWithItsMachineValues) {
  const std::wstring name = enginehosttest::FarEndNameOfThisTest();
  const char letter = FreeDriveLetter();
  ASSERT_NE(letter, 0);
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + name;
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  ScriptFile good("machine-value Software\\KvxScopeProbe Seen\ndrive " + std::string(1, letter) +
                  " " + std::string(folder.begin(), folder.end()) + "\nsignal Scope_" +
                  std::string(name.begin(), name.end()) + "\n");
  HostOutcome outcome = RunEngineHost(L"--far-end " + name + L" " + enginehosttest::SimPluginArgument() +
                                      L" " + good.Argument() +
                                      L" --machine-value \"Software\\KvxScopeProbe\\Seen=sz:far\"");
  EXPECT_EQ(outcome.exitCode, 0u) << outcome.err;
  EXPECT_NE(outcome.out.find("serves channel KvxCtr2"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("machine-value far"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("far end: the script ended"), std::string::npos) << outcome.out;
  EXPECT_EQ(GetLogicalDrives() & (1u << (letter - 'A')), 0u) << "the drive letter is unmapped";
  RemoveDirectoryW(folder.c_str());

  ScriptFile failing("no-such-command\n");
  outcome = RunEngineHost(L"--far-end " + name + L" " + enginehosttest::SimPluginArgument() + L" " +
                          failing.Argument());
  EXPECT_EQ(outcome.exitCode, 1u) << outcome.out << outcome.err;
  EXPECT_NE(outcome.err.find("far end script: line 1: unknown command"), std::string::npos)
      << outcome.err;
}

TEST(EngineHostSessionChange, NeedsTheSessionStandIn) {
  const struct {
    const char* script;
    const char* error;
  } cases[] = {
      {"session-change 4\n", "no session stand-in is loaded"},
      {"session-change\n", "expects the event CODE"},
      {"session-change four\n", "expects the event CODE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    ScriptFile script(c.script);
    HostOutcome outcome = RunEngineHost(script.Argument());
    EXPECT_EQ(outcome.exitCode, 1u);
    EXPECT_NE(outcome.err.find(c.error), std::string::npos) << outcome.err;
  }
}

}  // namespace
