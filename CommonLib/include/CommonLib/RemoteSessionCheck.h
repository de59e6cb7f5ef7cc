// Whether this process runs inside a remote session, and of which kind.
//
// The decision rests on the machine-wide settings the installer writes (kSettingsKey below) and
// on the system's remote-session flag (through the session seam). The settings are read anew on
// every call.
#pragma once

#include <cstdint>

#include "CommonLib/ScopedRegistry.h"

enum class RemoteSessionType : uint32_t {
  Local = 0,
  WTS = 1,
  Citrix = 2,
  VMware = 3,
};

// Selects the name of the force setting.
enum class RedirectionType : uint32_t {
  DeviceControl = 0,
  Audio = 1,
};

class RemoteSessionCheck {
 public:
  // HKLM, relative.
  static constexpr wchar_t kSettingsKey[] = L"SOFTWARE\\Corvane Zevavu\\Control Panel\\Xkvxsbext";
  // The system metric of the remote-session flag.
  static constexpr int kRemoteSessionMetric = 0x1000;

  // The session type the settings and the remote-session flag give. key is opened here (it
  // holds nothing when the settings key is missing) and closed by its holder.
  static RemoteSessionType GetType(ScopedRegistry& key, RedirectionType redirectionType);

  // A REG_DWORD value of the key; 0 when it cannot be read or is no 4-byte REG_DWORD.
  static uint32_t ReadDWORDWithDefault(const ScopedRegistry& key, const wchar_t* name);
};

// GetType on a key of its own.
RemoteSessionType GetRemoteSessionType(RedirectionType redirectionType);

// True for WTS, Citrix and VMware.
bool IsRemoteSessionType(RemoteSessionType type);
