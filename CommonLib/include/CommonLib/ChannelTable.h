// Names of the kernel objects of the two dispatchers and of the virtual channels that carry the
// remote HID-manager protocol. The table is a constant: it needs no initialisation at load and
// is read without a lock from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

enum class RemoteChannelId : uint32_t {
  FirstChannel = 1,
  SecondChannel = 2,
  ExtensionChannel = 3,
};

// The entry whose virtual channel the client plug-in opens, and the client channel index it
// records for every remote client.
constexpr uint32_t CURRENT_CHANNEL_INDEX = 2;

// One entry; a pointer is null where the entry has no such object.
struct RemoteChannelNames {
  const wchar_t* SingleInstanceMutexName;  // exists while that dispatcher runs
  const wchar_t* ConnectedEventName;       // dispatcher: connected to the remote side
  const wchar_t* InitializedEventName;     // dispatcher: initialised
  const wchar_t* ShutdownEventName;        // dispatcher: shutting down
  const wchar_t* PipeName;                 // base name of the server pipe (+ session id)
  const char* ChannelName;                 // virtual channel, 7 ASCII characters
  const wchar_t* RequestShutdownEvent;     // asks that dispatcher to shut down
};

class RemoteChannelTable {
 public:
  static constexpr size_t kEntryCount = 3;
  static constexpr size_t kChannelNameLength = 7;

  // The entry of the id; throws std::out_of_range for an id outside 1..3.
  static const RemoteChannelNames& Get(RemoteChannelId id);
  static const RemoteChannelNames& Get(uint32_t id);

  static bool Contains(uint32_t id) { return id >= 1 && id <= kEntryCount; }
};
