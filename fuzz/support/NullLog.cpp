// The logging library's entry points for the native fuzz builds: every record is dropped.
#include "CommonLib/Log.h"

extern "C" {
void fnLOGInitModule(const char*, const char*, int, const char*) {}
void fnLOGTrace(const char*, const char*, int, const char*) {}
void fnLOGParameter(const char*, const char*, int, const char*, const char*, ...) {}
void fnLOGError(const char*, const char*, int, const char*, const char*) {}
void fnLOGInfo(const char*, const char*, int, const char*) {}
void fnLOGValue(const char*, const char*, int, const char*, const char*, ...) {}
void fnLOGErrorCode(const char*, const char*, int, uint32_t, const char*) {}
}
