// Logging through the external logging library XKVXLOG.dll, which is imported by ordinal.
//
// Every call passes the log-module tag of the library that makes it, the source path and the
// line. Each library compiles with its own KVX_LOG_TAG, so templates in common headers log
// under the tag of the library that instantiates them.
//
// This header is free of OS headers: the byte-level decoders that use it also compile natively
// (fuzzing), where a null implementation stands in for the library.
#pragma once

#include <cstdint>

#ifndef KVX_LOG_TAG
#error "Define KVX_LOG_TAG (the library's log-module tag) for every target that logs."
#endif

#if defined(_WIN32)
#define KVX_LOG_API __declspec(dllimport)
#else
#define KVX_LOG_API
#endif

extern "C" {
// Ordinal 2: registers a tag; iniPath may be null.
KVX_LOG_API void fnLOGInitModule(const char* tag, const char* file, int line, const char* iniPath);
// Ordinal 3: function entry ("Class::Method").
KVX_LOG_API void fnLOGTrace(const char* tag, const char* file, int line, const char* function);
// Ordinal 4: an input of the function just traced; printf format of the Windows C runtime.
KVX_LOG_API void fnLOGParameter(const char* tag, const char* file, int line, const char* name,
                                const char* format, ...);
// Ordinal 5: category is "", "NotSupported" or a caught exception's text.
KVX_LOG_API void fnLOGError(const char* tag, const char* file, int line, const char* category,
                            const char* message);
// Ordinal 6.
KVX_LOG_API void fnLOGInfo(const char* tag, const char* file, int line, const char* message);
// Ordinal 7: any other value.
KVX_LOG_API void fnLOGValue(const char* tag, const char* file, int line, const char* name,
                            const char* format, ...);
// Ordinal 8: error or status code (0 when none).
KVX_LOG_API void fnLOGErrorCode(const char* tag, const char* file, int line, uint32_t code,
                                const char* message);
}

#define KVX_TRACE(function) ::fnLOGTrace(KVX_LOG_TAG, __FILE__, __LINE__, function)
#define KVX_LOG_PARAM(name, ...) ::fnLOGParameter(KVX_LOG_TAG, __FILE__, __LINE__, name, __VA_ARGS__)
#define KVX_LOG_VALUE(name, ...) ::fnLOGValue(KVX_LOG_TAG, __FILE__, __LINE__, name, __VA_ARGS__)
#define KVX_LOG_INFO(message) ::fnLOGInfo(KVX_LOG_TAG, __FILE__, __LINE__, message)
#define KVX_LOG_ERROR(category, message) \
  ::fnLOGError(KVX_LOG_TAG, __FILE__, __LINE__, category, message)
#define KVX_LOG_ERROR_CODE(code, message) \
  ::fnLOGErrorCode(KVX_LOG_TAG, __FILE__, __LINE__, static_cast<uint32_t>(code), message)
#define KVX_LOG_INIT_MODULE(tag, iniPath) ::fnLOGInitModule(tag, __FILE__, __LINE__, iniPath)
