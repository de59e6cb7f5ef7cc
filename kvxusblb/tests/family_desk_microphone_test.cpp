// The desk microphone over the simulated desk microphone: what it reads at arrival, the exact
// requests its operations write, how the device's statuses and short or unsolicited answers
// come back, the checks before a firmware upgrade, its status events, and which device lists
// admit it under the support switches of the open methods.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SimBus/SimDeskMicrophone.h"
#include "families/deskmicrophones/UsbQuenmarkDUOUSBHidDevice.h"
#include "family_bench.h"
#include "kvxusblb/HidManager.h"
#include "kvxusblb/testing/Watchdog.h"

using familytest::FamilyBench;
using kvxtest::DeviceMessage;
using simbus::Bytes;

namespace {

// The request report a command writes: report id 0, pair, two zeros, data.
Bytes RequestReport(uint8_t command, uint8_t subCommand, const Bytes& data = {}) {
  Bytes report(65, 0);
  report[1] = command;
  report[2] = subCommand;
  std::copy(data.begin(), data.end(), report.begin() + 5);
  return report;
}

// A firmware image of the desk microphone's kind, `length` bytes (at least 16).
Bytes DeskImage(size_t length) {
  Bytes image(length, 0xA5);
  const char tag[] = "TLDUOUSB";
  std::copy(tag, tag + 8, image.begin());
  image[14] = 3;
  image[15] = 1;
  return image;
}

class DeskMicrophoneBench : public FamilyBench {
 protected:
  Attached Attach(const std::string& description) {
    simbus::SimDeskMicrophoneSpec spec;
    std::string error;
    EXPECT_TRUE(simbus::ParseDeskMicrophoneSpecText(description, spec, error)) << error;
    microphone = std::make_shared<simbus::SimDeskMicrophone>(spec);
    Attached attached = FamilyBench::Attach(simbus::DeskMicrophoneDevice(microphone));
    if (attached.device) {
      device = dynamic_cast<UsbQuenmarkDUOUSBHidDevice*>(attached.device.get());
      EXPECT_NE(device, nullptr);
    }
    m_bus.TakeWrittenReports(attached.id);
    return attached;
  }

  std::shared_ptr<simbus::SimDeskMicrophone> microphone;
  UsbQuenmarkDUOUSBHidDevice* device = nullptr;
};

TEST_F(DeskMicrophoneBench, ArrivalReadsIdentity) {
  struct Case {
    const char* description;
    uint16_t model;
    const char* typeName;
  };
  const Case cases[] = {
      {"1010 as=desk serial=DS123456 fw=3.7", 1010, "PTL1010"},
      {"1011 as=desk serial=DS123456 fw=3.7", 1011, "PTL1000"},
      {"1010 as=desk serial=DS123456 fw=3.7 model=0x1234", 0x1234, "PTL1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    Attached attached = Attach(c.description);
    ASSERT_NE(device, nullptr);
    uint16_t model = 0;
    EXPECT_EQ(device->GetZMRNumber(&model), ERR_NONE);
    EXPECT_EQ(model, c.model);  // answered 34 12 for 0x1234
    EXPECT_STREQ(device->GetDeviceTypeName(), c.typeName);
    EXPECT_EQ(device->GetDeviceType(), 16u);
    EXPECT_EQ(device->GetDeviceId(), MakeDevId(0x0911, microphone->Spec().product));
    char serial[KVXUSB_SERIAL_NUMBER_BUFFER] = {};
    EXPECT_EQ(device->GetSerialNumber(serial, sizeof(serial)), ERR_NONE);
    EXPECT_STREQ(serial, "DS123456");
    _KVXUSB_DeviceInfo info = {};
    EXPECT_EQ(device->GetDeviceInfo(&info), ERR_NONE);
    EXPECT_EQ(info.wFirmwareMajor, 3);
    EXPECT_EQ(info.wFirmwareMinor, 7);
    EXPECT_TRUE(device->IsActive());
  }
}

TEST_F(DeskMicrophoneBench, ADeviceRejectingEverythingStillInitialises) {
  Attach("1010 as=desk status=2");
  ASSERT_NE(device, nullptr);
  uint16_t model = 1;
  EXPECT_EQ(device->GetZMRNumber(&model), ERR_NONE);
  EXPECT_EQ(model, 0);
  char serial[KVXUSB_SERIAL_NUMBER_BUFFER] = {'x'};
  EXPECT_EQ(device->GetSerialNumber(serial, sizeof(serial)), ERR_NONE);
  EXPECT_STREQ(serial, "");
}

TEST_F(DeskMicrophoneBench, CommandsWriteTheirRequests) {
  Attached attached = Attach("1010 as=desk");
  ASSERT_NE(device, nullptr);

  EXPECT_EQ(device->SetZMRNumber(0x1234), ERR_NONE);
  EXPECT_EQ(m_bus.TakeWrittenReports(attached.id),
            std::vector<Bytes>{RequestReport(0x02, 0x01, {0x12, 0x34})});
  EXPECT_EQ(microphone->Model(), 0x1234);
  uint16_t model = 0;
  device->GetZMRNumber(&model);
  EXPECT_EQ(model, 0x1234);

  EXPECT_EQ(device->SetSerialNumber("ABCDEFGH"), ERR_NONE);
  EXPECT_EQ(m_bus.TakeWrittenReports(attached.id),
            std::vector<Bytes>{RequestReport(0x02, 0x02, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'})});
  EXPECT_EQ(microphone->Serial(), "ABCDEFGH");

  _KVXUSB_DeviceConfiguration record = {};
  record.dwTrackballSensitivity = 3;
  record.dwOptionFlag = 0;
  record.dwFlagBit0 = 0x80000000u;  // negative as a signed value
  record.dwFlagBit2 = 1;
  EXPECT_EQ(device->SetDeviceConfiguration(record), ERR_NONE);
  EXPECT_EQ(m_bus.TakeWrittenReports(attached.id),
            std::vector<Bytes>{RequestReport(0x01, 0x02, {1, 0, 0, 1})});
  _KVXUSB_DeviceConfiguration read = {};
  read.dwFlagBit3 = 77;
  EXPECT_EQ(device->GetDeviceConfiguration(&read), ERR_NONE);
  EXPECT_EQ(m_bus.TakeWrittenReports(attached.id), std::vector<Bytes>{RequestReport(0x81, 0x02)});
  EXPECT_EQ(read.dwTrackballSensitivity, 1u);
  EXPECT_EQ(read.dwOptionFlag, 0u);
  EXPECT_EQ(read.dwFlagBit0, 0u);
  EXPECT_EQ(read.dwFlagBit2, 1u);
  EXPECT_EQ(read.dwFlagBit3, 77u);  // only the first four fields

  EXPECT_EQ(device->ResetToFactoryDefaults(), ERR_NONE);
  EXPECT_EQ(m_bus.TakeWrittenReports(attached.id), std::vector<Bytes>{RequestReport(0x01, 0x01)});
  EXPECT_EQ(microphone->ResetCount(), 1);

  // The raw transfer: the caller's 64 bytes out, the answer back in them.
  uint8_t block[KVXUSB_TRANSFER_BLOCK_SIZE] = {0x82, 0x01, 0, 0, 9, 9};
  EXPECT_EQ(device->TransferSettings(5, block), ERR_NONE);
  EXPECT_EQ(m_bus.TakeWrittenReports(attached.id),
            std::vector<Bytes>{RequestReport(0x82, 0x01, {9, 9})});
  EXPECT_EQ(Bytes(block, block + 6), (Bytes{0x82, 0x01, 0, 0, 0x34, 0x12}));
  uint8_t unknown[KVXUSB_TRANSFER_BLOCK_SIZE] = {0x55, 0x01};
  EXPECT_EQ(device->TransferSettings(0, unknown), ERR_NOT_SUPPORTED);
  EXPECT_EQ(Bytes(unknown, unknown + 3), (Bytes{0x55, 0x01, 1}));
  EXPECT_EQ(m_bus.TakeWrittenReports(attached.id), std::vector<Bytes>{RequestReport(0x55, 0x01)});
  EXPECT_EQ(device->TransferSettings(0, nullptr), ERR_INVALID_PARAMETER);

  // What the device does not have succeeds without a write.
  EXPECT_EQ(device->SetLED(1, 0, 1), ERR_NONE);
  EXPECT_EQ(device->SetLedMode(102), ERR_NONE);
  EXPECT_EQ(device->AssignButtonToMessage(1, 2, 0), ERR_NONE);
  EXPECT_TRUE(m_bus.TakeWrittenReports(attached.id).empty());
}

TEST_F(DeskMicrophoneBench, SerialSetterTakesAtMostEightCharacters) {
  Attached attached = Attach("1010 as=desk serial=OLD12345");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->SetSerialNumber("123456789"), ERR_INVALID_PARAMETER);
  EXPECT_EQ(device->SetSerialNumber(nullptr), ERR_INVALID_PARAMETER);
  EXPECT_TRUE(m_bus.TakeWrittenReports(attached.id).empty());
  EXPECT_EQ(microphone->Serial(), "OLD12345");
  char serial[9] = {};
  EXPECT_EQ(device->GetSerialNumber(serial, sizeof(serial)), ERR_NONE);
  EXPECT_STREQ(serial, "OLD12345");
  char small[8] = {};
  EXPECT_EQ(device->GetSerialNumber(small, sizeof(small)), ERR_INVALID_PARAMETER);
  // A shorter serial replaces the whole stored one.
  EXPECT_EQ(device->SetSerialNumber("AB"), ERR_NONE);
  EXPECT_EQ(device->GetSerialNumber(serial, sizeof(serial)), ERR_NONE);
  EXPECT_STREQ(serial, "AB");
}

TEST_F(DeskMicrophoneBench, AnswerStatusesMapToResults) {
  struct Case {
    uint8_t status;
    HidManagerError result;
  };
  const Case cases[] = {{1, ERR_NOT_SUPPORTED}, {2, ERR_DEVICE_BUSY}, {5, ERR_NONE}};
  Attach("1010 as=desk");
  ASSERT_NE(device, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    microphone->SetAnswerStatus(c.status);
    EXPECT_EQ(device->SetZMRNumber(0x0203), c.result);
    uint16_t model = 0;
    device->GetZMRNumber(&model);
    // The stored copy follows only a success.
    EXPECT_EQ(model, c.result == ERR_NONE ? 0x0203 : 1010);
    EXPECT_EQ(device->ResetToFactoryDefaults(), c.result);
    _KVXUSB_DeviceConfiguration record = {};
    EXPECT_EQ(device->GetDeviceConfiguration(&record), c.result);
  }
}

TEST_F(DeskMicrophoneBench, EventsInsteadOfAnAnswer) {
  Attached attached = Attach("1010 as=desk events=3 mic=4");
  ASSERT_NE(device, nullptr);
  // A few events before the answer are read over.
  uint16_t model = 0;
  EXPECT_EQ(device->SetZMRNumber(0x0102), ERR_NONE);
  device->GetZMRNumber(&model);
  EXPECT_EQ(model, 0x0102);

  // Events for 2.5 s: after 2000 ms the event in hand is taken as the answer and fails.
  std::vector<simbus::SimStep> events(25, simbus::SimStep{100, microphone->StatusEventReport(4)});
  m_bus.OnOutputReport(attached.id, simbus::MatchPrefix({0, 0x81, 0x02}), events, 1);
  _KVXUSB_DeviceConfiguration record = {};
  const DWORD start = GetTickCount();
  EXPECT_EQ(device->GetDeviceConfiguration(&record), ERR_READ_REPORT);
  EXPECT_GE(GetTickCount() - start, 1900u);
}

TEST_F(DeskMicrophoneBench, ShortAnswersFail) {
  // Answers cut to 5 bytes after the report id: the echo and status arrive, data 1 does not.
  Attach("1010 as=desk input=6");
  ASSERT_NE(device, nullptr);
  uint16_t model = 1;
  device->GetZMRNumber(&model);
  EXPECT_EQ(model, 0);  // the model answer lacks its high byte
  _KVXUSB_DeviceConfiguration record = {};
  EXPECT_EQ(device->GetDeviceConfiguration(&record), ERR_READ_REPORT);
  EXPECT_EQ(device->ResetToFactoryDefaults(), ERR_NONE);  // needs no data
}

TEST_F(DeskMicrophoneBench, MicrophoneStatusEvents) {
  Attached attached = Attach("1010 as=desk");
  ASSERT_NE(device, nullptr);
  for (uint8_t status : {uint8_t{1}, uint8_t{0}, uint8_t{200}}) {
    ASSERT_TRUE(m_bus.PushInputReport(attached.id, microphone->StatusEventReport(status)));
    ASSERT_TRUE(m_log.WaitForCount(1));
    const auto messages = m_log.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].uMsg, KVXUSB_MSG_STATUS);
    EXPECT_EQ(messages[0].param1, KVXUSB_STATUS_MICROPHONE);
    EXPECT_EQ(messages[0].param2, status);
  }
  // Other reports send nothing.
  Bytes other = microphone->StatusEventReport(3);
  other[2] = 2;
  ASSERT_TRUE(m_bus.PushInputReport(attached.id, other));
  ASSERT_TRUE(WaitForReader(attached));
  EXPECT_FALSE(m_log.WaitForCount(1, 200));
}

TEST_F(DeskMicrophoneBench, AReportTooShortForTheStatusIsDropped) {
  Attached attached = Attach("1010 as=desk input=5");
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(m_bus.PushInputReport(attached.id, microphone->StatusEventReport(1)));
  ASSERT_TRUE(WaitForReader(attached));
  EXPECT_FALSE(m_log.WaitForCount(1, 300));
}

TEST_F(DeskMicrophoneBench, UpgradeChecksBeforeTheThread) {
  Attached attached = Attach("1010 as=desk");
  ASSERT_NE(device, nullptr);
  Bytes otherKind = DeskImage(600);
  otherKind[0] = 'X';
  struct Case {
    const char* name;
    Bytes image;
    uint8_t refusal;
    HidManagerError result;
    bool asked;
  };
  const Case cases[] = {
      {"other kind", otherKind, 0, ERR_IMAGE_MISMATCH, false},
      {"no whole chunk", DeskImage(59), 0, ERR_IMAGE_MISMATCH, false},
      {"refused 1", DeskImage(125), 1, ERR_UPGRADE_RUNNING, true},
      {"refused 6", DeskImage(125), 6, ERR_UPGRADE_REFUSED_6, true},
      {"refused 7", DeskImage(125), 7, ERR_UPGRADE_REFUSED_7, true},
      {"refused 8", DeskImage(125), 8, ERR_UPGRADE_REFUSED_8, true},
      {"refused otherwise", DeskImage(125), 3, ERR_DEVICE_BUSY, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    microphone->SetUpgradeRefusal(c.refusal);
    EXPECT_EQ(device->UpgradeFirmware(c.image.data(), static_cast<uint32_t>(c.image.size())),
              c.result);
    const std::vector<Bytes> written = m_bus.TakeWrittenReports(attached.id);
    if (!c.asked) {
      EXPECT_TRUE(written.empty());
      continue;
    }
    const uint32_t size = static_cast<uint32_t>(c.image.size());
    EXPECT_EQ(written, std::vector<Bytes>{RequestReport(0x03, 0x01,
                                                        {static_cast<uint8_t>(size), 0, 0, 0})});
  }
  EXPECT_EQ(device->UpgradeFirmware(nullptr, 600), ERR_IMAGE_MISMATCH);
  EXPECT_TRUE(m_log.Take().empty());
}

// The chunk requests an upgrade thread wrote, in order (the permission request left out).
std::vector<Bytes> ChunkRequests(const std::vector<Bytes>& written) {
  std::vector<Bytes> chunks;
  for (const Bytes& report : written) {
    if (report[1] == 0x03 && report[2] == 0x02) chunks.push_back(report);
  }
  return chunks;
}

std::vector<uint64_t> StatusValues(const std::vector<DeviceMessage>& messages, uint32_t status) {
  std::vector<uint64_t> values;
  for (const DeviceMessage& m : messages) {
    if (m.uMsg == KVXUSB_MSG_STATUS && m.param1 == status) values.push_back(m.param2);
  }
  return values;
}

// What the device answers to a chunk it was waited for decides how the upgrade goes on: the
// next chunk (progress by the plan, no message after the last), the end with progress 100
// (answer 4), or the end with 26 and the answer's code (5 gives 1).
TEST_F(DeskMicrophoneBench, TheUpgradeThreadSendsWholeChunksUntilTheDeviceEndsIt) {
  kvxtest::Watchdog watchdog(std::chrono::seconds(30), "DeskUpgrade");
  struct Case {
    uint8_t chunkAnswer;
    std::vector<uint64_t> progress;
    std::vector<uint64_t> done;
  };
  const Case cases[] = {
      {0, {0, 1}, {}},
      {4, {0, 100}, {}},
      {5, {0}, {1}},
  };
  Attached attached = Attach("1010 as=desk");
  ASSERT_NE(device, nullptr);
  // 125 bytes: two whole chunks, the second waited for; the 5 bytes left over are not sent.
  const Bytes image = DeskImage(125);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.chunkAnswer));
    microphone->SetChunkAnswer(c.chunkAnswer);
    ASSERT_EQ(device->UpgradeFirmware(image.data(), 125), ERR_NONE);
    const size_t expected = c.progress.size() + c.done.size();
    ASSERT_TRUE(m_log.WaitForCount(expected));
    EXPECT_FALSE(m_log.WaitForCount(expected + 1, 300));
    const auto messages = m_log.Take();
    EXPECT_EQ(StatusValues(messages, KVXUSB_STATUS_UPGRADE_PROGRESS), c.progress);
    EXPECT_EQ(StatusValues(messages, KVXUSB_STATUS_UPGRADE_DONE), c.done);
    const std::vector<Bytes> chunks = ChunkRequests(m_bus.TakeWrittenReports(attached.id));
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 60, chunks[0].begin() + 5));
    EXPECT_TRUE(std::equal(image.begin() + 60, image.begin() + 120, chunks[1].begin() + 5));
  }
}

TEST_F(DeskMicrophoneBench, CloseDuringAnUpgradeStopsItSilently) {
  kvxtest::Watchdog watchdog(std::chrono::seconds(30), "DeskUpgradeClose");
  Attached attached = Attach("1010 as=desk");
  ASSERT_NE(device, nullptr);
  const Bytes image = DeskImage(60 * 4000);
  ASSERT_EQ(device->UpgradeFirmware(image.data(), static_cast<uint32_t>(image.size())), ERR_NONE);
  ASSERT_TRUE(m_log.WaitFor([](const DeviceMessage& m) {
    return m.param1 == KVXUSB_STATUS_UPGRADE_PROGRESS && m.param2 >= 1;
  }));
  EXPECT_EQ(device->UpgradeFirmware(image.data(), static_cast<uint32_t>(image.size())),
            ERR_UPGRADE_RUNNING);
  EXPECT_TRUE(device->CloseHidDevice());
  m_log.Take();
  m_bus.TakeWrittenReports(attached.id);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(m_log.Take().empty());
  EXPECT_TRUE(m_bus.TakeWrittenReports(attached.id).empty());
}

TEST(SimDeskMicrophoneSpecTest, TextForm) {
  simbus::SimDeskMicrophoneSpec spec;
  std::string error;
  ASSERT_TRUE(simbus::ParseDeskMicrophoneSpecText(
      "1011 as=desk vendor=0x0912 serial=AB12 model=1010 fw=2.9 status=2 mic=3 events=1 "
      "refuse=7 chunk=4 input=20",
      spec, error))
      << error;
  EXPECT_EQ(spec.product, 1011);
  EXPECT_EQ(spec.vendor, 0x0912);
  EXPECT_EQ(spec.serial, "AB12");
  EXPECT_EQ(spec.model, 1010);
  EXPECT_EQ(spec.fwMajor, 2);
  EXPECT_EQ(spec.fwMinor, 9);
  EXPECT_EQ(spec.answerStatus, 2);
  EXPECT_EQ(spec.microphoneStatus, 3);
  EXPECT_EQ(spec.eventsBeforeAnswer, 1);
  EXPECT_EQ(spec.upgradeRefusal, 7);
  EXPECT_EQ(spec.chunkAnswer, 4);
  EXPECT_EQ(spec.inputReportLength, 20);
  EXPECT_TRUE(simbus::IsDeskMicrophoneText("1010 as=desk"));
  EXPECT_FALSE(simbus::IsDeskMicrophoneText("1010 as=ci"));

  const char* bad[] = {"", "x as=desk", "1010 as=ci", "1010 serial=123456789", "1010 input=1",
                       "1010 input=66", "1010 status=256", "1010 colour=red"};
  for (const char* text : bad) {
    EXPECT_FALSE(simbus::ParseDeskMicrophoneSpecText(text, spec, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

// ---- Support switches ----------------------------------------------------------------------------

class DeskMicrophoneManagerBench : public ::testing::Test {
 protected:
  static CHidManager::Options Options() {
    CHidManager::Options options;
    options.createDiskDevice = nullptr;
    options.installWaitMs = 2000;
    options.installPollMs = 100;
    return options;
  }

  uint32_t DevicesListedWith(QuenmarkSupport quenmark, Dolvane4Support dolvane4) {
    CHidManager manager(Options());
    EXPECT_EQ(manager.Open(0, m_log.CallbackValue(), GetModuleHandleW(nullptr), 1, m_log.Context(),
                           ORVELLO_SUPPORT_NONE, quenmark, dolvane4),
              ERR_NONE);
    const uint32_t count = manager.GetNumHidDevices(0);
    EXPECT_EQ(manager.Close(0), ERR_NONE);
    return count;
  }

  simbus::SimHidBus m_bus;
  kvxusb::ScopedHidSystem m_install{&m_bus};
  familytest::PrivateCurrentUser m_registry;
  kvxtest::DeviceCallbackRecorder m_log;
};

TEST_F(DeskMicrophoneManagerBench, RefusedUnderMethodOnesSwitchesAdmittedUnder428s) {
  auto microphone = std::make_shared<simbus::SimDeskMicrophone>(simbus::SimDeskMicrophoneSpec{});
  m_bus.AddDevice(simbus::DeskMicrophoneDevice(microphone));
  // Method 1 carries none of the switches: each is 1, without devices of that kind.
  EXPECT_EQ(DevicesListedWith(QUENMARK_SUPPORT_NONE, DOLVANE4_SUPPORT_NONE), 0u);
  // 428 with desk microphones together with the others.
  EXPECT_EQ(DevicesListedWith(QUENMARK_SUPPORT_ALL, DOLVANE4_SUPPORT_NONE), 1u);
  // 420/428 with desk microphones only.
  EXPECT_EQ(DevicesListedWith(QUENMARK_SUPPORT_ONLY, DOLVANE4_SUPPORT_NONE), 1u);
  EXPECT_EQ(m_bus.OpenHandleCount(), 0);
}

}  // namespace
