// The simulated bus's disks and drives: recorders that show up as USB mass-storage disks.
//
// A disk is a Device with a SimDiskSpec. It sits in the device tree below a USB interface of its
// composite device, is enumerated in the disk interface class with the "USBSTOR" enumerator,
// opens under its interface path and, while it has a drive letter, under its volume path
// "\\.\X:". Both kinds of handle answer the two storage queries the device library asks. The
// drive queries see only the volumes of present disks.
#include "SimHidBusState.h"

#include <winioctl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

namespace simbus {

namespace {

// Returns the value and sets the thread's last error with it. GetDriveTypeA and the methods that
// set up the simulation don't use it and leave the last error alone.
template <typename T>
T Finish(T value, DWORD error) {
  ::SetLastError(error);
  return value;
}

// {745A17A0-74D3-11D0-B6FE-00A0C90F57DA}: the device setup class of HID devices.
const GUID kHidSetupClass = {
    0x745A17A0, 0x74D3, 0x11D0, {0xB6, 0xFE, 0x00, 0xA0, 0xC9, 0x0F, 0x57, 0xDA}};
// {4D36E967-E325-11CE-BFC1-08002BE10318}: the device setup class of disk drives.
const GUID kDiskDriveSetupClass = {
    0x4D36E967, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// These sizes make a cluster of 4096 bytes. GetDiskFreeSpaceA reports the first two and counts in
// the third, so they must stay consistent.
constexpr DWORD kBytesPerSector = 512;
constexpr DWORD kSectorsPerCluster = 8;
constexpr DWORD kClusterBytes = kBytesPerSector * kSectorsPerCluster;

// Inquiry data: the standard 36 bytes (additional length 31).
constexpr size_t kInquiryLength = 36;

// Makes a text exactly `width` characters long, cutting longer ones and filling shorter ones with
// blanks: "ABC" with width 8 gets five blanks. InquiryData relies on the exact length.
std::string Padded(const std::string& text, size_t width) {
  std::string padded = text.substr(0, width);
  padded.resize(width, ' ');
  return padded;
}

// The token of an interface path: lower case, blanks as underscores, trailing blanks dropped.
std::string PathToken(const std::string& text) {
  // Trailing blanks must go before the replacement below, or they would become underscores: "Data
  // Log  " gives "data_log".
  std::string token = text;
  while (!token.empty() && token.back() == ' ') token.pop_back();
  for (char& c : token) {
    c = c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return token;
}

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char above 127 can have.
char UpperLetter(char letter) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
}

// Accepts both cases. The value 0, which stands for "no letter", is not a drive letter.
bool IsDriveLetter(char letter) {
  char upper = UpperLetter(letter);
  return upper >= 'A' && upper <= 'Z';
}

// "X:" at the start of a path, the letter in upper case; 0 otherwise.
char PathDriveLetter(LPCSTR path) {
  // The order of the tests keeps the reads inside the string: in an empty path the first character
  // already fails, so the second is not read.
  if (path == nullptr || !IsDriveLetter(path[0]) || path[1] != ':') return 0;
  return UpperLetter(path[0]);
}

// Builds the fixed-length inquiry block that DeviceDescriptor embeds as raw properties.
std::vector<uint8_t> InquiryData(const SimDiskSpec& disk) {
  std::vector<uint8_t> inquiry(kInquiryLength, 0);
  inquiry[0] = 0x00;                          // direct-access block device
  inquiry[1] = disk.removable ? 0x80 : 0x00;  // RMB
  inquiry[2] = 0x02;
  inquiry[3] = 0x02;
  // This length counts the bytes after byte 4, hence 36 - 5 = 31.
  inquiry[4] = static_cast<uint8_t>(kInquiryLength - 5);
  // The texts fill bytes 8 to 35 exactly: vendor 8 to 15, product 16 to 31, revision 32 to 35.
  // Without the padding to fixed widths the fields would shift, or the copy would run past the
  // block.
  std::string ids = Padded(disk.vendor, 8) + Padded(disk.product, 16) + Padded(disk.revision, 4);
  std::memcpy(inquiry.data() + 8, ids.data(), ids.size());
  return inquiry;
}

// STORAGE_DEVICE_DESCRIPTOR with the inquiry data as raw properties and the id texts behind it.
std::vector<uint8_t> DeviceDescriptor(const SimDiskSpec& disk) {
  // The result is one block: the header, the inquiry data, then four null-terminated texts that
  // the header points to by offset. With the raw data at offset 36, the vendor starts at 72, the
  // product at 81, the revision at 98 and the serial number at 103.
  const std::vector<uint8_t> inquiry = InquiryData(disk);
  const size_t rawOffset = offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties);
  std::vector<uint8_t> bytes(rawOffset + inquiry.size(), 0);
  std::memcpy(bytes.data() + rawOffset, inquiry.data(), inquiry.size());
  // Appends a text with its null and returns where it starts. These are offsets from the start of
  // the block, so they stay valid when the vector reallocates.
  auto appendText = [&bytes](const std::string& text) {
    DWORD offset = static_cast<DWORD>(bytes.size());
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    return offset;
  };
  DWORD vendorOffset = appendText(Padded(disk.vendor, 8));
  DWORD productOffset = appendText(Padded(disk.product, 16));
  DWORD revisionOffset = appendText(Padded(disk.revision, 4));
  DWORD serialOffset = appendText(disk.serial);
  STORAGE_DEVICE_DESCRIPTOR head = {};
  head.Version = sizeof(STORAGE_DEVICE_DESCRIPTOR);
  // Read after the last append, so it covers all the texts. An 11-character serial number gives
  // 103 + 12 = 115.
  head.Size = static_cast<DWORD>(bytes.size());
  head.DeviceType = 0;
  head.RemovableMedia = disk.removable ? TRUE : FALSE;
  head.VendorIdOffset = vendorOffset;
  head.ProductIdOffset = productOffset;
  head.ProductRevisionOffset = revisionOffset;
  head.SerialNumberOffset = serialOffset;
  head.BusType = BusTypeUsb;
  head.RawPropertiesLength = static_cast<DWORD>(inquiry.size());
  // Copies only the part before the raw data. The whole structure is longer, because it declares
  // the first raw byte itself, and would overwrite the start of the inquiry data.
  std::memcpy(bytes.data(), &head, rawOffset);
  return bytes;
}

}  // namespace

// Whether a device has a disk spec is the one thing that separates disks from HID interfaces, here
// and in SetupClassOf. Both return references to constants, so the result outlives the device.
const GUID& InterfaceClassOf(const Device& device) {
  return device.disk ? kvxusb::kDiskInterfaceClassGuid : kHidInterfaceGuid;
}

const GUID& SetupClassOf(const Device& device) {
  return device.disk ? kDiskDriveSetupClass : kHidSetupClass;
}

// Needs exactly six characters: "\\.\e:" gives 'E', while a trailing backslash makes seven and
// gives 0.
char VolumeLetter(const std::string& path) {
  if (path.size() != 6 || path.compare(0, 4, "\\\\.\\") != 0 || path[5] != ':') return 0;
  return IsDriveLetter(path[4]) ? UpperLetter(path[4]) : 0;
}

// ---- State ------------------------------------------------------------------------------------

SimHidBus::DeviceId SimHidBus::State::AttachDiskLocked(const SimDiskSpec& spec) {
  // The letter is checked before any id or node number is taken, so these exceptions leave the bus
  // as it was.
  if (spec.driveLetter != 0) {
    if (!IsDriveLetter(spec.driveLetter)) throw std::invalid_argument("bad drive letter");
    if (FindVolumeLocked(spec.driveLetter) != nullptr) {
      throw std::invalid_argument("drive letter already in use");
    }
  }
  auto device = std::make_unique<Device>();
  device->id = nextDeviceId++;
  // The device owns a copy of the spec; the defaults and the upper-case letter below go into that
  // copy.
  device->disk = std::make_unique<SimDiskSpec>(spec);
  SimDiskSpec& disk = *device->disk;
  // Stored letters must be upper case, since FindVolumeLocked compares with an upper-case letter
  // and GetLogicalDrives subtracts 'A'.
  if (disk.driveLetter != 0) disk.driveLetter = UpperLetter(disk.driveLetter);
  // The default comes from the device id, which differs per device: id 7 gives SIMDISK0007.
  if (disk.serial.empty()) disk.serial = fmt::format("SIMDISK{:04}", device->id);
  // A negative number asks for the next free one; a given number is taken as it is and moves the
  // counter past it. Starting at 1, an automatic disk gets 1, a given 5 raises the counter to 6,
  // and a later given 3 leaves it at 6.
  if (disk.diskNumber < 0) disk.diskNumber = nextDiskNumber;
  nextDiskNumber = std::max(nextDiskNumber, disk.diskNumber + 1);
  device->spec.vendorId = spec.vendorId;
  device->spec.productId = spec.productId;
  device->spec.caps = SimHidCaps{};
  device->spec.caps.usagePage = 0;
  device->spec.caps.usage = 0;
  device->installed = spec.installed;
  device->present = true;
  device->generation = 1;

  // The device tree: composite USB device <- USB mass-storage interface <- disk.
  std::string compositeId = spec.compositeId.empty()
                                ? fmt::format("USB\\VID_{:04X}&PID_{:04X}\\SIMDISK{:04}",
                                              spec.vendorId, spec.productId, device->id)
                                : spec.compositeId;
  DEVINST composite = 0;
  // Disks with the same compositeId hang below one shared composite node. Without a given id, the
  // device id is part of the name, so the disk normally gets a composite of its own.
  auto known = composites.find(compositeId);
  if (known != composites.end()) {
    composite = known->second;
  } else {
    composite = nextDevInst++;
    // Node 1 is the root of the tree.
    nodes[composite] = Node{compositeId, 1};
    composites[compositeId] = composite;
  }
  // A new composite's counter starts at 0, so its first interface is named MI_00 and the next one
  // MI_01.
  int interfaceNumber = compositeInterfaces[composite]++;
  DEVINST usbInterface = nextDevInst++;
  nodes[usbInterface] =
      Node{fmt::format("USB\\VID_{:04X}&PID_{:04X}&MI_{:02}\\SIM&{:04}", spec.vendorId,
                       spec.productId, interfaceNumber, device->id),
           composite};
  device->devInst = nextDevInst++;
  const std::string vendor = PathToken(disk.vendor);
  const std::string product = PathToken(disk.product);
  const std::string revision = PathToken(disk.revision);
  nodes[device->devInst] = Node{fmt::format("USBSTOR\\DISK&VEN_{}&PROD_{}&REV_{}\\{}&0", vendor,
                                            product, revision, disk.serial),
                                usbInterface};
  // The tokens are lower case for the path and the serial number keeps its own case, so the
  // finished id is raised as a whole.
  for (char& c : nodes[device->devInst].id) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // A given path is used unchanged. In the format text, doubled braces produce the single ones
  // around the GUID.
  device->path = spec.path.empty() ? fmt::format(
                                         "\\\\?\\usbstor#disk&ven_{}&prod_{}&rev_{}#{}&0#"
                                         "{{53f56307-b6bf-11d0-94f2-00a0c91efb8b}}",
                                         vendor, product, revision, PathToken(disk.serial))
                                   : spec.path;
  // The id is saved first because the move leaves `device` null.
  SimHidBus::DeviceId id = device->id;
  devices[id] = std::move(device);
  return id;
}

Device* SimHidBus::State::FindVolumeLocked(char letter) const {
  // This also keeps 0 out: disks without a letter store 0 and would otherwise match it.
  if (!IsDriveLetter(letter)) return nullptr;
  const char upper = UpperLetter(letter);
  for (const auto& entry : devices) {
    Device& device = *entry.second;
    // An unplugged disk keeps its letter but is not found by it, so its letter doesn't count as
    // taken meanwhile.
    if (device.disk && device.present && device.disk->driveLetter == upper) return &device;
  }
  return nullptr;
}

// Handles two control codes and returns a system error instead of setting the last error. The
// caller must hold the lock and pass a device that has a disk spec.
DWORD SimHidBus::State::DiskIoControlLocked(Device& disk, const Open& open, DWORD code,
                                            const void* inBuffer, DWORD inSize, void* outBuffer,
                                            DWORD outSize, DWORD& returned) {
  // Set first, so every failure reports zero bytes.
  returned = 0;
  // Other codes leave before the counter and the fault, so they neither count as queries nor use
  // up a planned failure.
  if (code != IOCTL_STORAGE_QUERY_PROPERTY && code != IOCTL_STORAGE_GET_DEVICE_NUMBER) {
    return ERROR_INVALID_FUNCTION;
  }
  // Queries that fail below are counted as well.
  ++storageQueries;
  // Each failure takes one from the count: with 2, the next two queries fail and the third is
  // answered.
  if (disk.failStorageCount > 0) {
    --disk.failStorageCount;
    return disk.failStorageError;
  }
  if (outBuffer == nullptr && outSize != 0) return ERROR_INVALID_USER_BUFFER;

  if (code == IOCTL_STORAGE_GET_DEVICE_NUMBER) {
    if (outSize < sizeof(STORAGE_DEVICE_NUMBER)) return ERROR_INSUFFICIENT_BUFFER;
    STORAGE_DEVICE_NUMBER number = {};
    number.DeviceType = FILE_DEVICE_DISK;
    number.DeviceNumber = static_cast<DWORD>(disk.disk->diskNumber);
    // The same disk reports partition 1 through a volume handle and 0 through its interface path,
    // while the device number is equal. This lets a caller match a drive letter to its disk.
    number.PartitionNumber = open.volume ? 1 : 0;
    std::memcpy(outBuffer, &number, sizeof(number));
    returned = sizeof(number);
    return ERROR_SUCCESS;
  }

  if (inBuffer == nullptr || inSize < sizeof(STORAGE_PROPERTY_QUERY)) {
    return ERROR_INVALID_PARAMETER;
  }
  STORAGE_PROPERTY_QUERY query = {};
  // Copied into a local structure because the caller's bytes need not be aligned for it.
  std::memcpy(&query, inBuffer, sizeof(query));
  if (query.PropertyId != StorageDeviceProperty) return ERROR_NOT_SUPPORTED;
  // This query asks just whether the property is supported, so success without output is the full
  // answer.
  if (query.QueryType == PropertyExistsQuery) return ERROR_SUCCESS;
  if (query.QueryType != PropertyStandardQuery) return ERROR_INVALID_PARAMETER;
  // The header with Version and Size is the least that is useful. A caller can pass 8 bytes, read
  // a Size such as 115 and ask again with that much room.
  if (outSize < sizeof(STORAGE_DESCRIPTOR_HEADER)) return ERROR_INSUFFICIENT_BUFFER;
  // Like the system: as much of the descriptor as fits; its Size tells the whole length.
  const std::vector<uint8_t> descriptor = DeviceDescriptor(*disk.disk);
  const DWORD bytes = std::min<DWORD>(outSize, static_cast<DWORD>(descriptor.size()));
  std::memcpy(outBuffer, descriptor.data(), bytes);
  returned = bytes;
  return ERROR_SUCCESS;
}

// ---- SimHidBus: disks -------------------------------------------------------------------------

SimHidBus::DeviceId SimHidBus::AddDisk(const SimDiskSpec& spec) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->AttachDiskLocked(spec);
}

// Attaches the disk and collects the arrival messages under one hold of the lock, so no other
// thread sees the disk before its messages are prepared.
SimHidBus::DeviceId SimHidBus::PlugDisk(const SimDiskSpec& spec) {
  std::vector<Message> messages;
  DeviceId id;
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    id = m_state->AttachDiskLocked(spec);
    m_state->ArrivalLocked(m_state->DeviceLocked(id), messages);
  }
  // Sent after the lock is released: a receiver that calls back into the bus would otherwise wait
  // for a mutex that its own caller holds.
  m_state->Deliver(messages);
  return id;
}

namespace {

// Guards the disk methods against HID devices by throwing std::invalid_argument. An unknown id has
// already thrown std::out_of_range in DeviceLocked.
SimDiskSpec& DiskOf(Device& device) {
  if (!device.disk) throw std::invalid_argument(fmt::format("device {} is no disk", device.id));
  return *device.disk;
}

}  // namespace

// Assigns or, with 0, removes the letter. A bad letter or one held by another present disk returns
// false and changes nothing.
bool SimHidBus::SetDriveLetter(DeviceId id, char letter) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  SimDiskSpec& disk = DiskOf(m_state->DeviceLocked(id));
  if (letter == 0) {
    disk.driveLetter = 0;
    return true;
  }
  if (!IsDriveLetter(letter)) return false;
  Device* holder = m_state->FindVolumeLocked(letter);
  // Finding the disk itself is no conflict, so setting its current letter again succeeds.
  if (holder != nullptr && holder->id != id) return false;
  disk.driveLetter = UpperLetter(letter);
  return true;
}

// A drive that isn't ready still appears in GetLogicalDrives and GetDriveTypeA, but free-space
// queries and file searches on it fail with ERROR_NOT_READY.
void SimHidBus::SetDriveReady(DeviceId id, bool ready) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  DiskOf(m_state->DeviceLocked(id)).ready = ready;
}

// Takes plain byte counts; they are turned into clusters when GetDiskFreeSpaceA asks.
void SimHidBus::SetFreeSpace(DeviceId id, ULONGLONG freeBytes, ULONGLONG totalBytes) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  SimDiskSpec& disk = DiskOf(m_state->DeviceLocked(id));
  disk.freeBytes = freeBytes;
  disk.totalBytes = totalBytes;
}

void SimHidBus::FailStorageQuery(DeviceId id, DWORD error, int count) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  Device& device = m_state->DeviceLocked(id);
  // Called for its exception alone, before the fault is stored, so a HID device is left unchanged.
  DiskOf(device);
  device.failStorageError = error;
  // Replaces what is left of an earlier fault instead of adding to it; 0 ends it.
  device.failStorageCount = count;
}

// Returns the upper-case letter, or 0 for a disk without one, whether or not the disk is present.
char SimHidBus::DriveLetter(DeviceId id) const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return DiskOf(m_state->DeviceLocked(id)).driveLetter;
}

long SimHidBus::DiskNumber(DeviceId id) const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return DiskOf(m_state->DeviceLocked(id)).diskNumber;
}

// One total for all disks since the bus began, so a test compares the values before and after a
// step.
int SimHidBus::StorageQueryCount() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->storageQueries;
}

// ---- IHidSystem: drives -------------------------------------------------------------------------

DWORD SimHidBus::GetLogicalDrives() {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  DWORD mask = 0;
  for (const auto& entry : m_state->devices) {
    const Device& device = *entry.second;
    if (device.disk && device.present && device.disk->driveLetter != 0) {
      // Bit 0 stands for A, so a disk at E sets bit 4, which is 0x10.
      mask |= 1u << (device.disk->driveLetter - 'A');
    }
  }
  return Finish<DWORD>(mask, ERROR_SUCCESS);
}

UINT SimHidBus::GetDriveTypeA(LPCSTR rootPath) {
  const char letter = PathDriveLetter(rootPath);
  // Only a root ("X:" or "X:\") names a drive.
  if (letter == 0 || !(rootPath[2] == '\0' || (rootPath[2] == '\\' && rootPath[3] == '\0'))) {
    return DRIVE_NO_ROOT_DIR;
  }
  std::lock_guard<std::mutex> lock(m_state->mutex);
  const Device* volume = m_state->FindVolumeLocked(letter);
  if (volume == nullptr) return DRIVE_NO_ROOT_DIR;
  return volume->disk->removable ? DRIVE_REMOVABLE : DRIVE_FIXED;
}

namespace {

// The volume a path lies on and whether it answers; the error when it does not.
DWORD ReadyVolume(SimHidBus::State& state, LPCSTR path, const Device** volume) {
  // Looks at the leading letter and colon alone, so a path to a folder or a search pattern works
  // as well as a root. With ERROR_NOT_READY the volume has still been set. The pointer is valid
  // only while the caller holds the lock.
  const char letter = PathDriveLetter(path);
  *volume = letter != 0 ? state.FindVolumeLocked(letter) : nullptr;
  if (*volume == nullptr) return ERROR_PATH_NOT_FOUND;
  if (!(*volume)->disk->ready) return ERROR_NOT_READY;
  return ERROR_SUCCESS;
}

}  // namespace

BOOL SimHidBus::GetDiskFreeSpaceA(LPCSTR rootPath, LPDWORD sectorsPerCluster,
                                  LPDWORD bytesPerSector, LPDWORD freeClusters,
                                  LPDWORD totalClusters) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  const Device* volume = nullptr;
  DWORD error = ReadyVolume(*m_state, rootPath, &volume);
  if (error != ERROR_SUCCESS) return Finish<BOOL>(FALSE, error);
  // Rounds down to whole clusters and stops at the largest DWORD instead of wrapping: 10000 bytes
  // give 2 clusters, and 16 TiB or more give 0xFFFFFFFF.
  auto clusters = [](ULONGLONG bytes) {
    return static_cast<DWORD>(std::min<ULONGLONG>(bytes / kClusterBytes, 0xFFFFFFFFull));
  };
  if (sectorsPerCluster != nullptr) *sectorsPerCluster = kSectorsPerCluster;
  if (bytesPerSector != nullptr) *bytesPerSector = kBytesPerSector;
  if (freeClusters != nullptr) *freeClusters = clusters(volume->disk->freeBytes);
  if (totalClusters != nullptr) *totalClusters = clusters(volume->disk->totalBytes);
  return Finish<BOOL>(TRUE, ERROR_SUCCESS);
}

BOOL SimHidBus::GetDiskFreeSpaceExA(LPCSTR directory, PULARGE_INTEGER freeToCaller,
                                    PULARGE_INTEGER totalBytes, PULARGE_INTEGER freeBytes) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  const Device* volume = nullptr;
  DWORD error = ReadyVolume(*m_state, directory, &volume);
  if (error != ERROR_SUCCESS) return Finish<BOOL>(FALSE, error);
  // The caller's share equals the whole free space, as the bus knows no quotas. Byte counts are
  // not rounded to clusters here.
  if (freeToCaller != nullptr) freeToCaller->QuadPart = volume->disk->freeBytes;
  if (totalBytes != nullptr) totalBytes->QuadPart = volume->disk->totalBytes;
  if (freeBytes != nullptr) freeBytes->QuadPart = volume->disk->freeBytes;
  return Finish<BOOL>(TRUE, ERROR_SUCCESS);
}

// Maps the pattern from the simulated drive to a real folder and lets Windows search there, so the
// results are real files.
HANDLE SimHidBus::FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  std::string backed;
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    const Device* volume = nullptr;
    DWORD error = ReadyVolume(*m_state, pattern, &volume);
    if (error != ERROR_SUCCESS) return Finish<HANDLE>(INVALID_HANDLE_VALUE, error);
    // A volume without a folder is an empty drive.
    if (volume->disk->folder.empty()) {
      return Finish<HANDLE>(INVALID_HANDLE_VALUE, ERROR_FILE_NOT_FOUND);
    }
    // "X:" or "X:\rest" -> "<folder>\rest"
    std::string rest = pattern + 2;
    // One leading backslash is dropped and one is put after the folder if it lacks it, so the
    // parts join with a single one: E:\*.log on the folder C:\sim becomes C:\sim\*.log.
    if (!rest.empty() && rest[0] == '\\') rest.erase(0, 1);
    backed = volume->disk->folder;
    if (!backed.empty() && backed.back() != '\\') backed += '\\';
    backed += rest;
  }
  // The lock is already released, so a slow disk access doesn't hold up the bus. The leading ::
  // selects the Windows function rather than this method, and that function sets the last error.
  return ::FindFirstFileA(backed.c_str(), data);
}

// The handle came from Windows, so it goes straight back there; the bus keeps no record of
// searches.
BOOL SimHidBus::FindClose(HANDLE find) { return ::FindClose(find); }

}  // namespace simbus
