// Flushes the logging library, which exports its flush by name only: the function is looked up
// in whichever of the library's module names is loaded and remembered for the process.
#pragma once

class LogFlush {
 public:
  // False when no loaded logging library offers the flush; nothing happens then.
  static bool Flush(const char* tag, const char* file, int line);
};
