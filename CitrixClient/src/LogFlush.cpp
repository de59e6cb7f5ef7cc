#include "CitrixClient/LogFlush.h"

#include <windows.h>

#include <atomic>

namespace {

using FlushFunction = void (*)(const char* tag, const char* file, int line);

std::atomic<FlushFunction> g_flush{nullptr};

FlushFunction FindFlush() {
  static const wchar_t* const kModules[] = {L"XKVXLOG.dll", L"XKVXLOG32.dll", L"XKVXLOG64.dll"};
  for (const wchar_t* name : kModules) {
    HMODULE module = GetModuleHandleW(name);
    if (!module) continue;
    auto function = reinterpret_cast<FlushFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "fnLOGFlush")));
    if (function) return function;
  }
  return nullptr;
}

}  // namespace

bool LogFlush::Flush(const char* tag, const char* file, int line) {
  FlushFunction flush = g_flush.load();
  if (!flush) {
    // Only a found function is remembered: a logging library loaded later still gets flushed.
    flush = FindFlush();
    if (!flush) return false;
    g_flush.store(flush);
  }
  flush(tag, file, line);
  return true;
}
