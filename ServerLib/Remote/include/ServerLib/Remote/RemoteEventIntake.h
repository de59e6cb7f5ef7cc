// What the server end does with each pipe message before any thread or callback is involved:
// a device event (200) or the dispatcher's reconnect signal (300) becomes a RemoteEvent for
// the event queue, anything else is a response for the waiters; messages too short for their
// kind are dropped with a log. An event's callback parameters are then taken from the peer's
// record: its text gets a NUL in its last place, a parameter the text stands for points at the
// text, and a parameter that was an address on the peer's side and is not replaced by the text
// is passed as 0, never as the peer's value.
//
// OS-free: built natively for the fuzzers as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "RemoteProtocol/DeviceCallbackParams.h"
#include "ServerLib/Remote/KrtPathConverter.h"

namespace ServerRemote {

#pragma pack(push, 1)
// One queued event: the id (200 or 300) and the 292 bytes behind a device event's head.
struct RemoteEvent {
  uint16_t id;
  RemoteProtocol::DeviceCallbackParams DeviceCallback;
};
#pragma pack(pop)

static_assert(sizeof(RemoteEvent) == 294, "a queued event is 294 bytes");

constexpr size_t kDeviceEventSize = sizeof(RemoteProtocol::DeviceEventMessage);

enum class PipeMessageKind : uint8_t {
  Dropped,      // shorter than a head, or an event shorter than 298 bytes
  DeviceEvent,  // event filled
  Reconnect,    // event filled: id 300, no text
  Response,     // for the waiters
};

// Sorts one pipe message; `event` is filled for the two event kinds only.
PipeMessageKind ClassifyPipeMessage(const uint8_t* message, size_t size, RemoteEvent& event);

// One call of the HID-device callback (the context value is the server's own).
struct DeviceCallbackCall {
  uint32_t devInstance;
  uint32_t devId;
  uint32_t uMsg;
  uint64_t param1;
  uint64_t param2;
};

// The call for a device event; none, logged, when the event names no valid parameter for its
// text. Terminates the event's text and, for a drive-ready text, rewrites it for the session
// (`driveForm`). A parameter standing for the text holds the text's address inside `event`,
// which must outlive the call.
std::optional<DeviceCallbackCall> PrepareDeviceCallback(RemoteEvent& event,
                                                        ClientDriveForm driveForm);

}  // namespace ServerRemote
