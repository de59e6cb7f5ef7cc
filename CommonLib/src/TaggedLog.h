// Logging under a tag chosen at run time: the classes that log under the tag of the library
// that uses them keep that tag in a member and log through these.
#pragma once

#include "CommonLib/Log.h"

#define KVX_TAGGED_TRACE(tag, function) ::fnLOGTrace(tag, __FILE__, __LINE__, function)
#define KVX_TAGGED_PARAM(tag, name, ...) \
  ::fnLOGParameter(tag, __FILE__, __LINE__, name, __VA_ARGS__)
#define KVX_TAGGED_VALUE(tag, name, ...) ::fnLOGValue(tag, __FILE__, __LINE__, name, __VA_ARGS__)
#define KVX_TAGGED_INFO(tag, message) ::fnLOGInfo(tag, __FILE__, __LINE__, message)
#define KVX_TAGGED_ERROR(tag, category, message) \
  ::fnLOGError(tag, __FILE__, __LINE__, category, message)
#define KVX_TAGGED_ERROR_CODE(tag, code, message) \
  ::fnLOGErrorCode(tag, __FILE__, __LINE__, static_cast<uint32_t>(code), message)
