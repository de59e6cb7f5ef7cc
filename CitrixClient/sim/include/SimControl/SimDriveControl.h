// Recorder drives of the simulated-bus build of the plug-in (bin/sim/XKVXNC2.DLL).
//
// A host attaches a simulated smart recorder, seen as a USB mass-storage disk, whose volume has
// a drive letter and keeps its files in a folder. The plug-in's device library finds it like a
// real one: the disk in the disk search, the drive by the drive lookup, the drive's answer by a
// file look-up in the folder. Code that opens the drive's files with the ordinary file system
// (the file operations) sees the folder under the letter only when the host also maps the
// letter to the folder in the Wine prefix: $WINEPREFIX/dosdevices/<letter>: -> folder.
//
// SimDriveControl finds the exports in a loaded module; Available() is false for the production
// DLL. Every function may be called from any thread, as long as the DLL stays loaded.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

extern "C" {

// Attaches a recorder drive under `letter` ('B'..'Z', either case) backed by `folder` (a
// NUL-terminated Windows path of an existing folder) and announces its disk. 1, or 0 when the
// letter is not a drive letter or in use, or the folder does not exist.
typedef int32_t(__cdecl* KvxSimDriveFn)(char letter, const char* folder);
// The same for the disk of a plugged device (the number the plug exports gave): the disk joins
// the device's composite device with the inquiry text of its family. 0 also when the device is
// unknown or has no drive.
typedef int32_t(__cdecl* KvxSimDriveOfFn)(char letter, const char* folder, int32_t device);
// Detaches the recorder drive of `letter` and announces its removal; 1, or 0 when no simulated
// drive has that letter.
typedef int32_t(__cdecl* KvxSimUndriveFn)(char letter);

}  // extern "C"

inline constexpr char kKvxSimDriveExport[] = "KvxSimDrive";
inline constexpr char kKvxSimUndriveExport[] = "KvxSimUndrive";
inline constexpr char kKvxSimDriveOfExport[] = "KvxSimDriveOf";

class SimDriveControl {
 public:
  explicit SimDriveControl(HMODULE module) {
    if (module == nullptr) return;
    m_drive = reinterpret_cast<KvxSimDriveFn>(
        reinterpret_cast<void*>(GetProcAddress(module, kKvxSimDriveExport)));
    m_undrive = reinterpret_cast<KvxSimUndriveFn>(
        reinterpret_cast<void*>(GetProcAddress(module, kKvxSimUndriveExport)));
    m_driveOf = reinterpret_cast<KvxSimDriveOfFn>(
        reinterpret_cast<void*>(GetProcAddress(module, kKvxSimDriveOfExport)));
  }

  bool Available() const { return m_drive && m_undrive && m_driveOf; }

  bool Attach(char letter, const std::string& folder) const {
    return Available() && m_drive(letter, folder.c_str()) != 0;
  }
  bool AttachOf(char letter, const std::string& folder, int32_t device) const {
    return Available() && m_driveOf(letter, folder.c_str(), device) != 0;
  }
  bool Detach(char letter) const { return Available() && m_undrive(letter) != 0; }

 private:
  KvxSimDriveFn m_drive = nullptr;
  KvxSimUndriveFn m_undrive = nullptr;
  KvxSimDriveOfFn m_driveOf = nullptr;
};
