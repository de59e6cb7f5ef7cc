// Outcomes of the system calls that a real pipe seldom gives, played through the seam.
#include <gtest/gtest.h>
#include <windows.h>

#include <deque>
#include <string>
#include <vector>

#define KVX_LOG_TAG "Test.LIB"
#include "CommonLib/Overlapped.h"
#include "LogRecords.h"

namespace {

struct Outcome {
  BOOL ok;
  DWORD error;
  DWORD bytes;
};

// What the calls answer, in order, and which calls were made.
struct Script {
  std::deque<Outcome> starts;   // ReadFile / WriteFile
  std::deque<Outcome> results;  // GetOverlappedResult
  std::deque<DWORD> waits;      // WaitForMultipleObjects / WaitForSingleObject
  std::vector<std::string> calls;
};

Script* g_script = nullptr;

BOOL Answer(std::deque<Outcome>& outcomes, DWORD* bytes) {
  if (outcomes.empty()) {
    ADD_FAILURE() << "call beyond the script";
    ::SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  Outcome outcome = outcomes.front();
  outcomes.pop_front();
  if (bytes != nullptr) *bytes = outcome.bytes;
  ::SetLastError(outcome.error);
  return outcome.ok;
}

BOOL WINAPI ScriptedRead(HANDLE, LPVOID, DWORD, LPDWORD bytes, LPOVERLAPPED) {
  g_script->calls.push_back("read");
  return Answer(g_script->starts, bytes);
}
BOOL WINAPI ScriptedWrite(HANDLE, LPCVOID, DWORD, LPDWORD bytes, LPOVERLAPPED) {
  g_script->calls.push_back("write");
  return Answer(g_script->starts, bytes);
}
BOOL WINAPI ScriptedResult(HANDLE, LPOVERLAPPED, LPDWORD bytes, BOOL wait) {
  g_script->calls.push_back(wait ? "result-waiting" : "result");
  return Answer(g_script->results, bytes);
}
DWORD NextWait() {
  g_script->calls.push_back("wait");
  if (g_script->waits.empty()) {
    ADD_FAILURE() << "wait beyond the script";
    return WAIT_OBJECT_0 + 1;
  }
  DWORD waited = g_script->waits.front();
  g_script->waits.pop_front();
  if (waited == WAIT_FAILED) ::SetLastError(ERROR_INVALID_HANDLE);
  return waited;
}
DWORD WINAPI ScriptedWaitMany(DWORD, const HANDLE*, BOOL, DWORD) { return NextWait(); }
DWORD WINAPI ScriptedWaitOne(HANDLE, DWORD) { return NextWait(); }
BOOL WINAPI ScriptedCancel(HANDLE, LPOVERLAPPED) {
  g_script->calls.push_back("cancel");
  return TRUE;
}

const Overlapped::PipeCalls kScriptedCalls = {ScriptedRead,     ScriptedWrite,   ScriptedResult,
                                              ScriptedWaitMany, ScriptedWaitOne, ScriptedCancel};

constexpr Outcome kPending = {FALSE, ERROR_IO_PENDING, 0};

class OverlappedScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_script = &m_script;
    Overlapped::SetPipeCallsForTesting(&kScriptedCalls);
    m_interrupt = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    kvxtest::ClearLogRecords();
  }
  void TearDown() override {
    Overlapped::SetPipeCallsForTesting(nullptr);
    g_script = nullptr;
    ::CloseHandle(m_interrupt);
  }
  Overlapped::ReadResult Read() {
    return Overlapped::Read(reinterpret_cast<HANDLE>(1), m_buffer, sizeof(m_buffer), {m_interrupt});
  }

  Script m_script;
  HANDLE m_interrupt = nullptr;
  uint8_t m_buffer[64] = {};
};

struct UnfinishedCase {
  const char* name;
  DWORD unfinishedCode;
};

class OverlappedUnfinished : public OverlappedScriptTest,
                             public ::testing::WithParamInterface<UnfinishedCase> {};

// The read's event was hit, but a result read without waiting says the read still runs
// (996, as the system reports it, or 997): wait again instead of failing the read.
TEST_P(OverlappedUnfinished, ResultMeansWaitAgain) {
  m_script.starts = {kPending};
  m_script.waits = {WAIT_OBJECT_0, WAIT_OBJECT_0};
  m_script.results = {{FALSE, GetParam().unfinishedCode, 0}, {TRUE, 0, 5}};
  Overlapped::ReadResult result = Read();
  EXPECT_EQ(result.error, 0u);
  EXPECT_EQ(result.numberOfBytesRead, 5u);
  EXPECT_FALSE(result.interrupted);
  EXPECT_EQ(kvxtest::CountLogRecords("INFO", "still no result, wait more in Overlapped::Read"), 1);
  EXPECT_EQ(kvxtest::CountLogRecords("ERRCODE", ""), 0);
  EXPECT_EQ(m_script.calls,
            (std::vector<std::string>{"read", "wait", "result", "wait", "result"}));
}

INSTANTIATE_TEST_SUITE_P(Codes, OverlappedUnfinished,
                         ::testing::Values(UnfinishedCase{"Incomplete", ERROR_IO_INCOMPLETE},
                                           UnfinishedCase{"Pending", ERROR_IO_PENDING}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CompletionCase {
  const char* name;
  bool atOnce;  // ReadFile finishes itself; else after the wait
  Outcome outcome;
  uint32_t error;
  uint32_t bytes;
  const char* level;  // the record the outcome leaves
  const char* text;
};

class OverlappedCompletions : public OverlappedScriptTest,
                              public ::testing::WithParamInterface<CompletionCase> {};

TEST_P(OverlappedCompletions, GiveTheirResult) {
  const CompletionCase& c = GetParam();
  if (c.atOnce) {
    m_script.starts = {c.outcome};
  } else {
    m_script.starts = {kPending};
    m_script.waits = {WAIT_OBJECT_0};
    m_script.results = {c.outcome};
  }
  Overlapped::ReadResult result = Read();
  EXPECT_EQ(result.error, c.error);
  EXPECT_EQ(result.numberOfBytesRead, c.bytes);
  EXPECT_FALSE(result.interrupted);
  EXPECT_EQ(result.interruptEventIndex, -1);
  EXPECT_TRUE(kvxtest::LogContains(c.level, c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, OverlappedCompletions,
    ::testing::Values(
        CompletionCase{"DoneAtOnce", true, {TRUE, 0, 7}, 0, 7, "INFO", "read finished successfully"},
        CompletionCase{"MoreDataAtOnce", true, {FALSE, ERROR_MORE_DATA, 64}, ERROR_MORE_DATA, 64, "INFO", "ERROR_MORE_DATA"},
        CompletionCase{"MoreDataAfterWait", false, {FALSE, ERROR_MORE_DATA, 0}, ERROR_MORE_DATA, 64, "INFO", "ERROR_MORE_DATA"},
        CompletionCase{"BrokenAtOnce", true, {FALSE, ERROR_BROKEN_PIPE, 0}, ERROR_BROKEN_PIPE, 0, "INFO", "ERROR_BROKEN_PIPE"},
        CompletionCase{"BrokenAfterWait", false, {FALSE, ERROR_BROKEN_PIPE, 0}, ERROR_BROKEN_PIPE, 0, "INFO", "ERROR_BROKEN_PIPE"},
        CompletionCase{"FailsAtOnce", true, {FALSE, ERROR_ACCESS_DENIED, 0}, ERROR_ACCESS_DENIED, 0, "ERRCODE", "ReadFile failed in Overlapped::Read"},
        CompletionCase{"FailsAfterWait", false, {FALSE, ERROR_ACCESS_DENIED, 0}, ERROR_ACCESS_DENIED, 0, "ERRCODE", "GetOverlappedResult failed in Overlapped::Read"}),
    [](const auto& info) { return std::string(info.param.name); });

// One failed wait is logged and waited again; the read still ends normally.
TEST_F(OverlappedScriptTest, SingleFailedWaitIsRepeated) {
  m_script.starts = {kPending};
  m_script.waits = {WAIT_FAILED, WAIT_OBJECT_0};
  m_script.results = {{TRUE, 0, 3}};
  Overlapped::ReadResult result = Read();
  EXPECT_EQ(result.error, 0u);
  EXPECT_EQ(result.numberOfBytesRead, 3u);
  EXPECT_EQ(kvxtest::CountLogRecords("ERRCODE", "INTERNAL ERROR: unknown event"), 1);
}

// The interrupted read is cancelled and waited for before Read returns.
TEST_F(OverlappedScriptTest, InterruptCancelsThenWaitsForTheRead) {
  m_script.starts = {kPending};
  m_script.waits = {WAIT_OBJECT_0 + 1};
  m_script.results = {{FALSE, ERROR_OPERATION_ABORTED, 0}};
  Overlapped::ReadResult result = Read();
  EXPECT_TRUE(result.interrupted);
  EXPECT_EQ(result.interruptEventIndex, 0);
  EXPECT_EQ(m_script.calls, (std::vector<std::string>{"read", "wait", "cancel", "result-waiting"}));
}

// A read that finished just as its interrupt came has taken a message off the pipe: the
// caller gets it (or its fragment) instead of an interruption that would lose it.
TEST_F(OverlappedScriptTest, AReadFinishedAtTheInterruptKeepsItsMessage) {
  const struct {
    const char* label;
    Outcome afterCancel;
    uint32_t error;
    uint32_t bytes;
  } rows[] = {
      {"a whole message", {TRUE, 0, 9}, 0, 9},
      {"a fragment", {FALSE, ERROR_MORE_DATA, 64}, ERROR_MORE_DATA, 64},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    m_script = Script{};
    m_script.starts = {kPending};
    m_script.waits = {WAIT_OBJECT_0 + 1};
    m_script.results = {row.afterCancel};
    const Overlapped::ReadResult result = Read();
    EXPECT_FALSE(result.interrupted);
    EXPECT_EQ(result.interruptEventIndex, -1);
    EXPECT_EQ(result.error, row.error);
    EXPECT_EQ(result.numberOfBytesRead, row.bytes);
    EXPECT_EQ(m_script.calls,
              (std::vector<std::string>{"read", "wait", "cancel", "result-waiting"}));
  }
}

struct WriteCase {
  const char* name;
  DWORD timeoutMs;
  std::deque<DWORD> waits;
  std::deque<Outcome> results;
  uint32_t expected;
  std::vector<std::string> calls;
};

class OverlappedWrites : public OverlappedScriptTest,
                         public ::testing::WithParamInterface<WriteCase> {};

TEST_P(OverlappedWrites, EndAsTheBoundSays) {
  const WriteCase& c = GetParam();
  m_script.starts = {kPending};
  m_script.waits = c.waits;
  m_script.results = c.results;
  EXPECT_EQ(Overlapped::Write(reinterpret_cast<HANDLE>(1), m_buffer, 10, c.timeoutMs), c.expected);
  EXPECT_EQ(m_script.calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, OverlappedWrites,
    ::testing::Values(
        WriteCase{"Unbounded", INFINITE, {}, {{TRUE, 0, 10}}, 0, {"write", "result-waiting"}},
        WriteCase{"TakenInTime", 100, {WAIT_OBJECT_0}, {{TRUE, 0, 10}}, 0, {"write", "wait", "result-waiting"}},
        WriteCase{"ShortWrite", 100, {WAIT_OBJECT_0}, {{TRUE, 0, 4}}, 592, {"write", "wait", "result-waiting"}},
        WriteCase{"NotTaken", 100, {WAIT_TIMEOUT}, {{FALSE, ERROR_OPERATION_ABORTED, 0}}, ERROR_TIMEOUT,
                  {"write", "wait", "cancel", "result-waiting"}},
        // The write finished while the bound ran out: nothing was lost.
        WriteCase{"FinishedAsTheBoundRanOut", 100, {WAIT_TIMEOUT}, {{TRUE, 0, 10}}, 0,
                  {"write", "wait", "cancel", "result-waiting"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
