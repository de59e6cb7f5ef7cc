// The simulated-bus build's recorder drives and the control functions it exports for them.
#include "SimControl/SimDriveControl.h"

#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/Log.h"
#include "SimDeviceAccess.h"

namespace {

// The drives attached through the exports, by letter.
class AttachedDrives {
 public:
  static AttachedDrives& Instance() {
    static AttachedDrives* drives = new AttachedDrives();  // used until the process ends
    return *drives;
  }
  std::mutex lock;
  std::map<char, simbus::SimHidBus::DeviceId> disks;
  int serial = 0;
};

// The upper-case letter of a drive a recorder can have (A: is never looked at), else 0.
char RecorderDriveLetter(char letter) {
  char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  return upper >= 'B' && upper <= 'Z' ? upper : 0;
}

bool IsFolder(const char* path) {
  if (path == nullptr || path[0] == '\0' || std::strlen(path) >= MAX_PATH) return false;
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Attaches the disk of a drive; 0 when the letter is taken or the folder is missing.
// `owner`: the plugged device whose disk it is (-1: a smart recorder of its own).
int32_t AttachDrive(char letter, const char* folder, int32_t owner = -1) {
  const char drive = RecorderDriveLetter(letter);
  if (drive == 0 || !IsFolder(folder)) return 0;
  simbus::SimDiskSpec spec;  // the smart recorder, second revision
  if (owner >= 0) {
    std::optional<simplugin::PluggedDevice> plugged = simplugin::FindPluggedDevice(owner);
    if (!plugged || plugged->disk.vendor.empty() || plugged->compositeId.empty()) return 0;
    spec = plugged->disk;
  }
  AttachedDrives& drives = AttachedDrives::Instance();
  std::lock_guard<std::mutex> lock(drives.lock);
  simbus::SimHidBus& bus = simplugin::Bus();
  auto known = drives.disks.find(drive);
  if (known != drives.disks.end() && bus.IsPresent(known->second)) return 0;
  if ((bus.GetLogicalDrives() & (1u << (drive - 'A'))) != 0) return 0;
  spec.driveLetter = drive;
  spec.folder = folder;
  spec.serial = (owner >= 0 ? "SIMDSK" : "SIMORV") + std::to_string(++drives.serial);
  drives.disks[drive] = bus.PlugDisk(spec);
  return 1;
}

int32_t DetachDrive(char letter) {
  const char drive = RecorderDriveLetter(letter);
  AttachedDrives& drives = AttachedDrives::Instance();
  std::lock_guard<std::mutex> lock(drives.lock);
  auto known = drives.disks.find(drive);
  if (drive == 0 || known == drives.disks.end()) return 0;
  simbus::SimHidBus::DeviceId disk = known->second;
  drives.disks.erase(known);
  if (!simplugin::Bus().IsPresent(disk)) return 0;
  simplugin::Bus().Unplug(disk);
  return 1;
}

}  // namespace

// As the bus exports: a failure is logged and answered as a refused call.
extern "C" __declspec(dllexport) int32_t __cdecl KvxSimDrive(char letter, const char* folder) {
  return GuardedCall(KVX_GUARD_SITE("KvxSimDrive failed"), int32_t{0}, [&] {
    KVX_TRACE("KvxSimDrive");
    return AttachDrive(letter, folder);
  });
}

extern "C" __declspec(dllexport) int32_t __cdecl KvxSimDriveOf(char letter, const char* folder,
                                                                int32_t device) {
  return GuardedCall(KVX_GUARD_SITE("KvxSimDriveOf failed"), int32_t{0}, [&] {
    KVX_TRACE("KvxSimDriveOf");
    return device < 0 ? int32_t{0} : AttachDrive(letter, folder, device);
  });
}

extern "C" __declspec(dllexport) int32_t __cdecl KvxSimUndrive(char letter) {
  return GuardedCall(KVX_GUARD_SITE("KvxSimUndrive failed"), int32_t{0}, [&] {
    KVX_TRACE("KvxSimUndrive");
    return DetachDrive(letter);
  });
}
