// Holds the machine-wide command mutex for one exchange with a command-protocol device.
//
// Command traffic of every process that talks to these devices is serialised by one named
// mutex ("Global\KVXUSB_CmdMutex"). The first holder of an interface creates (or opens) it into
// the interface's handle member and later holders reuse that handle. It is created with a
// security descriptor that lets every authenticated user wait on and release it (the system
// and administrators get full access), and opened asking for just those rights, so processes of
// other users on the same machine share it.
//
// Acquiring:
//   - a mutex abandoned by a holder that ended counts as acquired (logged) and is released as
//     usual;
//   - a mutex that could not be created or waited on, or a time-out, means the exchange must
//     not run: Status() is ERR_DEVICE_BUSY.
// The mutex is reentrant for its holder thread (queries inside Initialize's hold).
//
// Lock order: the device manager's lock, then this mutex. Never hold it while sending a device
// message.
#pragma once

#include <windows.h>

#include <cstdint>

#include "CommonLib/ScopedHandle2.h"
#include "kvxusblb/HidManagerBase.h"

// The platform calls of the command mutex (tests replace them to make them fail).
struct CmdMutexCalls {
  HANDLE (*createMutex)(SECURITY_ATTRIBUTES* security, const wchar_t* name, DWORD access);
  DWORD (*wait)(HANDLE mutex, DWORD timeoutMs);
  BOOL (*release)(HANDLE mutex);

  static const CmdMutexCalls& Win32();
};

class CmdMutex {
 public:
  static constexpr const wchar_t* kName = L"Global\\KVXUSB_CmdMutex";
  static constexpr DWORD kWaitMs = 30000;

  // `mutexHandle` is the interface's member that keeps the mutex between exchanges.
  explicit CmdMutex(ScopedHandle2* mutexHandle, const wchar_t* name = kName,
                    DWORD waitMs = kWaitMs, const CmdMutexCalls& calls = CmdMutexCalls::Win32());
  virtual ~CmdMutex();
  CmdMutex(const CmdMutex&) = delete;
  CmdMutex& operator=(const CmdMutex&) = delete;

  bool IsHeld() const { return m_held; }
  // ERR_NONE while held; ERR_DEVICE_BUSY when the exchange must not run.
  HidManagerError Status() const { return m_held ? ERR_NONE : ERR_DEVICE_BUSY; }
  // The mutex was abandoned by its previous holder.
  bool WasAbandoned() const { return m_abandoned; }

 private:
  bool EnsureCreated(const wchar_t* name);
  void EnterMutexSection(DWORD waitMs);
  void LeaveMutexSection();

  ScopedHandle2* m_mutexHandle;
  const CmdMutexCalls m_calls;
  bool m_held = false;
  bool m_abandoned = false;
};
