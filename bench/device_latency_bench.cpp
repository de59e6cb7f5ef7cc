// How long a device event takes from the device to the user's callback: a foot switch on the
// simulated HID bus sends an input report, and the time until the device manager's callback
// runs for it is measured, 10,000 times. For scale the same run measures a bare handoff of an
// event from one thread to another (the least any report-to-callback path can cost, since the
// report is read on the device's own thread). Prints median and 99th percentile of both.
//
//   device_latency_bench.exe [reports]
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport/Goal.h"
#include "BenchSupport/Timing.h"
#include "SimBus/SimHidBus.h"
#include "kvxusblb/HidManager.h"
#include "kvxusblb/HidSystem.h"
#include "kvxusblb/testing/ScratchUserRegistry.h"

namespace {

using bench::Now;
using bench::Summary;
using bench::TicksToMicroseconds;

constexpr USHORT kMaker = 0x0911;
constexpr USHORT kFootSwitch = 6212;
// Each report of the run (pedal 1 down, then up) makes the foot switch send two messages.
constexpr uint32_t kMessagesPerReport = 2;
constexpr DWORD kWaitMs = 5000;
// Both the median and the 99th percentile stay within this many bare handoffs.
constexpr double kGoal = 3.0;

// The callback's side: when each message arrived.
struct CallbackRecord {
  std::atomic<uint32_t> messages{0};
  std::atomic<LONGLONG> firstOfReport{0};
  HANDLE firstArrived = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE reportDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
};
CallbackRecord g_record;

uint64_t Callback(uint32_t, uint32_t, uint32_t uMsg, uint64_t, uint64_t, uint64_t) {
  if (uMsg != KVXUSB_MSG_BUTTON) return 0;
  LONGLONG now = Now();
  uint32_t index = g_record.messages.fetch_add(1) + 1;
  if (index % kMessagesPerReport == 1) {
    g_record.firstOfReport = now;
    SetEvent(g_record.firstArrived);
  } else if (index % kMessagesPerReport == 0) {
    SetEvent(g_record.reportDone);
  }
  return 0;
}

bool MeasureReportToCallback(int reports, std::vector<double>& samples) {
  // The foot switch's settings stay out of the user's.
  kvxtest::ScratchUserRegistry registry("KvxDeviceLatencyBench");
  simbus::SimHidBus bus;
  kvxusb::ScopedHidSystem installed(&bus);
  simbus::SimHidBus::DeviceId pedal =
      bus.AddDevice(simbus::ButtonDevice(kMaker, kFootSwitch, 3, 2, 2));
  CHidManager manager;
  if (manager.Open(0, HidDeviceCallbackToValue(&Callback), GetModuleHandleW(nullptr), 1, 0,
                   ORVELLO_SUPPORT_NONE, QUENMARK_SUPPORT_ALL, DOLVANE4_SUPPORT_ALL) != ERR_NONE ||
      manager.GetNumHidDevices(0) != 1 || manager.Activate(0, 0) != ERR_NONE) {
    fprintf(stderr, "the foot switch did not start\n");
    return false;
  }
  // The reader may still be settling into its reading state: wait for a first answer.
  bool answered = false;
  for (int attempt = 0; attempt < 100 && !answered; ++attempt) {
    bus.PushInputReport(pedal, {0, 1});
    answered = WaitForSingleObject(g_record.firstArrived, 50) == WAIT_OBJECT_0;
  }
  bus.PushInputReport(pedal, {0, 0});
  Sleep(200);
  g_record.messages = 0;
  ResetEvent(g_record.firstArrived);
  ResetEvent(g_record.reportDone);
  if (!answered) {
    fprintf(stderr, "the foot switch never answered\n");
    return false;
  }

  samples.reserve(static_cast<size_t>(reports));
  for (int i = 0; i < reports; ++i) {
    const uint8_t held = (i % 2 == 0) ? 1 : 0;
    LONGLONG sent = Now();
    if (!bus.PushInputReport(pedal, {0, held}) ||
        WaitForSingleObject(g_record.firstArrived, kWaitMs) != WAIT_OBJECT_0 ||
        WaitForSingleObject(g_record.reportDone, kWaitMs) != WAIT_OBJECT_0) {
      fprintf(stderr, "report %d got no answer\n", i);
      return false;
    }
    samples.push_back(TicksToMicroseconds(g_record.firstOfReport - sent));
  }
  manager.Close(0);
  return true;
}

void Print(const char* what, const Summary& s) {
  printf("%-34s median %8.1f us   p99 %8.1f us   max %8.1f us\n", what, s.median, s.p99, s.max);
}

}  // namespace

int main(int argc, char** argv) {
  int reports = 10000;
  if (argc > 1) reports = std::max(1, atoi(argv[1]));
  std::vector<double> deviceSamples;
  if (!MeasureReportToCallback(reports, deviceSamples)) return 1;
  const std::vector<double> handoffSamples = bench::MeasureThreadHandoff(reports);
  const Summary device = bench::Summarize(deviceSamples);
  const Summary handoff = bench::Summarize(handoffSamples);
  printf("%d samples each\n", reports);
  Print("input report -> device callback", device);
  Print("bare thread-to-thread handoff", handoff);
  bench::PrintRatioAtMost("report -> callback / handoff, median", device.median / handoff.median,
                          kGoal);
  bench::PrintRatioAtMost("report -> callback / handoff, p99", device.p99 / handoff.p99, kGoal);
  return 0;
}
