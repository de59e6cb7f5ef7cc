#include "CommonLib/SessionSystem.h"

#include <atomic>
#include <mutex>

#include "CommonLib/CriticalSection.h"
#include "CommonLib/ScopedLibrary.h"

namespace {

// wtsapi32.dll, loaded at the first terminal-services call and kept for the process.
class TerminalServicesLibrary {
 public:
  using QueryFunction = BOOL(WINAPI*)(HANDLE, DWORD, WTS_INFO_CLASS, LPWSTR*, DWORD*);
  using FreeFunction = void(WINAPI*)(PVOID);
  using RegisterFunction = BOOL(WINAPI*)(HWND, DWORD);
  using UnRegisterFunction = BOOL(WINAPI*)(HWND);
  using ChannelOpenFunction = HANDLE(WINAPI*)(HANDLE, DWORD, LPSTR);
  using ChannelQueryFunction = BOOL(WINAPI*)(HANDLE, WTS_VIRTUAL_CLASS, PVOID*, DWORD*);
  using ChannelCloseFunction = BOOL(WINAPI*)(HANDLE);

  struct Functions {
    QueryFunction query = nullptr;
    FreeFunction free = nullptr;
    RegisterFunction registerNotification = nullptr;
    UnRegisterFunction unRegisterNotification = nullptr;
    ChannelOpenFunction channelOpen = nullptr;
    ChannelQueryFunction channelQuery = nullptr;
    ChannelCloseFunction channelClose = nullptr;
    DWORD loadError = ERROR_SUCCESS;  // why the library is missing
  };

  const Functions& Bound() {
    std::lock_guard<CriticalSection> lock(m_lock);
    if (!m_bound) {
      Bind();
      m_bound = true;
    }
    return m_functions;
  }

 private:
  template <class Function>
  Function Resolve(const char* name) const {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(m_library.GetProcAddress(name)));
  }

  void Bind() {
    m_library = ScopedLibrary(L"wtsapi32.dll");
    if (!m_library.IsValid()) {
      m_functions.loadError = ::GetLastError();
      return;
    }
    m_functions.query = Resolve<QueryFunction>("WTSQuerySessionInformationW");
    m_functions.free = Resolve<FreeFunction>("WTSFreeMemory");
    m_functions.registerNotification = Resolve<RegisterFunction>("WTSRegisterSessionNotification");
    m_functions.unRegisterNotification =
        Resolve<UnRegisterFunction>("WTSUnRegisterSessionNotification");
    m_functions.channelOpen = Resolve<ChannelOpenFunction>("WTSVirtualChannelOpen");
    m_functions.channelQuery = Resolve<ChannelQueryFunction>("WTSVirtualChannelQuery");
    m_functions.channelClose = Resolve<ChannelCloseFunction>("WTSVirtualChannelClose");
  }

  CriticalSection m_lock;
  bool m_bound = false;
  ScopedLibrary m_library;
  Functions m_functions;
};

// A call into a missing library or export fails as the loader did.
BOOL FailMissing(const TerminalServicesLibrary::Functions& functions) {
  ::SetLastError(functions.loadError != ERROR_SUCCESS ? functions.loadError : ERROR_PROC_NOT_FOUND);
  return FALSE;
}

class Win32System : public ISessionSystem {
 public:
  int GetSystemMetrics(int index) override { return ::GetSystemMetrics(index); }

  BOOL WTSQuerySessionInformationW(HANDLE server, DWORD sessionId, WTS_INFO_CLASS infoClass,
                                   LPWSTR* buffer, DWORD* bytesReturned) override {
    const auto& functions = m_terminalServices.Bound();
    if (!functions.query) return FailMissing(functions);
    return functions.query(server, sessionId, infoClass, buffer, bytesReturned);
  }

  void WTSFreeMemory(void* memory) override {
    const auto& functions = m_terminalServices.Bound();
    if (functions.free) functions.free(memory);
  }

  BOOL WTSRegisterSessionNotification(HWND window, DWORD flags) override {
    const auto& functions = m_terminalServices.Bound();
    if (!functions.registerNotification) return FailMissing(functions);
    return functions.registerNotification(window, flags);
  }

  BOOL WTSUnRegisterSessionNotification(HWND window) override {
    const auto& functions = m_terminalServices.Bound();
    if (!functions.unRegisterNotification) return FailMissing(functions);
    return functions.unRegisterNotification(window);
  }

  HANDLE WTSVirtualChannelOpen(HANDLE server, DWORD sessionId, LPSTR virtualName) override {
    const auto& functions = m_terminalServices.Bound();
    if (!functions.channelOpen) {
      FailMissing(functions);
      return nullptr;
    }
    return functions.channelOpen(server, sessionId, virtualName);
  }

  BOOL WTSVirtualChannelQuery(HANDLE channel, WTS_VIRTUAL_CLASS queryClass, PVOID* buffer,
                              DWORD* bytesReturned) override {
    const auto& functions = m_terminalServices.Bound();
    if (!functions.channelQuery) return FailMissing(functions);
    return functions.channelQuery(channel, queryClass, buffer, bytesReturned);
  }

  BOOL WTSVirtualChannelClose(HANDLE channel) override {
    const auto& functions = m_terminalServices.Bound();
    if (!functions.channelClose) return FailMissing(functions);
    return functions.channelClose(channel);
  }

  BOOL ProcessIdToSessionId(DWORD processId, DWORD* sessionId) override {
    return ::ProcessIdToSessionId(processId, sessionId);
  }

  LONG RtlGetVersion(OSVERSIONINFOEXW* info) override {
    using Function = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    // ntdll is in every process; only the export is looked up.
    static const auto function = reinterpret_cast<Function>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    if (!function) return static_cast<LONG>(0xC0000002L);  // STATUS_NOT_IMPLEMENTED
    info->dwOSVersionInfoSize = sizeof(*info);
    return function(info);
  }

  HMODULE LoadLibraryW(const wchar_t* name) override { return ::LoadLibraryW(name); }
  FARPROC GetProcAddress(HMODULE module, const char* name) override {
    return ::GetProcAddress(module, name);
  }
  BOOL FreeLibrary(HMODULE module) override { return ::FreeLibrary(module); }

 private:
  TerminalServicesLibrary m_terminalServices;
};

std::atomic<ISessionSystem*> g_installed{nullptr};

}  // namespace

ISessionSystem& Win32SessionSystem() {
  static Win32System system;
  return system;
}

ISessionSystem& SessionSystem() {
  ISessionSystem* installed = g_installed.load();
  return installed ? *installed : Win32SessionSystem();
}

void InstallSessionSystem(ISessionSystem* system) { g_installed.store(system); }
