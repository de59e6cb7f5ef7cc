// Keeps the paths that the remote side names inside the recorder drive.
//
// The remote side sends file names relative to a device's drive; the drive root comes from the
// device's record. Nothing the remote side sends may make the client touch a file outside that
// root: not an absolute name, not another drive, not a climb above the root, not a name that
// the file system would cut or reinterpret. Every refusal carries a Win32 error code and a
// text for the remote side.
//
// Free of OS calls (pure text rules), so it also compiles natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class RecorderDrivePath {
 public:
  // Win32 codes of the refusals.
  static constexpr uint32_t kErrorPathNotFound = 3;       // the device has no drive text
  static constexpr uint32_t kErrorInvalidName = 123;      // the name leaves the drive
  static constexpr uint32_t kErrorBadPathName = 161;      // the drive text is no drive root
  static constexpr uint32_t kErrorFileNameTooLong = 206;  // the path does not fit

  // Longest full path, terminator not counted (the classic path limit of 260 with its NUL).
  static constexpr size_t kMaxPathCharacters = 259;

  struct Result {
    bool Ok = false;
    std::wstring Path;       // Ok: the checked text (root, name or full path)
    uint32_t ErrorCode = 0;  // refused: one of the codes above
    std::wstring Reason;     // refused: a text for the remote side
  };

  // The drive root in its canonical form with a trailing backslash. Accepted: a drive root
  // "X:" or "X:\" (letter A-Z in either case), or a share root "\\server\share" with or
  // without the final backslash. Refused: an empty text (a device without a drive, or a
  // recorder whose drive is not found yet; never the process's current folder), a folder below
  // a root, a relative path, the device namespaces "\\?\" and "\\.\", and anything else.
  static Result CheckDriveRoot(const std::wstring& root);

  // The name held in a fixed text field of `capacity` characters. Refused when the field holds
  // no NUL: the name would be cut to something the sender did not ask for.
  static Result NameFromField(const char16_t* field, size_t capacity);

  // Refuses a name that is empty, starts with a backslash or slash (absolute, root-relative or
  // a share), holds a colon anywhere (a drive such as "C:x", or a stream), or holds a segment
  // made only of dots and spaces ("..", ".", "..." and the like, which the file system reads
  // as the folder itself or its parent). Both backslash and slash separate segments.
  static Result CheckRelativeName(const std::wstring& name);

  // Checks both parts and joins them: root (canonical, ends in a backslash) + name. Refused
  // with kErrorFileNameTooLong when the result is longer than kMaxPathCharacters.
  static Result Combine(const std::wstring& root, const std::wstring& name);

  // Whether path is root itself or lies below it: root is a prefix of path, letters compared
  // without regard to ASCII case. Used on the path after the file system expanded it.
  static bool IsWithinRoot(const std::wstring& root, const std::wstring& path);

 private:
  static Result Refuse(uint32_t code, std::wstring reason);
};
