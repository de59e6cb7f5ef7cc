// What every channel-layer stand-in shares: the records and answers its control interface
// sets and reads, its buffers, its channels over the channel transport and, for the native
// session stand-in, the windows registered for session notifications. All of it sits under one
// lock: the entry points may be called from any thread.
#pragma once

#include <windows.h>

#include <cstdint>

#include "StandIns/StandInControl.h"

namespace standin {

// Records the call; when the entry point is set to fail, sets that last error and returns true.
bool RecordCallAndFail(const char* entry, const StandInCall& call);
StandInCall Call(uint64_t server = 0, uint32_t session = 0, int32_t infoClass = 0,
                 const char* name = nullptr, uint32_t length = 0);
// The value set for an entry point without other work (0 by default).
DWORD Answer(const char* entry);

// A session query's answer in a new buffer; false (ERROR_INVALID_PARAMETER) for a class
// without an answer.
bool AnswerInfo(DWORD infoClass, void** buffer, DWORD* bytes);
// The file handle of a channel in a new buffer of the size set (8 by default).
bool AnswerHandle(HANDLE channel, void** buffer, DWORD* bytes);
void Free(void* buffer);

// A channel of the far end (null, with the last error, when it does not offer it).
HANDLE OpenChannel(const char* name);
bool WriteChannel(HANDLE channel, const void* data, DWORD length, DWORD* written);
bool CloseChannel(HANDLE channel);
// The transport pipe of an open channel; null for anything else.
HANDLE ChannelPipe(HANDLE channel);

bool RegisterWindow(HWND window);
bool UnregisterWindow(HWND window);

// The bodies the stand-ins' entry points share: each records its call under the entry's name
// (with the arguments it has), fails as set for that entry, else does the work.
// A session test: the value set for the entry.
DWORD SessionTestEntry(const char* entry, DWORD sessionId);
HANDLE ChannelOpenEntry(const char* entry, HANDLE server, DWORD sessionId, const char* name);
// The channel's file handle; `onlyClass` >= 0 refuses other classes (ERROR_INVALID_PARAMETER).
BOOL ChannelQueryEntry(const char* entry, HANDLE channel, int queryClass, void** buffer,
                       DWORD* bytes, int onlyClass = -1);
BOOL ChannelWriteEntry(const char* entry, HANDLE channel, const void* data, ULONG length,
                       ULONG* written);
BOOL ChannelCloseEntry(const char* entry, HANDLE channel);
BOOL SessionQueryEntry(const char* entry, HANDLE server, DWORD sessionId, int infoClass,
                       LPWSTR* buffer, DWORD* bytes);
void FreeEntry(const char* entry, void* memory);

}  // namespace standin

#define STANDIN_EXPORT extern "C" __declspec(dllexport)
