// Drive paths of the client machine as the server's session sees them. A recorder's drive on
// the client, say "E:\DICT", is reached from the session as "\\tsclient\E\DICT\" (WTS and
// VMware) or "\\client\E$\DICT\" (Citrix, from the client versions that map drives that way).
//
// OS-free: built natively for the fuzzers as well.
#pragma once

#include <cstdint>

#include "ServerLib/HidManagerMode.h"

namespace ServerRemote {

enum class ClientDriveForm : uint8_t {
  Unchanged,  // no conversion
  TsClient,   // "\\tsclient\<drive>\<rest>"
  Client,     // "\\client\<drive>$\<rest>"
};

// The kind of session the registry-compatibility mode (13) runs in; the values are those of
// the remote-session detection's type.
enum class SessionKind : uint32_t { Local = 0, WTS = 1, Citrix = 2, VMware = 3 };

// The form for the server's mode. Citrix drives are converted only with `citrixClientDrives`
// (the Citrix-version flag); mode 13 follows `sessionKind`; every other mode converts nothing.
ClientDriveForm ClientDriveFormFor(HidManagerMode mode, bool citrixClientDrives,
                                   SessionKind sessionKind);

// Rewrites the drive path in `path` (a buffer of `size` characters) in place. Null, empty and
// UNC paths stay as they are; so does a path without a drive root ("drive letter not found")
// and one whose rewritten form would not fit, which is logged as an error: a cut path would
// name another place. True when the path was rewritten.
bool ConvertKRTPath(char* path, uint32_t size, ClientDriveForm form);

}  // namespace ServerRemote
