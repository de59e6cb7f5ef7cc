// Whether fast reports get through while every log record is written: a foot switch on the
// simulated HID bus sends press/release reports at a fixed rate and the button events that
// reach the device manager's callback are counted. The bus keeps as many reports as a real
// device's input buffers hold and drops the oldest beyond that, so a reader thread that falls
// behind loses reports. Each case runs in a process of its own, with the log level and a
// scratch log file of its own in the environment, and prints where the reader's time per report
// goes (the log records it writes and the rest) beside a bare thread-to-thread handoff measured
// in the same process.
//
//   report_rate_bench.exe [reports]                    (at most five seconds of them a case)
//   report_rate_bench.exe --case LEVEL RATE REPORTS     (one case; started by the first form)
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#define KVX_LOG_TAG "ReportRateBench"
#include "BenchSupport/ChildProcess.h"
#include "BenchSupport/Goal.h"
#include "BenchSupport/Timing.h"
#include "CommonLib/Log.h"
#include "SimBus/SimHidBus.h"
#include "XKVXLOGTest.h"
#include "kvxusblb/HidManager.h"
#include "kvxusblb/HidSystem.h"
#include "kvxusblb/testing/ScratchUserRegistry.h"

namespace {

constexpr USHORT kMaker = 0x0911;
constexpr USHORT kFootSwitch = 6212;
// Each report of the run (pedal 1 down, then up) makes the foot switch send two messages.
constexpr uint32_t kMessagesPerReport = 2;
// Below the bus's 32 input buffers: a burst of this many is never dropped, only queued.
constexpr int kBurst = 16;
constexpr int kBursts = 60;
constexpr int kLogCalls = 4000;
constexpr int kHandoffs = 2000;

struct Case {
  const char* level;
  int rate;
};
// The rates users reach, and the two the reader must keep up with at each level.
constexpr Case kCases[] = {{"info", 900}, {"info", 4000}, {"trace", 183}, {"trace", 1000}};

using bench::Now;
using bench::TicksToSeconds;

double Seconds(LONGLONG ticks) { return TicksToSeconds(ticks); }

std::atomic<uint32_t> g_messages{0};
HANDLE g_arrived = CreateEventW(nullptr, FALSE, FALSE, nullptr);

uint64_t Callback(uint32_t, uint32_t, uint32_t uMsg, uint64_t, uint64_t, uint64_t) {
  if (uMsg != KVXUSB_MSG_BUTTON) return 0;
  g_messages.fetch_add(1);
  SetEvent(g_arrived);
  return 0;
}

bool WaitForMessages(uint32_t count, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  while (g_messages.load() < count) {
    if (GetTickCount() - start > timeoutMs) return false;
    WaitForSingleObject(g_arrived, 20);
  }
  return true;
}

// Until no message has come for a while: what arrives after that was lost.
void WaitForQuiet() {
  uint32_t seen = g_messages.load();
  for (int quiet = 0; quiet < 10;) {
    Sleep(100);
    uint32_t now = g_messages.load();
    quiet = now == seen ? quiet + 1 : 0;
    seen = now;
  }
}

double MedianHandoffSeconds() {
  return bench::Summarize(bench::MeasureThreadHandoff(kHandoffs)).median / 1e6;
}

// What one record costs the thread that logs it, a record as long as the reader's.
double SecondsPerLogRecord() {
  const char* text = "CDeviceBase::OnInputReport/button state changed, sending the event";
  LONGLONG start = Now();
  for (int i = 0; i < kLogCalls; ++i) KVX_LOG_INFO(text);
  double seconds = Seconds(Now() - start) / kLogCalls;
  fnLOGFlush(KVX_LOG_TAG, __FILE__, __LINE__);
  return seconds;
}

size_t CountLines(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return 0;
  size_t lines = 0;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
    lines += static_cast<size_t>(std::count(buffer, buffer + n, '\n'));
  }
  std::fclose(file);
  return lines;
}

class FootSwitch {
 public:
  bool Start() {
    m_pedal = m_bus.AddDevice(simbus::ButtonDevice(kMaker, kFootSwitch, 3, 2, 2));
    if (m_manager.Open(0, HidDeviceCallbackToValue(&Callback), GetModuleHandleW(nullptr), 1, 0,
                       ORVELLO_SUPPORT_NONE, QUENMARK_SUPPORT_ALL,
                       DOLVANE4_SUPPORT_ALL) != ERR_NONE ||
        m_manager.GetNumHidDevices(0) != 1 || m_manager.Activate(0, 0) != ERR_NONE) {
      return false;
    }
    // The reader may still be settling into its reading state: wait for a first answer.
    bool answered = false;
    for (int attempt = 0; attempt < 100 && !answered; ++attempt) {
      Push(1);
      answered = WaitForSingleObject(g_arrived, 50) == WAIT_OBJECT_0;
    }
    Push(0);
    WaitForQuiet();
    return answered;
  }
  void Stop() { m_manager.Close(0); }
  void Push(int report) { m_bus.PushInputReport(m_pedal, {0, static_cast<uint8_t>(report % 2)}); }

  // The reader's time per report: bursts the bus holds whole, from the first push to the last
  // event.
  double SecondsPerReport() {
    std::vector<double> samples;
    for (int burst = 0; burst < kBursts; ++burst) {
      uint32_t before = g_messages.load();
      LONGLONG start = Now();
      for (int i = 0; i < kBurst; ++i) Push(i + 1);
      if (!WaitForMessages(before + kBurst * kMessagesPerReport, 5000)) return -1;
      samples.push_back(Seconds(Now() - start) / kBurst);
    }
    return bench::Summarize(samples).median;
  }

  // Reports at the rate, each pushed at its time; how many of them reached the callback.
  uint32_t SendPaced(int reports, int rate) {
    uint32_t before = g_messages.load();
    LONGLONG start = Now();
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    for (int i = 0; i < reports; ++i) {
      LONGLONG due = start + frequency.QuadPart * i / rate;
      while (Now() < due) {
        if (due - Now() > frequency.QuadPart / 500) Sleep(1); else SwitchToThread();
      }
      Push(i + 1);
    }
    WaitForQuiet();
    return (g_messages.load() - before) / kMessagesPerReport;
  }

 private:
  kvxtest::ScratchUserRegistry m_registry{"KvxReportRateBench"};
  simbus::SimHidBus m_bus;
  kvxusb::ScopedHidSystem m_installed{&m_bus};
  simbus::SimHidBus::DeviceId m_pedal{};
  CHidManager m_manager;
};

int RunCase(const char* level, int rate, int reports) {
  const char* logPath = std::getenv("KVXLOG_FILE");
  double handoff = MedianHandoffSeconds();
  double perRecord = SecondsPerLogRecord();
  FootSwitch footSwitch;
  if (!footSwitch.Start()) {
    std::fprintf(stderr, "the foot switch did not start\n");
    return 1;
  }
  double perReport = footSwitch.SecondsPerReport();
  fnLOGFlush(KVX_LOG_TAG, __FILE__, __LINE__);
  size_t linesBefore = logPath ? CountLines(logPath) : 0;
  uint32_t arrived = footSwitch.SendPaced(reports, rate);
  fnLOGFlush(KVX_LOG_TAG, __FILE__, __LINE__);
  size_t records = (logPath ? CountLines(logPath) : 0) - linesBefore - 1;  // less the flush's
  footSwitch.Stop();

  int lost = reports - static_cast<int>(std::min<uint32_t>(arrived, reports));
  double recordsPerReport = static_cast<double>(records) / reports;
  double logShare = recordsPerReport * perRecord;
  std::printf("level %-5s %5d reports/s, %d reports: lost %d (%.2f%%)\n", level, rate, reports,
              lost, 100.0 * lost / reports);
  bench::PrintCountEquals("reports lost", lost, 0);
  std::printf("  reader per report %.1f us = log %.1f us (%.2f records x %.2f us) + rest %.1f us\n",
              perReport * 1e6, logShare * 1e6, recordsPerReport, perRecord * 1e6,
              (perReport - logShare) * 1e6);
  std::printf("  ratio to the bare handoff (%.1f us): per report %.2f, log per record %.3f\n",
              handoff * 1e6, perReport / handoff, perRecord / handoff);
  std::printf("  records written in the run: %zu\n", records);
  std::fflush(stdout);
  return 0;
}

int StartCase(const Case& c, int reports) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  std::string logPath = std::string(temp) + "report_rate_bench.log";
  DeleteFileA(logPath.c_str());
  SetEnvironmentVariableA("KVXLOG_FILE", logPath.c_str());
  SetEnvironmentVariableA("KVXLOG_LEVEL", c.level);
  SetEnvironmentVariableA("KVXLOG_MAX_BYTES", "4000000000");  // no rotation within a case
  // At most five seconds of reports a case: the slow rates would take minutes.
  reports = std::min(reports, c.rate * 5);
  const std::wstring self = bench::SelfPath();
  const std::string level = c.level;
  const std::wstring command = L"\"" + self + L"\" --case " +
                               std::wstring(level.begin(), level.end()) + L" " +
                               std::to_wstring(c.rate) + L" " + std::to_wstring(reports);
  const DWORD code = bench::RunChild(self, command);
  DeleteFileA(logPath.c_str());
  return static_cast<int>(code);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--case") == 0) {
    return RunCase(argv[2], std::max(1, atoi(argv[3])), std::max(1, atoi(argv[4])));
  }
  int reports = argc > 1 ? std::max(100, atoi(argv[1])) : 8000;
  int failed = 0;
  for (const Case& c : kCases) failed |= StartCase(c, reports);
  return failed;
}
