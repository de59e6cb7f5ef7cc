// The simulated bus's disks and drives, as the device library sees them through the seam.
#include <gtest/gtest.h>

#include <windows.h>

#include <winioctl.h>

#include <cstring>
#include <string>
#include <vector>

#include "SimBus/SimHidBus.h"
#include "kvxusblb/HidSystem.h"

namespace {

using simbus::SimDiskSpec;
using simbus::SimHidBus;

// SetupAPI calls read cbSize to learn which layout the caller uses, so the size has to be in place
// before the structure is passed in. Works for a type T with a cbSize member; the other fields
// start at zero.
template <typename T>
T Sized() {
  T value = {};
  value.cbSize = sizeof(T);
  return value;
}

// Vendor, product and revision keep the defaults of SimDiskSpec. The serial is the same on each
// call, so a test that adds a second disk gives that one a serial of its own.
SimDiskSpec Recorder(char letter) {
  SimDiskSpec spec;
  spec.driveLetter = letter;
  spec.serial = "A1B2";
  return spec;
}

// A folder of the test's own below the temporary folder, removed with its files afterwards.
class TempFolder {
 public:
  // GetTempPathA returns the path with its trailing backslash, so the name is appended directly.
  // The process id keeps test processes running side by side out of each other's folder; two
  // objects in one process would share it.
  TempFolder() {
    char base[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, base);
    m_path = std::string(base) + "kvx-simdisk-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(m_path.c_str(), nullptr);
  }
  // The files go first, because RemoveDirectoryA removes only an empty folder. Files that did not
  // come from AddFile are not deleted, and the folder would then stay.
  ~TempFolder() {
    for (const std::string& file : m_files) DeleteFileA(file.c_str());
    RemoveDirectoryA(m_path.c_str());
  }
  void AddFile(const std::string& name) {
    std::string path = m_path + "\\" + name;
    // CREATE_ALWAYS also accepts a leftover of the same name and empties it. The handle is closed
    // at once, since an open handle without sharing would block the later deletion.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(file);
    m_files.push_back(path);
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
  std::vector<std::string> m_files;
};

class SimDiskTest : public ::testing::Test {
 protected:
  // The interface paths and enumerator names of the disk interface class.
  struct Listed {
    std::string path;
    std::string enumerator;
    // Taken from the owner that the detail call reports, so it ties the interface to its device
    // and not just to its place in the list.
    DEVINST devInst = 0;
  };
  // Walks the set as a SetupAPI client does: devices on the outside, the interfaces of each device
  // inside. Both loops end at the first index the bus refuses. Nothing may return before the set
  // is destroyed, hence EXPECT and not ASSERT, which could not be used in a function with a result
  // anyway.
  std::vector<Listed> DiskInterfaces() {
    std::vector<Listed> listed;
    HDEVINFO set = bus.SetupDiGetClassDevsA(&kvxusb::kDiskInterfaceClassGuid, nullptr, nullptr,
                                            DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    EXPECT_NE(set, INVALID_HANDLE_VALUE);
    auto info = Sized<SP_DEVINFO_DATA>();
    for (DWORD device = 0; bus.SetupDiEnumDeviceInfo(set, device, &info); ++device) {
      char enumerator[64] = {};
      // One byte less than the array is offered, so the last byte stays zero and the text is
      // terminated whatever the bus writes.
      EXPECT_TRUE(bus.SetupDiGetDeviceRegistryPropertyA(set, &info, SPDRP_ENUMERATOR_NAME, nullptr,
                                                        reinterpret_cast<PBYTE>(enumerator),
                                                        sizeof enumerator - 1, nullptr));
      auto data = Sized<SP_DEVICE_INTERFACE_DATA>();
      for (DWORD i = 0;
           bus.SetupDiEnumDeviceInterfaces(set, &info, &kvxusb::kDiskInterfaceClassGuid, i, &data);
           ++i) {
        std::vector<uint8_t> buffer(512, 0);
        auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data());
        // cbSize holds the size of the fixed structure, not the 512 bytes of the buffer; the
        // buffer size goes into the call as its own argument. The path is copied into a Listed
        // below, because the buffer ends with each pass.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        auto owner = Sized<SP_DEVINFO_DATA>();
        EXPECT_TRUE(bus.SetupDiGetDeviceInterfaceDetailA(set, &data, detail, 512, nullptr, &owner));
        listed.push_back(Listed{detail->DevicePath, enumerator, owner.DevInst});
      }
    }
    bus.SetupDiDestroyDeviceInfoList(set);
    return listed;
  }

  // GoogleTest builds a new fixture for each test, so drive letters, disk numbers and injected
  // failures do not carry over.
  SimHidBus bus;
};

// The button device is there to show that the classes are kept apart: the disk list must have one
// entry with it present, and the HID list must have one entry with the disk present.
TEST_F(SimDiskTest, DisksAreListedInTheDiskClassOnly) {
  bus.AddDevice(simbus::ButtonDevice(0x0911, 6212, 3, 2, 2));
  SimDiskSpec harddisk = Recorder('R');
  harddisk.product = "ORV-HARDDISK";
  harddisk.revision = "0100";
  SimHidBus::DeviceId disk = bus.AddDisk(harddisk);

  std::vector<Listed> listed = DiskInterfaces();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].enumerator, "USBSTOR");
  // The path is built from the spec's fields in lower case: vendor, product, revision, then the
  // serial with "&0", then the interface class. The serial "A1B2" therefore shows up as "a1b2".
  EXPECT_EQ(listed[0].path,
            "\\\\?\\usbstor#disk&ven_corvane&prod_orv-harddisk&rev_0100#a1b2&0#"
            "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}");
  EXPECT_EQ(listed[0].devInst, bus.DevInst(disk));

  GUID hidGuid = {};
  bus.HidD_GetHidGuid(&hidGuid);
  HDEVINFO hid =
      bus.SetupDiGetClassDevsA(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  auto data = Sized<SP_DEVICE_INTERFACE_DATA>();
  // Without a device the index runs over the interfaces of the whole set. Index 0 is the button
  // device; the refusal at index 1 shows that the disk is not listed here.
  EXPECT_TRUE(bus.SetupDiEnumDeviceInterfaces(hid, nullptr, &hidGuid, 0, &data));
  EXPECT_FALSE(bus.SetupDiEnumDeviceInterfaces(hid, nullptr, &hidGuid, 1, &data));
  bus.SetupDiDestroyDeviceInfoList(hid);

  bus.Unplug(disk);
  EXPECT_TRUE(DiskInterfaces().empty());
}

TEST_F(SimDiskTest, VolumesAnswerTheDriveQueries) {
  // The letter is lower case on purpose; the mask and the root "H:\" below expect the bus to treat
  // it as upper case.
  SimDiskSpec fixed = Recorder('h');
  fixed.removable = false;
  fixed.serial = "F1";
  SimHidBus::DeviceId r = bus.AddDisk(Recorder('R'));
  bus.AddDisk(fixed);
  bus.AddDisk(SimDiskSpec{});  // no volume

  // Bit 0 stands for A, so R is bit 17 and H is bit 7, together 0x20080. The third disk has no
  // letter and adds no bit.
  EXPECT_EQ(bus.GetLogicalDrives(), (1u << ('R' - 'A')) | (1u << ('H' - 'A')));
  struct Case {
    const char* root;
    UINT type;
  };
  // A root is accepted with or without its backslash and in either case. A free letter, a folder
  // below a root and an empty text are all answered with DRIVE_NO_ROOT_DIR.
  for (const Case& c : {Case{"R:\\", DRIVE_REMOVABLE}, Case{"r:", DRIVE_REMOVABLE},
                        Case{"H:\\", DRIVE_FIXED}, Case{"S:\\", DRIVE_NO_ROOT_DIR},
                        Case{"R:\\folder", DRIVE_NO_ROOT_DIR}, Case{"", DRIVE_NO_ROOT_DIR}}) {
    EXPECT_EQ(bus.GetDriveTypeA(c.root), c.type) << c.root;
  }

  bus.SetFreeSpace(r, 3ull << 20, 8ull << 20);
  ULARGE_INTEGER available = {}, total = {}, free = {};
  ASSERT_TRUE(bus.GetDiskFreeSpaceExA("R:\\", &available, &total, &free));
  EXPECT_EQ(free.QuadPart, 3ull << 20);
  EXPECT_EQ(total.QuadPart, 8ull << 20);
  DWORD sectors = 0, bytes = 0, freeClusters = 0, clusters = 0;
  ASSERT_TRUE(bus.GetDiskFreeSpaceA("R:\\", &sectors, &bytes, &freeClusters, &clusters));
  // Only the product is compared, so the bus is free in how it splits 3 MiB into clusters and
  // sectors. The cast comes first to have the multiplication done in 64 bits.
  EXPECT_EQ(static_cast<ULONGLONG>(freeClusters) * sectors * bytes, 3ull << 20);

  // A drive without a medium keeps its letter and fails with ERROR_NOT_READY, whereas a letter
  // nobody has fails with ERROR_PATH_NOT_FOUND. Code under test can tell the two apart only by the
  // error.
  bus.SetDriveReady(r, false);
  EXPECT_FALSE(bus.GetDiskFreeSpaceA("R:\\", &sectors, &bytes, &freeClusters, &clusters));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
  EXPECT_FALSE(bus.GetDiskFreeSpaceExA("S:\\", &available, &total, &free));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  // A letter moves; a letter in use is refused.
  EXPECT_FALSE(bus.SetDriveLetter(r, 'H'));
  EXPECT_FALSE(bus.SetDriveLetter(r, '7'));
  // The refused moves above must have left the disk as it was. A lower-case letter is taken and
  // reported back in upper case, and the old letter R is free again at once.
  EXPECT_TRUE(bus.SetDriveLetter(r, 'q'));
  EXPECT_EQ(bus.DriveLetter(r), 'Q');
  EXPECT_EQ(bus.GetDriveTypeA("R:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
  bus.Unplug(r);
  // The moved disk takes its new letter Q along when it goes, so only the bit of H remains.
  EXPECT_EQ(bus.GetLogicalDrives(), 1u << ('H' - 'A'));
}

TEST_F(SimDiskTest, FileLookUpsGoToTheBackingFolder) {
  TempFolder folder;
  folder.AddFile("present.dss");
  SimDiskSpec spec = Recorder('R');
  // Names on R: are looked up in this folder on the real file system. The disk on S: gets no
  // folder and acts as an empty drive.
  spec.folder = folder.Path();
  SimHidBus::DeviceId r = bus.AddDisk(spec);
  SimDiskSpec empty = Recorder('S');
  empty.serial = "E1";
  bus.AddDisk(empty);

  WIN32_FIND_DATAA found = {};
  HANDLE search = bus.FindFirstFileA("R:\\present.dss", &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  // The find data carries the bare file name, neither the drive letter nor the path of the backing
  // folder.
  EXPECT_STREQ(found.cFileName, "present.dss");
  EXPECT_TRUE(bus.FindClose(search));

  struct Case {
    const char* pattern;
    DWORD error;
  };
  // A drive that exists but has no match gives ERROR_FILE_NOT_FOUND, with a backing folder or
  // without. An unknown letter or a pattern without a drive gives ERROR_PATH_NOT_FOUND.
  for (const Case& c :
       {Case{"R:\\etwasdasersichernichtfindet", ERROR_FILE_NOT_FOUND},
        Case{"S:\\anything", ERROR_FILE_NOT_FOUND}, Case{"T:\\anything", ERROR_PATH_NOT_FOUND},
        Case{"relative", ERROR_PATH_NOT_FOUND}}) {
    EXPECT_EQ(bus.FindFirstFileA(c.pattern, &found), INVALID_HANDLE_VALUE) << c.pattern;
    EXPECT_EQ(GetLastError(), c.error) << c.pattern;
  }
  // The file is still in the backing folder; the state of the drive has to be checked before the
  // folder is searched.
  bus.SetDriveReady(r, false);
  EXPECT_EQ(bus.FindFirstFileA("R:\\present.dss", &found), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
}

TEST_F(SimDiskTest, StorageQueriesOnVolumeAndDisk) {
  SimDiskSpec spec = Recorder('R');
  spec.diskNumber = 4;
  spec.product = "KRT9450";
  SimHidBus::DeviceId disk = bus.AddDisk(spec);

  // No access rights are asked for: device queries like these need none, and on Windows such an
  // open works without administrator rights. The name has no trailing backslash, since that would
  // mean the root folder and not the volume.
  HANDLE volume = bus.CreateFileA("\\\\.\\r:", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(volume, INVALID_HANDLE_VALUE);
  STORAGE_DEVICE_NUMBER number = {};
  DWORD returned = 0;
  ASSERT_TRUE(bus.DeviceIoControl(volume, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                                  sizeof number, &returned, nullptr));
  EXPECT_EQ(returned, sizeof number);
  EXPECT_EQ(number.DeviceNumber, 4u);
  EXPECT_EQ(number.DeviceType, static_cast<DEVICE_TYPE>(FILE_DEVICE_DISK));

  STORAGE_PROPERTY_QUERY query = {};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  // The descriptor is followed by data of varying length, so the buffer is far larger than the
  // structure. That the returned length equals descriptor->Size shows that the whole answer
  // fitted.
  std::vector<uint8_t> answer(1024, 0);
  ASSERT_TRUE(bus.DeviceIoControl(volume, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query,
                                  answer.data(), 1024, &returned, nullptr));
  const auto* descriptor = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(answer.data());
  EXPECT_EQ(returned, descriptor->Size);
  EXPECT_TRUE(descriptor->RemovableMedia);
  EXPECT_EQ(descriptor->BusType, BusTypeUsb);
  // Inquiry data from byte 36: its additional length at byte 4, the ids from byte 8.
  EXPECT_EQ(answer[36 + 4], 31);
  // The inquiry fields have fixed widths padded with blanks: 8 for the vendor, 16 for the product,
  // 4 for the revision, 28 in all. "CORVANE" thus gets one blank and "KRT9450" nine.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&answer[36 + 8]), 28),
            "CORVANE KRT9450         0200");
  // Offsets in the descriptor count from its first byte. The product text there is zero-terminated
  // but keeps its padding to 16 characters.
  EXPECT_STREQ(reinterpret_cast<const char*>(&answer[descriptor->ProductIdOffset]),
               "KRT9450         ");

  // Too small an answer buffer; a query the disk does not know; no HID calls on a disk.
  EXPECT_FALSE(bus.DeviceIoControl(volume, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, 4,
                                   &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_FALSE(bus.DeviceIoControl(volume, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, answer.data(),
                                   1024, &returned, nullptr));
  HIDD_ATTRIBUTES attributes = {};
  attributes.Size = sizeof attributes;
  EXPECT_FALSE(bus.HidD_GetAttributes(volume, &attributes));
  // The injected failure is used up by one query; the query through the interface handle further
  // down succeeds again.
  bus.FailStorageQuery(disk, ERROR_IO_DEVICE);
  EXPECT_FALSE(bus.DeviceIoControl(volume, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                                   sizeof number, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_DEVICE));
  EXPECT_TRUE(bus.CloseHandle(volume));

  // The interface path opens the disk itself, while the letter opened its volume. Both report disk
  // number 4, and this number is what lets a caller get from a drive letter to a device.
  HANDLE interfaceHandle =
      bus.CreateFileA(bus.Path(disk).c_str(), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(interfaceHandle, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(bus.DeviceIoControl(interfaceHandle, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0,
                                  &number, sizeof number, &returned, nullptr));
  EXPECT_EQ(number.DeviceNumber, 4u);
  EXPECT_EQ(number.PartitionNumber, 0u);
  // The handle outlives the disk: queries on it fail with ERROR_DEVICE_NOT_CONNECTED, but it must
  // still be closed, and closing succeeds. The letter can no longer be opened.
  bus.Unplug(disk);
  EXPECT_FALSE(bus.DeviceIoControl(interfaceHandle, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0,
                                   &number, sizeof number, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_EQ(bus.CreateFileA("\\\\.\\R:", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_TRUE(bus.CloseHandle(interfaceHandle));
}

TEST_F(SimDiskTest, DiskNumbersAndTheDeviceTree) {
  simbus::SimDeviceSpec hid = simbus::ButtonDevice(0x0911, 9450, 8, 2, 2);
  // The same composite id on the HID device and on the first disk places both below one USB device
  // in the tree.
  hid.compositeId = "USB\\VID_0911&PID_24FA\\REC1";
  SimHidBus::DeviceId buttons = bus.AddDevice(hid);
  SimDiskSpec spec = Recorder('R');
  spec.compositeId = hid.compositeId;
  SimHidBus::DeviceId first = bus.AddDisk(spec);
  SimDiskSpec numbered;
  numbered.diskNumber = 7;
  SimHidBus::DeviceId second = bus.AddDisk(numbered);
  SimHidBus::DeviceId third = bus.AddDisk(SimDiskSpec{});
  // A number given in the spec is kept, and later disks count on from it: the first gets 1, the
  // second asks for 7, the third gets 8 and not 2.
  EXPECT_EQ(bus.DiskNumber(first), 1);
  EXPECT_EQ(bus.DiskNumber(second), 7);
  EXPECT_EQ(bus.DiskNumber(third), 8);

  // The composite device lies two levels above both the disk and the HID node, with the node of
  // the USB function in between. EXPECT is used because ASSERT cannot stand in a lambda that
  // returns a value.
  auto grandparent = [&](DEVINST node) {
    DEVINST parent = 0, grand = 0;
    EXPECT_EQ(bus.CM_Get_Parent(&parent, node, 0), static_cast<CONFIGRET>(CR_SUCCESS));
    EXPECT_EQ(bus.CM_Get_Parent(&grand, parent, 0), static_cast<CONFIGRET>(CR_SUCCESS));
    return grand;
  };
  EXPECT_EQ(grandparent(bus.DevInst(first)), grandparent(bus.DevInst(buttons)));
  // The second disk was given no composite id, so it must not end up below the recorder's device.
  EXPECT_NE(grandparent(bus.DevInst(second)), grandparent(bus.DevInst(buttons)));
  char id[200] = {};
  ASSERT_EQ(bus.CM_Get_Device_IDA(bus.DevInst(first), id, sizeof id, 0),
            static_cast<CONFIGRET>(CR_SUCCESS));
  // The same parts as in the interface path, but in upper case and separated by backslashes.
  EXPECT_STREQ(id, "USBSTOR\\DISK&VEN_CORVANE&PROD_ORVELLO&REV_0200\\A1B2&0");
}

// A window that counts the device-interface messages for the disk interface class.
class DiskNotificationWindow {
 public:
  DiskNotificationWindow() {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = &DiskNotificationWindow::Procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"KvxSimDiskNotifications";
    RegisterClassW(&windowClass);
    m_window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, nullptr, nullptr,
                               windowClass.hInstance, nullptr);
    // Set only after the window exists, so messages sent during its creation find no object;
    // Procedure checks for null and passes them on.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~DiskNotificationWindow() { DestroyWindow(m_window); }
  HWND Handle() const { return m_window; }
  int arrivals = 0;
  int removals = 0;

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self =
        reinterpret_cast<DiskNotificationWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Some device change messages come without data, for example the one for a changed device
    // tree, so lParam is tested before it is read.
    if (message == WM_DEVICECHANGE && self != nullptr && lParam != 0) {
      const auto* data = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
      // The type is in the header common to all broadcast structures and may be read first; the
      // class GUID has a meaning only once the type says device interface.
      if (data->dbcc_devicetype == DBT_DEVTYP_DEVICEINTERFACE &&
          IsEqualGUID(data->dbcc_classguid, kvxusb::kDiskInterfaceClassGuid)) {
        if (wParam == DBT_DEVICEARRIVAL) ++self->arrivals;
        if (wParam == DBT_DEVICEREMOVECOMPLETE) ++self->removals;
      }
      return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }
  HWND m_window = nullptr;
};

// The test runs no message loop, so the counts are right only if the bus delivers each message to
// the window before PlugDisk or Unplug returns.
TEST_F(SimDiskTest, PluggingADiskAnnouncesItsInterface) {
  DiskNotificationWindow window;
  // The ANSI structure goes with the ANSI registration call, while Procedure reads the wide one.
  // The two differ only in the name at the end, which is not read.
  DEV_BROADCAST_DEVICEINTERFACE_A filter = {};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = kvxusb::kDiskInterfaceClassGuid;
  HDEVNOTIFY registration =
      bus.RegisterDeviceNotificationA(window.Handle(), &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  ASSERT_NE(registration, nullptr);

  SimHidBus::DeviceId disk = bus.PlugDisk(Recorder('R'));
  bus.Plug(simbus::ButtonDevice(0x0911, 6212, 3, 2, 2));  // not for this class
  EXPECT_EQ(window.arrivals, 1);
  bus.Unplug(disk);
  EXPECT_EQ(window.removals, 1);
  // Done while the window still exists, as the registration refers to its handle.
  bus.UnregisterDeviceNotification(registration);
}

}  // namespace
