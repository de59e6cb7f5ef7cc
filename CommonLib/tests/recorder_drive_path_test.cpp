// The text rules that keep remote file names inside the recorder drive.
#include <gtest/gtest.h>

#include <string>

#include "CommonLib/RecorderDrivePath.h"

namespace {

using R = RecorderDrivePath;

// Keeps just the low byte of each wide character, which is enough for the ASCII texts of these
// tests and lets gtest print them as plain strings when a check fails.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// An accepted root comes back in one canonical form, with an upper-case drive letter and one
// closing backslash: "E:", "E:\" and "e:\" all give "E:\". An empty root has a code of its own, so
// a caller can tell an absent drive from a malformed one. "E:Recordings" is refused because
// without the backslash it is relative to the current folder of that drive.
TEST(FileOperationPath, DriveRootsAreDriveOrShareRootsOnly) {
  struct Case {
    std::wstring root;
    uint32_t code;  // 0: accepted
    std::wstring canonical;
  } const cases[] = {
      {L"E:\\", 0, L"E:\\"},
      {L"E:", 0, L"E:\\"},
      {L"e:\\", 0, L"E:\\"},
      {L"\\\\server\\share", 0, L"\\\\server\\share\\"},
      {L"\\\\server\\share\\", 0, L"\\\\server\\share\\"},
      {L"", R::kErrorPathNotFound, L""},  // a microphone, or a drive not found yet
      {L"E:\\Recordings\\", R::kErrorBadPathName, L""},
      {L"E:Recordings", R::kErrorBadPathName, L""},
      {L"E:/", R::kErrorBadPathName, L""},
      {L"E", R::kErrorBadPathName, L""},
      {L"1:\\", R::kErrorBadPathName, L""},
      {L"Recordings\\", R::kErrorBadPathName, L""},
      {L"\\", R::kErrorBadPathName, L""},
      {L"\\\\server", R::kErrorBadPathName, L""},
      {L"\\\\server\\", R::kErrorBadPathName, L""},
      {L"\\\\server\\share\\folder", R::kErrorBadPathName, L""},
      {L"\\\\?\\C:\\", R::kErrorBadPathName, L""},
      {L"\\\\.\\C:", R::kErrorBadPathName, L""},
      {L"\\\\..\\share", R::kErrorBadPathName, L""},
      {L"\\\\server\\..", R::kErrorBadPathName, L""},
      {L"\\\\server\\sh:are", R::kErrorBadPathName, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.root));
    R::Result result = R::CheckDriveRoot(c.root);
    EXPECT_EQ(c.code == 0, result.Ok);
    EXPECT_EQ(c.code, result.ErrorCode);
    if (c.code == 0) {
      EXPECT_EQ(Narrow(c.canonical), Narrow(result.Path));
    } else {
      EXPECT_FALSE(result.Reason.empty());
      // The reason is answered to the remote side, which must not learn local drive texts.
      if (c.root.size() > 2) {
        // Roots of up to two characters are left out: searching for the empty text finds it at 0,
        // and a lone "E" can occur in the wording by chance.
        EXPECT_EQ(std::wstring::npos, result.Reason.find(c.root));
      }
    }
  }
}

// The field has 260 units and need not hold a NUL. Without one the name is refused rather than cut
// off; with the NUL in the last unit, 259 characters remain.
TEST(FileOperationPath, ANameMustEndWithinItsField) {
  std::u16string field(260, u'a');
  EXPECT_FALSE(R::NameFromField(field.data(), field.size()).Ok);
  EXPECT_EQ(R::kErrorInvalidName, R::NameFromField(field.data(), field.size()).ErrorCode);

  field[259] = u'\0';
  R::Result full = R::NameFromField(field.data(), field.size());
  ASSERT_TRUE(full.Ok);
  EXPECT_EQ(259u, full.Path.size());

  // The first NUL ends the name, whatever follows it: here the units after index 3 are still
  // letters, and the NUL at 259 is still there.
  field[3] = u'\0';
  EXPECT_EQ("aaa", Narrow(R::NameFromField(field.data(), field.size()).Path));
}

// The refused names show three rules: no leading slash of either kind, no colon anywhere (which
// covers both drives and streams), and no component made up just of dots and spaces. Dots beside
// other characters are fine, so "a..b.dss" and "..dss" pass.
TEST(FileOperationPath, NamesThatLeaveTheDriveAreRefused) {
  const std::wstring accepted[] = {
      L"a.dss",   L"FolderA\\a.dss", L"FolderA/a.dss", L"DSS_FLDA\\sub\\b.DS2", L"a..b.dss",
      L".hidden", L"..dss",          L"name.",         L"with space.wav",       L"a\\\\b.mp3",
  };
  for (const auto& name : accepted) {
    SCOPED_TRACE(Narrow(name));
    R::Result result = R::CheckRelativeName(name);
    EXPECT_TRUE(result.Ok);
    // An accepted name is returned unchanged: forward slashes and doubled backslashes stay as they
    // were given.
    EXPECT_EQ(Narrow(name), Narrow(result.Path));
  }
  const std::wstring refused[] = {
      L"",  // nothing to open
      L"\\Windows\\win.ini",
      L"/etc/passwd",
      L"\\\\server\\share\\x",
      L"C:\\Windows\\x",
      L"C:x",
      L"a.dss:stream",
      L"FolderA\\b:c",
      L"..",
      L"..\\x",
      L"../x",
      L"FolderA\\..\\..\\x",
      L"FolderA/../../x",
      L"FolderA\\..",
      L".",
      L".\\a.dss",
      L"...",
      L"...\\x",
      L".. \\x",
      L" ..\\x",
      L"a\\. .\\b",
  };
  for (const auto& name : refused) {
    SCOPED_TRACE(Narrow(name));
    R::Result result = R::CheckRelativeName(name);
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(R::kErrorInvalidName, result.ErrorCode);
    EXPECT_NE(std::wstring::npos, result.Reason.find(L"file name refused"));
  }
}

TEST(FileOperationPath, CombineJoinsRootAndNameWithinTheLengthLimit) {
  EXPECT_EQ("E:\\FolderA\\a.dss", Narrow(R::Combine(L"E:", L"FolderA\\a.dss").Path));
  EXPECT_EQ("\\\\srv\\rec\\a.dss", Narrow(R::Combine(L"\\\\srv\\rec", L"a.dss").Path));

  struct Case {
    // The root "E:\" takes 3 characters, so a name of 256 gives a path of 259, exactly the limit,
    // and 257 is one too many.
    size_t nameLength;
    bool ok;
  } const cases[] = {{256, true}, {257, false}, {259, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nameLength);
    R::Result result = R::Combine(L"E:\\", std::wstring(c.nameLength, L'n'));
    EXPECT_EQ(c.ok, result.Ok);
    if (c.ok) {
      EXPECT_EQ(R::kMaxPathCharacters, result.Path.size());
    } else {
      EXPECT_EQ(R::kErrorFileNameTooLong, result.ErrorCode);
    }
  }
  // Each part is checked on the way.
  EXPECT_EQ(R::kErrorPathNotFound, R::Combine(L"", L"a.dss").ErrorCode);
  EXPECT_EQ(R::kErrorInvalidName, R::Combine(L"E:\\", L"..\\a.dss").ErrorCode);
}

// The closing backslash of the root is part of the comparison. It keeps "\\srv\record\a" out of
// "\\srv\rec\", and "E:" out of "E:\". An empty root contains nothing, although as a plain prefix
// it would match every path.
TEST(FileOperationPath, WithinRootComparesWithoutCaseAndNeedsTheWholeRoot) {
  struct Case {
    std::wstring root, path;
    bool within;
  } const cases[] = {
      {L"E:\\", L"E:\\a.dss", true},
      {L"E:\\", L"e:\\FolderA\\a.dss", true},
      {L"E:\\", L"E:\\", true},
      {L"E:\\", L"F:\\a.dss", false},
      {L"E:\\", L"E:", false},
      {L"E:\\", L"\\\\.\\CON", false},
      {L"\\\\srv\\rec\\", L"\\\\SRV\\Rec\\a", true},
      {L"\\\\srv\\rec\\", L"\\\\srv\\record\\a", false},
      {L"", L"E:\\a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.root + L" " + c.path));
    EXPECT_EQ(c.within, R::IsWithinRoot(c.root, c.path));
  }
}

}  // namespace
