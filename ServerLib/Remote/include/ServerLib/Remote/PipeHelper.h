// The name of a dispatcher's pipe in this session: the channel entry's base name, "_" and the
// session id, which the session kind of the mode decides where to ask for.
#pragma once

#include <string>

#include "ServerLib/HidManagerMode.h"

class PipeHelper {
 public:
  // Throws std::runtime_error (logged) for a mode without a pipe, when the session's platform
  // gives no id, and for the older dispatcher's mode outside a remote session.
  static std::wstring GetPipeName(HidManagerMode mode, const wchar_t* pipeBase);
};
