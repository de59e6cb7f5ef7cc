// xkvxlog_test_writer.exe ID COUNT [START_EVENT|-] [INI|-] [MODE]: logs COUNT numbered records
// (see LogWriterRecords.h) as writer ID through XKVXLOG.dll, then flushes the log. With the name
// of an event, the records start once it is set, so that several writers run at the same time.
// With an INI path, the writer first registers its tag without an INI and then with this one,
// as the plug-in does at load. The rest of the settings come from the environment the test
// gives it. MODE is one of
//   flush     (the default) as above;
//   exit      no flush: the process ends with whatever the library still holds;
//   threads   writers ID*10+0 .. ID*10+3 log COUNT records each on four threads at once;
//   check     after the flush, the writer reads the file (KVXLOG_FILE) itself and ends with 4
//             unless all of its records are in it.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#define KVX_LOG_TAG "LogWriter"
#include "CommonLib/Log.h"
#include "LogWriterRecords.h"
#include "XKVXLOGTest.h"

namespace {

constexpr uint32_t kThreads = 4;

bool WaitForStart(const char* eventName) {
  if (std::strcmp(eventName, "-") == 0) return true;
  HANDLE start = OpenEventA(SYNCHRONIZE, FALSE, eventName);
  if (!start) return false;
  DWORD waited = WaitForSingleObject(start, 30000);
  CloseHandle(start);
  return waited == WAIT_OBJECT_0;
}

void LogRecords(uint32_t id, uint32_t count) {
  for (uint32_t seq = 0; seq < count; ++seq) {
    KVX_LOG_INFO(logwritertest::RecordText(id, seq).c_str());
  }
}

void LogOnThreads(uint32_t id, uint32_t count) {
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < kThreads; ++t) threads.emplace_back(LogRecords, id * 10 + t, count);
  for (auto& thread : threads) thread.join();
}

// Whether the log file holds every record of the writer, in order.
bool FileHoldsRecords(uint32_t id, uint32_t count) {
  const char* path = std::getenv("KVXLOG_FILE");
  if (!path) return false;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  size_t at = 0;
  for (uint32_t seq = 0; seq < count; ++seq) {
    at = all.find("|writer=" + std::to_string(id) + " seq=" + std::to_string(seq) + " ", at);
    if (at == std::string::npos) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 6) return 2;
  const auto id = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
  const auto count = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const std::string mode = argc == 6 ? argv[5] : "flush";
  if (argc >= 4 && !WaitForStart(argv[3])) return 3;
  if (argc >= 5 && std::strcmp(argv[4], "-") != 0) {
    KVX_LOG_INIT_MODULE(KVX_LOG_TAG, nullptr);
    KVX_LOG_INIT_MODULE(KVX_LOG_TAG, argv[4]);
  }
  if (mode == "threads") {
    LogOnThreads(id, count);
  } else {
    LogRecords(id, count);
  }
  if (mode == "exit") return 0;
  fnLOGFlush(KVX_LOG_TAG, __FILE__, __LINE__);
  if (mode == "check" && !FileHoldsRecords(id, count)) return 4;
  return 0;
}
