// The recorder drive lookup over simulated disks: which drive belongs to which recorder.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "SimBus/SimHidBus.h"
#include "kvxusblb/HidSystem.h"
#include "drives/KrtDriveInfo.h"

namespace {

using simbus::SimDiskSpec;
using simbus::SimHidBus;

// A recorder: a HID interface and a disk on one composite USB device.
struct Recorder {
  SimHidBus::DeviceId hid = 0;
  SimHidBus::DeviceId disk = 0;
};

// The KrtDriveInfo calls take no bus as an argument. They reach the simulated one because the
// fixture installs it as the system behind the library for the length of a test.
class DriveLookupTest : public ::testing::Test {
 protected:
  // Without a composite id the disk belongs to no recorder, which is enough for tests that look
  // only at the identification text.
  static SimDiskSpec Disk(const std::string& vendor, const std::string& product, char letter,
                          const std::string& composite = std::string()) {
    SimDiskSpec spec;
    spec.vendor = vendor;
    spec.product = product;
    spec.driveLetter = letter;
    spec.compositeId = composite;
    return spec;
  }

  // The disk is taken by value, so a spec from a shared case table can be given its composite id
  // here without being changed. The id common to both devices is what the lookup has to discover
  // through the device tree.
  Recorder AddRecorder(const std::string& composite, SimDiskSpec disk) {
    simbus::SimDeviceSpec hid = simbus::ButtonDevice(0x0911, 9450, 8, 2, 2);
    hid.compositeId = composite;
    disk.compositeId = composite;
    Recorder recorder;
    recorder.hid = bus.AddDevice(hid);
    recorder.disk = bus.AddDisk(disk);
    return recorder;
  }

  // An empty result stands for "not found", whatever the buffer holds. A test that wants the
  // return value itself passes found.
  std::string Lookup(SimHidBus::DeviceId hid, const char* prefix, bool* found = nullptr) {
    char text[260] = "untouched";
    bool result = KrtDriveInfo::UpdateDriveInfo(text, sizeof text, bus.DevInst(hid), prefix);
    if (found != nullptr) *found = result;
    return result ? std::string(text) : std::string();
  }

  SimHidBus bus;
  // Has to stay below bus: members are destroyed in reverse order, so the installation ends before
  // the bus it points to.
  kvxusb::ScopedHidSystem installed{&bus};
};

TEST_F(DriveLookupTest, IdentificationTextMatchesThePrefixWithoutRegardToCase) {
  struct Case {
    const char* vendor;
    const char* product;
    const char* prefix;
    bool matches;
  };
  // ORVELLO and ORV-HARDDISK both match one prefix, so it can reach no further than "ORV" in the
  // product. The vendor field is 8 wide: "CORVANE" leaves a blank before the product, "CORVANEX"
  // fills it and gives "CORVANEXKRT9450", which no longer matches. A vendor alone is not enough
  // either.
  const Case cases[] = {
      {"CORVANE", "KRT9450", KrtDriveInfo::kPocketRecorderPrefix, true},
      {"Corvane", "krt-9400", KrtDriveInfo::kPocketRecorderPrefix, true},
      {"CORVANE", "ORVELLO", KrtDriveInfo::kSmartRecorderPrefix, true},
      {"CORVANE", "ORV-HARDDISK", KrtDriveInfo::kSmartRecorderPrefix, true},
      {"OLYMPUS", "DVR-DS9500", KrtDriveInfo::kOlympusPrefix, true},
      {"CORVANE", "KRT9450", KrtDriveInfo::kSmartRecorderPrefix, false},
      {"CORVANEX", "KRT9450", KrtDriveInfo::kPocketRecorderPrefix, false},  // 8 characters
      {"SANDISK", "CRUZER", KrtDriveInfo::kPocketRecorderPrefix, false},
      {"CORVANE", "", KrtDriveInfo::kPocketRecorderPrefix, false},
  };
  for (const Case& c : cases) {
    SimHidBus::DeviceId disk = bus.AddDisk(Disk(c.vendor, c.product, 'R'));
    EXPECT_EQ(KrtDriveInfo::IsDrive("\\\\.\\R:", c.prefix), c.matches)
        << c.vendor << " / " << c.product << " against " << c.prefix;
    // Frees the letter R, which the next case uses again.
    bus.Unplug(disk);
  }
}

TEST_F(DriveLookupTest, IsDriveFailsForMissingVolumesAndFailedQueries) {
  SimHidBus::DeviceId disk = bus.AddDisk(Disk("CORVANE", "ORVELLO", 'R'));
  EXPECT_FALSE(KrtDriveInfo::IsDrive("\\\\.\\S:", KrtDriveInfo::kSmartRecorderPrefix));
  EXPECT_FALSE(KrtDriveInfo::IsDrive(nullptr, KrtDriveInfo::kSmartRecorderPrefix));
  EXPECT_FALSE(KrtDriveInfo::IsDrive("\\\\.\\R:", nullptr));

  // Each injected failure is used up by one call. The first call opens the volume and fails at the
  // query, the second fails at the open, and the third succeeds, so nothing of a failure is
  // remembered.
  bus.FailStorageQuery(disk, ERROR_IO_DEVICE);
  EXPECT_FALSE(KrtDriveInfo::IsDrive("\\\\.\\R:", KrtDriveInfo::kSmartRecorderPrefix));
  bus.FailOpen(disk, ERROR_ACCESS_DENIED);
  EXPECT_FALSE(KrtDriveInfo::IsDrive("\\\\.\\R:", KrtDriveInfo::kSmartRecorderPrefix));
  EXPECT_TRUE(KrtDriveInfo::IsDrive("\\\\.\\R:", KrtDriveInfo::kSmartRecorderPrefix));
  // The count covers the way out after the failed query too, where the volume was already open.
  EXPECT_EQ(bus.OpenHandleCount(), 0) << "every volume opened is closed again";
}

TEST_F(DriveLookupTest, TheDriveOnTheRecordersOwnCompositeDeviceIsChosen) {
  // A drive with the same identification on another USB device comes first in letter order.
  AddRecorder("USB\\VID_0911&PID_24FA\\OTHER", Disk("CORVANE", "KRT9450", 'E'));
  // The letters do not follow the order of adding: in letter order come E, F and G, all with the
  // same identification. A lookup that stopped at the first matching text would answer "E:\" for
  // every recorder here.
  Recorder mine = AddRecorder("USB\\VID_0911&PID_24FA\\MINE", Disk("CORVANE", "KRT9450", 'G'));
  Recorder second = AddRecorder("USB\\VID_0911&PID_24FA\\SECOND", Disk("CORVANE", "KRT9450", 'F'));

  EXPECT_EQ(Lookup(mine.hid, KrtDriveInfo::kPocketRecorderPrefix), "G:\\");
  EXPECT_EQ(Lookup(second.hid, KrtDriveInfo::kPocketRecorderPrefix), "F:\\");
  // The disk's own device instance lies on its composite device as well.
  EXPECT_EQ(Lookup(mine.disk, KrtDriveInfo::kPocketRecorderPrefix), "G:\\");
  EXPECT_EQ(bus.OpenHandleCount(), 0);
}

TEST_F(DriveLookupTest, DrivesThatAreNotTheRecordersAreSkipped) {
  struct Case {
    const char* name;
    SimDiskSpec disk;
  };
  SimDiskSpec fixed = Disk("CORVANE", "KRT9450", 'H');
  fixed.removable = false;
  // Each disk shares its recorder's composite device, so a missing check could not be hidden by
  // the tree comparison. Only the property named in the case keeps the drive out.
  const Case cases[] = {
      {"drive A: is never examined", Disk("CORVANE", "KRT9450", 'A')},
      {"a fixed drive", fixed},
      {"another identification", Disk("SANDISK", "CRUZER", 'H')},
      {"no drive letter (yet)", Disk("CORVANE", "KRT9450", 0)},
  };
  for (const Case& c : cases) {
    Recorder recorder = AddRecorder(std::string("USB\\VID_0911&PID_24FA\\") + c.name, c.disk);
    // Starts as true so that the false below can come only from the lookup.
    bool found = true;
    EXPECT_EQ(Lookup(recorder.hid, KrtDriveInfo::kPocketRecorderPrefix, &found), "") << c.name;
    EXPECT_FALSE(found) << c.name;
    // Both devices go before the next case, which would otherwise meet the letter H still in use.
    bus.Unplug(recorder.disk);
    bus.Unplug(recorder.hid);
  }
}

TEST_F(DriveLookupTest, TheDriveTextIsBoundedByTheCallersBuffer) {
  Recorder recorder = AddRecorder("USB\\VID_0911&PID_24FA\\R1", Disk("CORVANE", "KRT9450", 'R'));
  const DEVINST devInst = bus.DevInst(recorder.hid);
  struct Case {
    size_t size;
    bool found;
  };
  // "R:\" takes 4 bytes with its terminating zero, so 3 is the largest size refused and 4 the
  // smallest accepted.
  for (const Case& c : {Case{0, false}, Case{3, false}, Case{4, true}, Case{260, true}}) {
    char text[8];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(
        KrtDriveInfo::UpdateDriveInfo(text, c.size, devInst, KrtDriveInfo::kPocketRecorderPrefix),
        c.found)
        << c.size;
    if (c.found) {
      EXPECT_STREQ(text, "R:\\");
    } else {
      // A refusal must leave the buffer alone completely: no shortened text and no zero at its
      // start. That is why all bytes are compared and not just the text.
      for (size_t i = 0; i < sizeof text; ++i) EXPECT_EQ(text[i], 'x') << "byte " << i;
    }
  }
  EXPECT_FALSE(
      KrtDriveInfo::UpdateDriveInfo(nullptr, 260, devInst, KrtDriveInfo::kPocketRecorderPrefix));
}

TEST_F(DriveLookupTest, DeviceInstanceOfADrive) {
  Recorder recorder = AddRecorder("USB\\VID_0911&PID_24FA\\R1", Disk("CORVANE", "KRT9450", 'R'));
  const DEVINST disk = bus.DevInst(recorder.disk);
  // The way from a letter to a device goes over the disk number: a storage query on the volume
  // gives the number, then the disk with that number is looked for. The second step is also tested
  // alone below.
  EXPECT_EQ(KrtDriveInfo::GetDeviceInstanceHandleFromDrive('R'), disk);
  EXPECT_EQ(KrtDriveInfo::GetDeviceInstanceHandleFromDrive('r'), disk);
  EXPECT_EQ(KrtDriveInfo::GetDrivesDevInstByDiskNumber(
                static_cast<uint32_t>(bus.DiskNumber(recorder.disk))),
            disk);

  // '@' and '[' are the characters just before 'A' and just after 'Z', so they catch a range check
  // that is off by one. 'S' is a proper letter without a drive.
  for (char letter : {'1', '@', '[', '\0', 'S'}) {
    EXPECT_EQ(KrtDriveInfo::GetDeviceInstanceHandleFromDrive(letter),
              KrtDriveInfo::kUnknownDeviceInstance)
        << static_cast<int>(letter);
  }
  // With the disk still present, the failed query alone must make the device unknown.
  bus.FailStorageQuery(recorder.disk, ERROR_IO_DEVICE);
  EXPECT_EQ(KrtDriveInfo::GetDeviceInstanceHandleFromDrive('R'),
            KrtDriveInfo::kUnknownDeviceInstance);
  // The two functions report failure differently: the one by number gives 0, the one by letter
  // kUnknownDeviceInstance. Callers have to expect both, and IsSameCompositeDevice accepts neither
  // as a match.
  EXPECT_EQ(KrtDriveInfo::GetDrivesDevInstByDiskNumber(999), 0u);
  EXPECT_EQ(bus.OpenHandleCount(), 0);
  EXPECT_EQ(bus.LiveDeviceInfoSetCount(), 0);
}

TEST_F(DriveLookupTest, InstancesWithoutAKnownCompositeDeviceMatchNothing) {
  Recorder recorder = AddRecorder("USB\\VID_0911&PID_24FA\\R1", Disk("CORVANE", "KRT9450", 'R'));
  Recorder other = AddRecorder("USB\\VID_0911&PID_24FA\\R2", Disk("CORVANE", "KRT9450", 'S'));
  const DEVINST hid = bus.DevInst(recorder.hid);
  const DEVINST disk = bus.DevInst(recorder.disk);
  const DEVINST unknown = 0x7777;  // no such node: every tree query fails
  struct Case {
    DEVINST a;
    DEVINST b;
    bool same;
  };
  // The argument order makes no difference. Equal arguments do not count as a match by themselves:
  // for {unknown, unknown} both walks up the tree fail, and two failures must not be taken for one
  // common device, or a drive of unknown origin would be given to a recorder.
  const Case cases[] = {
      {hid, disk, true},
      {disk, hid, true},
      {hid, bus.DevInst(other.disk), false},
      {0, 0, false},
      {KrtDriveInfo::kUnknownDeviceInstance, KrtDriveInfo::kUnknownDeviceInstance, false},
      {unknown, unknown, false},
      {unknown, unknown + 1, false},
      {hid, KrtDriveInfo::kUnknownDeviceInstance, false},
      {KrtDriveInfo::kUnknownDeviceInstance, hid, false},
      {hid, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KrtDriveInfo::IsSameCompositeDevice(c.a, c.b), c.same) << c.a << " " << c.b;
  }
}

// ---- Olympus recorders ----------------------------------------------------------------------

class OlympusDriveTest : public DriveLookupTest {
 protected:
  static constexpr uint16_t kSingleDrive = 523;
  // One of the ids that IsTwoDriveOlympusModel accepts, while kSingleDrive is one it refuses; the
  // product id alone selects the rule for choosing the drive.
  static constexpr uint16_t kTwoDrives = 552;

  struct Volume {
    char letter;
    bool ready;
    // Given by the case, because the choice between two ready drives depends on it and must not
    // hang on the order in which the disks were added.
    long diskNumber;
  };

  // One recorder with the volumes given; the lookup's result and drive text.
  std::pair<int, std::string> Run(uint16_t productId, const std::vector<Volume>& volumes,
                                  size_t textSize = 260) {
    simbus::SimDeviceSpec hid = simbus::ButtonDevice(0x07B4, productId, 8, 2, 2);
    // A new composite id for each run, so no two recorders of one test share a place in the device
    // tree.
    hid.compositeId = "USB\\VID_07B4&PID_0228\\OLY" + std::to_string(++m_recorders);
    SimHidBus::DeviceId device = bus.AddDevice(hid);
    std::vector<SimHidBus::DeviceId> disks;
    for (const Volume& volume : volumes) {
      SimDiskSpec disk = Disk("OLYMPUS", "DVR-DS9500", volume.letter, hid.compositeId);
      disk.ready = volume.ready;
      disk.diskNumber = volume.diskNumber;
      disks.push_back(bus.AddDisk(disk));
    }
    // The array always has its full size; textSize only tells the lookup how much of it may be
    // used.
    char text[260] = {};
    int result =
        KrtDriveInfo::UpdateOlympusDriveInfo(text, textSize, bus.DevInst(device), productId);
    // The cases use the same letters over and over, so the disks must be gone before the next run.
    for (SimHidBus::DeviceId disk : disks) bus.Unplug(disk);
    bus.Unplug(device);
    return {result, result == KrtDriveInfo::kOlympusDriveFound ? std::string(text) : ""};
  }

 private:
  int m_recorders = 0;
};

TEST_F(OlympusDriveTest, ChoosesTheDataDrive) {
  struct Case {
    const char* name;
    uint16_t product;
    std::vector<Volume> volumes;
    // 0 comes with a drive text, 1 means that no drive or only one of the two was there, 2 that
    // both were there but neither was ready.
    int result;
    std::string drive;
  };
  // A two-drive model needs both drives before anything is chosen. If one is ready, it wins; if
  // both are, the higher disk number does, so G with 9 beats H with 6, but G with 3 loses to it.
  // Equal numbers leave the first in letter order. A one-drive model takes its first drive.
  const Case cases[] = {
      {"one-drive model: the first drive",
       kSingleDrive,
       {{'G', true, 5}, {'H', true, 6}},
       0,
       "G:\\"},
      {"no drive", kSingleDrive, {}, 1, ""},
      {"two-drive model with its first drive only", kTwoDrives, {{'G', true, 5}}, 1, ""},
      {"the ready one of two", kTwoDrives, {{'G', false, 5}, {'H', true, 6}}, 0, "H:\\"},
      {"the ready one of two, first", kTwoDrives, {{'G', true, 5}, {'H', false, 6}}, 0, "G:\\"},
      {"neither ready", kTwoDrives, {{'G', false, 5}, {'H', false, 6}}, 2, ""},
      {"both ready: the higher disk number",
       kTwoDrives,
       {{'G', true, 9}, {'H', true, 6}},
       0,
       "G:\\"},
      {"both ready: the higher disk number, second",
       kTwoDrives,
       {{'G', true, 3}, {'H', true, 6}},
       0,
       "H:\\"},
      {"both ready, same number: the first", 677, {{'J', true, 4}, {'K', true, 4}}, 0, "J:\\"},
  };
  for (const Case& c : cases) {
    auto [result, drive] = Run(c.product, c.volumes);
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(drive, c.drive) << c.name;
  }
  EXPECT_EQ(bus.OpenHandleCount(), 0);
}

TEST_F(OlympusDriveTest, AResultThatDoesNotFitTheBufferIsNotFound) {
  // "G:\" needs 4 bytes, so size 3 is too small on the one-drive path and, in the next check, for
  // the one ready drive of two. It is reported as not found, without a result code of its own.
  EXPECT_EQ(Run(kSingleDrive, {{'G', true, 5}}, 3).first, KrtDriveInfo::kOlympusDriveNotFound);
  EXPECT_EQ(Run(kTwoDrives, {{'G', false, 5}, {'H', true, 6}}, 3).first,
            KrtDriveInfo::kOlympusDriveNotFound);
  EXPECT_EQ(Run(kTwoDrives, {{'G', true, 5}, {'H', true, 6}}, 4).first,
            KrtDriveInfo::kOlympusDriveFound);
}

TEST_F(OlympusDriveTest, TwoDriveModels) {
  for (uint16_t product : {552, 556, 592, 675, 677}) {
    EXPECT_TRUE(KrtDriveInfo::IsTwoDriveOlympusModel(product)) << product;
  }
  // 551 is next to a listed id and 565 lies between two of them, so the ids have to be compared
  // one by one and not as a range.
  for (uint16_t product : {523, 524, 565, 0, 551}) {
    EXPECT_FALSE(KrtDriveInfo::IsTwoDriveOlympusModel(product)) << product;
  }
}

}  // namespace

namespace {

// The same queries on the real system (under Wine: no disk interfaces, no removable drives):
// nothing matches and nothing fails badly.
TEST(DriveLookupOnTheSystem, FindsNoRecorderWithoutFailing) {
  kvxusb::ScopedHidSystem installed{kvxusb::Win32HidSystem()};
  char text[260] = "untouched";
  EXPECT_FALSE(KrtDriveInfo::UpdateDriveInfo(text, sizeof text, 0x1234,
                                             KrtDriveInfo::kSmartRecorderPrefix));
  // The text from the initialisation is still there, so a failed lookup did not write to the
  // buffer on the real system either.
  EXPECT_STREQ(text, "untouched");
  EXPECT_FALSE(KrtDriveInfo::IsDrive("\\\\.\\C:", KrtDriveInfo::kSmartRecorderPrefix));
  const DEVINST system = KrtDriveInfo::GetDeviceInstanceHandleFromDrive('C');
  // Whether C: leads to a device depends on the machine, so the check applies only when it does
  // not. Then the failure value, compared with itself, must still not match.
  if (system == 0 || system == KrtDriveInfo::kUnknownDeviceInstance) {
    EXPECT_FALSE(KrtDriveInfo::IsSameCompositeDevice(system, system))
        << "a drive whose device is unknown matches nothing";
  }
  // 552 is a two-drive model; without any recorder drive the answer is "not found", not the result
  // for two drives that are not ready.
  EXPECT_EQ(KrtDriveInfo::UpdateOlympusDriveInfo(text, sizeof text, 0x1234, 552),
            KrtDriveInfo::kOlympusDriveNotFound);
}

}  // namespace
