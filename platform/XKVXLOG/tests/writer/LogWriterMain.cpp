// xkvxlog_test_writer.exe ID COUNT [START_EVENT|-] [INI]: logs COUNT numbered records (see
// LogWriterRecords.h) as writer ID through XKVXLOG.dll, then flushes the log. With the name of
// an event, the records start once it is set, so that several writers run at the same time.
// With an INI path, the writer first registers its tag without an INI and then with this one,
// as the plug-in does at load. The rest of the settings come from the environment the test
// gives it.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#define KVX_LOG_TAG "LogWriter"
#include "CommonLib/Log.h"
#include "LogWriterRecords.h"
#include "XKVXLOGTest.h"

namespace {

bool WaitForStart(const char* eventName) {
  if (std::strcmp(eventName, "-") == 0) return true;
  HANDLE start = OpenEventA(SYNCHRONIZE, FALSE, eventName);
  if (!start) return false;
  DWORD waited = WaitForSingleObject(start, 30000);
  CloseHandle(start);
  return waited == WAIT_OBJECT_0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) return 2;
  const auto id = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
  const auto count = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  if (argc >= 4 && !WaitForStart(argv[3])) return 3;
  if (argc == 5) {
    KVX_LOG_INIT_MODULE(KVX_LOG_TAG, nullptr);
    KVX_LOG_INIT_MODULE(KVX_LOG_TAG, argv[4]);
  }
  for (uint32_t seq = 0; seq < count; ++seq) {
    KVX_LOG_INFO(logwritertest::RecordText(id, seq).c_str());
  }
  fnLOGFlush(KVX_LOG_TAG, __FILE__, __LINE__);
  return 0;
}
