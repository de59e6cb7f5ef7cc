// Test support: a session seam that answers as the test scripts it and records what it was
// asked. Constructing one installs it; destroying it puts the Win32 system back. One at a time.
//
// The platform libraries of the remote sessions are scripted too: the Citrix server API and the
// VMware Horizon bridge are "present" once added (AddSessionLibrary), and their session queries
// answer from the same scripts as the terminal-services one. Other libraries and exports can be
// added for later tests (AddLibrary, AddExport). Virtual channels are not scripted: their calls
// are recorded and fail with ERROR_NOT_SUPPORTED (channel tests use the native stand-in).
//
// Wine never raises session changes: RaiseSessionChange posts WM_WTSSESSION_CHANGE to every
// window registered for them, as the system would.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CommonLib/CriticalSection.h"
#include "CommonLib/SessionSystem.h"

namespace kvxtest {

enum class SessionPlatform { WTS, Citrix, VMware };

// One answer to a session-information query.
struct SessionAnswer {
  bool succeeds = true;
  DWORD error = ERROR_SUCCESS;  // the last error of a failing call
  std::vector<uint8_t> bytes;   // the content; its size is the size reported
  bool nullBuffer = false;      // succeed but hand out no buffer

  static SessionAnswer Id(uint32_t id);
  static SessionAnswer Bytes(std::vector<uint8_t> bytes);
  static SessionAnswer Failure(DWORD error);
};

struct SessionQueryRecord {
  SessionPlatform platform;
  HANDLE server;
  DWORD sessionId;
  WTS_INFO_CLASS infoClass;
};

class ScriptedSessionSystem : public ISessionSystem {
 public:
  static constexpr wchar_t kCitrixLibrary[] = L"wfapi64.dll";
  static constexpr wchar_t kVMwareLibrary[] = L"vdp_rdpvcbridge.dll";

  ScriptedSessionSystem();
  ~ScriptedSessionSystem() override;
  ScriptedSessionSystem(const ScriptedSessionSystem&) = delete;
  ScriptedSessionSystem& operator=(const ScriptedSessionSystem&) = delete;

  // --- Script ------------------------------------------------------------------------------
  void SetMetric(int index, int value);
  // The answer every query of this platform and class gets (unscripted: ERROR_NOT_SUPPORTED).
  void SetAnswer(SessionPlatform platform, WTS_INFO_CLASS infoClass, SessionAnswer answer);
  // The session id of every process; nothing: the call fails with the error.
  void SetProcessSessionId(std::optional<DWORD> sessionId, DWORD error = ERROR_ACCESS_DENIED);
  void SetVersion(DWORD major, DWORD minor, BYTE productType, LONG status = 0);
  // The build number of the version set (SetVersion sets 0).
  void SetBuildNumber(DWORD build);
  // Registering (and unregistering) fails with the error from now on; 0: they succeed.
  void SetNotificationError(DWORD error);
  // The Citrix API or the VMware bridge with its query and free exports.
  void AddSessionLibrary(SessionPlatform platform);
  void AddLibrary(const std::wstring& name);
  void AddExport(const std::wstring& library, const std::string& name, FARPROC address);
  void RemoveExport(const std::wstring& library, const std::string& name);

  // --- Records -----------------------------------------------------------------------------
  // The names of the calls in their order, for example "WTSQuerySessionInformationW".
  std::vector<std::string> Calls() const;
  std::vector<SessionQueryRecord> Queries() const;
  // Answers handed out and not freed yet.
  size_t OutstandingAnswers() const;
  // Answers freed, per platform whose free function did it.
  int FreedAnswers(SessionPlatform platform) const;
  // Frees of memory not handed out, or freed already.
  int BadFrees() const;
  std::vector<HWND> RegisteredWindows() const;
  // Libraries loaded and not freed yet.
  int LoadedLibraries() const;

  // --- Session changes ---------------------------------------------------------------------
  // Posts WM_WTSSESSION_CHANGE (code, session id) to every registered window; how many.
  int RaiseSessionChange(WPARAM code, DWORD sessionId);

  // --- ISessionSystem ----------------------------------------------------------------------
  int GetSystemMetrics(int index) override;
  BOOL WTSQuerySessionInformationW(HANDLE server, DWORD sessionId, WTS_INFO_CLASS infoClass,
                                   LPWSTR* buffer, DWORD* bytesReturned) override;
  void WTSFreeMemory(void* memory) override;
  BOOL WTSRegisterSessionNotification(HWND window, DWORD flags) override;
  BOOL WTSUnRegisterSessionNotification(HWND window) override;
  HANDLE WTSVirtualChannelOpen(HANDLE server, DWORD sessionId, LPSTR virtualName) override;
  BOOL WTSVirtualChannelQuery(HANDLE channel, WTS_VIRTUAL_CLASS queryClass, PVOID* buffer,
                              DWORD* bytesReturned) override;
  BOOL WTSVirtualChannelClose(HANDLE channel) override;
  BOOL ProcessIdToSessionId(DWORD processId, DWORD* sessionId) override;
  LONG RtlGetVersion(OSVERSIONINFOEXW* info) override;
  HMODULE LoadLibraryW(const wchar_t* name) override;
  FARPROC GetProcAddress(HMODULE module, const char* name) override;
  BOOL FreeLibrary(HMODULE module) override;

  // The platform libraries' exports land here.
  BOOL Query(SessionPlatform platform, HANDLE server, DWORD sessionId, WTS_INFO_CLASS infoClass,
             LPWSTR* buffer, DWORD* bytesReturned);
  void Free(SessionPlatform platform, void* memory);

 private:
  struct Library {
    std::map<std::string, FARPROC> exports;
  };
  void Record(const char* call);
  HMODULE ModuleOf(const std::wstring& name) const;

  mutable CriticalSection m_lock;
  std::vector<std::string> m_calls;
  std::vector<SessionQueryRecord> m_queries;
  std::map<int, int> m_metrics;
  std::map<std::pair<SessionPlatform, WTS_INFO_CLASS>, SessionAnswer> m_answers;
  std::map<void*, std::vector<uint8_t>> m_outstanding;
  std::map<SessionPlatform, int> m_freed;
  int m_badFrees = 0;
  std::optional<DWORD> m_processSessionId = 1;
  DWORD m_processSessionError = ERROR_SUCCESS;
  OSVERSIONINFOEXW m_version{};
  LONG m_versionStatus = 0;
  DWORD m_notificationError = ERROR_SUCCESS;
  std::set<HWND> m_registered;
  std::vector<std::wstring> m_libraryNames;  // a module handle is 1 + its index here
  std::map<std::wstring, Library> m_libraries;
  int m_loaded = 0;
};

}  // namespace kvxtest
