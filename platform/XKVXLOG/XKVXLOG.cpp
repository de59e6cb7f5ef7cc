// The logging library's exported operations. Ordinals 2-8 carry no names (see XKVXLOG.def).
#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "LogSink.h"

using xkvxlog::Level;
using xkvxlog::LogSink;

namespace {

// The Windows C runtime's formatting, so callers' "%S" and "%I64u" mean what they mean there.
std::string FormatV(const char* format, va_list args) {
  if (!format) return std::string();
  // Measuring consumes an argument list, so it runs on a copy and leaves args intact for the
  // formatting pass below.
  va_list copy;
  va_copy(copy, args);
  int n = _vscprintf(format, copy);
  va_end(copy);
  if (n < 0) return std::string("<bad format>");
  // The extra character holds the terminator _vsnprintf writes: "%d" with 42 gives n = 2, a buffer
  // of 3, and a final resize to 2 that drops the terminator.
  std::string text(static_cast<size_t>(n) + 1, '\0');
  _vsnprintf(&text[0], text.size(), format, args);
  text.resize(static_cast<size_t>(n));
  return text;
}

// Constructing a std::string from a null pointer is undefined, so null becomes empty text here.
std::string Text(const char* s) { return s ? std::string(s) : std::string(); }

// Parameters and values are trace-level records "name=value".
void WriteNamedValue(const char* level, const char* tag, const char* file, int line,
                     const char* name, const char* format, va_list args) {
  // Checked before FormatV, so an unwanted record costs no formatting and its arguments are never
  // read.
  if (!LogSink::Instance().Wants(Level::Trace)) return;
  LogSink::Instance().Write(level, Level::Trace, tag, file, line,
                            Text(name) + "=" + FormatV(format, args));
}

}  // namespace

// What is still queued is written on the detaching thread, which waits for no other thread (it
// holds the loader lock).
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason != DLL_PROCESS_DETACH) return TRUE;
  LogSink* sink = LogSink::Existing();
  // The first logging call creates the sink; without one nothing is queued, and Instance() would
  // build one during detach.
  if (!sink) return TRUE;
  // Non-null at a detach means the process is ending and its other threads are gone, so locks may
  // stay held forever. Null means an unload, where waiting for a lock is still possible.
  if (reserved) {
    sink->WriteLeftAtProcessEnd();
  } else {
    sink->WriteLeftAtUnload();
  }
  return TRUE;
}

extern "C" {

__declspec(dllexport) void fnLOGInitModule(const char* tag, const char* file, int line,
                                           const char* iniPath) {
  // Configure comes first so that the INIT record already follows the INI's file and level. Later
  // calls leave the settings alone but still write their record.
  LogSink::Instance().Configure(iniPath);
  LogSink::Instance().Write("INIT", Level::Info, tag, file, line, Text(iniPath));
}

__declspec(dllexport) void fnLOGTrace(const char* tag, const char* file, int line,
                                      const char* function) {
  if (!LogSink::Instance().Wants(Level::Trace)) return;
  LogSink::Instance().Write("TRACE", Level::Trace, tag, file, line, Text(function));
}

__declspec(dllexport) void fnLOGParameter(const char* tag, const char* file, int line,
                                          const char* name, const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteNamedValue("PARAM", tag, file, line, name, format, args);
  va_end(args);
}

__declspec(dllexport) void fnLOGError(const char* tag, const char* file, int line,
                                      const char* category, const char* message) {
  // Category "net" with message "timeout" gives "[net] timeout"; a null or empty category leaves
  // the message alone.
  std::string text = Text(category).empty() ? Text(message)
                                            : "[" + Text(category) + "] " + Text(message);
  LogSink::Instance().Write("ERROR", Level::Error, tag, file, line, text);
}

__declspec(dllexport) void fnLOGInfo(const char* tag, const char* file, int line,
                                     const char* message) {
  if (!LogSink::Instance().Wants(Level::Info)) return;
  LogSink::Instance().Write("INFO", Level::Info, tag, file, line, Text(message));
}

__declspec(dllexport) void fnLOGValue(const char* tag, const char* file, int line,
                                      const char* name, const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteNamedValue("VALUE", tag, file, line, name, format, args);
  va_end(args);
}

__declspec(dllexport) void fnLOGErrorCode(const char* tag, const char* file, int line,
                                          uint32_t code, const char* message) {
  // The code prints as unsigned decimal: 0x80004005 becomes "2147500037 ".
  LogSink::Instance().Write("ERRCODE", Level::Error, tag, file, line,
                            std::to_string(code) + " " + Text(message));
}

__declspec(dllexport) void fnLOGFlush(const char* tag, const char* file, int line) {
  LogSink::Instance().Flush(tag, file, line);
}

__declspec(dllexport) size_t XKVXLOG_ReadRecords(char* buffer, size_t size) {
  // Returns the size needed, not the size copied: with records of 30 and 40 bytes, a 50-byte
  // buffer receives the first and a terminator, and the result is 70.
  return LogSink::Instance().Read(buffer, size);
}

// Empties only the in-memory records; lines queued for the file still get written.
__declspec(dllexport) void XKVXLOG_ClearRecords() { LogSink::Instance().Clear(); }

}  // extern "C"
