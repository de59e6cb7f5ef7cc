// The test scripts turn the logging library's in-memory record capture on for every program
// they run (KVXLOG_CAPTURE=1), so that tests can read records back. Capture formats and keeps
// every record, trace level included, which the plug-in in production never does. The logging
// library reads its settings once, when the process first logs, so a benchmark that measures
// the production path runs itself once more with capture off and answers what that run
// answers.
#pragma once

#include <string>

namespace bench {

// Whether this process keeps its log records in memory (the tests' setting).
bool LogCaptureOn();

// With capture on: runs this program again, same command line and standard handles, with
// capture off, and returns its exit code. -1 when capture is already off (measure here).
int RunAgainWithoutLogCapture();

// The option of the benchmarks that measure the cost of writing records,
// `--log-level trace|info|error|off`: sets the log file's level as KVXLOG_LEVEL does, for this
// run and the one without capture. False, after the usage line, for any other arguments.
bool ApplyLogLevelOption(int argc, char** argv);

// The log file's level of this run: KVXLOG_LEVEL, "default" when it is not set.
std::string LogFileLevel();

}  // namespace bench
