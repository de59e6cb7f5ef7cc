// Script commands for sessions in which the plug-in follows the focus of a published
// application, and for sessions of several hosts side by side:
//   app-window [owner=server|plain] [nosysmenu]
//       a window of class "Transparent Windows Client" (WS_OVERLAPPEDWINDOW) on a pumped thread
//       of its own, shown without being activated; owner=server makes it a WS_POPUP owned by a
//       window captioned "Server" (of another class), owner=plain gives it an owner of another
//       caption; nosysmenu leaves WS_SYSMENU out
//   focus app|other
//       SetForegroundWindow on the app window, or on a window of yet another thread
//   signal NAME          sets the named (manual-reset) event NAME
//   await NAME [ms]      waits for it (default 30000 ms), pumping and polling meanwhile
//   expect-log TEXT [ms] waits (default 10000 ms, pumping and polling) for a log record whose
//                        text holds TEXT, logged after the record the previous expect-log
//                        matched; TEXT may stand in double quotes (needed when it ends in a
//                        number)
//   crash                ends the process at once, as a crash would (exit code 6)
// The events a host signals or awaits stay open until it ends, so a signal is not lost when the
// other side opens the event later.
#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "CommonLib/ScopedHandle2.h"
#include "EngineHost/CommandTable.h"
#include "EngineHost/EngineHost.h"
#include "EngineHost/ScriptWords.h"
#include "EngineHost/WindowThread.h"

namespace enginehost {
namespace {

constexpr wchar_t kAppWindowClass[] = L"Transparent Windows Client";
constexpr wchar_t kOwnerWindowClass[] = L"KvxEngineHostOwnerWindow";
constexpr wchar_t kOtherWindowClass[] = L"KvxEngineHostOtherWindow";
constexpr uint32_t kMaxWaitMs = 600000;
constexpr uint32_t kDefaultAwaitMs = 30000;
constexpr uint32_t kDefaultExpectLogMs = 10000;
constexpr UINT kCrashExitCode = 6;
constexpr size_t kMaxEventNameLength = 200;

LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterPlainClass(const wchar_t* name) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = PlainWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = name;
  return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CreateShownWindow(const wchar_t* className, const wchar_t* caption, DWORD style,
                       HWND owner) {
  HWND window = CreateWindowExW(0, className, caption, style, 10, 10, 300, 200, owner, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (window) ShowWindow(window, SW_SHOWNOACTIVATE);
  return window;
}

// A window thread with the windows it made; they are destroyed on it when it ends.
struct WindowSet {
  std::unique_ptr<WindowThread> thread;
  std::vector<HWND> windows;  // owned windows before their owners
  HWND focusTarget = nullptr;

  void Start() {
    thread = std::make_unique<WindowThread>();
    thread->SetAtEnd([this] {
      for (HWND window : windows) DestroyWindow(window);
      windows.clear();
    });
  }
};

// What the commands made in this host (one script a process).
struct FocusState {
  WindowSet app;
  WindowSet other;
  std::vector<ScopedHandle2> events;
  bool cursorSet = false;
  size_t cursorIndex = 0;
  std::string cursorRecord;
};

FocusState& State() {
  static FocusState* state = new FocusState();  // left to the process's end: windows may be
  return *state;                                // reported to the plug-in until then
}

struct AppWindowForm {
  std::string owner;  // "", "server" or "plain"
  bool systemMenu = true;
};

std::string ParseAppWindowForm(const std::string& args, AppWindowForm& form) {
  for (const std::string& word : Words(args)) {
    const Option option = SplitOption(word);
    if (option.key == "owner" && (option.value == "server" || option.value == "plain") &&
        form.owner.empty()) {
      form.owner = option.value;
    } else if (word == "nosysmenu" && form.systemMenu) {
      form.systemMenu = false;
    } else {
      return "bad option: " + word + " (expects [owner=server|plain] [nosysmenu])";
    }
  }
  return std::string();
}

std::string CommandAppWindow(ScriptContext&, const std::string& args) {
  AppWindowForm form;
  std::string error = ParseAppWindowForm(args, form);
  if (!error.empty()) return error;
  WindowSet& app = State().app;
  if (app.thread) return "there is an app window already";
  if (!RegisterPlainClass(kAppWindowClass) || !RegisterPlainClass(kOwnerWindowClass)) {
    return "cannot register the window classes: error " + std::to_string(GetLastError());
  }
  app.Start();
  // GetParent gives the owner of a popup only, so the "Server" owner needs a WS_POPUP window.
  DWORD style = form.owner == "server" ? WS_POPUP | WS_CAPTION | WS_SYSMENU : WS_OVERLAPPEDWINDOW;
  if (!form.systemMenu) style &= ~static_cast<DWORD>(WS_SYSMENU);
  app.thread->Run([&] {
    HWND owner = nullptr;
    if (!form.owner.empty()) {
      owner = CreateWindowExW(0, kOwnerWindowClass, form.owner == "server" ? L"Server" : L"Owner",
                              WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
      if (!owner) {
        error = "cannot create the owner window: error " + std::to_string(GetLastError());
        return;
      }
    }
    HWND window = CreateShownWindow(kAppWindowClass, L"Published application", style, owner);
    if (!window) {
      error = "cannot create the app window: error " + std::to_string(GetLastError());
    } else {
      app.windows.push_back(window);
      app.focusTarget = window;
    }
    if (owner) app.windows.push_back(owner);
  });
  return error;
}

std::string EnsureOtherWindow() {
  WindowSet& other = State().other;
  if (other.focusTarget) return std::string();
  if (!RegisterPlainClass(kOtherWindowClass)) {
    return "cannot register the window class: error " + std::to_string(GetLastError());
  }
  if (!other.thread) other.Start();
  std::string error;
  other.thread->Run([&] {
    HWND window = CreateShownWindow(kOtherWindowClass, L"Other application", WS_OVERLAPPEDWINDOW,
                                    nullptr);
    if (!window) {
      error = "cannot create the other window: error " + std::to_string(GetLastError());
      return;
    }
    other.windows.push_back(window);
    other.focusTarget = window;
  });
  return error;
}

std::string CommandFocus(ScriptContext&, const std::string& args) {
  WindowSet* target = nullptr;
  if (args == "app") {
    target = &State().app;
    if (!target->focusTarget) return "there is no app window (app-window first)";
  } else if (args == "other") {
    std::string error = EnsureOtherWindow();
    if (!error.empty()) return error;
    target = &State().other;
  } else {
    return "expects app or other";
  }
  std::string error;
  // On the window's own thread, which activates the window at once.
  target->thread->Run([&] {
    if (!SetForegroundWindow(target->focusTarget)) {
      error = "SetForegroundWindow failed: error " + std::to_string(GetLastError());
    }
  });
  return error;
}

bool ParseEventName(const std::string& word, std::wstring& name) {
  if (word.empty() || word.size() > kMaxEventNameLength) return false;
  for (char c : word) {
    if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) return false;
  }
  name.assign(word.begin(), word.end());
  return true;
}

// Creates or opens the manual-reset event and keeps it open for the host's life.
HANDLE KeptEvent(const std::wstring& name) {
  ScopedHandle2 event(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
  if (!event.IsValid()) return nullptr;
  HANDLE handle = event.Get();
  State().events.push_back(std::move(event));
  return handle;
}

std::string CommandSignal(ScriptContext&, const std::string& args) {
  const std::vector<std::string> words = Words(args);
  std::wstring name;
  if (words.size() != 1 || !ParseEventName(words[0], name)) return "expects one event NAME";
  HANDLE event = KeptEvent(name);
  if (!event) return "cannot create the event: error " + std::to_string(GetLastError());
  if (!SetEvent(event)) return "cannot set the event: error " + std::to_string(GetLastError());
  return std::string();
}

// Pumps and polls the engine until `done` or the time is up; the result of the last `done`.
template <class Done>
bool PumpUntil(EngineHost& engine, uint32_t ms, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    engine.PumpAndPoll(0);
  }
}

bool ParseWaitTime(const std::string& word, uint32_t& ms) {
  return word.find_first_not_of("0123456789") == std::string::npos &&
         ParseNumber(word, kMaxWaitMs, ms);
}

std::string CommandAwait(ScriptContext& context, const std::string& args) {
  const std::vector<std::string> words = Words(args);
  std::wstring name;
  uint32_t ms = kDefaultAwaitMs;
  if (words.empty() || words.size() > 2 || !ParseEventName(words[0], name)) {
    return "expects an event NAME, then optionally the time in ms";
  }
  if (words.size() == 2 && !ParseWaitTime(words[1], ms)) return "at most 600000 ms";
  HANDLE event = KeptEvent(name);
  if (!event) return "cannot create the event: error " + std::to_string(GetLastError());
  const bool set = PumpUntil(context.Engine(), ms,
                             [&] { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; });
  return set ? std::string() : words[0] + " was not signalled within " + std::to_string(ms) + " ms";
}

using ReadRecordsFunction = size_t (*)(char*, size_t);

ReadRecordsFunction RecordReader() {
  HMODULE log = GetModuleHandleW(L"XKVXLOG.dll");
  return log ? reinterpret_cast<ReadRecordsFunction>(
                   reinterpret_cast<void*>(GetProcAddress(log, "XKVXLOG_ReadRecords")))
             : nullptr;
}

std::vector<std::string> RecordLines(ReadRecordsFunction read) {
  const size_t size = read(nullptr, 0);
  std::string text(size + 1, '\0');
  const size_t got = read(&text[0], text.size());
  text.resize(got < size ? got : size);
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The first record after the one the previous expect-log matched. The ring of records may have
// dropped old ones since, so the matched record is looked for where it was, then from the end.
size_t RecordsAfterCursor(const std::vector<std::string>& lines) {
  const FocusState& state = State();
  if (!state.cursorSet) return 0;
  if (state.cursorIndex < lines.size() && lines[state.cursorIndex] == state.cursorRecord) {
    return state.cursorIndex + 1;
  }
  for (size_t i = lines.size(); i-- > 0;) {
    if (lines[i] == state.cursorRecord) return i + 1;
  }
  return 0;
}

// "LEVEL|tag|file:line|text": whether the text part holds `wanted`.
bool RecordTextHolds(const std::string& record, const std::string& wanted) {
  size_t at = 0;
  for (int bar = 0; bar < 3; ++bar) {
    at = record.find('|', at);
    if (at == std::string::npos) return false;
    ++at;
  }
  return record.find(wanted, at) != std::string::npos;
}

bool FindNextRecord(ReadRecordsFunction read, const std::string& wanted) {
  const std::vector<std::string> lines = RecordLines(read);
  for (size_t i = RecordsAfterCursor(lines); i < lines.size(); ++i) {
    if (!RecordTextHolds(lines[i], wanted)) continue;
    FocusState& state = State();
    state.cursorSet = true;
    state.cursorIndex = i;
    state.cursorRecord = lines[i];
    return true;
  }
  return false;
}

std::string ParseExpectLog(const std::string& args, std::string& text, uint32_t& ms) {
  std::string rest;
  if (!args.empty() && args[0] == '"') {
    const size_t close = args.find('"', 1);
    if (close == std::string::npos) return "the text's closing quote is missing";
    text = args.substr(1, close - 1);
    rest = Trimmed(args.substr(close + 1));
    if (!rest.empty() && !ParseWaitTime(rest, ms)) return "expects at most 600000 ms after the text";
  } else {
    text = args;
    const size_t lastBlank = args.find_last_of(" \t");
    if (lastBlank != std::string::npos) {
      const std::string last = args.substr(lastBlank + 1);
      if (last.find_first_not_of("0123456789") == std::string::npos) {
        if (!ParseWaitTime(last, ms)) return "at most 600000 ms";
        text = Trimmed(args.substr(0, lastBlank));
      }
    }
  }
  return text.empty() ? "expects the text of a log record" : std::string();
}

std::string CommandExpectLog(ScriptContext& context, const std::string& args) {
  std::string text;
  uint32_t ms = kDefaultExpectLogMs;
  std::string error = ParseExpectLog(args, text, ms);
  if (!error.empty()) return error;
  ReadRecordsFunction read = RecordReader();
  if (!read) return "XKVXLOG.dll is not loaded";
  if (PumpUntil(context.Engine(), ms, [&] { return FindNextRecord(read, text); })) {
    return std::string();
  }
  return "no record with \"" + text + "\" within " + std::to_string(ms) + " ms";
}

std::string CommandCrash(ScriptContext& context, const std::string& args) {
  if (!args.empty()) return "takes no arguments";
  context.Flush();
  TerminateProcess(GetCurrentProcess(), kCrashExitCode);
  return "the process did not end";
}

void AddFocusCommands(CommandTable& table) {
  table.Add("app-window",
            "[owner=server|plain] [nosysmenu]  a \"Transparent Windows Client\" window on a "
            "thread of its own, not activated",
            CommandAppWindow);
  table.Add("focus", "app|other  SetForegroundWindow on the app window or another thread's window",
            CommandFocus);
  table.Add("signal", "NAME  set the named event NAME", CommandSignal);
  table.Add("await", "NAME [ms]  wait for the named event NAME, pumping and polling",
            CommandAwait);
  table.Add("expect-log",
            "TEXT [ms]  wait for a log record holding TEXT after the last one matched "
            "(\"TEXT\" when it ends in a number)",
            CommandExpectLog);
  table.Add("crash", " end the process at once, as a crash would (exit code 6)", CommandCrash);
}

const CommandSetRegistration kFocusCommands(&AddFocusCommands);

}  // namespace

}  // namespace enginehost
