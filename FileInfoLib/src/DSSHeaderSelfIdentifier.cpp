/*
 * Recognises a header by its first three bytes, compared case-sensitively. The identifier needs no
 * terminator, but three bytes must be readable; logging is limited to three characters for the
 * same reason.
 */
#include "FileInfoLib/DSSHeaderSelfIdentifier.h"

#include <cstring>

#include "CommonLib/Log.h"

DSSHeaderSelfIdentifier::Type DSSHeaderSelfIdentifier::GetType(const char* identifier) {
  KVX_TRACE("DSSHeaderSelfIdentifier::GetType");
  KVX_LOG_VALUE("Value", "%.3s", identifier);
  if (std::memcmp(identifier, "dss", 3) == 0) return Dss;
  if (std::memcmp(identifier, "enc", 3) == 0) return Enc;
  if (std::memcmp(identifier, "ds2", 3) == 0) return Ds2;
  return Invalid;
}

bool DSSHeaderSelfIdentifier::IsValid(const char* identifier) {
  KVX_TRACE("DSSHeaderSelfIdentifier::IsValid");
  KVX_LOG_VALUE("Value", "%.3s", identifier);
  return GetType(identifier) != Invalid;
}
