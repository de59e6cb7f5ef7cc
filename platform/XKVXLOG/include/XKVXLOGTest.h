// Test access to the records of XKVXLOG.dll (exported by name; not part of the closed
// library's interface). Every record is one line:
//   LEVEL|tag|file:line|text
// with LEVEL one of INIT, TRACE, PARAM, ERROR, INFO, VALUE, ERRCODE, FLUSH. ERRCODE texts start
// with the code in decimal and a space.
#pragma once

#include <cstddef>

extern "C" {
// Copies the records kept in memory (the most recent ones, oldest first, each ending in '\n')
// into buffer and returns the size they need; call with a null buffer to learn the size.
__declspec(dllimport) size_t XKVXLOG_ReadRecords(char* buffer, size_t size);
__declspec(dllimport) void XKVXLOG_ClearRecords();
__declspec(dllimport) void fnLOGFlush(const char* tag, const char* file, int line);
}
