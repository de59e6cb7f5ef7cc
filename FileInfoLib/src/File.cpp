/*
 * Turns a short read into NotEnoughDataException, for callers that can't go on without the full
 * size.
 */
#include "FileInfoLib/File.h"

#include "CommonLib/Log.h"
#include "FileInfoLib/FileInfoExceptions.h"

void File::ReadBuffer(void* buffer, uint32_t size) {
  if (!TryReadBuffer(buffer, size)) {
    KVX_LOG_INFO("Not enough data in File::ReadBuffer");
    throw NotEnoughDataException();
  }
}
