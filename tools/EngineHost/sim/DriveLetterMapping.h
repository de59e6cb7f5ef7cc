// A drive letter of the system mapped to a folder for as long as the holder lives, so that the
// plug-in's ordinary file calls (its file operations) reach the files of a simulated recorder
// drive. The simulated bus answers the plug-in's drive lookup by itself; the file calls only
// see letters the system knows.
//
// Under Wine the letter is defined through Wine's mount manager as a removable drive (in the
// prefix: dosdevices/<letter>: -> the folder): a DefineDosDevice mapping shows in
// GetLogicalDrives there, but the file calls do not see it. Elsewhere DefineDosDevice maps it.
// A mapping outlives a host that is killed; in a Wine prefix it is then removed by hand.
#pragma once

#include <memory>
#include <string>

namespace enginehost {

class MappedDriveLetter {
 public:
  // Maps `letter` ('B'..'Z') to the existing folder; null, with the reason in `error`, when the
  // letter is in use or the mapping fails.
  static std::unique_ptr<MappedDriveLetter> Map(char letter, const std::wstring& folder,
                                                std::string& error);
  ~MappedDriveLetter();  // unmaps the letter

  MappedDriveLetter(const MappedDriveLetter&) = delete;
  MappedDriveLetter& operator=(const MappedDriveLetter&) = delete;

  char Letter() const { return m_letter; }

 private:
  MappedDriveLetter(char letter, std::wstring target, bool throughWine)
      : m_letter(letter), m_target(std::move(target)), m_throughWine(throughWine) {}

  const char m_letter;
  const std::wstring m_target;  // the DefineDosDevice target, to remove exactly that mapping
  const bool m_throughWine;
};

// Whether the system has a drive of that letter.
bool DriveLetterInUse(char letter);

// Unmaps every letter the drive command mapped and undrive did not unmap yet, as the end of the
// process does; for a process that ends without its static destructors (the far end).
void UnmapDriveLettersOfDriveCommands();

}  // namespace enginehost
