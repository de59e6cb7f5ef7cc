#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#define KVX_LOG_TAG "Test.LIB"
#include "CommonLib/Overlapped.h"
#include "LogRecords.h"

namespace {

constexpr uint32_t kReadBufferSize = 210000;

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

// A message-mode pipe of this process: the server end created here, the client end opened as
// a pipe client opens it. Both ends are overlapped.
class OverlappedPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    const std::wstring name = L"\\\\.\\pipe\\KvxOverlappedTest_" +
                              std::to_wstring(::GetCurrentProcessId()) + L"_" +
                              std::to_wstring(++counter);
    m_server = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                  PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096,
                                  4096, 0, nullptr);
    ASSERT_NE(m_server, INVALID_HANDLE_VALUE);
    m_client = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(m_client, INVALID_HANDLE_VALUE);
    DWORD mode = PIPE_READMODE_MESSAGE;
    ASSERT_TRUE(::SetNamedPipeHandleState(m_client, &mode, nullptr, nullptr));
    m_interrupt = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_other = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    kvxtest::ClearLogRecords();
  }
  void TearDown() override {
    JoinWriter();
    for (HANDLE h : {m_client, m_server, m_interrupt, m_other}) {
      if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
  }

  // The server end writes the message from a thread of its own, after `delayMs`.
  void WriteFromServerLater(std::vector<uint8_t> message, int delayMs) {
    JoinWriter();
    m_writer = std::thread([this, message = std::move(message), delayMs] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      m_writeResult = Overlapped::Write(m_server, message.data(),
                                        static_cast<uint32_t>(message.size()));
    });
  }
  void JoinWriter() {
    if (m_writer.joinable()) m_writer.join();
  }

  Overlapped::ReadResult ReadClient(std::vector<uint8_t>& buffer) {
    buffer.assign(kReadBufferSize, 0);
    return Overlapped::Read(m_client, buffer.data(), kReadBufferSize, {m_interrupt, m_other});
  }

  // The next message the client end gets, whole.
  std::vector<uint8_t> NextWholeMessage() {
    std::vector<uint8_t> buffer;
    Overlapped::ReadResult result = ReadClient(buffer);
    EXPECT_EQ(result.error, 0u);
    buffer.resize(result.numberOfBytesRead);
    return buffer;
  }

  HANDLE m_server = INVALID_HANDLE_VALUE;
  HANDLE m_client = INVALID_HANDLE_VALUE;
  HANDLE m_interrupt = nullptr;
  HANDLE m_other = nullptr;
  std::thread m_writer;
  uint32_t m_writeResult = 0xFFFFFFFFu;
};

struct MessageCase {
  const char* name;
  size_t messageSize;
  int writeDelayMs;  // 0: the message waits in the pipe before the read; else the read waits
  bool readWaits;
};

class OverlappedMessages : public OverlappedPipeTest,
                           public ::testing::WithParamInterface<MessageCase> {};

// A message longer than the buffer is a fragment (234) and never counts as a whole message;
// the next read gives the rest, which ends the message.
TEST_P(OverlappedMessages, ArriveWholeOrAsFragmentAndRest) {
  const MessageCase& c = GetParam();
  const std::vector<uint8_t> message = Pattern(c.messageSize);
  WriteFromServerLater(message, c.writeDelayMs);
  if (c.writeDelayMs == 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));

  std::vector<uint8_t> received;
  std::vector<uint8_t> buffer;
  Overlapped::ReadResult result = ReadClient(buffer);
  EXPECT_FALSE(result.interrupted);
  EXPECT_EQ(result.interruptEventIndex, -1);
  if (c.messageSize > kReadBufferSize) {
    EXPECT_EQ(result.error, static_cast<uint32_t>(ERROR_MORE_DATA));
    EXPECT_EQ(result.numberOfBytesRead, kReadBufferSize);
    EXPECT_TRUE(kvxtest::LogContains("INFO", "ERROR_MORE_DATA"));
    received.assign(buffer.begin(), buffer.end());
    result = ReadClient(buffer);
  }
  EXPECT_EQ(result.error, 0u);
  received.insert(received.end(), buffer.begin(), buffer.begin() + result.numberOfBytesRead);
  EXPECT_EQ(received, message);
  EXPECT_EQ(kvxtest::LogContains("INFO", "hOverlappedEvent hit in Overlapped::Read"), c.readWaits);
  JoinWriter();
  EXPECT_EQ(m_writeResult, 0u);
  EXPECT_EQ(kvxtest::CountLogRecords("ERROR", ""), 0);
  EXPECT_EQ(kvxtest::CountLogRecords("ERRCODE", ""), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, OverlappedMessages,
    ::testing::Values(MessageCase{"SmallWaiting", 10, 0, false},
                      MessageCase{"SmallAfterWait", 10, 150, true},
                      MessageCase{"FillsBufferAfterWait", kReadBufferSize, 150, true},
                      MessageCase{"LongerThanBufferAfterWait", 250000, 150, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Written before the read starts, a message the size of the buffer is already there whole.
TEST_F(OverlappedPipeTest, LongMessageWaitingInThePipeIsAFragmentThenTheRest) {
  const std::vector<uint8_t> message = Pattern(250000);
  WriteFromServerLater(message, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<uint8_t> buffer;
  Overlapped::ReadResult first = ReadClient(buffer);
  EXPECT_EQ(first.error, static_cast<uint32_t>(ERROR_MORE_DATA));
  EXPECT_EQ(first.numberOfBytesRead, kReadBufferSize);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), message.begin()));
  Overlapped::ReadResult rest = ReadClient(buffer);
  EXPECT_EQ(rest.error, 0u);
  ASSERT_EQ(rest.numberOfBytesRead, 40000u);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 40000, message.begin() + kReadBufferSize));
}

struct InterruptCase {
  const char* name;
  int which;      // 0: the first interrupt event, 1: the second
  int setAfterMs; // 0: set before the read starts
};

class OverlappedInterrupts : public OverlappedPipeTest,
                             public ::testing::WithParamInterface<InterruptCase> {};

// The interrupted read is gone before Read returns: the next message goes whole to the next read.
TEST_P(OverlappedInterrupts, EndTheReadAndLeaveNoneRunning) {
  const InterruptCase& c = GetParam();
  HANDLE event = c.which == 0 ? m_interrupt : m_other;
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(c.setAfterMs));
    ::SetEvent(event);
  });
  if (c.setAfterMs == 0) setter.join();
  std::vector<uint8_t> buffer;
  Overlapped::ReadResult result = ReadClient(buffer);
  if (setter.joinable()) setter.join();
  EXPECT_EQ(result.error, 0u);
  EXPECT_TRUE(result.interrupted);
  EXPECT_EQ(result.interruptEventIndex, c.which);
  EXPECT_EQ(result.numberOfBytesRead, 0u);
  EXPECT_TRUE(kvxtest::LogContains("INFO", "InterruptEvent hit in Overlapped::Read"));
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "CancelIo"));

  ::ResetEvent(event);
  const std::vector<uint8_t> next = Pattern(33);
  WriteFromServerLater(next, 0);
  EXPECT_EQ(NextWholeMessage(), next);
}

INSTANTIATE_TEST_SUITE_P(Events, OverlappedInterrupts,
                         ::testing::Values(InterruptCase{"FirstSetBefore", 0, 0},
                                           InterruptCase{"FirstSetWhileWaiting", 0, 150},
                                           InterruptCase{"SecondSetWhileWaiting", 1, 150}),
                         [](const auto& info) { return std::string(info.param.name); });

// The other end going away is an ordinary end of the pipe: 109, and no error record.
TEST_F(OverlappedPipeTest, OtherEndClosingGivesBrokenPipeWithoutError) {
  for (int closeAfterMs : {0, 150}) {
    SCOPED_TRACE(closeAfterMs);
    TearDown();
    SetUp();
    std::thread closer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(closeAfterMs));
      ::CloseHandle(m_server);
    });
    if (closeAfterMs == 0) closer.join();
    std::vector<uint8_t> buffer;
    Overlapped::ReadResult result = ReadClient(buffer);
    if (closer.joinable()) closer.join();
    m_server = INVALID_HANDLE_VALUE;
    EXPECT_EQ(result.error, static_cast<uint32_t>(ERROR_BROKEN_PIPE));
    EXPECT_FALSE(result.interrupted);
    EXPECT_EQ(result.numberOfBytesRead, 0u);
    EXPECT_TRUE(kvxtest::LogContains("INFO", "ERROR_BROKEN_PIPE"));
    EXPECT_EQ(kvxtest::CountLogRecords("ERROR", ""), 0);
    EXPECT_EQ(kvxtest::CountLogRecords("ERRCODE", ""), 0);
  }
}

// A wait that cannot succeed (an interrupt handle that is no handle) ends the read with the
// wait's error instead of repeating it for ever, and the read is cancelled before Read returns.
TEST_F(OverlappedPipeTest, WaitThatKeepsFailingEndsTheRead) {
  std::vector<uint8_t> buffer(kReadBufferSize);
  HANDLE notAHandle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7FF0));
  Overlapped::ReadResult result =
      Overlapped::Read(m_client, buffer.data(), kReadBufferSize, {notAHandle});
  EXPECT_EQ(result.error, static_cast<uint32_t>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(result.interrupted);
  EXPECT_EQ(kvxtest::CountLogRecords("ERRCODE", "INTERNAL ERROR: unknown event"),
            Overlapped::kMaxFailedWaits);
  const std::vector<uint8_t> next = Pattern(12);
  WriteFromServerLater(next, 0);
  EXPECT_EQ(NextWholeMessage(), next);
}

TEST_F(OverlappedPipeTest, ReadOnAClosedHandleFailsWithItsCode) {
  std::vector<uint8_t> buffer(16);
  Overlapped::ReadResult result = Overlapped::Read(nullptr, buffer.data(), 16, {m_interrupt});
  EXPECT_EQ(result.error, static_cast<uint32_t>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "ReadFile failed in Overlapped::Read"));
  EXPECT_EQ(Overlapped::Write(nullptr, buffer.data(), 16), static_cast<uint32_t>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "WriteFile failed in Overlapped::Write"));
}

// A write the other end does not take within the bound is cancelled and reported as a
// time-out; the same write with a reader goes through.
TEST_F(OverlappedPipeTest, BoundedWriteGivesUpWhenNobodyReads) {
  const std::vector<uint8_t> message = Pattern(250000);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Overlapped::Write(m_client, message.data(), static_cast<uint32_t>(message.size()), 300),
            static_cast<uint32_t>(ERROR_TIMEOUT));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, std::chrono::milliseconds(250));
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "write not taken in time in Overlapped::Write"));
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "CancelIo"));
}

TEST_F(OverlappedPipeTest, BoundedWriteWithAReaderWritesEverything) {
  const std::vector<uint8_t> message = Pattern(5000);
  std::vector<uint8_t> received(kReadBufferSize);
  Overlapped::ReadResult result{};
  std::thread reader([&] {
    result = Overlapped::Read(m_server, received.data(), kReadBufferSize, {m_interrupt});
  });
  EXPECT_EQ(Overlapped::Write(m_client, message.data(), static_cast<uint32_t>(message.size()), 5000),
            0u);
  reader.join();
  EXPECT_EQ(result.error, 0u);
  received.resize(result.numberOfBytesRead);
  EXPECT_EQ(received, message);
}

}  // namespace
