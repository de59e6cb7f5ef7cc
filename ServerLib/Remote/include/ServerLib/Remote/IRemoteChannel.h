// One virtual channel of the current remote session, over the session's remoting product. The
// server library uses it to probe whether the next hop answers on a channel and to learn its
// session id; the protocol's own traffic goes through the dispatcher instead.
#pragma once

#include <cstdint>
#include <optional>

#include "CommonLib/ChannelTable.h"

class IRemoteChannel {
 public:
  // Slot 0. False when already open or when the channel cannot be opened.
  virtual bool Open(RemoteChannelId channelId) = 0;
  // Slot 1. True only when every byte was written.
  virtual bool Write(const void* data, uint32_t length) = 0;
  // Slot 2. Closes the channel when open.
  virtual void Close() = 0;
  // Slot 3. The id of the current session, whether the channel is open or not.
  virtual std::optional<uint32_t> GetSessionId() = 0;

  // The table's channel name of the id; throws std::out_of_range for an id not in the table.
  static const char* GetChannelName(RemoteChannelId channelId);

 protected:
  // Objects are only ever destroyed as their own class, never through this interface.
  ~IRemoteChannel() = default;
};
