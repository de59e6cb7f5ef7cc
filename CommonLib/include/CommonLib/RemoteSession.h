// The kind and id of the session this process runs in, decided once per process.
#pragma once

#include <cstdint>

#include "CommonLib/RemoteSessionCheck.h"

class RemoteSession {
 public:
  // Decides the type (device-control redirection) and asks the session's platform for its id.
  // Instance() keeps the first one; tests make their own.
  RemoteSession();

  // Made by the first call, kept until the process ends. Safe to call from several threads.
  static RemoteSession& Instance();

  // The Citrix "ProductVersion" of this machine begins with 5 or 6.
  static bool IsCitrixVersion5Or6();

  // The session ids the platforms report are 32-bit numbers.
  static constexpr uint32_t kSessionIdBytes = 4;

  // Read by the users directly; fixed after construction.
  RemoteSessionType Type = RemoteSessionType::Local;
  uint32_t _SessionId = 0;  // 0 until known
  bool CitrixVersion5Or6 = false;

 private:
  void GetWTSSessionId();
  void GetCitrixSessionId();
  void GetVMwareHorizonSessionId();
};
