// Text rules that keep remote file names inside the recorder drive. No OS calls.
#include "CommonLib/RecorderDrivePath.h"

#include <utility>

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsAsciiLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

wchar_t AsciiUpper(wchar_t c) { return (c >= L'a' && c <= L'z') ? wchar_t(c - L'a' + L'A') : c; }

// A component of a share root: non-empty, no separator, no colon or wildcard, not made of dots
// alone (which would name the device namespaces "\\.\" and "\\?\" or climb).
bool IsShareComponent(const std::wstring& text) {
  if (text.empty()) return false;
  bool onlyDots = true;
  for (wchar_t c : text) {
    if (IsSeparator(c) || c == L':' || c == L'*' || c == L'?' || c == L'"' || c == L'<' ||
        c == L'>' || c == L'|' || c < 0x20) {
      return false;
    }
    if (c != L'.') onlyDots = false;
  }
  return !onlyDots;
}

// A segment that the file system reads as the folder itself or its parent: only dots and
// spaces, at least one dot (Windows trims trailing dots and spaces from names).
bool IsDotSegment(const std::wstring& segment) {
  bool hasDot = false;
  for (wchar_t c : segment) {
    if (c == L'.') {
      hasDot = true;
    } else if (c != L' ') {
      return false;
    }
  }
  return hasDot;
}

}  // namespace

RecorderDrivePath::Result RecorderDrivePath::Refuse(uint32_t code, std::wstring reason) {
  Result result;
  result.ErrorCode = code;
  result.Reason = std::move(reason);
  return result;
}

RecorderDrivePath::Result RecorderDrivePath::CheckDriveRoot(const std::wstring& root) {
  if (root.empty()) {
    return Refuse(kErrorPathNotFound,
                  L"the device has no recorder drive (its drive text is empty)");
  }
  Result ok;
  ok.Ok = true;
  // "X:" or "X:\"
  if (IsAsciiLetter(root[0]) && root.size() >= 2 && root[1] == L':') {
    if (root.size() == 2 || (root.size() == 3 && root[2] == L'\\')) {
      ok.Path = std::wstring{AsciiUpper(root[0]), L':', L'\\'};
      return ok;
    }
  }
  // "\\server\share" or "\\server\share\"
  if (root.size() > 2 && root[0] == L'\\' && root[1] == L'\\') {
    std::wstring rest = root.substr(2);
    if (!rest.empty() && rest.back() == L'\\') rest.pop_back();
    size_t split = rest.find(L'\\');
    if (split != std::wstring::npos) {
      std::wstring server = rest.substr(0, split);
      std::wstring share = rest.substr(split + 1);
      if (IsShareComponent(server) && IsShareComponent(share)) {
        ok.Path = L"\\\\" + server + L"\\" + share + L"\\";
        return ok;
      }
    }
  }
  // The reason is answered to the remote side; the drive text itself is the caller's to log.
  return Refuse(kErrorBadPathName, L"the device's drive text is not a drive root or share root");
}

RecorderDrivePath::Result RecorderDrivePath::NameFromField(const char16_t* field, size_t capacity) {
  size_t length = 0;
  while (length < capacity && field[length] != u'\0') ++length;
  if (length == capacity) {
    return Refuse(kErrorInvalidName, L"file name refused: it does not end within its field of " +
                                         std::to_wstring(capacity) + L" characters");
  }
  Result ok;
  ok.Ok = true;
  ok.Path.reserve(length);
  for (size_t i = 0; i < length; ++i) ok.Path.push_back(static_cast<wchar_t>(field[i]));
  return ok;
}

RecorderDrivePath::Result RecorderDrivePath::CheckRelativeName(const std::wstring& name) {
  if (name.empty()) return Refuse(kErrorInvalidName, L"file name refused: it is empty");
  if (IsSeparator(name[0])) {
    return Refuse(kErrorInvalidName,
                  L"file name refused: it starts with a backslash (absolute path): " + name);
  }
  if (name.find(L':') != std::wstring::npos) {
    return Refuse(kErrorInvalidName,
                  L"file name refused: it names a drive or holds a colon: " + name);
  }
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    if (IsDotSegment(name.substr(start, end - start))) {
      return Refuse(kErrorInvalidName,
                    L"file name refused: it holds a '..' or '.' segment: " + name);
    }
    start = end + 1;
  }
  Result ok;
  ok.Ok = true;
  ok.Path = name;
  return ok;
}

RecorderDrivePath::Result RecorderDrivePath::Combine(const std::wstring& root,
                                                     const std::wstring& name) {
  Result checkedRoot = CheckDriveRoot(root);
  if (!checkedRoot.Ok) return checkedRoot;
  Result checkedName = CheckRelativeName(name);
  if (!checkedName.Ok) return checkedName;
  std::wstring path = checkedRoot.Path + checkedName.Path;
  if (path.size() > kMaxPathCharacters) {
    return Refuse(kErrorFileNameTooLong,
                  L"file name refused: the path on the recorder drive would be longer than " +
                      std::to_wstring(kMaxPathCharacters) + L" characters");
  }
  Result ok;
  ok.Ok = true;
  ok.Path = std::move(path);
  return ok;
}

bool RecorderDrivePath::IsWithinRoot(const std::wstring& root, const std::wstring& path) {
  if (root.empty() || path.size() < root.size()) return false;
  for (size_t i = 0; i < root.size(); ++i) {
    wchar_t a = AsciiUpper(root[i]);
    wchar_t b = AsciiUpper(path[i]);
    if (IsSeparator(a) && IsSeparator(b)) continue;
    if (a != b) return false;
  }
  return true;
}
