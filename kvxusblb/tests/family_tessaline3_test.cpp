// The third-generation microphone and the other line's variant over the simulated nine-byte
// microphone: identity by model, the busy gate, status reports, feature gates, which images
// start an upgrade, the upgrade on the wire, and a close or unplug while it runs.
#include <gtest/gtest.h>

#define KVX_LOG_TAG "KVXUSBLB"

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

#include "CommonLib/ScopedHandle2.h"
#include "CommonLib/StoppableThread.h"
#include "SimBus/SimNineByteMicrophone.h"
#include "device/command/CmdMutex.h"
#include "families/handmicrophones/UsbDolvane4HidDevice.h"
#include "families/handmicrophones/UsbTessaline3HidDevice.h"
#include "family_bench.h"
#include "kvxusblb/HidManager.h"
#include "kvxusblb/testing/Watchdog.h"

using familytest::FamilyBench;
using kvxtest::DeviceMessage;
using simbus::Bytes;

namespace {

constexpr USHORT kVariantVendor = 0x0554;

struct Plugged {
  uint16_t model = 3100;
  uint16_t product = 3100;
  USHORT vendor = familytest::kMaker;
  uint8_t fwMajor = 1;
  uint16_t fwMinor = 17;
  uint8_t flags = 0;
  std::array<uint8_t, 4> status = {};
};

// Images by kind (FirmwareMetadata's tags): "TL3" at 68 with its version at 80..83, the
// three-letter tags at 192 with the version at 204..207.
Bytes Tl3Image(size_t size, uint8_t major, uint8_t minor) {
  Bytes image(size);
  for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
  std::memcpy(&image[68], "TL3", 3);
  image[80] = major;
  image[82] = 0;
  image[83] = minor;
  return image;
}
Bytes TaggedImage(const char* tag, size_t size = 400) {
  Bytes image(size, 0x11);
  std::memcpy(&image[192], tag, std::strlen(tag));
  return image;
}
// A two-part image split at s (u16 little-endian at 211).
Bytes TwoPartImage(uint16_t s, size_t size = 400) {
  Bytes image = TaggedImage("TLN", size);
  image[211] = static_cast<uint8_t>(s);
  image[212] = static_cast<uint8_t>(s >> 8);
  return image;
}

// An input or output report: report id 0, then the payload (its byte k is report byte k + 1).
Bytes Frame(const Bytes& payload) {
  Bytes report(10, 0);
  std::copy(payload.begin(), payload.end(), report.begin() + 1);
  return report;
}

bool IsStatus(const DeviceMessage& m, uint32_t status) {
  return m.uMsg == KVXUSB_MSG_STATUS && m.param1 == status;
}

class Tessaline3Bench : public FamilyBench {
 protected:
  Attached Attach(const Plugged& plugged) {
    simbus::SimMicrophoneSpec spec;
    spec.product = plugged.product;
    spec.vendor = plugged.vendor;
    spec.model = plugged.model;
    spec.fwMajor = plugged.fwMajor;
    spec.fwMinor = plugged.fwMinor;
    spec.flags = plugged.flags;
    spec.status = plugged.status;
    microphone = std::make_shared<simbus::SimNineByteMicrophone>(spec);
    Attached attached = FamilyBench::Attach(simbus::MicrophoneDevice(microphone));
    m_bus.TakeWrittenReports(attached.id);
    return attached;
  }
  UsbTessaline3HidDevice* Device(const Attached& attached) {
    return dynamic_cast<UsbTessaline3HidDevice*>(attached.device.get());
  }
  void Restart() {
    m_list.reset();
    m_list = std::make_unique<UsbHidDeviceList>(m_factory);
    m_log.Take();
  }
  // The statuses of one kind, in order (dwParam2 of each).
  std::vector<uint64_t> StatusValues(const std::vector<DeviceMessage>& messages, uint32_t status) {
    std::vector<uint64_t> values;
    for (const DeviceMessage& m : messages) {
      if (IsStatus(m, status)) values.push_back(m.param2);
    }
    return values;
  }
  bool WaitForFinalProgress() {
    return m_log.WaitFor([](const DeviceMessage& m) {
      return IsStatus(m, KVXUSB_STATUS_UPGRADE_PROGRESS) && m.param2 == 100;
    });
  }

  DeviceFactory m_factory = ReportLevelFamilyFactory();
  std::shared_ptr<simbus::SimNineByteMicrophone> microphone;
};

TEST_F(Tessaline3Bench, ArrivalGivesClassTypeTypeNameAndDeviceIdByModel) {
  struct Case {
    Plugged plugged;
    std::type_index type;
    uint32_t deviceType;
    const char* typeName;
  };
  const Case cases[] = {
      {{3100, 3100}, typeid(UsbTessaline3HidDevice), 5, "3100"},
      {{3110, 3101}, typeid(UsbTessaline3HidDevice), 5, "3110"},
      {{3999, 3102}, typeid(UsbTessaline3HidDevice), 5, "3300"},
      {{3500, 3100}, typeid(UsbTessaline3HidDevice), 6, "3500"},
      {{3700, 3100}, typeid(UsbTessaline3HidDevice), 8, "TLP3700"},
      {{4010, 4009}, typeid(UsbTessaline3HidDevice), 9, "TLP4010"},
      {{6001, 4000}, typeid(UsbTessaline3HidDevice), 10, "PTL6000"},
      {{5000, 4000}, typeid(UsbTessaline3HidDevice), 13, "PTL5000"},
      {{100, 197, kVariantVendor}, typeid(UsbDolvane4HidDevice), 32, "DV4_0100"},
      {{100, 100, kVariantVendor}, typeid(UsbDolvane4HidDevice), 32, "DV4_0100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.plugged.model << " on " << c.plugged.product);
    Attached attached = Attach(c.plugged);
    ASSERT_TRUE(attached.device);
    EXPECT_EQ(std::type_index(typeid(*attached.device)), c.type);
    EXPECT_EQ(attached.device->GetDeviceType(), c.deviceType);
    EXPECT_STREQ(attached.device->GetDeviceTypeName(), c.typeName);
    EXPECT_EQ(attached.device->GetDeviceId(), (uint32_t{c.plugged.model} << 16) | c.plugged.vendor);
    _KVXUSB_DeviceInfo info = {};
    EXPECT_EQ(attached.device->GetDeviceInfo(&info), ERR_NONE);
    EXPECT_STREQ(info.FirmwareVersion, "1.17");
    Restart();
  }
}

TEST_F(Tessaline3Bench, TheVariantOwnsItsModelNumber) {
  Attached attached = Attach({100, 197, kVariantVendor});
  ASSERT_TRUE(attached.device);
  uint16_t model = 0;
  EXPECT_EQ(attached.device->GetZMRNumber(&model), ERR_NONE);
  EXPECT_EQ(model, 100);
  EXPECT_EQ(attached.device->SetZMRNumber(3100), ERR_NOT_SUPPORTED);
  uint32_t mode = 7;
  EXPECT_EQ(attached.device->SetTL2Mode(1), ERR_NONE);
  EXPECT_EQ(attached.device->GetTL2Mode(&mode), ERR_NONE);
  EXPECT_EQ(mode, 0u);
  EXPECT_TRUE(m_bus.TakeWrittenReports(attached.id).empty());
}

TEST_F(Tessaline3Bench, ABusyWirelessDeviceGatesTheSetNotTheGet) {
  // Field 0 = 2: the device is busy until a status report clears it.
  Attached attached = Attach({4000, 4000, familytest::kMaker, 1, 17, 0, {2, 0, 0, 0}});
  ASSERT_TRUE(attached.device);
  EXPECT_FALSE(Device(attached)->IsReady());
  EXPECT_EQ(attached.device->AssignButtonToEvent(ConfigButtons{1}, ConfigEvents{5}),
            ERR_DEVICE_BUSY);
  EXPECT_EQ(attached.device->UpgradeFirmware(TaggedImage("TLAP").data(), 400), ERR_DEVICE_BUSY);
  EXPECT_TRUE(m_bus.TakeWrittenReports(attached.id).empty());
  ConfigEvents event{};
  EXPECT_EQ(attached.device->GetButtonEvent(ConfigButtons{1}, &event), ERR_NONE);
  EXPECT_EQ(m_bus.TakeWrittenReports(attached.id),
            std::vector<Bytes>{Frame({0x81, 0, 0, 0, 0, 0, 0, 0, 1})});

  EXPECT_TRUE(m_bus.PushInputReport(attached.id, Frame({0x94, 0, 0, 0, 0, 0, 0, 0, 0})));
  ASSERT_TRUE(m_log.WaitFor([](const DeviceMessage& m) { return IsStatus(m, 20); }));
  EXPECT_TRUE(Device(attached)->IsReady());
  EXPECT_EQ(attached.device->AssignButtonToEvent(ConfigButtons{1}, ConfigEvents{5}), ERR_NONE);
}

TEST_F(Tessaline3Bench, StatusGapStatusAndMotionReports) {
  Attached attached = Attach({4000, 4000, familytest::kMaker, 1, 17, 0, {0, 0, 0, 0}});
  ASSERT_TRUE(attached.device);
  struct Expected {
    uint32_t uMsg;
    uint64_t param1, param2;
  };
  struct Case {
    const char* name;
    Bytes payload;
    std::vector<Expected> messages;
    DWORD delivered = 0;  // bytes the read gives; 0: the whole report
  };
  const Case cases[] = {
      // Fields 0..3 in bytes 2, 4, 6, 7; field 3 first, then 0, 1 (after buttons 2, 3), 2.
      {"every field",
       {0x94, 1, 0, 4, 0, 6, 7},
       {{KVXUSB_MSG_STATUS, 28, 7},
        {KVXUSB_MSG_STATUS, 20, 1},
        {KVXUSB_MSG_BUTTON, 2, 0},
        {KVXUSB_MSG_BUTTON, 3, 0},
        {KVXUSB_MSG_STATUS, 21, 4},
        {KVXUSB_MSG_STATUS, 24, 6}}},
      {"nothing changed", {0x94, 1, 0, 4, 0, 6, 7}, {}},
      {"gap status", {0x9D, 0, 0, 0, 0, 0, 0, 0x12, 0x34}, {{KVXUSB_MSG_STATUS, 22, 0x1234}}},
      {"motion", {0x9E, 0, 0, 0, 0, 0, 0, 0x12, 0x34}, {{KVXUSB_MSG_STATUS, 27, 0x34}}},
      // Reports cut before the last byte their kind reads are dropped: the zeros the reader
      // fills in are no field gone to 0 and no gap status or motion of 0.
      {"status without field 3", {0x94, 1, 0, 4, 0, 6, 7}, {}, 7},
      {"status with all four fields", {0x94, 1, 0, 4, 0, 5, 7}, {{KVXUSB_MSG_STATUS, 24, 5}}, 8},
      {"gap status without byte 9", {0x9D, 0, 0, 0, 0, 0, 0, 0x12, 0x34}, {}, 9},
      {"motion without byte 9", {0x9E, 0, 0, 0, 0, 0, 0, 0x12, 0x34}, {}, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.delivered != 0) m_bus.ShortNextRead(attached.id, c.delivered);
    EXPECT_TRUE(m_bus.PushInputReport(attached.id, Frame(c.payload)));
    EXPECT_TRUE(WaitForReader(attached));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<DeviceMessage> messages = m_log.Take();
    ASSERT_EQ(messages.size(), c.messages.size());
    for (size_t i = 0; i < messages.size(); ++i) {
      EXPECT_EQ(messages[i].uMsg, c.messages[i].uMsg) << i;
      EXPECT_EQ(messages[i].param1, c.messages[i].param1) << i;
      EXPECT_EQ(messages[i].param2, c.messages[i].param2) << i;
    }
  }
}

TEST_F(Tessaline3Bench, FeatureGatesByFamilyAndFirmware) {
  struct Case {
    Plugged plugged;
    bool browser, newModes, keyboard, tl2, lastButtons;
  };
  const Case cases[] = {
      {{3100, 3100, familytest::kMaker, 9, 99}, false, false, false, true, false},
      {{3100, 3100, familytest::kMaker, 1, 64}, false, false, false, false, false},
      {{3500, 3100, familytest::kMaker, 2, 49}, false, false, false, false, false},
      {{3500, 3100, familytest::kMaker, 2, 50}, false, false, true, false, false},
      {{3500, 3100, familytest::kMaker, 2, 53}, false, false, true, false, true},
      {{3500, 3100, familytest::kMaker, 2, 59}, false, true, true, false, true},
      {{3700, 3100, familytest::kMaker, 3, 48}, false, false, true, false, true},
      {{3700, 3100, familytest::kMaker, 3, 49}, true, true, true, false, true},
      {{4000, 4000, familytest::kMaker, 4, 48}, true, false, true, false, true},
      {{4000, 4000, familytest::kMaker, 4, 49}, true, true, true, false, true},
      {{6001, 4000, familytest::kMaker, 1, 0}, true, true, false, false, false},
      // The minor version is compared as one byte: 1.300 is 1.44.
      {{3100, 3100, familytest::kMaker, 1, 300}, false, false, false, false, false},
      {{100, 197, kVariantVendor, 1, 0}, true, true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.plugged.model << " " << int{c.plugged.fwMajor} << "."
                                    << c.plugged.fwMinor);
    Attached attached = Attach(c.plugged);
    ASSERT_TRUE(attached.device);
    UsbTessaline3HidDevice* device = Device(attached);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->IsBrowserEventSupported(), c.browser);
    EXPECT_EQ(device->IsNewModesEventSupported(), c.newModes);
    EXPECT_EQ(device->IsKeyboardEventSupported(), c.keyboard);
    EXPECT_EQ(device->IsTL2ModeSupported(), c.tl2);
    EXPECT_EQ(device->IsLastButtonEventsSupported(), c.lastButtons);
    // A closed gate answers 12 without touching the device.
    if (!c.keyboard) {
      uint32_t mode = 0;
      EXPECT_EQ(device->GetKeyboardMode(&mode), ERR_NOT_SUPPORTED);
      EXPECT_EQ(device->SetKeyboardMode(1), ERR_NOT_SUPPORTED);
      EXPECT_TRUE(m_bus.TakeWrittenReports(attached.id).empty());
    }
    Restart();
  }
}

// The slots behind the feature gates and the button rules: a closed gate or a refused button
// gives 12, a value with the trigger or flag bit 22, and neither touches the device.
TEST_F(Tessaline3Bench, GatedSlotsByFamilyAndFirmware) {
  using Tl3 = UsbTessaline3HidDevice;
  const auto premium = [](uint16_t minor) {
    return Plugged{3500, 3100, familytest::kMaker, 2, minor};
  };
  const auto touch = [](uint16_t minor) {
    return Plugged{3700, 3100, familytest::kMaker, 3, minor};
  };
  const auto keyboardEvent = [](uint32_t button) {
    return [button](Tl3& d) {
      return d.AssignButtonToKeyboardEvent(static_cast<ConfigButtons>(button), 1, 2, 3);
    };
  };
  const auto keyboardMode = [](uint32_t mode) {
    return [mode](Tl3& d) { return d.SetKeyboardMode(mode); };
  };
  const auto browserEvent = [](Tl3& d) {
    return d.AssignButtonToBrowserEvent(ConfigButtons{1}, 1, 2, 3, 0);
  };
  const auto buttonEvent = [](uint32_t button, uint32_t event) {
    return [button, event](Tl3& d) {
      return d.AssignButtonToEvent(static_cast<ConfigButtons>(button),
                                   static_cast<ConfigEvents>(event));
    };
  };
  struct Case {
    const char* name;
    Plugged plugged;
    std::function<HidManagerError(Tl3&)> call;
    HidManagerError status;
    size_t written;
  };
  const Case cases[] = {
      {"keyboard event below 2.50", premium(49), keyboardEvent(1), ERR_NOT_SUPPORTED, 0},
      {"keyboard event from 2.50", premium(50), keyboardEvent(1), ERR_NONE, 1},
      {"keyboard event on button 16", premium(50), keyboardEvent(16), ERR_NOT_SUPPORTED, 0},
      {"keyboard mode 1 below 2.50", premium(49), keyboardMode(1), ERR_NOT_SUPPORTED, 0},
      {"keyboard mode 2 without browser events", premium(59), keyboardMode(2), ERR_NOT_SUPPORTED,
       0},
      {"keyboard mode 3 below 2.59", premium(58), keyboardMode(3), ERR_NOT_SUPPORTED, 0},
      {"keyboard mode 5 from 2.59", premium(59), keyboardMode(5), ERR_NONE, 1},
      {"keyboard mode 6 has no gate", {3100}, keyboardMode(6), ERR_NONE, 1},
      // 0x101 would reach the device as mode 1, past the keyboard gate.
      {"keyboard mode wider than a byte", {3100}, keyboardMode(0x101), ERR_INVALID_PARAMETER, 0},
      {"TL2 mode wider than a byte", {3100, 3100, familytest::kMaker, 1, 65},
       [](Tl3& d) { return d.SetTL2Mode(0x102); }, ERR_INVALID_PARAMETER, 0},
      {"browser event below 3.49 on a touch", touch(48), browserEvent, ERR_NOT_SUPPORTED, 0},
      {"browser event from 3.49 on a touch", touch(49), browserEvent, ERR_NONE, 1},
      {"factory defaults on a premium", premium(59),
       [](Tl3& d) { return d.ResetToFactoryDefaults(); }, ERR_NOT_SUPPORTED, 0},
      {"factory defaults on a touch from 3.49", touch(49),
       [](Tl3& d) { return d.ResetToFactoryDefaults(); }, ERR_NONE, 1},
      {"new-modes event below 2.59", premium(58),
       [](Tl3& d) { return d.AssignButtonToNewModesEvent(3, ConfigButtons{1}, 1, 2, 3, 0); },
       ERR_NOT_SUPPORTED, 0},
      {"new-modes event with the flag bit in its first key", touch(49),
       [](Tl3& d) { return d.AssignButtonToNewModesEvent(3, ConfigButtons{1}, 128, 2, 3, 0); },
       ERR_INVALID_PARAMETER, 0},
      {"button event with the trigger bit", premium(59), buttonEvent(1, 128),
       ERR_INVALID_PARAMETER, 0},
      {"button event 16", premium(59), buttonEvent(1, 16), ERR_NOT_SUPPORTED, 0},
      {"button 7 on the plain generation", {3100}, buttonEvent(7, 5), ERR_NOT_SUPPORTED, 0},
      {"button 7 on a premium: asked, then written", premium(59), buttonEvent(7, 5), ERR_NONE, 2},
      {"button 18 on a premium", premium(59), buttonEvent(18, 5), ERR_NOT_SUPPORTED, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Attached attached = Attach(c.plugged);
    ASSERT_TRUE(attached.device);
    UsbTessaline3HidDevice* device = Device(attached);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(c.call(*device), c.status);
    EXPECT_EQ(m_bus.TakeWrittenReports(attached.id).size(), c.written);
    Restart();
  }
}

// The device's last button events, replayed through the live mapper: the final message is the
// last event, the one before it the second-last (0 where there is none).
TEST_F(Tessaline3Bench, LastButtonEventsAreTheReplayedMessages) {
  struct Case {
    const char* name;
    Plugged plugged;
    uint32_t direct;
    Bytes answered;  // b0..b7; empty: the query's write fails
    HidManagerError status;
    uint16_t last, secondLast;
  };
  const Plugged premium{3500, 3100, familytest::kMaker, 2, 53};
  const Plugged usPremium{3510, 3100, familytest::kMaker, 2, 53};
  const Case cases[] = {
      // Pairs (b1, b0) .. (b7, b6): record pressed, then released.
      {"press and release", premium, 0, {0, 0x01, 0, 0, 0, 0, 0, 0}, ERR_NONE, 7, 6},
      // Stop held through all four pairs: one press, nothing more.
      {"one message", premium, 0, {0, 0x02, 0, 0x02, 0, 0x02, 0, 0x02}, ERR_NONE, 2, 0},
      {"nothing pressed", premium, 0, {0, 0, 0, 0, 0, 0, 0, 0}, ERR_NONE, 0, 0},
      // The second byte of a pair is buttons 11..18: button 11 sends 22, its release 23.
      {"second byte", premium, 0, {0x01, 0, 0, 0, 0, 0, 0, 0}, ERR_NONE, 23, 22},
      // The US model's mapper in direct mode: record, then stop pressed as record goes.
      {"US style in direct mode", usPremium, 1, {0, 0x01, 0, 0x02, 0, 0, 0, 0}, ERR_NONE, 25, 24},
      {"query fails", premium, 0, {}, ERR_WRITE_REPORT, 0, 0},
      {"below 2.53", {3500, 3100, familytest::kMaker, 2, 52}, 0, {1, 1, 1, 1, 1, 1, 1, 1},
       ERR_NOT_SUPPORTED, 9, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Attached attached = Attach(c.plugged);
    ASSERT_TRUE(attached.device);
    EXPECT_EQ(attached.device->SetDirectMode(c.direct), ERR_NONE);
    if (c.answered.empty()) {
      m_bus.FailNextWrite(attached.id, ERROR_GEN_FAILURE);
    } else {
      Bytes answer = {0xA2};
      answer.insert(answer.end(), c.answered.begin(), c.answered.end());
      m_bus.OnOutputReport(attached.id, simbus::MatchPrefix({0x00, 0xA2}), {{0, Frame(answer)}},
                           1);
    }
    uint16_t last = 9, secondLast = 9;
    EXPECT_EQ(attached.device->GetLastButtonEvents(&last, &secondLast), c.status);
    EXPECT_EQ(last, c.last);
    EXPECT_EQ(secondLast, c.secondLast);
    const std::vector<Bytes> written = m_bus.TakeWrittenReports(attached.id);
    if (c.status == ERR_NOT_SUPPORTED) {
      EXPECT_TRUE(written.empty());
    } else if (c.status == ERR_NONE) {
      EXPECT_EQ(written, std::vector<Bytes>{Frame({0xA2})});
    }
    // Replayed, not sent.
    EXPECT_TRUE(m_log.TakeButtons().empty());
    Restart();
  }
}

TEST_F(Tessaline3Bench, WhichImagesStartAnUpgrade) {
  struct Case {
    const char* name;
    Plugged plugged;
    Bytes image;
    HidManagerError status;
    uint32_t sent = 0;  // the bytes announced with 0x90 and sent
  };
  const Case cases[] = {
      {"plain image on the plain generation", {3100}, Tl3Image(84, 1, 50), ERR_NONE, 84},
      {"...refused with flag bit 1", {3100, 3100, familytest::kMaker, 1, 17, 2},
       Tl3Image(84, 1, 50), ERR_IMAGE_MISMATCH},
      {"premium image on the plain generation", {3100}, Tl3Image(84, 1, 90), ERR_NONE, 84},
      {"premium image on a premium", {3500}, Tl3Image(84, 1, 90), ERR_NONE, 84},
      {"...refused with flag bit 1", {3500, 3100, familytest::kMaker, 1, 17, 2},
       Tl3Image(84, 1, 90), ERR_IMAGE_MISMATCH},
      {"plain image on a premium", {3500}, Tl3Image(84, 1, 50), ERR_IMAGE_MISMATCH},
      {"premium image on a touch", {3700}, Tl3Image(84, 1, 90), ERR_IMAGE_MISMATCH},
      {"touch image on a touch", {3700}, TaggedImage("TLP"), ERR_NONE, 400},
      {"touch image on a wireless", {4000, 4000}, TaggedImage("TLP"), ERR_IMAGE_MISMATCH},
      {"two-part image on a premium, first part", {3500, 3100, familytest::kMaker, 1, 17, 2},
       TwoPartImage(300), ERR_NONE, 300},
      {"two-part image on a premium, second part", {3500}, TwoPartImage(300), ERR_NONE, 100},
      {"two-part image split outside it", {3500}, TwoPartImage(500), ERR_IMAGE_MISMATCH},
      {"two-part image on a touch", {3700}, TwoPartImage(300), ERR_IMAGE_MISMATCH},
      {"untagged bytes", {3500}, Bytes(10, 0x55), ERR_IMAGE_MISMATCH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Attached attached = Attach(c.plugged);
    ASSERT_TRUE(attached.device);
    const uint32_t size = static_cast<uint32_t>(c.image.size());
    EXPECT_EQ(attached.device->UpgradeFirmware(c.image.data(), size), c.status);
    if (c.status == ERR_NONE) {
      EXPECT_TRUE(WaitForFinalProgress());
      size_t chunks = 0;
      for (const Bytes& report : m_bus.TakeWrittenReports(attached.id)) {
        if (report.size() > 1 && report[1] == 0x09) ++chunks;
      }
      EXPECT_EQ(microphone->AnnouncedImageSize(), c.sent);
      EXPECT_EQ(chunks, (c.sent + 7) / 8);
    } else {
      EXPECT_TRUE(m_bus.TakeWrittenReports(attached.id).empty());
    }
    Restart();
  }
}

TEST_F(Tessaline3Bench, An84ByteImageGoesInElevenChunksWithProgress0To9And100) {
  Attached attached = Attach({3500, 3100, familytest::kMaker, 1, 90, 0});
  ASSERT_TRUE(attached.device);
  const Bytes image = Tl3Image(84, 1, 90);
  ASSERT_EQ(attached.device->UpgradeFirmware(image.data(), 84), ERR_NONE);
  ASSERT_TRUE(WaitForFinalProgress());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  const std::vector<Bytes> written = m_bus.TakeWrittenReports(attached.id);
  ASSERT_EQ(written.size(), 1u + 11u + 1u);
  EXPECT_EQ(written[0], Frame({0x90, 0, 0, 0, 0, 0, 0, 0, 84}));
  for (size_t chunk = 0; chunk < 11; ++chunk) {
    Bytes payload = {0x09};
    for (size_t i = 0; i < 8; ++i) {
      const size_t at = chunk * 8 + i;
      payload.push_back(at < image.size() ? image[at] : 0);
    }
    EXPECT_EQ(written[1 + chunk], Frame(payload)) << "chunk " << chunk;
  }
  EXPECT_EQ(written[12], Frame({0x0A}));
  EXPECT_EQ(microphone->AnnouncedImageSize(), 84u);

  const std::vector<DeviceMessage> messages = m_log.Take();
  EXPECT_EQ(StatusValues(messages, KVXUSB_STATUS_UPGRADE_PROGRESS),
            (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 100}));
  EXPECT_TRUE(StatusValues(messages, KVXUSB_STATUS_UPGRADE_DONE).empty());

  // The same image on a touch model: refused before anything is written.
  Restart();
  Attached touch = Attach({3700});
  ASSERT_TRUE(touch.device);
  EXPECT_EQ(touch.device->UpgradeFirmware(image.data(), 84), ERR_IMAGE_MISMATCH);
  EXPECT_TRUE(m_bus.TakeWrittenReports(touch.id).empty());
}

TEST_F(Tessaline3Bench, UpgradeRefusalsByTheDevice) {
  const Bytes image = Tl3Image(84, 1, 90);
  {
    // The permission query says no: its status, no data.
    Attached attached = Attach({3500});
    microphone->SetUpgradeAllowed(false);
    EXPECT_EQ(attached.device->UpgradeFirmware(image.data(), 84), ERR_UPGRADE_NOT_ALLOWED);
    EXPECT_EQ(m_bus.TakeWrittenReports(attached.id).size(), 1u);
    Restart();
  }
  {
    // An unconfirmed checksum: progress to 100, then 26 with 1.
    Attached attached = Attach({3500});
    microphone->SetChecksumAccepted(false);
    ASSERT_EQ(attached.device->UpgradeFirmware(image.data(), 84), ERR_NONE);
    ASSERT_TRUE(m_log.WaitFor(
        [](const DeviceMessage& m) { return IsStatus(m, KVXUSB_STATUS_UPGRADE_DONE); }));
    const std::vector<DeviceMessage> messages = m_log.Take();
    EXPECT_EQ(StatusValues(messages, KVXUSB_STATUS_UPGRADE_DONE), (std::vector<uint64_t>{1}));
    EXPECT_EQ(StatusValues(messages, KVXUSB_STATUS_UPGRADE_PROGRESS).back(), 100u);
  }
}

TEST_F(Tessaline3Bench, TheVariantIsListedOnlyWhereItsSupportSwitchAdmitsIt) {
  simbus::SimMicrophoneSpec spec;
  spec.product = 197;
  spec.vendor = kVariantVendor;
  spec.model = 100;
  microphone = std::make_shared<simbus::SimNineByteMicrophone>(spec);
  m_bus.AddDevice(simbus::MicrophoneDevice(microphone));
  struct Case {
    Dolvane4Support support;
    uint32_t listed;
  };
  // The plain open passes "without the variant"; only the open with switches can admit it.
  const Case cases[] = {
      {DOLVANE4_SUPPORT_NONE, 0}, {DOLVANE4_SUPPORT_ALL, 1}, {DOLVANE4_SUPPORT_ONLY, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.support));
    CHidManager::Options options;
    options.createDiskDevice = nullptr;
    options.installWaitMs = 0;
    auto manager = std::make_unique<CHidManager>(std::move(options));
    ASSERT_EQ(manager->Open(0, m_log.CallbackValue(), GetModuleHandleW(nullptr), 1,
                            m_log.Context(), ORVELLO_SUPPORT_NONE, QUENMARK_SUPPORT_ALL,
                            c.support),
              ERR_NONE);
    EXPECT_EQ(manager->GetNumHidDevices(0), c.listed);
    manager->Close(0);
  }
}

// The third generation with its upgrade thread within reach of the tests.
class UpgradeThreadProbe : public UsbTessaline3HidDevice {
 public:
  // A handle of the test's own to the running or last upgrade thread; it stays valid after the
  // device is gone.
  HANDLE DuplicateUpgradeThread() const {
    HANDLE copy = nullptr;
    if (m_upgradeThread && m_upgradeThread->GetThreadHandle() != nullptr) {
      ::DuplicateHandle(::GetCurrentProcess(), m_upgradeThread->GetThreadHandle(),
                        ::GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0);
    }
    return copy;
  }
};

struct ThreadHandle {
  explicit ThreadHandle(HANDLE h) : holder(h) {}
  bool EndsWithin(DWORD ms) const {
    return holder && ::WaitForSingleObject(holder.Get(), ms) == WAIT_OBJECT_0;
  }
  ScopedHandle2 holder;
};

// Another thread of this process holds the command mutex until released; the destructor
// releases it and joins, so a failed assertion never leaves the thread running.
class CommandMutexHolderThread {
 public:
  CommandMutexHolderThread()
      : m_acquired(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        m_release(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        m_thread([this] {
          ScopedHandle2 handle;
          CmdMutex mutex(&handle);
          ::SetEvent(m_acquired.Get());
          ::WaitForSingleObject(m_release.Get(), INFINITE);
        }) {}
  ~CommandMutexHolderThread() { Release(); }
  CommandMutexHolderThread(const CommandMutexHolderThread&) = delete;
  CommandMutexHolderThread& operator=(const CommandMutexHolderThread&) = delete;

  bool Holds(DWORD ms) const { return ::WaitForSingleObject(m_acquired.Get(), ms) == WAIT_OBJECT_0; }
  void Release() {
    ::SetEvent(m_release.Get());
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  ScopedHandle2 m_acquired;
  ScopedHandle2 m_release;
  std::thread m_thread;
};

// An image long enough that the upgrade is still running when the device goes.
class Tessaline3UpgradeEndBench : public Tessaline3Bench {
 protected:
  Tessaline3UpgradeEndBench() {
    m_factory.SetCreator("UsbTessaline3HidDevice",
                         [] { return std::make_shared<UpgradeThreadProbe>(); });
    m_list = std::make_unique<UsbHidDeviceList>(m_factory);
  }
  HANDLE UpgradeThreadOf(const Attached& attached) {
    auto* probe = dynamic_cast<UpgradeThreadProbe*>(attached.device.get());
    return probe != nullptr ? probe->DuplicateUpgradeThread() : nullptr;
  }
  Attached StartLongUpgrade() {
    Attached attached = Attach({3500});
    const Bytes image = Tl3Image(64 * 1024, 1, 90);
    EXPECT_EQ(attached.device->UpgradeFirmware(image.data(), static_cast<uint32_t>(image.size())),
              ERR_NONE);
    EXPECT_TRUE(m_log.WaitFor([](const DeviceMessage& m) {
      return IsStatus(m, KVXUSB_STATUS_UPGRADE_PROGRESS) && m.param2 >= 1;
    }));
    return attached;
  }
  // Nothing reaches the callback after the close, and the thread has stopped writing.
  void ExpectSilenceAfterClose(const Attached& attached) {
    m_log.Take();
    m_bus.TakeWrittenReports(attached.id);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(m_log.Take().empty());
    EXPECT_TRUE(m_bus.TakeWrittenReports(attached.id).empty());
  }
};

TEST_F(Tessaline3UpgradeEndBench, CloseDuringAnUpgradeStopsItSilently) {
  kvxtest::Watchdog watchdog(std::chrono::seconds(30), "CloseDuringAnUpgrade");
  Attached attached = StartLongUpgrade();
  ASSERT_TRUE(attached.device);
  const ThreadHandle thread(UpgradeThreadOf(attached));
  ASSERT_TRUE(thread.holder);
  EXPECT_TRUE(attached.device->CloseHidDevice());
  EXPECT_TRUE(thread.EndsWithin(5000));
  ExpectSilenceAfterClose(attached);
  // The device object may go while nothing of it runs any more.
  std::weak_ptr<UsbHidDevice> gone = attached.device;
  attached.device.reset();
  Restart();
  EXPECT_TRUE(gone.expired());
}

TEST_F(Tessaline3UpgradeEndBench, UnplugDuringAnUpgradeReportsTheFailedChunkUntilClosed) {
  kvxtest::Watchdog watchdog(std::chrono::seconds(30), "UnplugDuringAnUpgrade");
  Attached attached = StartLongUpgrade();
  ASSERT_TRUE(attached.device);
  const ThreadHandle thread(UpgradeThreadOf(attached));
  m_bus.Unplug(attached.id);
  EXPECT_TRUE(m_log.WaitFor([](const DeviceMessage& m) {
    return IsStatus(m, KVXUSB_STATUS_UPGRADE_DONE) && m.param2 == 0;
  }));
  EXPECT_TRUE(thread.EndsWithin(5000));
  attached.device->CloseHidDevice();
  ExpectSilenceAfterClose(attached);
}

// A thread stuck in an exchange (here: waiting for the command mutex another holder keeps)
// does not hold up the close: the join gives up, the device can go, and the thread, which
// holds what it uses itself, stops before its next chunk once it gets the mutex, without a
// status.
TEST_F(Tessaline3UpgradeEndBench, ACloseThatCantWaitForTheThreadReturnsAndTheThreadEndsLater) {
  kvxtest::Watchdog watchdog(std::chrono::seconds(60), "CloseThatCantWait");
  Attached attached = StartLongUpgrade();
  ASSERT_TRUE(attached.device);
  const ThreadHandle thread(UpgradeThreadOf(attached));
  ASSERT_TRUE(thread.holder);
  CommandMutexHolderThread holder;
  ASSERT_TRUE(holder.Holds(10000));

  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(attached.device->CloseHidDevice());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(thread.EndsWithin(0)) << "the join gave up on a thread that still waits";
  std::weak_ptr<UsbHidDevice> gone = attached.device;
  attached.device.reset();
  m_list.reset();
  EXPECT_TRUE(gone.expired());
  m_log.Take();

  holder.Release();
  EXPECT_TRUE(thread.EndsWithin(10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(m_log.Take().empty());
  m_list = std::make_unique<UsbHidDeviceList>(m_factory);
}

TEST_F(Tessaline3UpgradeEndBench, ASecondUpgradeWhileOneRunsIsRefused) {
  kvxtest::Watchdog watchdog(std::chrono::seconds(30), "SecondUpgrade");
  Attached attached = StartLongUpgrade();
  ASSERT_TRUE(attached.device);
  const Bytes image = Tl3Image(84, 1, 90);
  EXPECT_EQ(attached.device->UpgradeFirmware(image.data(), 84), ERR_UPGRADE_NOT_ALLOWED);
  attached.device->CloseHidDevice();
}

}  // namespace
