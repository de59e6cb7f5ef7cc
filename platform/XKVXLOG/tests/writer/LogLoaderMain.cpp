// xkvxlog_test_loader.exe ID COUNT: loads XKVXLOG.dll at run time, logs COUNT numbered records
// (see LogWriterRecords.h) as writer ID, unloads the library without a flush and waits until it
// is really gone (ends with 5 when it stays). The log settings come from the environment.
#include <windows.h>

#include <cstdint>
#include <cstdlib>

#include "LogWriterRecords.h"

namespace {

using InfoFunction = void (*)(const char* tag, const char* file, int line, const char* message);
constexpr int kInfoOrdinal = 6;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const auto id = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
  const auto count = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  HMODULE library = LoadLibraryW(L"XKVXLOG.dll");
  if (!library) return 3;
  auto info = reinterpret_cast<InfoFunction>(
      reinterpret_cast<void*>(GetProcAddress(library, MAKEINTRESOURCEA(kInfoOrdinal))));
  if (!info) return 3;
  for (uint32_t seq = 0; seq < count; ++seq) {
    info("LogWriter", "LogLoaderMain.cpp", __LINE__, logwritertest::RecordText(id, seq).c_str());
  }
  FreeLibrary(library);
  for (int waited = 0; GetModuleHandleW(L"XKVXLOG.dll") != nullptr; waited += 20) {
    if (waited > 10000) return 5;
    Sleep(20);
  }
  return 0;
}
