/*
 * Compares chunk ids byte for byte, so case matters.
 */
#include "FileInfoLib/WAVChunkHeader.h"

#include <cstring>

#include "CommonLib/Log.h"

bool WAVChunkHeader::HasId(const char* id) const {
  KVX_LOG_VALUE("expectedId", "%.4s", id);
  return std::memcmp(Id, id, sizeof(Id)) == 0;
}
