// KVXDispatcherS.EXE, the dispatcher stand-in of the tests: a dispatcher for one channel entry,
// carrying the server library's pipe messages to a far end that stands in for the client
// machine.
//
//   KVXDispatcherS.EXE [MODE] [SWITCH ...]
//
// MODE is a mode name as the server library passes it ("Citrix2", "WTS1", ...; none: the older
// dispatcher's mode 13). Modes 4-6 serve the second channel entry, all others the first. The
// far end is named by KVX_FAR_END, the session id of the pipe name by KVX_SESSION_ID (else
// this process's session). Switches come after the mode and from KVX_DISPATCHER_OPTIONS
// (blank-separated, so values there hold no blanks), which a stand-in started by the server
// library inherits:
//
//   --handshake=short|id|rejected|version   the pipe handshake answer is 15 bytes long, has id
//                                           8002, is rejected, or has version 2
//   --shutdown-set          the shutdown event is set from the start
//   --no-shutdown-event     only the mutex, as an older dispatcher (nothing is served)
//   --no-initialized        the initialized event is never set (the pipe is served)
//   --no-connected          the connected event stays clear while the far end answers
//   --delay-response=MS     every answer (not device events) waits MS ms
//   --drop-response         every answer is dropped
//   --replace-response=HEX  every answer is replaced by these bytes
//   --inject=HEX            after the pipe handshake answer each client gets this message
//   --older-client          requests of the later generation (401 and above) are answered
//                           {id, 12} here, as a first-generation client answers them
//   --first-generation      as --older-client, and 44 is answered {44, 12} too: a client of
//                           the first file-operation generation
//   --patch-response=ID:OFFSET:HEX
//                           every answer of method ID gets HEX written from byte OFFSET of its
//                           unwrapped form {id, result, record} on (within the answer)
//   --disconnect-after=ID   the connected event is cleared once the first answer of method ID
//                           was passed on
//   --over-long             after the handshake answer each client gets a 250000-byte message
//   --break-pipe            the first request after the handshake breaks the pipe
//   --record=PATH           one line per event appended to PATH (see Recorder.h)
//   --timing=PATH           the moments every request and answer passed, written to PATH when
//                           the stand-in stops (see TransitLog.h)
//   --chunk-size=N          the far end's largest chunk: its engine's MaximumWriteSize - 1
//                           (default 65531, the engine host's default)
//
// Ends (exit code 0) when the entry's request-shutdown event is set; 2 for bad arguments, 3
// when the entry's dispatcher runs already.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ChannelTransport/FarEndNames.h"
#include "CommonLib/ExceptionGuard.h"
#include "DispatcherService.h"
#include "StandInOptions.h"

namespace {

constexpr int kBadArguments = 2;

std::vector<std::wstring> Arguments() {
  std::vector<std::wstring> arguments;
  int count = 0;
  wchar_t** list = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  for (int i = 1; list != nullptr && i < count; ++i) arguments.emplace_back(list[i]);
  if (list != nullptr) ::LocalFree(list);
  if (auto extra = ChannelTransport::ReadEnvironment(kOptionsVariable)) {
    for (const std::wstring& part : SplitSwitches(*extra)) arguments.push_back(part);
  }
  return arguments;
}

uint32_t SessionId() {
  if (auto fromEnvironment = ChannelTransport::SessionIdFromEnvironment()) return *fromEnvironment;
  DWORD sessionId = 0;
  ::ProcessIdToSessionId(::GetCurrentProcessId(), &sessionId);
  return sessionId;
}

int RunStandIn() {
  StandInOptions options;
  std::wstring error;
  if (!ParseStandInOptions(Arguments(), options, error)) {
    std::fwprintf(stderr, L"KVXDispatcherS: %ls\n", error.c_str());
    return kBadArguments;
  }
  DispatcherService service(options, SessionId(), ChannelTransport::FarEndFromEnvironment());
  return service.Run();
}

}  // namespace

int main() { return GuardedCall(KVX_GUARD_SITE("KVXDispatcherS failed"), 1, [] { return RunStandIn(); }); }
