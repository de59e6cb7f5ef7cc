// The command-mutex helper process and the script command that starts it:
//   hold-mutex MS [abandon]   another process takes "Global\KVXUSB_CmdMutex" and holds it MS ms
//                             (abandon: it then ends without releasing it); returns once the
//                             mutex is held, fails when it is not within 5 s
#include "CommandMutexHolder.h"

#include <atomic>
#include <sstream>
#include <string>
#include <vector>

#include "CommonLib/ScopedHandle2.h"
#include "EngineHost/CommandTable.h"

namespace enginehost {
namespace {

constexpr DWORD kTakeLimitMs = 5000;
constexpr unsigned long kMaxHoldMs = 600000;

std::wstring OwnProgramPath() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::wstring();
    if (n < path.size()) return std::wstring(path.data(), n);
    path.resize(path.size() * 2);
  }
}

std::wstring UniqueEventName() {
  static std::atomic<unsigned> next{0};
  return L"Local\\KvxEngineHostMutexHolder-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(++next);
}

// Starts the helper with its standard handles on NUL. The host's own standard handles (pipes of
// whoever started the host, perhaps) are made non-inheritable first: the helper must not keep a
// pipe of the host's caller open.
bool StartHolder(const std::wstring& arguments, ScopedHandle2& process, std::string& error) {
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE own = GetStdHandle(which);
    if (own != nullptr && own != INVALID_HANDLE_VALUE) {
      SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
    }
  }
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  ScopedHandle2 nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                nullptr));
  if (!nul.IsValid()) {
    error = "cannot open NUL: error " + std::to_string(GetLastError());
    return false;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nul.Get();
  std::wstring commandLine = L"\"" + OwnProgramPath() + L"\" " + arguments;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &started)) {
    error = "cannot start the mutex holder: error " + std::to_string(GetLastError());
    return false;
  }
  ScopedHandle2 thread(started.hThread);  // only the process is waited for
  process.Reset(started.hProcess);
  return true;
}

std::string CommandHoldMutex(ScriptContext&, const std::string& args) {
  std::istringstream words(args);
  std::string ms, option, extra;
  words >> ms >> option >> extra;
  if (ms.empty() || ms.size() > 6 || ms.find_first_not_of("0123456789") != std::string::npos ||
      std::stoul(ms) > kMaxHoldMs) {
    return "expects the time in milliseconds (at most 600000), then optionally abandon";
  }
  if ((!option.empty() && option != "abandon") || !extra.empty()) {
    return "bad option: " + option + (extra.empty() ? "" : " " + extra);
  }
  const bool abandon = option == "abandon";
  const std::wstring eventName = UniqueEventName();
  ScopedHandle2 ready(CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
  if (!ready.IsValid()) return "cannot create the event: error " + std::to_string(GetLastError());
  std::wstring arguments = L"--hold-command-mutex " + std::wstring(ms.begin(), ms.end()) +
                           (abandon ? L" --abandon" : L"") + L" --ready-event " + eventName;
  ScopedHandle2 process;
  std::string error;
  if (!StartHolder(arguments, process, error)) return error;
  HANDLE waits[2] = {ready.Get(), process.Get()};
  const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, kTakeLimitMs);
  if (woken == WAIT_OBJECT_0) return std::string();
  if (woken == WAIT_TIMEOUT) TerminateProcess(process.Get(), static_cast<UINT>(kHolderFailed));
  return "the mutex holder did not take Global\\KVXUSB_CmdMutex within 5 s";
}

void AddCommandMutexCommands(CommandTable& table) {
  table.Add("hold-mutex",
            "MS [abandon]  another process holds the command mutex for MS ms (abandon: and "
            "ends without releasing it); returns once it is held",
            CommandHoldMutex);
}

const CommandSetRegistration kCommandMutexCommands(&AddCommandMutexCommands);

}  // namespace

int RunCommandMutexHolder(DWORD holdMs, bool abandon, const std::wstring& readyEvent) {
  ScopedHandle2 mutex(CreateMutexExW(nullptr, kCommandMutexName, 0, kCommandMutexAccess));
  if (!mutex.IsValid()) return kHolderFailed;
  const DWORD taken = WaitForSingleObject(mutex.Get(), kTakeLimitMs);
  if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED) return kHolderFailed;
  ScopedHandle2 ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, readyEvent.c_str()));
  if (!ready.IsValid() || !SetEvent(ready.Get())) {
    ReleaseMutex(mutex.Get());
    return kHolderFailed;
  }
  Sleep(holdMs);
  // Ending the process while its thread owns the mutex is what abandons it.
  if (abandon) ExitProcess(0);
  ReleaseMutex(mutex.Get());
  return 0;
}

}  // namespace enginehost
