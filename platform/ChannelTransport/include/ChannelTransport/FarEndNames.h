// Where a stand-in of a session's virtual-channel layer finds the far end of a channel.
//
// In a real remote session the platform carries a virtual channel to the client machine. Here
// a far end (the engine host in its far-end mode) serves every channel it offers on a named
// pipe of its own, in message mode: one pipe message is one channel packet, in either
// direction. The processes of the "session" (test programs, the dispatcher stand-in, the
// processes they start) learn the far end and their session id from the environment, which the
// processes they start inherit.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>

namespace ChannelTransport {

// The far end's name: the pipes of its channels are named after it.
inline constexpr wchar_t kFarEndVariable[] = L"KVX_FAR_END";
// The id of the session the channel stand-ins report, in decimal.
inline constexpr wchar_t kSessionIdVariable[] = L"KVX_SESSION_ID";

// \\.\pipe\KvxFarEnd_<farEnd>_<channel>; the channel name is the ASCII name of the channel
// table (for example "KvxCtr2").
inline std::wstring ChannelPipeName(const std::wstring& farEnd, const char* channelName) {
  std::wstring name = L"\\\\.\\pipe\\KvxFarEnd_" + farEnd + L"_";
  for (const char* c = channelName; *c; ++c) name += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  return name;
}

inline std::optional<std::wstring> ReadEnvironment(const wchar_t* variable) {
  wchar_t value[256];
  DWORD length = GetEnvironmentVariableW(variable, value, static_cast<DWORD>(std::size(value)));
  if (length == 0 || length >= std::size(value)) return std::nullopt;
  return std::wstring(value, length);
}

// The far end of this process's session; none outside a simulated session.
inline std::optional<std::wstring> FarEndFromEnvironment() { return ReadEnvironment(kFarEndVariable); }

// The session id the stand-ins report; none when unset or not a decimal u32.
inline std::optional<uint32_t> SessionIdFromEnvironment() {
  std::optional<std::wstring> text = ReadEnvironment(kSessionIdVariable);
  if (!text || text->empty() || text->size() > 10) return std::nullopt;
  uint64_t value = 0;
  for (wchar_t c : *text) {
    if (c < L'0' || c > L'9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - L'0');
  }
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(value);
}

}  // namespace ChannelTransport
