// How long a device event takes from the device to the user's callback: a foot switch on the
// simulated HID bus sends an input report, and the time until the device manager's callback
// runs for it is measured, 10,000 times. For scale the same run measures a bare handoff of an
// event from one thread to another (the least any report-to-callback path can cost, since the
// report is read on the device's own thread) and a bare overlapped read of the same device on
// the same bus (the least a reader of this bus can cost). Prints median and 99th percentile of
// all three and where the device path spends its time.
//
// Under Wine nearly every step that costs is a round trip to the wineserver (an event set,
// reset or waited for); the run measures one such call for scale. The bus's ReadFile of a
// report that is already waiting makes two of them (its reset and its set of the read's event).
//
// The breakdown comes from stamps the bench takes itself: the bus under the manager is a
// StampedBus, which notes the time at the reader thread's calls into the bus (the read posted,
// its result taken, the report parsed), and the callback notes its own. The product code has
// no timing of its own.
//
//   device_latency_bench.exe [reports] [rounds]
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

// The simulated bus with a time stamp at each call the reader thread makes on its way from a
// completed read to the callback. Only the reader thread of the measured device calls these
// while stamping is on, so each stamp has one writer.
class StampedBus final : public simbus::SimHidBus {
 public:
  std::atomic<bool> stamping{false};
  std::atomic<LONGLONG> readCalled{0};     // the last ReadFile was called
  std::atomic<LONGLONG> readPosted{0};     // ... and returned (a read is in flight)
  std::atomic<LONGLONG> calledForThis{0};  // readCalled of the read that just completed
  std::atomic<LONGLONG> postedForThis{0};  // readPosted of the read that just completed
  std::atomic<LONGLONG> resultEntered{0};  // GetOverlappedResult called: the reader woke
  std::atomic<LONGLONG> resultTaken{0};    // ... and returned
  std::atomic<LONGLONG> parseEntered{0};   // HidP_GetUsages called
  std::atomic<LONGLONG> parseDone{0};      // ... and returned

  BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read,
                LPOVERLAPPED overlapped) override {
    if (stamping) readCalled = Now();
    BOOL result = SimHidBus::ReadFile(file, buffer, toRead, read, overlapped);
    if (stamping) readPosted = Now();
    return result;
  }
  BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD transferred,
                           BOOL wait) override {
    if (stamping) {
      resultEntered = Now();
      calledForThis = readCalled.load();
      postedForThis = readPosted.load();
    }
    BOOL result = SimHidBus::GetOverlappedResult(file, overlapped, transferred, wait);
    if (stamping) resultTaken = Now();
    return result;
  }
  NTSTATUS HidP_GetUsages(HIDP_REPORT_TYPE type, USAGE usagePage, USHORT linkCollection,
                          PUSAGE usageList, PULONG usageLength, PHIDP_PREPARSED_DATA preparsed,
                          PCHAR report, ULONG reportLength) override {
    if (stamping) parseEntered = Now();
    NTSTATUS status = SimHidBus::HidP_GetUsages(type, usagePage, linkCollection, usageList,
                                                usageLength, preparsed, report, reportLength);
    if (stamping) parseDone = Now();
    return status;
  }
};

// The callback's side: when each message arrived.
struct CallbackRecord {
  std::atomic<uint32_t> messages{0};
  std::atomic<LONGLONG> firstOfReport{0};
  std::atomic<LONGLONG> lastOfReport{0};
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
    g_record.lastOfReport = now;
    SetEvent(g_record.reportDone);
  }
  return 0;
}

// The stamps of one report, from its push to its callbacks.
struct ReportStamps {
  LONGLONG pushed, called, posted, woke, taken, parseIn, parseOut, first, last;
};

// The parts of the path, in microseconds, as the breakdown prints them. The reader posts the
// read for the next report either after a report's callbacks or while it handles the report
// (before the callbacks); the breakdown shows that ReadFile where it falls.
struct Breakdown {
  std::vector<double> total, notReady, wake, result, beforeParse, parse, dispatch, second;
  std::vector<double> readOnPath, readAfter, backToRead;
  int late = 0;  // reports pushed before the reader had their read in flight

  void Add(const ReportStamps& s, const ReportStamps* next) {
    auto us = [](LONGLONG from, LONGLONG to) { return TicksToMicroseconds(to - from); };
    const LONGLONG readyAt = std::max(s.pushed, s.posted);
    if (s.posted > s.pushed) ++late;
    total.push_back(us(s.pushed, s.first));
    notReady.push_back(us(s.pushed, readyAt));
    wake.push_back(us(readyAt, s.woke));
    result.push_back(us(s.woke, s.taken));
    beforeParse.push_back(us(s.taken, s.parseIn));
    parse.push_back(us(s.parseIn, s.parseOut));
    dispatch.push_back(us(s.parseOut, s.first));
    second.push_back(us(s.first, s.last));
    if (next == nullptr) return;
    if (next->called < s.first) {
      readOnPath.push_back(us(next->called, next->posted));
    } else {
      backToRead.push_back(us(s.last, next->called));
      readAfter.push_back(us(next->called, next->posted));
    }
  }
};

double Mean(const std::vector<double>& samples) {
  double sum = 0;
  for (double s : samples) sum += s;
  return samples.empty() ? 0 : sum / static_cast<double>(samples.size());
}

void PrintPart(const char* what, const std::vector<double>& samples) {
  if (samples.empty()) return;
  const Summary s = bench::Summarize(samples);
  printf("    %-44s median %7.1f  mean %7.1f  p99 %7.1f us  (%zu)\n", what, s.median,
         Mean(samples), s.p99, samples.size());
}

void PrintBreakdown(const Breakdown& b) {
  printf("  where the time goes, report -> first callback (%d of %zu reports came before the "
         "reader had their read in flight):\n",
         b.late, b.total.size());
  PrintPart("reader not yet reading again", b.notReady);
  PrintPart("bus completes the read, reader wakes", b.wake);
  PrintPart("GetOverlappedResult", b.result);
  PrintPart("report copy, HID event record", b.beforeParse);
  PrintPart("  of which ReadFile of the next report", b.readOnPath);
  PrintPart("HidP_GetUsages (the bus's parser)", b.parse);
  PrintPart("difference, pedal mapping, record, gate", b.dispatch);
  PrintPart("= report -> first callback", b.total);
  printf("  after the first callback:\n");
  PrintPart("second message of the report", b.second);
  PrintPart("last callback -> ReadFile of the next report", b.backToRead);
  PrintPart("  ReadFile (the bus posts or completes it)", b.readAfter);
}

class LatencyRun {
 public:
  LatencyRun() {
    m_pedal = m_bus.AddDevice(simbus::ButtonDevice(kMaker, kFootSwitch, 3, 2, 2));
  }

  // A bare reader of the same device: one thread, one overlapped read after the other, at the
  // priority of a device's reader. What the bus itself costs from push to a read seen done.
  bool MeasureBareRead(int reports, std::vector<double>& samples) {
    HANDLE file = m_bus.CreateFileA(m_bus.Path(m_pedal).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    HANDLE completion = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE seen = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE posted = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<LONGLONG> doneAt{0};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
      SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
      uint8_t buffer[2];
      while (!stop) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = completion;
        DWORD got = 0;
        if (!m_bus.ReadFile(file, buffer, sizeof buffer, &got, &overlapped) &&
            GetLastError() != ERROR_IO_PENDING) {
          break;
        }
        SetEvent(posted);
        WaitForSingleObject(completion, INFINITE);
        if (!m_bus.GetOverlappedResult(file, &overlapped, &got, FALSE)) break;
        doneAt = Now();
        SetEvent(seen);
      }
    });
    bool ok = true;
    samples.reserve(samples.size() + static_cast<size_t>(reports));
    for (int i = 0; i < reports && ok; ++i) {
      ok = WaitForSingleObject(posted, kWaitMs) == WAIT_OBJECT_0;
      LONGLONG sent = Now();
      ok = ok && m_bus.PushInputReport(m_pedal, {0, static_cast<uint8_t>(i % 2)}) &&
           WaitForSingleObject(seen, kWaitMs) == WAIT_OBJECT_0;
      if (ok) samples.push_back(TicksToMicroseconds(doneAt - sent));
    }
    stop = true;
    m_bus.CloseHandle(file);  // ends the read in flight
    reader.join();
    CloseHandle(completion);
    CloseHandle(seen);
    CloseHandle(posted);
    return ok;
  }

  bool Start() {
    if (m_manager.Open(0, HidDeviceCallbackToValue(&Callback), GetModuleHandleW(nullptr), 1, 0,
                       ORVELLO_SUPPORT_NONE, QUENMARK_SUPPORT_ALL,
                       DOLVANE4_SUPPORT_ALL) != ERR_NONE ||
        m_manager.GetNumHidDevices(0) != 1 || m_manager.Activate(0, 0) != ERR_NONE) {
      fprintf(stderr, "the foot switch did not start\n");
      return false;
    }
    // The reader may still be settling into its reading state: wait for a first answer.
    bool answered = false;
    for (int attempt = 0; attempt < 100 && !answered; ++attempt) {
      m_bus.PushInputReport(m_pedal, {0, 1});
      answered = WaitForSingleObject(g_record.firstArrived, 50) == WAIT_OBJECT_0;
    }
    m_bus.PushInputReport(m_pedal, {0, 0});
    Sleep(200);
    g_record.messages = 0;
    ResetEvent(g_record.firstArrived);
    ResetEvent(g_record.reportDone);
    if (!answered) fprintf(stderr, "the foot switch never answered\n");
    return answered;
  }

  bool MeasureReportToCallback(int reports, std::vector<double>& samples, Breakdown& breakdown) {
    std::vector<ReportStamps> stamps;
    stamps.reserve(static_cast<size_t>(reports));
    m_bus.stamping = true;
    bool ok = true;
    for (int i = 0; i < reports && ok; ++i) {
      // Each report is pedal 1 down, then up again in the next one.
      const uint8_t held = (i % 2 == 0) ? 1 : 0;
      ReportStamps s{};
      s.pushed = Now();
      ok = m_bus.PushInputReport(m_pedal, {0, held}) &&
           WaitForSingleObject(g_record.firstArrived, kWaitMs) == WAIT_OBJECT_0 &&
           WaitForSingleObject(g_record.reportDone, kWaitMs) == WAIT_OBJECT_0;
      if (!ok) {
        fprintf(stderr, "report %d got no answer\n", i);
        break;
      }
      s.called = m_bus.calledForThis;
      s.posted = m_bus.postedForThis;
      s.woke = m_bus.resultEntered;
      s.taken = m_bus.resultTaken;
      s.parseIn = m_bus.parseEntered;
      s.parseOut = m_bus.parseDone;
      s.first = g_record.firstOfReport;
      s.last = g_record.lastOfReport;
      stamps.push_back(s);
      samples.push_back(TicksToMicroseconds(s.first - s.pushed));
    }
    m_bus.stamping = false;
    for (size_t i = 0; i < stamps.size(); ++i) {
      breakdown.Add(stamps[i], i + 1 < stamps.size() ? &stamps[i + 1] : nullptr);
    }
    return ok;
  }

  void Stop() { m_manager.Close(0); }

 private:
  // The foot switch's settings stay out of the user's.
  kvxtest::ScratchUserRegistry m_registry{"KvxDeviceLatencyBench"};
  StampedBus m_bus;
  kvxusb::ScopedHidSystem m_installed{&m_bus};
  simbus::SimHidBus::DeviceId m_pedal{};
  CHidManager m_manager;
};

// One call on an event that nobody waits for: under Wine a round trip to the wineserver, the unit
// most of the path is made of.
std::vector<double> MeasureEventCall(int calls) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::vector<double> samples;
  samples.reserve(static_cast<size_t>(calls));
  for (int i = 0; i < calls; ++i) {
    LONGLONG start = Now();
    ResetEvent(event);
    samples.push_back(TicksToMicroseconds(Now() - start));
  }
  CloseHandle(event);
  return samples;
}

void Print(const char* what, const Summary& s) {
  printf("%-34s median %8.1f us   p99 %8.1f us   max %8.1f us\n", what, s.median, s.p99, s.max);
}

}  // namespace

int main(int argc, char** argv) {
  int reports = 10000;
  int rounds = 5;
  if (argc > 1) reports = std::max(1, atoi(argv[1]));
  if (argc > 2) rounds = std::max(1, atoi(argv[2]));
  const int perRound = std::max(1, reports / rounds);

  // The three measurements take turns, so that a load on the shared machine falls on all of
  // them alike.
  std::vector<double> bareSamples, deviceSamples, handoffSamples, eventSamples;
  Breakdown breakdown;
  {
    LatencyRun run;
    if (!run.MeasureBareRead(perRound, bareSamples) || !run.Start()) return 1;
    for (int round = 0; round < rounds; ++round) {
      std::vector<double> handoff = bench::MeasureThreadHandoff(perRound);
      handoffSamples.insert(handoffSamples.end(), handoff.begin(), handoff.end());
      std::vector<double> events = MeasureEventCall(perRound);
      eventSamples.insert(eventSamples.end(), events.begin(), events.end());
      if (!run.MeasureReportToCallback(perRound, deviceSamples, breakdown)) return 1;
    }
    run.Stop();
  }
  {
    // The rest of the bare reads, on a bus of its own: a manager on the same device would read
    // every report too.
    LatencyRun run;
    if (!run.MeasureBareRead(perRound * (rounds - 1), bareSamples)) return 1;
  }
  const Summary device = bench::Summarize(deviceSamples);
  const Summary handoff = bench::Summarize(handoffSamples);
  const Summary bare = bench::Summarize(bareSamples);
  printf("%zu samples each, %d rounds\n", deviceSamples.size(), rounds);
  Print("input report -> device callback", device);
  Print("bare thread-to-thread handoff", handoff);
  Print("bare overlapped read, same bus", bare);
  Print("one event call (ResetEvent)", bench::Summarize(eventSamples));
  PrintBreakdown(breakdown);
  printf("  the bus's own floor: bare read / handoff  median %.2f   p99 %.2f\n",
         bare.median / handoff.median, bare.p99 / handoff.p99);
  bench::PrintRatioAtMost("report -> callback / handoff, median", device.median / handoff.median,
                          kGoal);
  bench::PrintRatioAtMost("report -> callback / handoff, p99", device.p99 / handoff.p99, kGoal);
  return 0;
}
