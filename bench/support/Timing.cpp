#include "BenchSupport/Timing.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace bench {

namespace {
double Frequency() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  return frequency;
}
}  // namespace

LONGLONG Now() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t.QuadPart;
}

double TicksToSeconds(LONGLONG ticks) { return static_cast<double>(ticks) / Frequency(); }

double TicksToMicroseconds(LONGLONG ticks) { return TicksToSeconds(ticks) * 1e6; }

Summary Summarize(std::vector<double> samples) {
  Summary summary;
  if (samples.empty()) return summary;
  std::sort(samples.begin(), samples.end());
  summary.median = samples[samples.size() / 2];
  summary.p99 = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
  summary.max = samples.back();
  return summary;
}

std::vector<double> MeasureThreadHandoff(int handoffs) {
  HANDLE go = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE back = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::atomic<LONGLONG> received{0};
  std::atomic<bool> stop{false};
  std::thread receiver([&] {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);  // as a reader thread
    while (WaitForSingleObject(go, INFINITE) == WAIT_OBJECT_0 && !stop) {
      received = Now();
      SetEvent(back);
    }
  });
  std::vector<double> samples;
  samples.reserve(static_cast<size_t>(handoffs));
  for (int i = 0; i < handoffs; ++i) {
    LONGLONG sent = Now();
    SetEvent(go);
    WaitForSingleObject(back, INFINITE);
    samples.push_back(TicksToMicroseconds(received - sent));
  }
  stop = true;
  SetEvent(go);
  receiver.join();
  CloseHandle(go);
  CloseHandle(back);
  return samples;
}

}  // namespace bench
