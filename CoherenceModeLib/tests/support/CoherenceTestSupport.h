// What the coherence-mode tests share: a registry block of the test's own name, slots with
// events the test owns, the helper process that abandons the block's mutex, a message pump.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "CoherenceModeLib/CoherenceMode.h"
#include "CoherenceModeLib/CoherenceModeHidManager.h"
#include "CommonLib/ScopedHandle2.h"
#include "CommonLib/SharedMemory.h"

namespace coherencetest {

// A block name no other test (or running plug-in) uses.
inline std::wstring UniqueBlockName(const std::string& test) {
  return L"CoherenceTest_" + std::wstring(test.begin(), test.end()) + L"_" +
         std::to_wstring(::GetCurrentProcessId());
}

// A registration name as short as the managers' GUID texts (at most 38 characters), unique to
// this process and the tag.
inline std::wstring SlotName(const std::wstring& tag) {
  static int counter = 0;
  return L"{ct-" + tag + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
         std::to_wstring(++counter) + L"}";
}

// The registry block as the managers create it, kept open for the test.
class TestBlock {
 public:
  explicit TestBlock(std::wstring name)
      : m_name(std::move(name)),
        m_block(m_name, [](CoherenceModeSharedState* state, SharedMemoryInitializationReason r) {
          CoherenceModeHidManager::OnInitializeSharedMemory(state, r, L"test");
        }) {
    EXPECT_TRUE(m_block.CreateOrOpen());
  }
  const std::wstring& Name() const { return m_name; }

  void Edit(const std::function<void(CoherenceModeSharedState&)>& change) {
    EXPECT_TRUE(m_block.AccessMemory([&](CoherenceModeSharedState* state) { change(*state); }));
  }
  CoherenceModeSharedState Copy() {
    CoherenceModeSharedState copy{};
    Edit([&](CoherenceModeSharedState& state) { copy = state; });
    return copy;
  }
  // Fills slot `index` with a name and context (no events).
  void Put(size_t index, const std::wstring& name, uint64_t context) {
    Edit([&](CoherenceModeSharedState& state) {
      CoherenceMode::SetName(state.slots[index], name);
      state.slots[index].ParticipantContextId = context;
    });
  }
  size_t SlotsInUse() {
    size_t count = 0;
    for (const CoherenceModeInstance& slot : Copy().slots) count += slot.IsInUse() ? 1 : 0;
    return count;
  }

 private:
  std::wstring m_name;
  SharedMemory<CoherenceModeSharedState> m_block;
};

// The two auto-reset events of a registration the test plays.
struct SlotEvents {
  explicit SlotEvents(const std::wstring& name)
      : activate(::CreateEventW(nullptr, FALSE, FALSE, CoherenceMode::ActivateEventName(name).c_str())),
        deactivate(
            ::CreateEventW(nullptr, FALSE, FALSE, CoherenceMode::DeactivateEventName(name).c_str())) {}
  // Whether each was set since the last look (looking resets them).
  bool TakeActivate() const { return ::WaitForSingleObject(activate.Get(), 0) == WAIT_OBJECT_0; }
  bool TakeDeactivate() const {
    return ::WaitForSingleObject(deactivate.Get(), 0) == WAIT_OBJECT_0;
  }
  ScopedHandle2 activate;
  ScopedHandle2 deactivate;
};

// Dispatches this thread's messages until `done` holds or `timeoutMs` has passed.
inline bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 5000) {
  const ULONGLONG end = ::GetTickCount64() + timeoutMs;
  for (;;) {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    if (done()) return true;
    if (::GetTickCount64() >= end) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

// Runs the helper that takes the mutex "<block>_evt" and ends holding it; true once it ended.
inline bool AbandonMutexInChildProcess(const std::wstring& blockName) {
  const std::wstring readyName = blockName + L"_holderReady";
  ScopedHandle2 ready(::CreateEventW(nullptr, TRUE, FALSE, readyName.c_str()));
  wchar_t exe[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring path(exe);
  path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"coherence_mutex_holder.exe";
  std::wstring commandLine = L"\"" + path + L"\" " + blockName + L"_evt " + readyName;
  // The child's standard streams are on NUL, never on the test's pipes.
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  ScopedHandle2 nul(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ |
                                  FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nul.Get();
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(path.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &process)) {
    ADD_FAILURE() << "holder not started: " << ::GetLastError();
    return false;
  }
  ScopedHandle2 processHandle(process.hProcess);
  ScopedHandle2 threadHandle(process.hThread);
  const HANDLE both[] = {ready.Get(), process.hProcess};
  EXPECT_EQ(::WaitForMultipleObjects(2, both, TRUE, 10000), WAIT_OBJECT_0);
  DWORD exitCode = 1;
  ::GetExitCodeProcess(process.hProcess, &exitCode);
  EXPECT_EQ(exitCode, 0u);
  return exitCode == 0;
}

}  // namespace coherencetest
