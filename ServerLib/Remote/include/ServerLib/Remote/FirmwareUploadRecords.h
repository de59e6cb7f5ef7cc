// The records of a firmware upgrade through the next hop: one start record with the image's
// length and SHA-1 digest, then the image in chunks of at most 1500 bytes, the last one marked.
// An empty image still sends one chunk (size 0, marked last), so the client ends the upgrade.
//
// OS-free.
#pragma once

#include <cstdint>

#include "RemoteProtocol/HidManagerRemoteRecords.h"

namespace ServerRemote {

RemoteProtocol::HidManagerRemote_UpgradeFirmware_Start BuildFirmwareStart(const uint8_t* image,
                                                                          uint32_t length);

// The chunk from `position` on; advances `position` past it. Bytes beyond the chunk are zero.
RemoteProtocol::HidManagerRemote_UpgradeFirmware_Chunk BuildFirmwareChunk(const uint8_t* image,
                                                                          uint32_t length,
                                                                          uint32_t& position);

}  // namespace ServerRemote
