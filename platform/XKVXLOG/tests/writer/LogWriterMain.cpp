// xkvxlog_test_writer.exe ID COUNT [START_EVENT]: logs COUNT numbered records (see
// LogWriterRecords.h) as writer ID through XKVXLOG.dll, then flushes the log. With the name of
// an event, the records start once it is set, so that several writers run at the same time. The
// file, its rotation size and the level come from the environment the test gives it.
#include <windows.h>

#include <cstdlib>

#define KVX_LOG_TAG "LogWriter"
#include "CommonLib/Log.h"
#include "LogWriterRecords.h"
#include "XKVXLOGTest.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  const auto id = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
  const auto count = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  if (argc == 4) {
    HANDLE start = OpenEventA(SYNCHRONIZE, FALSE, argv[3]);
    if (!start) return 3;
    DWORD waited = WaitForSingleObject(start, 30000);
    CloseHandle(start);
    if (waited != WAIT_OBJECT_0) return 3;
  }
  for (uint32_t seq = 0; seq < count; ++seq) {
    KVX_LOG_INFO(logwritertest::RecordText(id, seq).c_str());
  }
  fnLOGFlush(KVX_LOG_TAG, __FILE__, __LINE__);
  return 0;
}
