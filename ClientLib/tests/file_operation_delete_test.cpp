// Deletes on the recorder drive, and the names every operation on one file refuses because
// they would lead outside the drive.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommonLib/RecorderDrivePath.h"
#include "file_operation_fixture.h"

namespace {

using namespace fileoptest;

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

class FileDelete : public FileOperationTest {
 protected:
  uint32_t Delete(const std::wstring& name, uint32_t hidDevId = kRecorder) {
    response = Zeroed<HidManagerRemote_DeleteFileOnDevice_Response>();
    client->DeleteFileOnDevice(FileRequest(name, 77, hidDevId), *response);
    EXPECT_EQ(77u, response->TransferId);
    return response->Error;
  }
  std::wstring Text() const { return FieldText(response->ErrorMessage, 1000); }

  std::unique_ptr<HidManagerRemote_DeleteFileOnDevice_Response> response;
};

TEST_F(FileDelete, PlainAndReadOnlyFilesAreDeleted) {
  for (bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "plain");
    ASSERT_TRUE(drive.Write(L"FolderA\\a.dss", {1, 2, 3}));
    if (readOnly) {
      ASSERT_TRUE(
          SetFileAttributesW(drive.Path(L"FolderA\\a.dss").c_str(), FILE_ATTRIBUTE_READONLY));
    }
    EXPECT_EQ(0u, Delete(L"FolderA\\a.dss")) << Narrow(Text());
    EXPECT_EQ(L"", Text());
    EXPECT_FALSE(drive.Exists(L"FolderA\\a.dss"));
  }
}

TEST_F(FileDelete, FailuresAnswerTheSystemErrorAndLeaveTheFileAsItWas) {
  ASSERT_TRUE(drive.MakeFolder(L"FolderA"));
  ASSERT_TRUE(drive.Write(L"kept.dss", {1}));
  ASSERT_TRUE(SetFileAttributesW(drive.Path(L"kept.dss").c_str(), FILE_ATTRIBUTE_READONLY));
  struct Case {
    const char* name;
    std::wstring file;
    uint32_t code;
    const char* log;
  } const cases[] = {
      {"missing file", L"missing.dss", ERROR_FILE_NOT_FOUND, "2 failed to read file attributes"},
      {"missing folder", L"NoFolder\\a.dss", ERROR_PATH_NOT_FOUND,
       "3 failed to read file attributes"},
      {"a folder", L"FolderA", ERROR_ACCESS_DENIED, "5 failed to delete file"},
      {"delete refused", L"kept.dss", ERROR_WRITE_PROTECT, "19 failed to delete file"},
  };
  fileSystem->deleteFile = [this](const wchar_t* path) {
    if (std::wstring(path) == drive.Path(L"kept.dss")) return FailWith(ERROR_WRITE_PROTECT);
    return fileSystem->RemoteFileOperationFileSystem::DeleteFileW(path);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kvxtest::ClearLogRecords();
    EXPECT_EQ(c.code, Delete(c.file));
    EXPECT_EQ(SystemMessage(c.code), Text()) << "the local path stays on this side";
    EXPECT_TRUE(PathLogged(drive.Path(c.file)));
    EXPECT_TRUE(kvxtest::LogContains("ERRCODE", c.log));
  }
  EXPECT_TRUE(drive.Exists(L"FolderA"));
  EXPECT_NE(0u, GetFileAttributesW(drive.Path(L"kept.dss").c_str()) & FILE_ATTRIBUTE_READONLY)
      << "a file that stays keeps its protection";
  SetFileAttributesW(drive.Path(L"kept.dss").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(FileDelete, ADeleteLeavesTheActiveTransferAlone) {
  ASSERT_TRUE(drive.Write(L"a.dss", {1}));
  ASSERT_TRUE(drive.Write(L"b.dss", {1}));
  auto open = Zeroed<HidManagerRemote_CopyFileFromDeviceOpen_Response>();
  client->CopyFileFromDeviceOpen(FileRequest(L"a.dss", 5), *open);
  EXPECT_EQ(0u, Delete(L"b.dss"));
  EXPECT_EQ(5u, client->ActiveTransferId());
  // The file being copied is held open: the delete answers the sharing violation.
  EXPECT_EQ(static_cast<uint32_t>(ERROR_SHARING_VIOLATION), Delete(L"a.dss"));
  EXPECT_EQ(5u, client->ActiveTransferId());
}

// Every operation on one named file refuses the same names with the same answer, and touches
// nothing outside the drive.
TEST_F(FileDelete, NamesOutsideTheDriveAreRefusedByEveryOperation) {
  // A file beside the drive's folder, which a climb out of the root would reach.
  const std::wstring outside = drive.Folder() + L"-outside.dss";
  {
    HANDLE h = CreateFileW(outside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    CloseHandle(h);
  }
  const std::wstring besideName = outside.substr(outside.find_last_of(L'\\') + 1);
  const std::wstring absolute = outside;           // C:\...\x-outside.dss
  const std::wstring noDrive = outside.substr(2);  // \...\x-outside.dss
  const std::wstring climb = L"..\\" + besideName;
  const std::wstring deepClimb = L"FolderA\\..\\..\\" + besideName;

  struct Case {
    const char* name;
    std::wstring file;
    uint32_t hidDevId;
    uint32_t code;
    std::wstring textPart;
  } cases[] = {
      {"absolute path", absolute, kRecorder, 123, L"drive or holds a colon"},
      {"leading backslash", noDrive, kRecorder, 123, L"starts with a backslash"},
      {"share path", L"\\\\server\\share\\a.dss", kRecorder, 123, L"starts with a backslash"},
      {"other drive", L"C:a.dss", kRecorder, 123, L"colon"},
      {"stream", L"a.dss:hidden", kRecorder, 123, L"colon"},
      {"climb", climb, kRecorder, 123, L"'..'"},
      {"deep climb", deepClimb, kRecorder, 123, L"'..'"},
      {"slash climb", L"FolderA/../../" + besideName, kRecorder, 123, L"'..'"},
      {"dots and spaces", L"... \\" + besideName, kRecorder, 123, L"'..'"},
      {"device name", L"FolderA\\CON", kRecorder, 123, L"does not lead to a file"},
      {"empty name", L"", kRecorder, 123, L"empty"},
      {"too long", std::wstring(257, L'n'), kRecorder, 206, L"longer than 259"},
      {"device without a drive", L"a.dss", kMicrophone, 3, L"no recorder drive"},
      {"device unknown", L"a.dss", kUnknownDevice, 30, L"GetDeviceInfo failed"},
  };
  for (int operation = 0; operation < 3; ++operation) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " in operation " + std::to_string(operation));
      kvxtest::ClearLogRecords();
      uint32_t error = 0;
      std::wstring text;
      auto request = FileRequest(c.file, 9, c.hidDevId);
      if (operation == 2) {
        error = Delete(c.file, c.hidDevId);
        text = Text();
      } else {
        auto open = Zeroed<HidManagerRemote_CopyFileFromDeviceOpen_Response>();
        if (operation == 0) {
          client->CopyFileFromDeviceOpen(request, *open);
        } else {
          client->CopyFileToDeviceOpen(request, *open);
        }
        error = open->Error;
        text = FieldText(open->ErrorMessage, 1000);
        EXPECT_EQ(9u, open->TransferId);
      }
      EXPECT_EQ(c.code, error);
      EXPECT_NE(std::wstring::npos, text.find(c.textPart)) << Narrow(text);
      EXPECT_TRUE(kvxtest::LogContains("ERROR", "MakePathOnDevice failed"));
      EXPECT_FALSE(client->HasActiveContext());
      EXPECT_EQ(0, fileSystem->openHandles);
    }
  }
  EXPECT_TRUE(std::filesystem::exists(outside)) << "a file outside the drive was deleted";
  EXPECT_EQ(0u, std::filesystem::file_size(outside));
  std::filesystem::remove(outside);
  EXPECT_FALSE(drive.Exists(L"CON"));
}

TEST_F(FileDelete, ANameThatDoesNotEndWithinItsFieldIsRefused) {
  auto request = FileRequest(L"", 3);
  for (auto& c : request.FileName) c = u'a';
  response = Zeroed<HidManagerRemote_DeleteFileOnDevice_Response>();
  client->DeleteFileOnDevice(request, *response);
  EXPECT_EQ(123u, response->Error);
  EXPECT_NE(std::wstring::npos, Text().find(L"does not end within its field")) << Narrow(Text());
}

TEST_F(FileDelete, AShareRootIsAcceptedAsTheDrive) {
  // No share exists here: the path is formed on the share and the system answers for it.
  deviceData = "\\\\nohost.invalid\\recorder";
  const uint32_t error = Delete(L"a.dss");
  EXPECT_NE(0u, error);
  EXPECT_NE(123u, error);
  EXPECT_EQ(SystemMessage(error), Text());
  EXPECT_TRUE(PathLogged(L"\\\\nohost.invalid\\recorder\\a.dss"));
}

}  // namespace
