// How the current session is remoted, asked in a fixed order: the terminal-services protocol
// type (through the session seam), then the Citrix server API, then the VMware Horizon bridge,
// each vendor library loaded for the query and freed after it. Every answer leaves a pair in
// the telemetry given.
#pragma once

#include "ServerLib/SessionModeDetection.h"
#include "ServerLib/SessionTypeDetectionTelemetry.h"

class SessionTypeDetector {
 public:
  using SessionType = ::SessionType;

  // A failed or malformed terminal-services answer gives DetectionFailed; missing vendor
  // libraries or entry points only skip their step. The telemetry may be null.
  static SessionType CheckSessionType(SessionTypeDetectionTelemetry* telemetry);
};
