// Opening the plug-in in an engine host, as every benchmark that hosts one does. Header-only:
// only the benchmarks that host an engine include it.
#pragma once

#include <cstdio>

#include "EngineHost/EngineHost.h"

namespace bench {

// Opens the plug-in when `loaded`, the status of the engine host's load, says it loaded; false,
// after saying why on stderr behind `prefix`, when either step failed.
inline bool OpenLoadedPlugin(enginehost::EngineHost& engine, int loaded, const char* prefix) {
  if (loaded != VD_STATUS_SUCCESS || engine.Open() != VD_STATUS_SUCCESS) {
    std::fprintf(stderr, "%sthe plug-in did not open: %s\n", prefix, engine.LoadError().c_str());
    return false;
  }
  return true;
}

}  // namespace bench
