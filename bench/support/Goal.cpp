#include "BenchSupport/Goal.h"

#include <cmath>
#include <cstdio>

namespace bench {

namespace {
bool PrintRatio(const char* what, double ratio, double goal, bool met, const char* relation) {
  if (met) {
    std::printf("  %-56s %6.2f   goal %s %.2f: met\n", what, ratio, relation, goal);
  } else {
    std::printf("  %-56s %6.2f   goal %s %.2f: gap %.2f\n", what, ratio, relation, goal,
                std::fabs(ratio - goal));
  }
  return met;
}
}  // namespace

bool PrintRatioAtMost(const char* what, double ratio, double goal) {
  return PrintRatio(what, ratio, goal, ratio <= goal, "at most");
}

bool PrintRatioAtLeast(const char* what, double ratio, double goal) {
  return PrintRatio(what, ratio, goal, ratio >= goal, "at least");
}

bool PrintCountEquals(const char* what, long long count, long long expected) {
  const bool met = count == expected;
  if (met) {
    std::printf("  %-56s %6lld   goal %lld: met\n", what, count, expected);
  } else {
    std::printf("  %-56s %6lld   goal %lld: gap %lld\n", what, count, expected,
                count > expected ? count - expected : expected - count);
  }
  return met;
}

}  // namespace bench
