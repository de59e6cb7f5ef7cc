// The HID report channel on the simulated bus: opening and closing, writes, the timed reads
// with their re-sends, and the cancelled reads whose buffers must stay valid.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "LogRecords.h"
#include "SimBus/SimHidBus.h"
#include "device/HidInterface.h"

using simbus::Bytes;
using simbus::SimHidBus;

namespace {

// 9-byte commands: output reports of 10 bytes (report id 0 first), answers likewise.
constexpr USHORT kReportLength = 10;

// The code follows the report id, and `data` goes into the last byte. A re-send that lost the end
// of the request would therefore show up in the comparison.
Bytes Request(uint8_t code, uint8_t data = 0) {
  Bytes report(kReportLength, 0);
  report[1] = code;
  report[9] = data;
  return report;
}

// The bytes between the code and `last` count from 1 to 7, so a copy that is shifted by one place
// or cut short is noticed.
Bytes Answer(uint8_t code, uint8_t last = 0) {
  Bytes report = {0x00, code, 1, 2, 3, 4, 5, 6, 7, last};
  return report;
}

class HidInterfaceChannelTest : public ::testing::Test {
 protected:
  // The declaration order matters: members are destroyed in reverse, so the channel goes first,
  // while the simulated bus is still installed and alive.
  SimHidBus bus;
  kvxusb::ScopedHidSystem installed{&bus};
  HidInterface channel;

  SimHidBus::DeviceId Add(USHORT productId = 6274, USHORT input = kReportLength,
                          USHORT output = kReportLength) {
    return bus.AddDevice(simbus::CommandChannelDevice(0x0911, productId, input, output));
  }
  // Opens with the second argument 0, the mode after which IsOpen() is true. A call inside a loop
  // adds a further device, so reports recorded for an earlier one do not mix with the new ones.
  SimHidBus::DeviceId AddOpen(USHORT productId = 6274) {
    auto device = Add(productId);
    EXPECT_EQ(channel.OpenHidDevice(bus.Path(device).c_str(), 0), 1);
    return device;
  }
  int Send(uint8_t code, uint8_t data = 0) {
    Bytes request = Request(code, data);
    // The leading report id is left out, because WriteCustomData puts the zero there itself.
    return channel.WriteCustomData(request.data() + 1, request.size() - 1);
  }
  // Checks every test of this fixture for leaked handles and preparsed data. Closing here is fine
  // for tests that have closed the channel already, as a second close also returns 1.
  void TearDown() override {
    channel.CloseHidDevice();
    EXPECT_EQ(bus.OpenHandleCount(), 0);
    EXPECT_EQ(bus.LivePreparsedDataCount(), 0);
  }
};

ULONGLONG Elapsed(ULONGLONG start) { return ::GetTickCount64() - start; }

}  // namespace

// ---- Opening and closing -------------------------------------------------------------------------

TEST_F(HidInterfaceChannelTest, OpenReadsTheCapabilitiesAndCloseReleasesEverything) {
  auto device = AddOpen(3100);
  EXPECT_TRUE(channel.IsOpen());
  EXPECT_EQ(channel.GetCaps().InputReportByteLength, kReportLength);
  EXPECT_EQ(channel.GetCaps().OutputReportByteLength, kReportLength);
  EXPECT_EQ(channel.GetAttributes().ProductID, 3100);
  EXPECT_STREQ(channel.GetDevicePath(), bus.Path(device).c_str());
  EXPECT_EQ(bus.OpenHandleCount(device), 1);
  // Opening with 1 after 0 adds a second handle to the same device and leaves the first in place.
  // The single close below has to release both.
  EXPECT_EQ(channel.OpenHidDevice(bus.Path(device).c_str(), 1), 1);
  EXPECT_EQ(bus.OpenHandleCount(device), 2);

  EXPECT_EQ(channel.CloseHidDevice(), 1);
  EXPECT_FALSE(channel.IsOpen());
  EXPECT_EQ(bus.OpenHandleCount(device), 0);
  EXPECT_EQ(bus.LivePreparsedDataCount(), 0);
  EXPECT_EQ(channel.CloseHidDevice(), 1);
}

TEST_F(HidInterfaceChannelTest, OpeningAgainReplacesTheChannel) {
  auto device = AddOpen();
  EXPECT_EQ(channel.OpenHidDevice(bus.Path(device).c_str(), 0), 1);
  // A count of 2 here would mean that the second open had dropped the first handle without closing
  // it. The preparsed data below follows the same rule.
  EXPECT_EQ(bus.OpenHandleCount(device), 1);
  EXPECT_EQ(bus.LivePreparsedDataCount(), 1);
}

TEST_F(HidInterfaceChannelTest, AnOverlappedOnlyOpenIsClosedToo) {
  auto device = Add();
  EXPECT_EQ(channel.OpenHidDevice(bus.Path(device).c_str(), 1), 1);
  // IsOpen() does not count a handle opened with 1 alone, so it cannot be used to decide whether
  // there is something to close. CloseHidDevice() has to release this handle all the same.
  EXPECT_FALSE(channel.IsOpen());
  EXPECT_EQ(channel.CloseHidDevice(), 1);
  EXPECT_EQ(bus.OpenHandleCount(device), 0);
}

TEST_F(HidInterfaceChannelTest, FailedOpensLeaveNothingOpen) {
  auto device = Add();
  struct Case {
    const char* name;
    // The path comes from a function so that a case can arm its fault just before its own open.
    std::function<std::string()> arrange;
    int overlapped;
  } cases[] = {
      {"unknown path", []() { return std::string("\\\\?\\hid#none"); }, 0},
      {"open refused", [&]() { bus.FailOpen(device, ERROR_ACCESS_DENIED); return bus.Path(device); }, 0},
      {"overlapped open refused",
       [&]() { bus.FailOpen(device, ERROR_ACCESS_DENIED); return bus.Path(device); }, 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = c.arrange();
    EXPECT_EQ(channel.OpenHidDevice(path.c_str(), c.overlapped), 0);
    EXPECT_FALSE(channel.IsOpen());
    // Counted over the whole bus, not per device, since the unknown path belongs to no device.
    EXPECT_EQ(bus.OpenHandleCount(), 0);
    EXPECT_EQ(bus.LivePreparsedDataCount(), 0);
  }
  EXPECT_EQ(channel.OpenHidDevice(nullptr, 0), 0);
}

// ---- Writes --------------------------------------------------------------------------------------

TEST_F(HidInterfaceChannelTest, WriteCustomDataSendsReportIdZeroThenThePayload) {
  auto device = AddOpen();
  // Nine bytes fill the ten-byte report exactly, with one place taken by the id. A shorter payload
  // is padded with zeros. Ten bytes would need eleven places, so that call fails, and the list
  // below holds no third report.
  Bytes payload = {0x83, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_NE(channel.WriteCustomData(payload.data(), payload.size()), 0);
  Bytes shortPayload = {0x15};
  EXPECT_NE(channel.WriteCustomData(shortPayload.data(), shortPayload.size()), 0);
  Bytes tooLong(kReportLength, 0x11);
  EXPECT_EQ(channel.WriteCustomData(tooLong.data(), tooLong.size()), 0);
  EXPECT_EQ(bus.WrittenReports(device),
            (std::vector<Bytes>{{0x00, 0x83, 1, 2, 3, 4, 5, 6, 7, 8},
                                {0x00, 0x15, 0, 0, 0, 0, 0, 0, 0, 0}}));
}

TEST_F(HidInterfaceChannelTest, WriteFailuresAreReportedAsFailures) {
  auto device = AddOpen();
  struct Case {
    const char* name;
    std::function<void()> arrange;
  } cases[] = {
      {"write refused", [&]() { bus.FailNextWrite(device, ERROR_GEN_FAILURE); }},
      {"short write", [&]() { bus.ShortNextWrite(device, 3); }},
      {"device gone", [&]() { bus.FailNextWrite(device, ERROR_DEVICE_NOT_CONNECTED); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    EXPECT_EQ(Send(0x83), 0);
    // A second write straight after the failure shows that the channel stays usable without being
    // opened again.
    EXPECT_EQ(channel.WriteToDevice(0x20), 1) << "the fault lasts one write";
    // Two writes leave one report, so the failed one is not recorded, not even the short one.
    // Taking the reports also empties the list for the next case.
    EXPECT_EQ(bus.TakeWrittenReports(device).size(), 1u);
  }
}

TEST_F(HidInterfaceChannelTest, AStuckWriteIsCancelledAfterItsTimeLimit) {
  auto device = AddOpen();
  bus.StallWrites(device, true);
  ULONGLONG start = ::GetTickCount64();
  EXPECT_EQ(Send(0x83), 0);
  ULONGLONG took = Elapsed(start);
  // The 100 ms below the limit allow for the coarse steps of GetTickCount64. The upper bound
  // includes kCancelWaitMs, because the call may still wait for the cancelled write to finish.
  EXPECT_GE(took, HidInterface::kWriteTimeoutMs - 100);
  EXPECT_LT(took, HidInterface::kWriteTimeoutMs + HidInterface::kCancelWaitMs + 1000);
  EXPECT_EQ(bus.CancelRequestCount(device), 1);
  bus.StallWrites(device, false);
  // The cancelled write leaves nothing behind that would block the next one on the same handle.
  EXPECT_NE(Send(0x83), 0);
}

TEST_F(HidInterfaceChannelTest, WriteToDeviceSetsTheFirstOutputValue) {
  auto device = AddOpen();
  EXPECT_EQ(channel.WriteToDevice(0x7C), 1);
  EXPECT_EQ(bus.WrittenReports(device), (std::vector<Bytes>{{0x00, 0x7C, 0, 0, 0, 0, 0, 0, 0, 0}}));
  EXPECT_EQ(channel.WriteToDevice(0x100), 0);  // does not fit the 8-bit value
}

TEST_F(HidInterfaceChannelTest, AChannelWithoutOutputReportWritesNothing) {
  // An output length of 0 stands for a device without an output report. It can still be opened, so
  // the refusal has to come from the write calls themselves.
  auto device = Add(6274, kReportLength, 0);
  ASSERT_EQ(channel.OpenHidDevice(bus.Path(device).c_str(), 0), 1);
  // Clears earlier records, so the messages found below come from these two writes.
  kvxtest::ClearLogRecords();
  EXPECT_EQ(channel.WriteToDevice(1), 0);
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "m_pOutputData invalid"));
  EXPECT_EQ(Send(0x83), 0);
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "m_pcOutputReportBuffer == NULL in WriteCustomData"));
}

// ---- ReadFromDevice ----------------------------------------------------------------------------------

TEST_F(HidInterfaceChannelTest, ReadFromDeviceGivesTheFirstTwoBytesBigEndian) {
  auto device = AddOpen();
  // The value is made from the very first bytes, 0x12 * 256 + 0x34 = 0x1234. This read does not
  // skip the place of the report id as ReadCustomData does, and the third byte is ignored.
  bus.PushInputReport(device, {0x12, 0x34, 0x56});
  uint32_t value = 0;
  EXPECT_EQ(channel.ReadFromDevice(0, &value), 1);
  EXPECT_EQ(value, 0x1234u);
}

TEST_F(HidInterfaceChannelTest, ReadFromDeviceFailsWithTheSystemError) {
  auto device = AddOpen();
  bus.FailNextRead(device, ERROR_GEN_FAILURE);
  uint32_t value = 0;
  EXPECT_EQ(channel.ReadFromDevice(0, &value), 0);
  // On failure the output value holds the Windows error code, so a caller has to look at the
  // return value before taking it for device data.
  EXPECT_EQ(value, static_cast<uint32_t>(ERROR_GEN_FAILURE));
}

TEST_F(HidInterfaceChannelTest, ReadFromDeviceOfASilentDeviceEndsAtItsTimeLimit) {
  auto device = AddOpen();
  uint32_t value = 0;
  ULONGLONG start = ::GetTickCount64();
  EXPECT_EQ(channel.ReadFromDevice(0, &value), 0);
  EXPECT_EQ(value, static_cast<uint32_t>(ERROR_TIMEOUT));
  EXPECT_GE(Elapsed(start), HidInterface::kStatusReadTimeoutMs - 100);
  EXPECT_LT(Elapsed(start), HidInterface::kStatusReadTimeoutMs + 2000);
  // The read that timed out must not stay queued on the device, where it could swallow a later
  // report.
  EXPECT_EQ(bus.PendingReadCount(device), 0);
}

// ---- ReadCustomData ----------------------------------------------------------------------------------

TEST_F(HidInterfaceChannelTest, AnswerIsCopiedWithoutItsReportId) {
  auto device = AddOpen();
  // The answer is tied to the write: the bus sends it once a report beginning with 00 83 arrives,
  // so the rule has to be set up before Send.
  bus.OnOutputReport(device, simbus::MatchPrefix({0x00, 0x83}), {{0, Answer(0x83, 0x99)}});
  ASSERT_NE(Send(0x83), 0);
  Bytes answer(9, 0xEE);
  // A ten-byte report without its id fills the nine-byte buffer exactly. The 0xEE in it beforehand
  // would expose a byte that was not written.
  EXPECT_EQ(channel.ReadCustomData(answer.data(), answer.size()), 1);
  EXPECT_EQ(answer, (Bytes{0x83, 1, 2, 3, 4, 5, 6, 7, 0x99}));
}

TEST_F(HidInterfaceChannelTest, ASilentDeviceIsAskedFiveTimesWithTheOriginalRequest) {
  auto device = AddOpen();
  ASSERT_NE(Send(0x86, 0x42), 0);
  Bytes answer(9);
  ULONGLONG start = ::GetTickCount64();
  EXPECT_EQ(channel.ReadCustomData(answer.data(), answer.size()), 0);
  ULONGLONG took = Elapsed(start);
  // Five reads each wait their full time limit. The first request is sent before the clock starts,
  // and the four re-sends fall between the reads.
  EXPECT_GE(took, 5 * HidInterface::kAnswerTimeoutMs - 200);
  EXPECT_LT(took, 5 * HidInterface::kAnswerTimeoutMs + 3000);
  // The first write and four re-sends, all with the request's own bytes.
  EXPECT_EQ(bus.TakeWrittenReports(device), std::vector<Bytes>(5, Request(0x86, 0x42)));
  EXPECT_EQ(bus.PendingReadCount(device), 0);

  // The count belongs to the call: the next one starts again from the first read.
  ASSERT_NE(Send(0x87), 0);
  EXPECT_EQ(channel.ReadCustomData(answer.data(), answer.size()), 0);
  EXPECT_EQ(bus.TakeWrittenReports(device), std::vector<Bytes>(5, Request(0x87)));
}

TEST_F(HidInterfaceChannelTest, ALateAnswerIsTakenAfterTheResend) {
  auto device = AddOpen();
  // 1500 ms is longer than the first wait and shorter than two, so the answer to the first request
  // arrives during the second read. That makes two written reports.
  bus.OnOutputReport(device, simbus::MatchPrefix({0x00, 0x83}), {{1500, Answer(0x83)}}, 1);
  ASSERT_NE(Send(0x83), 0);
  Bytes answer(9);
  EXPECT_EQ(channel.ReadCustomData(answer.data(), answer.size()), 1);
  EXPECT_EQ(answer[0], 0x83);
  EXPECT_EQ(bus.WrittenReports(device).size(), 2u);
}

TEST_F(HidInterfaceChannelTest, TheWirelessUpgradePermissionQueryWaitsLonger) {
  struct Case {
    const char* name;
    USHORT productId;
    uint8_t command;
    size_t writes;  // the request and its re-sends until the answer 3 s later
  } cases[] = {
      {"permission query of the wireless microphone", 3000, 0x90, 1},
      {"another query of the wireless microphone", 3000, 0x83, 3},
      {"permission query of another device", 3100, 0x90, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto device = Add(c.productId);
    ASSERT_EQ(channel.OpenHidDevice(bus.Path(device).c_str(), 0), 1);
    bus.OnOutputReport(device, simbus::MatchAny(), {{2500, Answer(c.command)}}, 1);
    ASSERT_NE(Send(c.command), 0);
    Bytes answer(9);
    EXPECT_EQ(channel.ReadCustomData(answer.data(), answer.size()), 1);
    EXPECT_EQ(answer[0], c.command);
    EXPECT_EQ(bus.WrittenReports(device).size(), c.writes);
    channel.CloseHidDevice();
  }
}

TEST_F(HidInterfaceChannelTest, AOneByteInputReportCompletesWithNothingToCopy) {
  // An input report of one byte is just the report id. The read still succeeds, and with a length
  // of 0 the buffer must not be touched.
  auto device = Add(6274, 1, kReportLength);
  ASSERT_EQ(channel.OpenHidDevice(bus.Path(device).c_str(), 0), 1);
  bus.PushInputReport(device, {0x00});
  uint8_t untouched = 0xEE;
  EXPECT_EQ(channel.ReadCustomData(&untouched, 0), 1);
  EXPECT_EQ(untouched, 0xEE);
}

TEST_F(HidInterfaceChannelTest, ABufferTooShortForTheAnswerIsClearedAndRefused) {
  struct Case {
    USHORT reportLength;
    size_t buffer;
  };
  // An answer is the whole report without its id: a nine-byte buffer is too short for a
  // device with 65-byte reports.
  for (const Case c : {Case{kReportLength, 8}, Case{65, 9}, Case{65, 63}}) {
    SCOPED_TRACE(testing::Message() << c.reportLength << "/" << c.buffer);
    auto device = Add(6274, c.reportLength, c.reportLength);
    ASSERT_EQ(channel.OpenHidDevice(bus.Path(device).c_str(), 0), 1);
    Bytes report = Answer(0x83);
    // The padding is not zero, so an answer copied in part would differ from the cleared buffer
    // expected below.
    report.resize(c.reportLength, 0x55);
    bus.PushInputReport(device, report);
    Bytes answer(c.buffer, 0xEE);
    EXPECT_EQ(channel.ReadCustomData(answer.data(), answer.size()), 0);
    // The whole buffer is zeroed, so neither its old contents nor the start of the answer can be
    // mistaken for a complete one.
    EXPECT_EQ(answer, Bytes(c.buffer, 0));
    channel.CloseHidDevice();
  }
  // The channel is opened again first, so that the null pointer and not a closed channel is what
  // makes the read fail.
  AddOpen();
  EXPECT_EQ(channel.ReadCustomData(nullptr, 9), 0);
}

TEST_F(HidInterfaceChannelTest, AFailedReadIsAReadErrorNeverAnAnswer) {
  struct Case {
    const char* name;
    DWORD error;
    bool whilePending;  // the read is already waiting when it fails
  } cases[] = {
      {"read refused with 31", ERROR_GEN_FAILURE, false},
      {"waiting read ends with 31", ERROR_GEN_FAILURE, true},
      {"waiting read ends with 1167", ERROR_DEVICE_NOT_CONNECTED, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto device = AddOpen();
    // This fault is armed before the read starts, so the read fails at once. The other cases let
    // it start waiting first.
    if (!c.whilePending) bus.FailNextRead(device, c.error);
    ASSERT_NE(Send(0x83), 0);
    // The thread is started in every case and returns at once when it has nothing to do, so the
    // join below needs no condition. The 200 ms give the read in this thread time to become
    // pending.
    std::thread failer([&]() {
      if (!c.whilePending) return;
      ::Sleep(200);
      bus.CompletePendingReads(device, c.error);
    });
    Bytes answer(9, 0xEE);
    ULONGLONG start = ::GetTickCount64();
    EXPECT_EQ(channel.ReadCustomData(answer.data(), answer.size()), 0);
    EXPECT_LT(Elapsed(start), HidInterface::kAnswerTimeoutMs);  // no re-sends after an error
    // Unlike with a buffer that is too short, a failed read leaves the caller's bytes as they
    // were.
    EXPECT_EQ(answer, Bytes(9, 0xEE));
    EXPECT_EQ(bus.WrittenReports(device).size(), 1u);
    failer.join();
    channel.CloseHidDevice();
  }
}

TEST_F(HidInterfaceChannelTest, AnAnswerArrivingDuringTheCancelCounts) {
  auto device = AddOpen();
  // The cancel takes 500 ms to finish; the answer comes 200 ms after the time-out.
  bus.SetCancelMode(device, simbus::CancelMode::Delayed, 500);
  // The delay counts from the write. The read gives up at about 1000 ms, the answer comes at 1200
  // and the cancel ends at about 1500, so the answer completes the very read that is being
  // cancelled. Its data must be used, as re-sending would ask the device twice.
  bus.OnOutputReport(device, simbus::MatchPrefix({0x00, 0x83}), {{1200, Answer(0x83)}}, 1);
  ASSERT_NE(Send(0x83), 0);
  Bytes answer(9);
  EXPECT_EQ(channel.ReadCustomData(answer.data(), answer.size()), 1);
  EXPECT_EQ(answer[0], 0x83);
  EXPECT_EQ(bus.WrittenReports(device).size(), 1u);  // no re-send was needed
}

TEST_F(HidInterfaceChannelTest, AReadTheCancelCannotEndKeepsItsBufferAlive) {
  auto device = AddOpen();
  bus.SetCancelMode(device, simbus::CancelMode::Ignored);
  ASSERT_NE(Send(0x83), 0);
  Bytes answer(9);
  kvxtest::ClearLogRecords();
  ULONGLONG start = ::GetTickCount64();
  EXPECT_EQ(channel.ReadCustomData(answer.data(), answer.size()), 0);
  // The bound leaves room for one answer limit and one wait for the cancel. A read that cannot be
  // ended therefore stops the call without the usual re-sends.
  EXPECT_LT(Elapsed(start), HidInterface::kAnswerTimeoutMs + HidInterface::kCancelWaitMs + 1500);
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "CancelIoEx() did not resolve blocking ReadFile."));
  // The system may still write into the buffer of this read, so that memory must stay valid until
  // the read completes, even though the call has returned.
  EXPECT_EQ(bus.PendingReadCount(device), 1);

  // The device finally answers into the read left behind, whose buffer is still there; the
  // channel goes on with a fresh read.
  bus.PushInputReport(device, Answer(0x80));
  EXPECT_EQ(bus.PendingReadCount(device), 0);
  bus.SetCancelMode(device, simbus::CancelMode::Immediate);
  bus.OnOutputReport(device, simbus::MatchPrefix({0x00, 0x86}), {{0, Answer(0x86)}});
  ASSERT_NE(Send(0x86), 0);
  EXPECT_EQ(channel.ReadCustomData(answer.data(), answer.size()), 1);
  EXPECT_EQ(answer[0], 0x86);
}

TEST_F(HidInterfaceChannelTest, ClosingEndsAReadLeftBehind) {
  auto device = AddOpen();
  bus.SetCancelMode(device, simbus::CancelMode::Ignored);
  ASSERT_NE(Send(0x83), 0);
  Bytes answer(9);
  EXPECT_EQ(channel.ReadCustomData(answer.data(), answer.size()), 0);
  // The failed read is still queued on the device here, so the count of 0 after closing is the
  // work of CloseHidDevice().
  EXPECT_EQ(bus.PendingReadCount(device), 1);
  EXPECT_EQ(channel.CloseHidDevice(), 1);
  // No read may be pending once the channel is closed, because its buffer can be freed only after
  // the system has finished with it.
  EXPECT_EQ(bus.PendingReadCount(device), 0);
}

// The fixture's channel is used without being opened. All three calls have to return 0 and not
// wait for a time limit on a handle that does not exist.
TEST_F(HidInterfaceChannelTest, ReadingAClosedChannelFails) {
  Bytes answer(9, 0xEE);
  EXPECT_EQ(channel.ReadCustomData(answer.data(), answer.size()), 0);
  uint32_t value = 0;
  EXPECT_EQ(channel.ReadFromDevice(0, &value), 0);
  EXPECT_EQ(channel.WriteToDevice(1), 0);
}
