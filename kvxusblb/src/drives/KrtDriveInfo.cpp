// KrtDriveInfo: the drive walk, the storage identification test and the device-tree test.
#include "drives/KrtDriveInfo.h"

#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/LastErrorLog.h"
#include "CommonLib/Log.h"
#include "drives/RecorderDriveDetail.h"
#include "kvxusblb/HidHolders.h"

using kvxusb::HidSystem;
using kvxusb::ScopedDeviceFile;
using kvxusb::ScopedDeviceInfoSet;
using kvxusb::recorderdrive::CopyBounded;
using kvxusb::recorderdrive::DriveRoot;
using kvxusb::recorderdrive::QueryDiskNumber;
using kvxusb::recorderdrive::VolumePath;

namespace kvxusb {
namespace recorderdrive {

bool QueryDiskNumber(HANDLE device, uint32_t* diskNumber) {
  STORAGE_DEVICE_NUMBER number = {};
  DWORD returned = 0;
  if (!HidSystem().DeviceIoControl(device, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                                   sizeof(number), &returned, nullptr)) {
    return false;
  }
  if (returned < sizeof(number)) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  *diskNumber = number.DeviceNumber;
  return true;
}

bool CopyBounded(char* buffer, size_t size, const char* text) {
  const size_t length = std::strlen(text);
  if (buffer == nullptr || size <= length) return false;
  std::memcpy(buffer, text, length + 1);
  return true;
}

}  // namespace recorderdrive
}  // namespace kvxusb

namespace {

// The answer buffer of the storage-property query, and where the inquiry data sits in it.
constexpr DWORD kDescriptorBufferSize = 1024;
constexpr size_t kRawPropertiesOffset = 36;
constexpr size_t kInquiryLengthOffset = 4;
constexpr size_t kInquiryIdOffset = 8;
constexpr size_t kMaxIdentificationChars = 30;

// Bounds of the interface detail the disk lookup accepts.
constexpr DWORD kMaxInterfaceDetailSize = 1024;
// Size of the device-id buffers of the composite-device test.
constexpr ULONG kDeviceIdBufferSize = 1000;

// The letters of the removable drives, in letter order; A: is never examined.
std::vector<char> RemovableDrives() {
  std::vector<char> letters;
  const DWORD mask = HidSystem().GetLogicalDrives();
  for (char letter = 'B'; letter <= 'Z'; ++letter) {
    if ((mask & (1u << (letter - 'A'))) == 0) continue;
    if (HidSystem().GetDriveTypeA(DriveRoot(letter).c_str()) != DRIVE_REMOVABLE) continue;
    letters.push_back(letter);
  }
  return letters;
}

// The drives of the walk that carry the prefix and sit on the recorder's composite device.
std::vector<char> RecorderDrives(uint32_t devInst, const char* prefix, size_t wanted) {
  std::vector<char> found;
  for (char letter : RemovableDrives()) {
    if (!KrtDriveInfo::IsDrive(VolumePath(letter).c_str(), prefix)) continue;
    if (!KrtDriveInfo::IsSameCompositeDevice(
            devInst, KrtDriveInfo::GetDeviceInstanceHandleFromDrive(letter))) {
      continue;
    }
    found.push_back(letter);
    if (found.size() == wanted) break;
  }
  return found;
}

bool CopyDriveRoot(char* driveText, size_t textSize, char letter) {
  const std::string root = DriveRoot(letter);
  if (!CopyBounded(driveText, textSize, root.c_str())) {
    KVX_LOG_ERROR(
        "", fmt::format("drive text buffer of {} bytes too small for {}", textSize, root).c_str());
    return false;
  }
  KVX_LOG_VALUE("pszDeviceData=", "%s", driveText);
  return true;
}

// The identification text from the inquiry data in a storage device descriptor, at most
// `answered` bytes of which are valid.
std::string IdentificationText(const uint8_t* descriptor, size_t answered) {
  if (answered < kRawPropertiesOffset + kInquiryIdOffset) return std::string();
  const uint8_t* raw = descriptor + kRawPropertiesOffset;
  uint32_t length = 0;
  std::memcpy(&length, raw + kInquiryLengthOffset, sizeof(length));
  size_t limit = std::min<size_t>(kMaxIdentificationChars, length);
  limit = std::min(limit, answered - kRawPropertiesOffset - kInquiryIdOffset);
  const char* text = reinterpret_cast<const char*>(raw + kInquiryIdOffset);
  size_t size = 0;
  while (size < limit && text[size] != '\0') ++size;
  return std::string(text, size);
}

bool StartsWithIgnoringCase(const std::string& text, const char* prefix) {
  const size_t length = std::strlen(prefix);
  return text.size() >= length && _strnicmp(text.c_str(), prefix, length) == 0;
}

// The device id of the instance's grandparent; false when any step fails.
bool CompositeDeviceId(DEVINST instance, std::vector<char>& id) {
  std::fill(id.begin(), id.end(), '\0');
  if (instance == 0 || instance == KrtDriveInfo::kUnknownDeviceInstance) return false;
  DEVINST parent = 0;
  DEVINST grandparent = 0;
  if (HidSystem().CM_Get_Parent(&parent, instance, 0) != CR_SUCCESS || parent == 0) return false;
  if (HidSystem().CM_Get_Parent(&grandparent, parent, 0) != CR_SUCCESS || grandparent == 0) {
    return false;
  }
  if (HidSystem().CM_Get_Device_IDA(grandparent, id.data(), static_cast<ULONG>(id.size() - 1), 0) !=
      CR_SUCCESS) {
    std::fill(id.begin(), id.end(), '\0');
    return false;
  }
  return id[0] != '\0';
}

}  // namespace

bool KrtDriveInfo::IsTwoDriveOlympusModel(uint16_t productId) {
  static constexpr uint16_t kTwoDriveModels[] = {552, 556, 592, 675, 677};
  return std::find(std::begin(kTwoDriveModels), std::end(kTwoDriveModels), productId) !=
         std::end(kTwoDriveModels);
}

bool KrtDriveInfo::UpdateDriveInfo(char* driveText, size_t textSize, uint32_t devInst,
                                   const char* productPrefix) {
  KVX_TRACE("KrtDriveInfo::UpdateDriveInfo");
  const GuardSite site = KVX_GUARD_SITE("ERROR: exception in UpdateDriveInfo");
  return GuardedCall(site, false, [&]() -> bool {
    if (driveText == nullptr || productPrefix == nullptr) return false;
    std::vector<char> drives = RecorderDrives(devInst, productPrefix, 1);
    if (drives.empty()) return false;
    return CopyDriveRoot(driveText, textSize, drives.front());
  });
}

int KrtDriveInfo::UpdateOlympusDriveInfo(char* driveText, size_t textSize, uint32_t devInst,
                                         uint16_t productId) {
  KVX_TRACE("KrtDriveInfo::UpdateOlympusDriveInfo");
  const GuardSite site = KVX_GUARD_SITE("ERROR: exception in GetOlympusDS5000DriveLetter");
  return GuardedCall(site, int{kOlympusDriveNotFound}, [&]() -> int {
    if (driveText == nullptr) return kOlympusDriveNotFound;
    if (!IsTwoDriveOlympusModel(productId)) {
      std::vector<char> drives = RecorderDrives(devInst, kOlympusPrefix, 1);
      if (drives.empty()) return kOlympusDriveNotFound;
      return CopyDriveRoot(driveText, textSize, drives.front()) ? kOlympusDriveFound
                                                                : kOlympusDriveNotFound;
    }
    std::vector<char> drives = RecorderDrives(devInst, kOlympusPrefix, 2);
    if (drives.size() < 2) return kOlympusDriveNotFound;

    bool answers[2] = {};
    for (size_t i = 0; i < 2; ++i) {
      DWORD sectors = 0, bytes = 0, freeClusters = 0, clusters = 0;
      answers[i] = HidSystem().GetDiskFreeSpaceA(DriveRoot(drives[i]).c_str(), &sectors, &bytes,
                                                 &freeClusters, &clusters) != FALSE;
    }
    if (answers[0] != answers[1]) {
      return CopyDriveRoot(driveText, textSize, answers[0] ? drives[0] : drives[1])
                 ? kOlympusDriveFound
                 : kOlympusDriveNotFound;
    }
    if (!answers[0]) return kOlympusDrivesNotReady;

    // Both answer: the data drive is the one with the higher disk number.
    uint32_t numbers[2] = {};
    for (size_t i = 0; i < 2; ++i) {
      ScopedDeviceFile volume(HidSystem().CreateFileA(VolumePath(drives[i]).c_str(), 0, 0,
                                                      nullptr, OPEN_EXISTING, 0, nullptr));
      if (!volume.IsValid()) {
        KVX_LOG_LAST_ERROR("ERROR: CreatFile in GetOlympusDS5000DriveLetter");
        return kOlympusDriveNotFound;
      }
      if (!QueryDiskNumber(volume.Get(), &numbers[i])) {
        KVX_LOG_LAST_ERROR("ERROR: DeviceIoControl in GetOlympusDS5000DriveLetter");
        return kOlympusDriveNotFound;
      }
    }
    const char chosen = numbers[1] > numbers[0] ? drives[1] : drives[0];
    return CopyDriveRoot(driveText, textSize, chosen) ? kOlympusDriveFound : kOlympusDriveNotFound;
  });
}

bool KrtDriveInfo::IsDrive(const char* volumePath, const char* productPrefix) {
  const GuardSite site = KVX_GUARD_SITE("ERROR: exception in IsDrive");
  return GuardedCall(site, false, [&]() -> bool {
    if (volumePath == nullptr || productPrefix == nullptr) return false;
    const std::string notFound = fmt::format("{} not found", productPrefix);
    ScopedDeviceFile volume(
        HidSystem().CreateFileA(volumePath, 0, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!volume.IsValid()) {
      KVX_LOG_INFO(notFound.c_str());
      return false;
    }
    STORAGE_PROPERTY_QUERY query = {};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    std::vector<uint8_t> answer(kDescriptorBufferSize, 0);
    DWORD returned = 0;
    if (!HidSystem().DeviceIoControl(volume.Get(), IOCTL_STORAGE_QUERY_PROPERTY, &query,
                                     sizeof(query), answer.data(), kDescriptorBufferSize, &returned,
                                     nullptr)) {
      KVX_LOG_LAST_ERROR("IOCTL_STORAGE_QUERY_PROPERTY");
      KVX_LOG_INFO(notFound.c_str());
      return false;
    }
    const std::string identification =
        IdentificationText(answer.data(), std::min<size_t>(returned, answer.size()));
    if (StartsWithIgnoringCase(identification, productPrefix)) {
      KVX_LOG_INFO(fmt::format("{} found", productPrefix).c_str());
      return true;
    }
    KVX_LOG_INFO(notFound.c_str());
    return false;
  });
}

DEVINST KrtDriveInfo::GetDeviceInstanceHandleFromDrive(char driveLetter) {
  const GuardSite site = KVX_GUARD_SITE("ERROR: exception in GetDeviceInstanceHandleFromDrive");
  return GuardedCall(site, kUnknownDeviceInstance, [&]() -> DEVINST {
    char letter = driveLetter;
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return kUnknownDeviceInstance;
    uint32_t diskNumber = 0;
    {
      ScopedDeviceFile volume(HidSystem().CreateFileA(VolumePath(letter).c_str(), 0,
                                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                      OPEN_EXISTING, 0, nullptr));
      if (!volume.IsValid()) return kUnknownDeviceInstance;
      if (!QueryDiskNumber(volume.Get(), &diskNumber)) return kUnknownDeviceInstance;
    }
    return GetDrivesDevInstByDiskNumber(diskNumber);
  });
}

DEVINST KrtDriveInfo::GetDrivesDevInstByDiskNumber(uint32_t diskNumber) {
  const GuardSite site = KVX_GUARD_SITE("ERROR: exception in GetDrivesDevInstByDiskNumber");
  return GuardedCall(site, DEVINST{0}, [&]() -> DEVINST {
    ScopedDeviceInfoSet set(HidSystem().SetupDiGetClassDevsA(
        &kvxusb::kDiskInterfaceClassGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set.IsValid()) {
      KVX_LOG_INFO("hDevInfo = INVALID_HANDLE_VALUE");
      return 0;
    }
    std::vector<uint8_t> detailBuffer(kMaxInterfaceDetailSize, 0);
    for (DWORD index = 0;; ++index) {
      SP_DEVICE_INTERFACE_DATA interfaceData = {};
      interfaceData.cbSize = sizeof(interfaceData);
      if (!HidSystem().SetupDiEnumDeviceInterfaces(
              set.Get(), nullptr, &kvxusb::kDiskInterfaceClassGuid, index, &interfaceData)) {
        return 0;
      }
      DWORD required = 0;
      HidSystem().SetupDiGetDeviceInterfaceDetailA(set.Get(), &interfaceData, nullptr, 0, &required,
                                                   nullptr);
      if (required == 0 || required > kMaxInterfaceDetailSize) continue;
      std::fill(detailBuffer.begin(), detailBuffer.end(), 0);
      auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(detailBuffer.data());
      detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
      SP_DEVINFO_DATA deviceInfo = {};
      deviceInfo.cbSize = sizeof(deviceInfo);
      if (!HidSystem().SetupDiGetDeviceInterfaceDetailA(set.Get(), &interfaceData, detail, required,
                                                        nullptr, &deviceInfo)) {
        continue;
      }
      ScopedDeviceFile disk(HidSystem().CreateFileA(detail->DevicePath, 0,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                    OPEN_EXISTING, 0, nullptr));
      if (!disk.IsValid()) continue;
      uint32_t number = 0;
      if (QueryDiskNumber(disk.Get(), &number) && number == diskNumber) return deviceInfo.DevInst;
    }
  });
}

bool KrtDriveInfo::IsSameCompositeDevice(DEVINST a, DEVINST b) {
  const GuardSite site = KVX_GUARD_SITE("ERROR: exception in IsSameCompositeDevice");
  return GuardedCall(site, false, [&]() -> bool {
    std::vector<char> first(kDeviceIdBufferSize, '\0');
    std::vector<char> second(kDeviceIdBufferSize, '\0');
    // An instance whose composite device is unknown matches nothing: two failed look-ups must
    // not count as one device.
    if (!CompositeDeviceId(a, first) || !CompositeDeviceId(b, second)) {
      KVX_LOG_INFO("Exit IsSameCompositeDevice() - composite device unknown");
      return false;
    }
    if (first == second) {
      KVX_LOG_INFO("equal device ids found");
      return true;
    }
    KVX_LOG_INFO("Exit IsSameCompositeDevice() - not equal");
    return false;
  });
}
