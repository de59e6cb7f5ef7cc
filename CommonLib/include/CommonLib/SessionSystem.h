// The session seam: the platform calls that tell which Windows session this process runs in and
// what kind of session it is.
//
// The remote-session flag, the terminal-services queries, notifications and virtual channels,
// the process's session id, the system version and the loading of the remote platforms' own libraries (the
// Citrix server API, the VMware Horizon bridge) all pass through SessionSystem(). A test
// program cannot be put into a remote session, and Wine answers most of these calls with stubs,
// so tests install a scripted system (CommonLib/testing/ScriptedSessionSystem.h) instead.
//
// With nothing installed the Win32 system is used: one-line forwards, except that wtsapi32.dll is
// bound at its first use, so that the libraries load on systems without it (a call then fails
// with the loader's error).
//
// Calls report failures exactly like Win32: a failing result and the error in GetLastError().
//
// Threads: SessionSystem() may be called from any thread. Install a system before the first use
// and remove it only after the last.
#pragma once

#include <windows.h>

#include <wtsapi32.h>

class ISessionSystem {
 public:
  virtual ~ISessionSystem() = default;

  // user32: the remote-session flag is metric SM_REMOTESESSION (0x1000).
  virtual int GetSystemMetrics(int index) = 0;

  // wtsapi32: the answer is freed with WTSFreeMemory.
  virtual BOOL WTSQuerySessionInformationW(HANDLE server, DWORD sessionId, WTS_INFO_CLASS infoClass,
                                           LPWSTR* buffer, DWORD* bytesReturned) = 0;
  virtual void WTSFreeMemory(void* memory) = 0;
  virtual BOOL WTSRegisterSessionNotification(HWND window, DWORD flags) = 0;
  virtual BOOL WTSUnRegisterSessionNotification(HWND window) = 0;
  // wtsapi32: a virtual channel of a session. Its query answer (for WTSVirtualFileHandle the
  // channel's file handle) is freed with WTSFreeMemory.
  virtual HANDLE WTSVirtualChannelOpen(HANDLE server, DWORD sessionId, LPSTR virtualName) = 0;
  virtual BOOL WTSVirtualChannelQuery(HANDLE channel, WTS_VIRTUAL_CLASS queryClass, PVOID* buffer,
                                      DWORD* bytesReturned) = 0;
  virtual BOOL WTSVirtualChannelClose(HANDLE channel) = 0;

  // kernel32.
  virtual BOOL ProcessIdToSessionId(DWORD processId, DWORD* sessionId) = 0;

  // ntdll's RtlGetVersion: version numbers and product type (server or workstation), not
  // bent by an application manifest. Returns the NTSTATUS; 0 is success.
  virtual LONG RtlGetVersion(OSVERSIONINFOEXW* info) = 0;

  // A platform library bound at run time and the addresses of its exports.
  virtual HMODULE LoadLibraryW(const wchar_t* name) = 0;
  virtual FARPROC GetProcAddress(HMODULE module, const char* name) = 0;
  virtual BOOL FreeLibrary(HMODULE module) = 0;
};

// The installed system, the Win32 one when none is installed.
ISessionSystem& SessionSystem();

// Installs a system (null: back to the Win32 one). The caller keeps it alive while installed.
void InstallSessionSystem(ISessionSystem* system);

// The Win32 system itself, for the tests of its own behaviour.
ISessionSystem& Win32SessionSystem();
