// Test support: a double hop inside one Wine prefix. Header-only.
//
// Two engine hosts share the wineserver but not the registry:
// - A, the far end of the session (`--far-end`), runs the simulated-bus plug-in with the next
//   hop's devices and a recorder drive; its machine key holds "KRT Server Path"="R:\".
// - B, the middle layer, runs the real plug-in in a registry scope of its own holding
//   DoubleHopMiddleLayer=1, with the native session stand-in (wtsapi32, its folder searched
//   first; the test runs with WINEDLLOVERRIDES=wtsapi32=n) and a script that plays the far side
//   of its own channel.
// B's environment names A as its session's far end (KVX_FAR_END) and fixes the session id
// (KVX_SESSION_ID). Processes started from B inherit both, so the dispatcher that B's server
// library starts from the prefix's dispatcher folder (where the fixture installs the dispatcher
// stand-in) reaches A by itself, also when it is started anew with nothing but the mode name.
// \\tsclient\R of the prefix is A's recorder folder, as drive redirection would show the
// far end's drive R to the session.
//
// The dispatcher's named objects are machine-wide in the prefix: tests using this take the
// CTest RESOURCE_LOCK kvx_dispatcher_objects and link DispatcherStandInTesting.
#pragma once

#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "ChannelTransport/FarEndNames.h"
#include "DispatcherStandIn/testing/StandInSession.h"
#include "EngineHost/testing/FarEndHost.h"
#include "EngineHost/testing/HostProcess.h"

namespace enginehosttest {

// Environment variables of this process set for the object's life (processes started meanwhile
// inherit them); the previous values come back afterwards.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ~ScopedEnvironment() {
    for (auto it = m_previous.rbegin(); it != m_previous.rend(); ++it) {
      SetEnvironmentVariableW(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void Set(const std::wstring& name, const std::wstring& value) {
    m_previous.emplace_back(name, Get(name));
    SetEnvironmentVariableW(name.c_str(), value.c_str());
  }
  static std::optional<std::wstring> Get(const std::wstring& name) {
    std::vector<wchar_t> value(32768);
    const DWORD length =
        GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0 || length >= value.size()) return std::nullopt;
    return std::wstring(value.data(), length);
  }

 private:
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> m_previous;
};

// Whether this process's environment prefers native wtsapi32 (WINEDLLOVERRIDES=wtsapi32=n). A
// Wine process takes its overrides from the environment it was started with, which a change of
// the environment here does not reach: the test's own environment must carry it (CTest's
// ENVIRONMENT property), and the hosts inherit it.
inline bool NativeSessionLibraryPreferred() {
  const std::optional<std::wstring> current = ScopedEnvironment::Get(L"WINEDLLOVERRIDES");
  return current && current->find(L"wtsapi32=n") != std::wstring::npos;
}

inline std::wstring StandInFolderOf(const wchar_t* name) {
  return BinFolder() + L"standins\\" + name;
}

// "<Program Files>\Corvane Zevavu\Dispatcher\", where the middle layer starts its dispatcher.
inline std::wstring DispatcherInstallFolder() {
  wchar_t programFiles[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles);
  return std::wstring(programFiles) + L"\\Corvane Zevavu\\Dispatcher\\";
}

// The dispatcher stand-in (KVXDispatcherS.EXE beside its logging library) copied into the
// dispatcher folder for the object's life.
class InstalledDispatcher {
 public:
  InstalledDispatcher() {
    std::error_code error;
    std::filesystem::create_directories(DispatcherInstallFolder(), error);
    m_ok = !error;
    for (const wchar_t* file : {L"KVXDispatcherS.EXE", L"XKVXLOG.dll"}) {
      const std::wstring target = DispatcherInstallFolder() + file;
      m_ok = m_ok && CopyFileW((StandInFolderOf(L"dispatcher") + L"\\" + file).c_str(),
                               target.c_str(), FALSE);
      m_copied.push_back(target);
    }
  }
  ~InstalledDispatcher() {
    for (const auto& file : m_copied) DeleteFileW(file.c_str());
  }
  InstalledDispatcher(const InstalledDispatcher&) = delete;
  InstalledDispatcher& operator=(const InstalledDispatcher&) = delete;

  bool Ok() const { return m_ok; }
  std::wstring Program() const { return DispatcherInstallFolder() + L"KVXDispatcherS.EXE"; }

 private:
  bool m_ok = false;
  std::vector<std::wstring> m_copied;
};

// The prefix's folder $WINEPREFIX/dosdevices/unc/tsclient/<share> as a Windows path (through
// the prefix's drive Z:, the Unix root): Wine resolves \\tsclient\<share>\x to it. It is created
// empty and removed again with the object.
class TsclientShare {
 public:
  explicit TsclientShare(const std::wstring& share) : m_share(share) {
    const std::optional<std::wstring> prefix = ScopedEnvironment::Get(L"WINEPREFIX");
    if (!prefix || prefix->empty() || (*prefix)[0] != L'/') return;
    std::wstring folder = L"Z:" + *prefix + L"/dosdevices/unc/tsclient/" + share;
    for (auto& c : folder) {
      if (c == L'/') c = L'\\';
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    std::filesystem::create_directories(folder, error);
    if (!error) m_folder = folder;
  }
  ~TsclientShare() {
    if (m_folder.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
    // unc\tsclient goes too when nothing else is shared there.
    const std::filesystem::path tsclient = std::filesystem::path(m_folder).parent_path();
    std::filesystem::remove(tsclient, ignored);
    std::filesystem::remove(tsclient.parent_path(), ignored);
  }
  TsclientShare(const TsclientShare&) = delete;
  TsclientShare& operator=(const TsclientShare&) = delete;

  bool Ok() const { return !m_folder.empty(); }
  // Empty when the prefix could not be found.
  const std::wstring& Folder() const { return m_folder; }
  std::wstring UncRoot() const { return L"\\\\tsclient\\" + m_share + L"\\"; }

  bool Write(const std::wstring& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream file(std::filesystem::path(m_folder) / name, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
  }

 private:
  std::wstring m_share;
  std::wstring m_folder;
};

// A script or session file's text with every "${KEY}" replaced by its value.
inline std::string Substituted(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [key, value] : values) {
    const std::string token = "${" + key + "}";
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size())) {
      text.replace(at, token.size(), value);
    }
  }
  return text;
}

inline std::string ReadTextFile(const std::wstring& path) {
  std::ifstream file(std::filesystem::path(path), std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The folder of the session files (tools/EngineHost/sessions of the source tree, a Unix path
// given by the build as KVX_ENGINE_HOST_SESSION_DIR), through the prefix's drive Z:.
inline std::wstring SessionFolder() {
#ifdef KVX_ENGINE_HOST_SESSION_DIR
  const std::string source = KVX_ENGINE_HOST_SESSION_DIR;
#else
  const std::string source;
#endif
  std::wstring folder = L"Z:" + std::wstring(source.begin(), source.end()) + L"\\";
  for (auto& c : folder) {
    if (c == L'/') c = L'\\';
  }
  return folder;
}

// The first of R..Y that the prefix does not use. Any letter serves A's recorder: the session
// reaches its files as \\tsclient\R whatever letter A's drive has.
inline char FreeDriveLetter() {
  const DWORD used = GetLogicalDrives();
  for (char letter = 'R'; letter <= 'Y'; ++letter) {
    if ((used & (1u << (letter - 'A'))) == 0) return letter;
  }
  return 'Z';
}

inline std::string Narrowed(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The two hosts of a double hop, each on a script of its own. The scripts keep in step with
// signal/await (named events), never with sleeps.
class DoubleHop {
 public:
  struct Scripts {
    std::string farEnd;  // A's script (EngineHost --far-end NAME --script)
    std::string middle;  // B's script: the far side of B's channel
  };

  DoubleHop() : m_share(L"R") {
    m_names["FAR_END"] = Narrowed(FarEndNameOfThisTest());
    m_names["SESSION_ID"] = std::to_string(kSessionId);
    m_names["RECORDER"] = Narrowed(m_share.Folder());
    m_names["DRIVE"] = std::string(1, FreeDriveLetter());
    m_names["DISPATCHER"] = Narrowed(m_dispatcher.Program());
    m_names["DISPATCHER_RECORD"] = Narrowed(RecordPath());
    DeleteFileW(RecordPath().c_str());
    dispatchertest::StopDispatchers();  // leftovers of an earlier run
  }
  ~DoubleHop() {
    Finish();
    DeleteFileW(RecordPath().c_str());
  }
  DoubleHop(const DoubleHop&) = delete;
  DoubleHop& operator=(const DoubleHop&) = delete;

  // Whether the prefix could be prepared (dispatcher installed, \\tsclient\R made) and the
  // environment prefers the native session stand-in.
  bool Ready() const { return m_dispatcher.Ok() && m_share.Ok() && NativeSessionLibraryPreferred(); }
  const TsclientShare& Share() const { return m_share; }
  const InstalledDispatcher& Dispatcher() const { return m_dispatcher; }
  std::wstring FarEndName() const { return FarEndNameOfThisTest(); }
  // What the scripts' "${KEY}" stand for: FAR_END, SESSION_ID, RECORDER (A's recorder folder,
  // \\tsclient\R), DRIVE (a free letter for A's recorder drive), DISPATCHER (the installed
  // program), DISPATCHER_RECORD.
  const std::map<std::string, std::string>& Names() const { return m_names; }
  // The dispatcher stand-in's record (KVX_DISPATCHER_OPTIONS --record in B's environment).
  std::wstring RecordPath() const {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"kvx_double_hop_" + FarEndNameOfThisTest() + L".record";
  }
  std::string Record() const { return ReadTextFile(RecordPath()); }

  // Starts A, then B, on the scripts (their "${KEY}"s replaced).
  void Start(const Scripts& scripts) {
    m_farEndScript = std::make_unique<ScriptFile>(Substituted(scripts.farEnd, m_names));
    m_middleScript = std::make_unique<ScriptFile>(Substituted(scripts.middle, m_names));
    m_farEnd = std::make_unique<RunningHost>(
        L"--far-end " + FarEndName() + L" " + SimPluginArgument() + L" " +
        m_farEndScript->Argument() +
        // The value's last backslash stands before the closing quote: doubled, or the command
        // line would read it as an escaped quote and store R:" instead of R:\.
        L" --machine-value \"SOFTWARE\\Corvane Zevavu\\KRT Client Extension\\KRT Server Path=sz:R:\\\\\"");
    ScopedEnvironment environment;
    environment.Set(ChannelTransport::kFarEndVariable, FarEndName());
    environment.Set(ChannelTransport::kSessionIdVariable, std::to_wstring(kSessionId));
    environment.Set(L"KVX_DISPATCHER_OPTIONS", L"--record=" + RecordPath());
    m_middle = std::make_unique<RunningHost>(
        m_middleScript->Argument() + L" --plugin \"" + BinFolder() + L"XKVXNC2.DLL\"" +
        L" --dll-folder \"" + StandInFolderOf(L"wtsapi32") + L"\" --registry-scope B_" +
        FarEndName().substr(0, 60) +
        L" --machine-value \"SOFTWARE\\Corvane Zevavu\\Redirection\\DoubleHopMiddleLayer=dword:1\"");
  }

  // Waits for B, then A (each ends after its script), and ends any dispatcher left running.
  void Finish(DWORD timeoutMs = 120000) {
    if (m_middle) m_middleOutcome = m_middle->Finish(timeoutMs);
    if (m_farEnd) m_farEndOutcome = m_farEnd->Finish(timeoutMs);
    m_middle.reset();
    m_farEnd.reset();
    dispatchertest::StopDispatchers();
  }
  const HostOutcome& Middle() const { return m_middleOutcome; }
  const HostOutcome& FarEnd() const { return m_farEndOutcome; }

  static constexpr uint32_t kSessionId = 7;

 private:
  InstalledDispatcher m_dispatcher;
  TsclientShare m_share;
  std::map<std::string, std::string> m_names;
  std::unique_ptr<ScriptFile> m_farEndScript, m_middleScript;
  std::unique_ptr<RunningHost> m_farEnd, m_middle;
  HostOutcome m_farEndOutcome, m_middleOutcome;
};

}  // namespace enginehosttest
