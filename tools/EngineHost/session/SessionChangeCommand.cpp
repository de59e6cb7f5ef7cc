// The script command that plays the system's session notifications:
//   session-change CODE   posts WM_WTSSESSION_CHANGE (wParam CODE, lParam this session's id) to
//                         every window registered for session notifications, then pumps and
//                         polls once, so the windows of the engine thread have handled it
//                         when the next line runs; prints "session-change CODE posted to N
//                         windows"
// Wine sends no session notifications, so the command needs the native session stand-in
// (platform/ChannelStandIns: WINEDLLOVERRIDES=wtsapi32=n and its folder as --dll-folder), which
// keeps the windows registered with it. CODE is 1-9 for the notifications Windows knows (3
// remote connect, 4 remote disconnect, 7 lock, 8 unlock, ...); any other number is posted as
// it is, as a system of a later version might.
// Hidden, for the tool's own tests:
//   session-window        a message-only window on the engine thread, registered with the
//                         loaded wtsapi32 for this session's notifications
//   session-window-codes  prints "session-window-codes" and the CODE of every session change
//                         that window handled, in order
#include <windows.h>

#include <wtsapi32.h>

#include <mutex>
#include <string>
#include <vector>

#include "ChannelTransport/FarEndNames.h"
#include "EngineHost/CommandTable.h"
#include "EngineHost/EngineHost.h"
#include "EngineHost/ScriptWords.h"
#include "StandIns/StandInControl.h"

namespace enginehost {
namespace {

DWORD ThisSessionId() {
  if (auto fromEnvironment = ChannelTransport::SessionIdFromEnvironment()) return *fromEnvironment;
  DWORD sessionId = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &sessionId);
  return sessionId;
}

StandIn_RaiseSessionChangeFn SessionStandIn() {
  HMODULE module = GetModuleHandleW(L"wtsapi32.dll");
  if (!module) return nullptr;
  return reinterpret_cast<StandIn_RaiseSessionChangeFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "StandIn_RaiseSessionChange")));
}

std::string CommandSessionChange(ScriptContext& context, const std::string& args) {
  const std::vector<std::string> words = Words(args);
  uint32_t code = 0;
  if (words.size() != 1 || !ParseNumber(words[0], 0xFFFFFFFFu, code)) {
    return "expects the event CODE (3 remote connect, 4 remote disconnect, 7 lock, ...)";
  }
  StandIn_RaiseSessionChangeFn raise = SessionStandIn();
  if (!raise) {
    return "no session stand-in is loaded (WINEDLLOVERRIDES=wtsapi32=n and its folder as "
           "--dll-folder)";
  }
  const DWORD posted = raise(code, ThisSessionId());
  context.Print("session-change " + words[0] + " posted to " + std::to_string(posted) +
                (posted == 1 ? " window" : " windows"));
  context.Engine().PumpAndPoll(0);
  return std::string();
}

constexpr wchar_t kWatchWindowClass[] = L"KvxEngineHostSessionWindow";

// What the watching window saw; it lives to the process's end, as the window does.
struct WatchState {
  std::mutex lock;
  std::vector<WPARAM> codes;
  HWND window = nullptr;
};

WatchState& Watch() {
  static WatchState* state = new WatchState();
  return *state;
}

LRESULT CALLBACK WatchWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kStandInSessionChangeMessage) {
    std::lock_guard<std::mutex> guard(Watch().lock);
    Watch().codes.push_back(wParam);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

std::string CreateWatchWindow() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = WatchWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kWatchWindowClass;
  if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return "cannot register the window class: error " + std::to_string(GetLastError());
  }
  HWND window = CreateWindowExW(0, kWatchWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (!window) return "cannot create the window: error " + std::to_string(GetLastError());
  using RegisterFn = BOOL(WINAPI*)(HWND, DWORD);
  HMODULE module = GetModuleHandleW(L"wtsapi32.dll");
  auto registerWindow = module ? reinterpret_cast<RegisterFn>(reinterpret_cast<void*>(
                                     GetProcAddress(module, "WTSRegisterSessionNotification")))
                               : nullptr;
  if (!registerWindow) {
    DestroyWindow(window);
    return "wtsapi32 is not loaded";
  }
  if (!registerWindow(window, NOTIFY_FOR_THIS_SESSION)) {
    DestroyWindow(window);
    return "WTSRegisterSessionNotification failed: error " + std::to_string(GetLastError());
  }
  Watch().window = window;
  return std::string();
}

std::string CommandSessionWindow(ScriptContext& context, const std::string& args) {
  if (!args.empty()) return "takes no arguments";
  if (Watch().window) return "there is a session window already";
  std::string error;
  context.Engine().RunOnEngineThread([&error] { error = CreateWatchWindow(); });
  return error;
}

std::string CommandSessionWindowCodes(ScriptContext& context, const std::string& args) {
  if (!args.empty()) return "takes no arguments";
  std::string line = "session-window-codes";
  std::lock_guard<std::mutex> guard(Watch().lock);
  for (WPARAM code : Watch().codes) line += " " + std::to_string(code);
  context.Print(line);
  return std::string();
}

void AddSessionCommands(CommandTable& table) {
  table.AddHidden("session-window", CommandSessionWindow);
  table.AddHidden("session-window-codes", CommandSessionWindowCodes);
  table.Add("session-change",
            "CODE  post WM_WTSSESSION_CHANGE to the windows registered with the session "
            "stand-in, then pump and poll",
            CommandSessionChange);
}

const CommandSetRegistration kSessionCommands(&AddSessionCommands);

}  // namespace
}  // namespace enginehost
