// Timing helpers every benchmark shares: the performance counter, a summary of samples and the
// bare thread-to-thread handoff that the latency goals are measured against.
#pragma once

#include <windows.h>

#include <vector>

namespace bench {

// The performance counter now, in ticks.
LONGLONG Now();
double TicksToSeconds(LONGLONG ticks);
double TicksToMicroseconds(LONGLONG ticks);

// Adds the ticks from its construction to its end to `total`, also when the timed call throws.
class AddElapsedTo {
 public:
  explicit AddElapsedTo(LONGLONG& total) : m_total(total), m_start(Now()) {}
  ~AddElapsedTo() { m_total += Now() - m_start; }
  AddElapsedTo(const AddElapsedTo&) = delete;
  AddElapsedTo& operator=(const AddElapsedTo&) = delete;

 private:
  LONGLONG& m_total;
  const LONGLONG m_start;
};

struct Summary {
  double median = 0;
  double p99 = 0;
  double max = 0;
};
Summary Summarize(std::vector<double> samples);

// Microseconds from one thread setting an event to another, waiting at the priority of a
// device's reader thread, seeing it: the least any path between two threads can cost.
std::vector<double> MeasureThreadHandoff(int handoffs);

}  // namespace bench
