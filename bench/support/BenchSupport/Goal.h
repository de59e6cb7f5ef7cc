// How a benchmark states a goal: the measured ratio beside the goal, then "met" or the gap, so
// scripts/bench.sh reads the same way for every goal.
#pragma once

namespace bench {

// A ratio that must stay at or below `goal` (a latency or time ratio). Returns whether met.
bool PrintRatioAtMost(const char* what, double ratio, double goal);
// A ratio that must reach at least `goal` (a throughput ratio). Returns whether met.
bool PrintRatioAtLeast(const char* what, double ratio, double goal);
// A count that must be exactly `expected` (lost or repeated events, for instance).
bool PrintCountEquals(const char* what, long long count, long long expected);

}  // namespace bench
