// The device factory on the simulated HID bus: which class serves which interface, the
// collection tests, the recorders' extra collections, the refused devices, the fallback open,
// the per-user switch of the RM microphones, the model table, and the device-support policy.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

// Runs DeviceFactory against interfaces added to a simulated HID bus and checks which class name
// it picks, or that it creates nothing. The fixture swaps the creator of each named row for one
// that returns a NamedDevice carrying the row's class name, so tests compare strings and need no
// real device class. CreateDevice passes its side results, barcode marks and extra collections, to
// the host argument, where RecordingHost keeps them for the test to read. Rows of a table share
// one factory, bus and host, so host state must be reset between them. The last test uses
// DeviceSupportManager alone, with neither bus nor factory.
#define KVX_LOG_TAG "KVXUSBLB"
#include "CommonLib/Log.h"
#include "LogRecords.h"
#include "SimBus/SimHidBus.h"
#include "kvxusblb/DeviceFactory.h"
#include "kvxusblb/testing/ScratchUserRegistry.h"
#include "manager/DeviceSupportManager.h"

namespace {

using simbus::SimHidBus;

constexpr USAGE kVendorPage = 0xFFA0;
constexpr USAGE kConsumerPage = 0x000C;

// Stands for whichever class a row names.
class NamedDevice : public UsbHidDevice {
 public:
  explicit NamedDevice(std::string className) : className(std::move(className)) {}
  BOOL SaveDeviceData(HKEY) override { return 1; }
  BOOL LoadDeviceData(HKEY) override { return 1; }
  std::string className;
};

// Answers the factory's callbacks from plain fields: a test sets hasRecorder and capacity before
// CreateDevice and reads marks, pending and entries afterwards. Assigning a fresh RecordingHost
// resets them all at once.
class RecordingHost : public DeviceFactoryHost {
 public:
  // Returning false says that no recorder is listed yet; the factory then has to fall back to
  // SetPendingBarcode, which the barcode test checks through pending.
  bool MarkLastRecorderWithBarcode() override {
    if (!hasRecorder) return false;
    ++marks;
    return true;
  }
  void SetPendingBarcode(bool value) override { pending = value; }
  // Stores a copy, so the entry can still be examined after CreateDevice has returned. A full host
  // refuses without storing.
  bool AddChildInterfaceEntry(const ChildInterfaceEntry& entry) override {
    if (entries.size() >= capacity) return false;
    entries.push_back(entry);
    return true;
  }
  bool hasRecorder = false;
  int marks = 0;
  bool pending = false;
  size_t capacity = 29;
  std::vector<ChildInterfaceEntry> entries;
};

// An interface: ids, top-level collection, report lengths and the number of button caps.
simbus::SimDeviceSpec Interface(USHORT vendor, USHORT product, USAGE page = kVendorPage,
                                USAGE usage = 1, USHORT inputLength = 9, USHORT outputLength = 9,
                                USHORT buttonCaps = 1) {
  simbus::SimDeviceSpec spec;
  spec.vendorId = vendor;
  spec.productId = product;
  spec.serialNumber = L"SN42";
  spec.caps.usagePage = page;
  spec.caps.usage = usage;
  spec.caps.inputReportByteLength = inputLength;
  spec.caps.outputReportByteLength = outputLength;
  // Each button field covers a single usage, its minimum and maximum being equal: i = 0 gives
  // usage 1, i = 1 gives usage 2. The number of caps therefore equals buttonCaps, which is what
  // the recorder tests vary.
  for (USHORT i = 0; i < buttonCaps; ++i) {
    spec.caps.inputButtons.push_back(simbus::SimButtonField{
        0x09, static_cast<USAGE>(i + 1), static_cast<USAGE>(i + 1), 0, 0,
        static_cast<USHORT>(8 + i)});
  }
  return spec;
}

// Member order matters: installed holds a pointer to bus, so it is declared after it and torn down
// before it. The creators that SetUp installs live in factory, which is new for each test, as are
// bus and host.
class DeviceFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvxtest::ClearLogRecords();
    // Names are gathered in a set first because SetCreator works by class name, so a name shared
    // by several rows needs only one call.
    std::set<std::string> names;
    for (const DeviceFactoryRow& row : factory.Rows()) names.insert(row.className);
    for (const std::string& name : names) {
      if (name.empty()) continue;
      // The name is captured by copy: the loop variable refers into a set that is gone when SetUp
      // returns, while the factory keeps the creator and calls it later.
      factory.SetCreator(name, [name] { return std::make_shared<NamedDevice>(name); });
    }
  }

  // The class the factory chose for the interface ("" for none).
  std::string Created(SimHidBus::DeviceId id) {
    std::shared_ptr<UsbHidDevice> device = factory.CreateDevice(bus.Path(id).c_str(), host);
    // Nothing here calls OpenHidDevice on the result, so a handle still open at this point can
    // only be the one the factory used to look at the interface.
    EXPECT_EQ(bus.OpenHandleCount(id), 0) << "the probe handle is closed";
    // The cast is unchecked and holds because SetUp gave each named row a creator that returns a
    // NamedDevice. A new creator used with this helper must do the same.
    return device ? static_cast<NamedDevice&>(*device).className : std::string();
  }

  kvxtest::ScratchUserRegistry registry{"KvxUsbFactoryTests"};
  SimHidBus bus;
  kvxusb::ScopedHidSystem installed{&bus};
  DeviceFactory factory;
  RecordingHost host;
};

// Only vendor, product, page and output length vary; usage, input length and button caps keep
// fixed values. Paired rows show what decides: product 536 is served with an output length of 4
// and refused with 0, whereas 9490 is served even with 0.
TEST_F(DeviceFactoryTest, EachInterfaceGetsItsClass) {
  struct Case {
    USHORT vendor, product;
    USAGE page;
    USHORT outputLength;
    const char* className;
  };
  const Case cases[] = {
      {0x0911, 1010, kVendorPage, 9, "UsbQuenmarkDUOUSBHidDevice"},
      {0x0911, 1011, kConsumerPage, 9, ""},  // not the vendor collection
      {0x0911, 2320, kConsumerPage, 2, "UsbFsw2320HidDevice"},
      {0x0911, 2335, kConsumerPage, 2, "UsbFsw2330HidDevice"},
      {0x0911, 3000, kVendorPage, 9, "UsbTessalineAirHidDevice"},
      {0x0911, 3102, kVendorPage, 9, "UsbTessaline3HidDevice"},
      {0x0911, 4009, kVendorPage, 9, "UsbTessaline3HidDevice"},
      {0x0911, 4010, kVendorPage, 9, ""},  // not a known product
      {0x0911, 5274, kVendorPage, 9, "UsbTessaline2HidDevice"},
      {0x0911, 5184, kVendorPage, 9, "UsbTessaline2BarcodeHidDevice"},
      {0x0911, 6214, kConsumerPage, 2, "UsbFootSwitchHidDevice"},
      {0x0911, 6220, kConsumerPage, 2, "UsbKestramodHidDevice"},
      {0x0911, 6264, kConsumerPage, 2, "UsbTessalineClassicHidDevice"},
      {0x0911, 6265, kConsumerPage, 2, "UsbTessalineClassicUsHidDevice"},
      {0x0911, 6275, kConsumerPage, 2, "UsbTessalineBCHidDevice"},
      {0x0911, 6275, kVendorPage, 2, ""},  // needs the consumer collection
      {0x0911, 9490, kConsumerPage, 0, "UsbTessalineHidDevice"},
      {0x0911, 6294, kConsumerPage, 2, "UsbTessalineClassicIntBarcodeHidDevice"},
      {0x0911, 6295, kConsumerPage, 2, "UsbTessalineClassicUsBarcodeHidDevice"},
      {0x0911, 8001, kVendorPage, 9, "Krt4HidDevice"},
      {0x05F3, 254, kConsumerPage, 2, "UsbDVIFootSwitchHidDevice"},
      {0x05F3, 255, kConsumerPage, 2, "UsbVecFootSwitchHidDevice"},
      {0x07B4, 677, kConsumerPage, 4, "OlympusDSHidDevice"},
      {0x07B4, 536, kConsumerPage, 4, "OlympusFswHidDevice"},
      {0x07B4, 536, kConsumerPage, 0, ""},  // consumer, but without output
      {0x07B4, 607, kConsumerPage, 4, "OlympusFswRS31HidDevice"},
      {0x0554, 197, kVendorPage, 9, "UsbDolvane4HidDevice"},
      {0x0554, 197, kConsumerPage, 9, ""},
      {0x1234, 2320, kConsumerPage, 2, ""},  // an unknown vendor
  };
  for (const auto& c : cases) {
    auto id = bus.AddDevice(Interface(c.vendor, c.product, c.page, 1, 9, c.outputLength));
    EXPECT_EQ(Created(id), c.className) << std::hex << c.vendor << std::dec << " " << c.product;
  }
}

// Uses a factory of its own, without the fixture's creators. The fixture's factory serves the same
// interface in the fallback-open test, so the refusal here comes from the missing creator and not
// from the collection.
TEST_F(DeviceFactoryTest, ARowWithoutItsClassRefusesTheInterface) {
  DeviceFactory bare;
  auto id = bus.AddDevice(Interface(0x0911, 2320, kConsumerPage));
  EXPECT_FALSE(bare.CreateDevice(bus.Path(id).c_str(), host));
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "no device class UsbFsw2320HidDevice"));
  EXPECT_EQ(bus.OpenHandleCount(), 0);
}

// An unknown vendor also gives an empty class, so the log record is what shows that the factory
// recognised the device before refusing it.
TEST_F(DeviceFactoryTest, TheRefusedMicrophoneIsLoggedAndItsHandleClosedOnce) {
  auto id = bus.AddDevice(Interface(0x15D8, 42, kVendorPage));
  EXPECT_EQ(Created(id), "");
  EXPECT_TRUE(kvxtest::LogContains("INFO", "Creating Grundig Digta SonicMic 3 "));
  EXPECT_EQ(bus.OpenHandleCount(), 0);
}

TEST_F(DeviceFactoryTest, AnInterfaceThatRefusesReadingIsOpenedForWritingOnly) {
  struct Case {
    int failedOpens;
    const char* className;
  };
  for (const Case c : {Case{1, "UsbFsw2320HidDevice"}, Case{2, ""}}) {
    auto id = bus.AddDevice(Interface(0x0911, 2320, kConsumerPage));
    // With one failing open the second attempt succeeds and the class is returned. With two, both
    // attempts fail and the result is empty, so the factory makes no third attempt, which would
    // have succeeded.
    bus.FailOpen(id, ERROR_ACCESS_DENIED, c.failedOpens);
    EXPECT_EQ(Created(id), c.className) << c.failedOpens;
  }
  // The path of an unplugged interface is still passed in; here the second attempt cannot help
  // either, and the factory must answer with no device.
  auto gone = bus.AddDevice(Interface(0x0911, 2320, kConsumerPage));
  bus.Unplug(gone);
  EXPECT_EQ(Created(gone), "");
}

// The report shape decides, not the product alone: 16 button caps with 3-byte input make the
// recorder object, 8 caps with 9-byte input are handed to the host as an entry, and 3 caps with
// 9-byte input give neither.
TEST_F(DeviceFactoryTest, RecorderCollectionsSplitIntoObjectAndCommandInterface) {
  struct Case {
    USHORT product;
    USHORT buttonCaps;
    USHORT inputLength;
    const char* className;
    size_t entries;
  };
  const Case cases[] = {
      {9220, 16, 3, "KRTHidDevice", 0},
      {9851, 8, 9, "", 1},   // the command collection: kept for its recorder
      {9360, 3, 9, "", 0},   // neither
      {9450, 16, 3, "KRT9450HidDevice", 0},
      {5611, 8, 9, "", 1},
  };
  for (const auto& c : cases) {
    // The host is shared by the rows, so without this the size checked below would include entries
    // of earlier rows.
    host.entries.clear();
    auto id = bus.AddDevice(Interface(0x0911, c.product, kVendorPage, 1, c.inputLength, 9,
                                      c.buttonCaps));
    EXPECT_EQ(Created(id), c.className) << c.product;
    ASSERT_EQ(host.entries.size(), c.entries) << c.product;
    if (c.entries == 1) {
      EXPECT_EQ(bus.Path(id), host.entries[0].path);
      EXPECT_STREQ(host.entries[0].serial, "SN42");
      EXPECT_EQ(host.entries[0].attributes.ProductID, c.product);
      EXPECT_EQ(host.entries[0].caps.NumberInputButtonCaps, 8);
      EXPECT_FALSE(host.entries[0].inUse);
    }
  }
  // With no capacity the host refuses the first entry. The class is empty for a stored command
  // collection too, so only the log record tells the two outcomes apart.
  host.capacity = 0;
  auto full = bus.AddDevice(Interface(0x0911, 9220, kVendorPage, 1, 9, 9, 8));
  EXPECT_EQ(Created(full), "");
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "failed to add KRT command interface"));
}

TEST_F(DeviceFactoryTest, BarcodeReadersMarkTheirRecorder) {
  struct Case {
    USHORT product;
    bool recorderListed;
    bool pending;
    int marks;
  };
  const Case cases[] = {
      {9400, false, true, 0},  // seen first: the next recorder gets the mark
      {9400, true, false, 1},
      {5000, false, true, 0},
      {9500, true, false, 1},
  };
  for (const auto& c : cases) {
    // A fresh host per row, since marks and pending would otherwise carry over. With a recorder
    // listed, marks becomes 1 and pending stays false; without one, marks stays 0 and pending
    // becomes true.
    host = RecordingHost{};
    host.hasRecorder = c.recorderListed;
    auto id = bus.AddDevice(Interface(0x0911, c.product, kVendorPage, 1, 4, 0, 1));
    EXPECT_EQ(Created(id), "") << c.product;  // a reader is no device of its own
    EXPECT_EQ(host.pending, c.pending) << c.product;
    EXPECT_EQ(host.marks, c.marks) << c.product;
  }
  // The third recorder generation: anything that is not a reader is the recorder.
  auto recorder = bus.AddDevice(Interface(0x0911, 9500, kVendorPage, 1, 9, 9, 2));
  EXPECT_EQ(Created(recorder), "Krt3HidDevice");
}

TEST_F(DeviceFactoryTest, RmMicrophonesFollowThePerUserSwitch) {
  // Stops the test unless HKEY_CURRENT_USER is redirected, because the lines below create a key
  // and write values there.
  ASSERT_TRUE(registry.Overridden());
  // Each call adds a new interface but uses the same factory, so the changing results show that
  // the switch is read again for each device and not kept from the first one.
  auto make = [&] {
    return Created(bus.AddDevice(Interface(0x07B4, 664, kConsumerPage, 1, 9, 4)));
  };
  EXPECT_EQ(make(), "");  // the settings key does not exist
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "failed to open Configuation Registry Path"));

  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Corvane Zevavu", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // A missing key refuses the device, but a key without the value accepts it. Once the value
  // exists, 0 refuses, while 1 and also 7 accept, so it is tested for being nonzero.
  EXPECT_EQ(make(), "OlympusRMHidDevice");  // no "TPT" value
  struct Case {
    DWORD tpt;
    const char* className;
  };
  for (const Case c : {Case{0, ""}, Case{1, "OlympusRMHidDevice"}, Case{7, "OlympusRMHidDevice"}}) {
    RegSetValueExA(key, "TPT", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&c.tpt), sizeof c.tpt);
    EXPECT_EQ(make(), c.className) << c.tpt;
  }
  RegCloseKey(key);
}

// A device id holds the product in its upper 16 bits and the vendor in the lower 16: 0x18440911 is
// product 6212 (0x1844) of vendor 0x0911.
TEST_F(DeviceFactoryTest, ModelObjectsTakeTheModelsIdentity) {
  struct Case {
    uint32_t devId;
    bool known;
    const char* className;
  };
  const Case cases[] = {
      {0x18440911, true, "UsbFootSwitchHidDevice"},
      {MakeDevId(0x0911, 9851), true, "KRTHidDevice"},
      {MakeDevId(0x05F3, 254), true, "UsbDVIFootSwitchHidDevice"},
      {MakeDevId(0x0911, 6213), false, ""},  // served by the factory, but no model row
      {0, false, ""},
  };
  for (const auto& c : cases) {
    // Starts with the opposite of the expected answer, so a call that leaves the output untouched
    // fails the check.
    bool known = !c.known;
    std::shared_ptr<UsbHidDevice> model = factory.CreateModelObject(c.devId, &known);
    EXPECT_EQ(known, c.known) << std::hex << c.devId;
    ASSERT_EQ(model != nullptr, c.className[0] != '\0') << std::hex << c.devId;
    if (model) {
      EXPECT_EQ(static_cast<NamedDevice&>(*model).className, c.className);
      EXPECT_EQ(model->GetDeviceId(), c.devId);
    }
  }
  // Known and created are separate answers: without a creator the model is still known although no
  // object comes back. UsbHidDeviceList tells the two cases apart in its status.
  DeviceFactory bare;
  bool known = false;
  EXPECT_FALSE(bare.CreateModelObject(0x18440911, &known));
  EXPECT_TRUE(known);
}

// SetCreator returns how many rows it changed, so an unknown class name gives 0. The name "x"
// appears in no row; finding it on both the model and the device proves that this creator made
// them.
TEST_F(DeviceFactoryTest, SetCreatorReachesDeviceAndModelRows) {
  DeviceFactory bare;
  // One row serves the class's interfaces and keeps its models.
  EXPECT_EQ(bare.SetCreator("KRTHidDevice", [] { return std::make_shared<NamedDevice>("x"); }),
            1u);
  std::shared_ptr<UsbHidDevice> model = bare.CreateModelObject(MakeDevId(0x0911, 9851));
  ASSERT_TRUE(model);
  EXPECT_EQ(static_cast<NamedDevice&>(*model).className, "x");
  auto id = bus.AddDevice(Interface(0x0911, 9220, kVendorPage, 1, 3, 9, 16));
  std::shared_ptr<UsbHidDevice> device = bare.CreateDevice(bus.Path(id).c_str(), host);
  ASSERT_TRUE(device);
  EXPECT_EQ(static_cast<NamedDevice&>(*device).className, "x");
  EXPECT_EQ(bare.SetCreator("NoSuchClass", [] { return std::make_shared<NamedDevice>("x"); }),
            0u);
  // A row can cover several products: 2333 finds the class that also serves 2335, and 2336 lies
  // outside it. FindRow needs no creator.
  const DeviceFactoryRow* row = bare.FindRow(0x0911, 2333);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->className, "UsbFsw2330HidDevice");
  EXPECT_EQ(bare.FindRow(0x0911, 2336), nullptr);
}

// ---- The device-support policy ---------------------------------------------------------------

TEST(DeviceSupportManagerTest, DecidesTheListOfANewDevice) {
  auto attributes = [](USHORT vendor, USHORT product) {
    HIDD_ATTRIBUTES a = {};
    a.Size = sizeof a;
    a.VendorID = vendor;
    a.ProductID = product;
    return a;
  };
  struct Case {
    uint32_t olympus, quenmark, dolvane4;
    USHORT vendor, product;
    uint32_t type;
    bool thirdParty, supported;
  };
  // Neighbouring rows change one switch at a time. With quenmark at 0 a type 16 device is
  // supported but a type 3 device is not; dolvane4 does the same for type 32. A third-party device
  // is reported as not supported here, whatever its type.
  const Case cases[] = {
      {1, 2, 2, 0x0911, 2320, 3, false, true},
      {1, 1, 2, 0x0911, 1010, 16, false, false},  // without desk microphones
      {1, 0, 2, 0x0911, 1010, 16, false, true},   // only desk microphones
      {1, 0, 2, 0x0911, 2320, 3, false, false},
      {1, 2, 1, 0x0554, 197, 32, false, false},   // without the hand-microphone variant
      {1, 2, 0, 0x0554, 197, 32, false, true},
      {1, 2, 0, 0x0911, 2320, 3, false, false},
      {0, 2, 2, 0x07B4, 536, 3, false, false},    // no other makers' devices asked for
      {1, 2, 2, 0x07B4, 536, 3, false, true},
      {1, 2, 2, 0x07B4, 664, 1, true, false},     // goes to the other makers' list
      {1, 2, 2, 0x15D8, 42, 1, true, false},
      {1, 2, 2, 0x0911, 663, 1, true, false},     // the vendor is not looked at
  };
  for (const auto& c : cases) {
    DeviceSupportManager policy(c.olympus, c.quenmark, c.dolvane4, 2);
    HIDD_ATTRIBUTES a = attributes(c.vendor, c.product);
    EXPECT_EQ(policy.Is3rdPartyDevice(a), c.thirdParty) << c.product;
    EXPECT_EQ(policy.IsDeviceSupported(a, c.type), c.supported)
        << c.olympus << c.quenmark << c.dolvane4 << " " << c.product;
  }
  EXPECT_EQ(DeviceSupportManager(1, 2, 2, 0).OrvelloSupportValue(), 0u);
}

}  // namespace
