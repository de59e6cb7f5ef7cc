#include "ServerLib/Remote/IRemoteChannel.h"

#include <stdexcept>

#include "CommonLib/Log.h"

const char* IRemoteChannel::GetChannelName(RemoteChannelId channelId) {
  KVX_TRACE("IRemoteChannel::GetChannelName");
  const uint32_t id = static_cast<uint32_t>(channelId);
  KVX_LOG_PARAM("channelId", "%u", id);
  // The text callers have always seen for an id outside the table.
  if (!RemoteChannelTable::Contains(id)) throw std::out_of_range("invalid unordered_map<K, T> key");
  const char* name = RemoteChannelTable::Get(id).ChannelName;
  KVX_LOG_VALUE("CHANNEL_NAME", "%s", name);
  return name;
}
