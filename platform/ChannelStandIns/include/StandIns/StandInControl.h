// The control interface every channel-layer stand-in DLL exports by name, next to the entry
// points it stands in for, and a loader that binds it from a loaded stand-in.
//
// Each stand-in keeps its own state: answers and failures set through this interface hold
// until StandIn_Reset; records of calls, buffers and written bytes accumulate until then.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The arguments of one call of an entry point (those the entry point has; the rest stay 0).
struct StandInCall {
  uint64_t server;    // server handle
  uint32_t session;   // session id
  int32_t infoClass;  // information or query class
  char name[16];      // channel name, cut to 15 characters
  uint32_t length;    // bytes given to a write
};

// Information classes of the session queries the stand-ins answer.
inline constexpr DWORD kStandInSessionIdClass = 4;      // u32 session id
inline constexpr DWORD kStandInProtocolTypeClass = 16;  // u16 protocol type
// The session id answered when KVX_SESSION_ID is unset and no answer was set.
inline constexpr DWORD kStandInDefaultSessionId = 1;
// The message the native session stand-in posts for a session change.
inline constexpr UINT kStandInSessionChangeMessage = 0x2B1;

extern "C" {
using StandIn_ResetFn = void (*)();
// The entry point fails from now on with `error` as the last error; 0 lets it work again.
// A channel write entry followed by ":<channel name>" fails the writes to that channel only.
using StandIn_SetFailureFn = void (*)(const char* entry, DWORD error);
// The value an entry point without other work returns (the session tests).
using StandIn_SetAnswerFn = void (*)(const char* entry, DWORD value);
// The answer of a session query of `infoClass`: `value` in `bytes` bytes (little-endian, cut
// or padded with zeros: 0, 2 and 8 are the odd sizes).
using StandIn_SetInfoAnswerFn = void (*)(DWORD infoClass, DWORD value, DWORD bytes);
// The size of the buffer a channel's file-handle query answers (8 normally).
using StandIn_SetHandleAnswerSizeFn = void (*)(DWORD bytes);
// Every write from now on reports `bytes` written and passes nothing on; UINT32_MAX: real
// writes again.
using StandIn_SetWrittenReportFn = void (*)(DWORD bytes);
using StandIn_CallCountFn = DWORD (*)(const char* entry);
using StandIn_LastCallFn = BOOL (*)(const char* entry, StandInCall* call);
// Buffers handed out, frees of those, and frees of anything else (a second free included).
using StandIn_CountFn = DWORD (*)();
// Copies the bytes every write passed on, in order; returns how many there are.
using StandIn_WrittenFn = size_t (*)(uint8_t* buffer, size_t size);
// Native session stand-in only: posts the session-change message (code, session id) to every
// window registered for session notifications; returns how many it posted to.
using StandIn_RaiseSessionChangeFn = DWORD (*)(WPARAM code, DWORD sessionId);
}

// The control interface of a loaded stand-in; a pointer is null when the module lacks it.
struct StandInControl {
  explicit StandInControl(HMODULE module) : module(module) {
    Bind(Reset, "StandIn_Reset");
    Bind(SetFailure, "StandIn_SetFailure");
    Bind(SetAnswer, "StandIn_SetAnswer");
    Bind(SetInfoAnswer, "StandIn_SetInfoAnswer");
    Bind(SetHandleAnswerSize, "StandIn_SetHandleAnswerSize");
    Bind(SetWrittenReport, "StandIn_SetWrittenReport");
    Bind(CallCount, "StandIn_CallCount");
    Bind(LastCallOf, "StandIn_LastCall");
    Bind(Allocations, "StandIn_Allocations");
    Bind(Frees, "StandIn_Frees");
    Bind(BadFrees, "StandIn_BadFrees");
    Bind(OpenChannels, "StandIn_OpenChannels");
    Bind(WrittenInto, "StandIn_Written");
    Bind(RegisteredWindows, "StandIn_RegisteredWindows");
    Bind(RaiseSessionChange, "StandIn_RaiseSessionChange");
  }

  bool Complete() const {
    return Reset && SetFailure && SetAnswer && SetInfoAnswer && SetHandleAnswerSize &&
           SetWrittenReport && CallCount && LastCallOf && Allocations && Frees && BadFrees &&
           OpenChannels && WrittenInto;
  }

  StandInCall LastCall(const char* entry) const {
    StandInCall call{};
    LastCallOf(entry, &call);
    return call;
  }

  std::vector<uint8_t> Written() const {
    std::vector<uint8_t> bytes(WrittenInto(nullptr, 0));
    WrittenInto(bytes.data(), bytes.size());
    return bytes;
  }

  HMODULE module;
  StandIn_ResetFn Reset = nullptr;
  StandIn_SetFailureFn SetFailure = nullptr;
  StandIn_SetAnswerFn SetAnswer = nullptr;
  StandIn_SetInfoAnswerFn SetInfoAnswer = nullptr;
  StandIn_SetHandleAnswerSizeFn SetHandleAnswerSize = nullptr;
  StandIn_SetWrittenReportFn SetWrittenReport = nullptr;
  StandIn_CallCountFn CallCount = nullptr;
  StandIn_LastCallFn LastCallOf = nullptr;
  StandIn_CountFn Allocations = nullptr;
  StandIn_CountFn Frees = nullptr;
  StandIn_CountFn BadFrees = nullptr;
  StandIn_CountFn OpenChannels = nullptr;
  StandIn_WrittenFn WrittenInto = nullptr;
  StandIn_CountFn RegisteredWindows = nullptr;
  StandIn_RaiseSessionChangeFn RaiseSessionChange = nullptr;

 private:
  template <typename Fn>
  void Bind(Fn& function, const char* name) {
    function = module
                   ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)))
                   : nullptr;
  }
};
