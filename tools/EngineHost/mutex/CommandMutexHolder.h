// A second process that holds the machine-wide command mutex of the command-protocol devices
// ("Global\KVXUSB_CmdMutex"), so that a session can show what the plug-in does while another
// process talks to a device, or after such a process ended without releasing it.
//
// The script command `hold-mutex MS [abandon]` starts the engine host itself as
//   EngineHost.exe --hold-command-mutex MS [--abandon] --ready-event NAME
// and returns once that process holds the mutex (it sets the event NAME then).
#pragma once

#include <windows.h>

#include <string>

namespace enginehost {

// The name and the rights every holder uses: what the device library asks for when it opens
// the mutex, so that a mutex another user's process created can be opened as well.
inline constexpr wchar_t kCommandMutexName[] = L"Global\\KVXUSB_CmdMutex";
inline constexpr DWORD kCommandMutexAccess = SYNCHRONIZE | MUTEX_MODIFY_STATE;

// The helper process's work: takes the mutex (waiting up to 5 s), sets the event, holds the
// mutex `holdMs` and releases it, or with `abandon` ends the process still holding it. The
// process's exit code: 0, or kHolderFailed when the mutex or the event could not be had.
inline constexpr int kHolderFailed = 5;
int RunCommandMutexHolder(DWORD holdMs, bool abandon, const std::wstring& readyEvent);

}  // namespace enginehost
