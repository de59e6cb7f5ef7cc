// The client end of a session's virtual channel as the channel stand-ins see it: the far end's
// message-mode pipe for the channel, opened overlapped. One pipe message is one channel packet.
//
// Every wait is bounded: a write or read not finished in time is cancelled, and the cancel is
// waited for before the OVERLAPPED record and the buffer go.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ChannelTransport/FarEndNames.h"
#include "CommonLib/ScopedHandle2.h"

namespace ChannelTransport {

// How long an open waits for a far end whose pipe instances are all busy.
inline constexpr uint32_t kBusyPipeWaitMs = 2000;

// Connects to the pipe of `channelName` of the far end named in the environment. Empty, with
// the last error set, when there is no far end or it does not offer that channel (as for a
// client without the channel: ERROR_FILE_NOT_FOUND).
ScopedHandle2 OpenChannel(const char* channelName);
ScopedHandle2 OpenChannel(const std::wstring& farEnd, const char* channelName);

// Writes `data` as one packet. True when every byte was written within `timeoutMs`; `written`
// receives the bytes the pipe took (0 after a cancelled write). The last error tells a failure
// (ERROR_TIMEOUT for a write that did not finish in time).
bool WritePacket(HANDLE channel, const void* data, uint32_t length, uint32_t timeoutMs,
                 uint32_t* written);

enum class ReadStatus {
  Packet,   // one packet, in `packet`
  Timeout,  // nothing within the bound; the read was cancelled
  TooLong,  // a packet over the bound arrived; it was read to its end and dropped
  Broken,   // the pipe failed or the far end went away (the last error tells which)
};

// Reads one packet of at most `maxBytes` bytes.
ReadStatus ReadPacket(HANDLE channel, size_t maxBytes, uint32_t timeoutMs,
                      std::vector<uint8_t>& packet);

}  // namespace ChannelTransport
