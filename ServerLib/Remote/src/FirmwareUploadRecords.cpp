#include "ServerLib/Remote/FirmwareUploadRecords.h"

#include <cstring>

#include "CommonLib/Log.h"
#include "CommonLib/SHA1.h"

namespace ServerRemote {

using RemoteProtocol::HidManagerRemote_UpgradeFirmware_Chunk;
using RemoteProtocol::HidManagerRemote_UpgradeFirmware_Start;

HidManagerRemote_UpgradeFirmware_Start BuildFirmwareStart(const uint8_t* image, uint32_t length) {
  HidManagerRemote_UpgradeFirmware_Start start;
  std::memset(&start, 0, sizeof(start));
  start.TotalSize = length;
  SHA1 sha1;
  if (image != nullptr && length != 0) sha1.Input(image, length);
  sha1.Result(start.Sha1);
  return start;
}

HidManagerRemote_UpgradeFirmware_Chunk BuildFirmwareChunk(const uint8_t* image, uint32_t length,
                                                          uint32_t& position) {
  HidManagerRemote_UpgradeFirmware_Chunk chunk;
  std::memset(&chunk, 0, sizeof(chunk));
  const uint32_t left = position < length ? length - position : 0;
  const uint32_t size =
      left < RemoteProtocol::kFirmwareChunkCapacity ? left : RemoteProtocol::kFirmwareChunkCapacity;
  if (image != nullptr && size != 0) std::memcpy(chunk.Data, image + position, size);
  chunk.DataSize = size;
  position += size;
  chunk.IsLastChunk = position >= length ? 1 : 0;
  KVX_LOG_VALUE("currentChunk.DataSize", "%u", size);
  KVX_LOG_VALUE("currentChunk.IsLastChunk", "%u", static_cast<unsigned>(chunk.IsLastChunk));
  KVX_LOG_VALUE("currentPositionInFirmware", "%u", position);
  return chunk;
}

}  // namespace ServerRemote
