// The file-operation client: its life, the transfer context, the drive root of a device, the
// checked path of a file on it, and deletes.
#include "ClientLib/RemoteFileOperationClient.h"

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

#include "CommonLib/RecorderDrivePath.h"
#include "CommonLib/ErrorMessage.h"
#include "CommonLib/Log.h"
#include "RemoteFileOperationDetail.h"
#include "kvxusblb/DeviceRecords.h"
#include "kvxusblb/HidManagerBase.h"

using namespace RemoteProtocol;
using RemoteFileOperationDetail::Text;

namespace RemoteFileOperationDetail {

void PutU32(uint8_t* where, uint32_t value) {
  for (int i = 0; i < 4; ++i) where[i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutText(uint8_t* where, size_t capacity, const std::wstring& text) {
  if (capacity == 0) return;
  const size_t count = text.size() < capacity - 1 ? text.size() : capacity - 1;
  for (size_t i = 0; i < count; ++i) {
    const auto unit = static_cast<uint16_t>(text[i]);
    where[2 * i] = static_cast<uint8_t>(unit);
    where[2 * i + 1] = static_cast<uint8_t>(unit >> 8);
  }
  where[2 * count] = 0;
  where[2 * count + 1] = 0;
}

std::wstring SystemText(uint32_t code) {
  std::wstring text = GetErrorMessage(code, RemoteFileOperationClient::kErrorMessageCharacters);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  if (text.empty()) text = L"Win32 error " + std::to_wstring(code);
  return text;
}

}  // namespace RemoteFileOperationDetail

RemoteFileOperationClient::RemoteFileOperationClient(std::shared_ptr<CHidManagerBase> hidManager)
    : RemoteFileOperationClient(std::move(hidManager), RemoteFileOperationFileSystem::Default()) {}

RemoteFileOperationClient::RemoteFileOperationClient(
    std::shared_ptr<CHidManagerBase> hidManager,
    std::shared_ptr<RemoteFileOperationFileSystem> fileSystem)
    : m_HidManager(std::move(hidManager)),
      m_FileSystem(fileSystem ? std::move(fileSystem) : RemoteFileOperationFileSystem::Default()) {
  KVX_TRACE("RemoteFileOperationClient::RemoteFileOperationClient");
}

RemoteFileOperationClient::~RemoteFileOperationClient() {
  KVX_TRACE("RemoteFileOperationClient::~RemoteFileOperationClient");
  try {
    m_ActiveOperationContext.reset();
  } catch (...) {
    // Closing a file does not throw; nothing may leave a destructor.
  }
}

uint64_t RemoteFileOperationClient::ActiveTransferId() const {
  return m_ActiveOperationContext ? m_ActiveOperationContext->TransferId : 0;
}

// ---------------------------------------------------------------------------------------------
// Context rules.

void RemoteFileOperationClient::SetNewContext(std::shared_ptr<FileOperationContext> context) {
  if (m_ActiveOperationContext) {
    KVX_LOG_VALUE("(SetNewContext) old _pActiveOperationContext->TransferId", "%I64u",
                  m_ActiveOperationContext->TransferId);
    m_ActiveOperationContext.reset();
  }
  m_ActiveOperationContext = std::move(context);
}

void RemoteFileOperationClient::ClearContext() {
  if (m_ActiveOperationContext) {
    KVX_LOG_VALUE("(ClearContext) old _pActiveOperationContext->TransferId", "%I64u",
                  m_ActiveOperationContext->TransferId);
    m_ActiveOperationContext.reset();
  }
}

// ---------------------------------------------------------------------------------------------
// Errors into packed records.

RemoteFileOperationClient::ErrorTarget RemoteFileOperationClient::ErrorAt(void* record,
                                                                          size_t codeOffset,
                                                                          size_t textOffset,
                                                                          size_t capacity) {
  auto* bytes = static_cast<uint8_t*>(record);
  return ErrorTarget{bytes + codeOffset, bytes + textOffset, capacity};
}

void RemoteFileOperationClient::Answer(const ErrorTarget& target, uint32_t code,
                                       const std::wstring& text) {
  RemoteFileOperationDetail::PutU32(target.code, code);
  RemoteFileOperationDetail::PutText(target.text, target.capacity, text);
}

void RemoteFileOperationClient::AnswerSystemError(const ErrorTarget& target, uint32_t code,
                                                  const std::wstring& path) {
  KVX_LOG_VALUE("path", "%S", Text(path));
  Answer(target, code, RemoteFileOperationDetail::SystemText(code));
}

// ---------------------------------------------------------------------------------------------
// Paths on the device.

bool RemoteFileOperationClient::GetDriveRoot(std::wstring& root, uint32_t hidDevId,
                                             const ErrorTarget& error) {
  _KVXUSB_DeviceInfo deviceInfo;
  std::memset(&deviceInfo, 0, sizeof(deviceInfo));
  const uint32_t status =
      m_HidManager ? m_HidManager->GetDeviceInfoFromId(hidDevId, &deviceInfo) : 11u;
  if (status != 0) {
    KVX_LOG_ERROR_CODE(status, "GetDeviceInfoFromId failed");
    Answer(error, status, L"GetDeviceInfo failed");
    return false;
  }
  const size_t length = strnlen(deviceInfo.strDeviceData, sizeof(deviceInfo.strDeviceData));
  KVX_LOG_VALUE("deviceInfo.strDeviceData", "%.*s", static_cast<int>(length),
                deviceInfo.strDeviceData);

  wchar_t wide[RecorderDrivePath::kMaxPathCharacters + 1] = {};
  if (length > 0) {
    const int converted = ::MultiByteToWideChar(
        CP_ACP, MB_PRECOMPOSED, deviceInfo.strDeviceData, static_cast<int>(length), wide,
        static_cast<int>(RecorderDrivePath::kMaxPathCharacters));
    if (converted <= 0) {
      const DWORD lastError = ::GetLastError();
      KVX_LOG_ERROR_CODE(lastError, "failed to convert path");
      Answer(error, lastError, RemoteFileOperationDetail::SystemText(lastError));
      return false;
    }
    wide[converted] = L'\0';
  }

  RecorderDrivePath::Result checked = RecorderDrivePath::CheckDriveRoot(wide);
  if (!checked.Ok) {
    KVX_LOG_ERROR_CODE(checked.ErrorCode, "drive root refused");
    KVX_LOG_VALUE("reason", "%S", Text(checked.Reason));
    Answer(error, checked.ErrorCode, checked.Reason);
    return false;
  }
  root = std::move(checked.Path);
  return true;
}

bool RemoteFileOperationClient::MakePathOnDevice(std::wstring& path, uint32_t hidDevId,
                                                 const char16_t* fileNameField,
                                                 size_t fileNameCapacity,
                                                 const ErrorTarget& error) {
  KVX_TRACE("RemoteFileOperationClient::MakePathOnDevice");
  RecorderDrivePath::Result name =
      RecorderDrivePath::NameFromField(fileNameField, fileNameCapacity);
  if (!name.Ok) {
    KVX_LOG_ERROR_CODE(name.ErrorCode, "file name refused");
    Answer(error, name.ErrorCode, name.Reason);
    return false;
  }
  KVX_LOG_PARAM("fileName", "%S", Text(name.Path));

  std::wstring root;
  if (!GetDriveRoot(root, hidDevId, error)) return false;

  RecorderDrivePath::Result combined = RecorderDrivePath::Combine(root, name.Path);
  if (!combined.Ok) {
    KVX_LOG_ERROR_CODE(combined.ErrorCode, "file name refused");
    KVX_LOG_VALUE("reason", "%S", Text(combined.Reason));
    Answer(error, combined.ErrorCode, combined.Reason);
    return false;
  }
  KVX_LOG_VALUE("fullFilePath", "%S", Text(combined.Path));

  // What the file system makes of the path (trailing dots, device names such as CON) must
  // still lie on the drive, and still fit.
  const std::wstring expanded = m_FileSystem->GetFullPathNameW(combined.Path);
  if (expanded.empty()) {
    const DWORD lastError = ::GetLastError();
    KVX_LOG_ERROR_CODE(lastError, "GetFullPathName failed");
    AnswerSystemError(error, lastError, combined.Path);
    return false;
  }
  if (!RecorderDrivePath::IsWithinRoot(root, expanded)) {
    KVX_LOG_ERROR_CODE(RecorderDrivePath::kErrorInvalidName, "path leaves the recorder drive");
    KVX_LOG_VALUE("expandedPath", "%S", Text(expanded));
    Answer(error, RecorderDrivePath::kErrorInvalidName,
           L"file name refused: it does not lead to a file on the recorder drive: " + name.Path);
    return false;
  }
  if (expanded.size() > RecorderDrivePath::kMaxPathCharacters) {
    KVX_LOG_ERROR_CODE(RecorderDrivePath::kErrorFileNameTooLong, "path too long");
    Answer(error, RecorderDrivePath::kErrorFileNameTooLong,
           L"file name refused: the path on the recorder drive would be longer than " +
               std::to_wstring(RecorderDrivePath::kMaxPathCharacters) + L" characters");
    return false;
  }
  path = expanded;
  return true;
}

// ---------------------------------------------------------------------------------------------
// 43: delete.

void RemoteFileOperationClient::DeleteFileOnDevice(
    const HidManagerRemote_DeleteFileOnDevice_Request& request,
    HidManagerRemote_DeleteFileOnDevice_Response& response) {
  KVX_TRACE("RemoteFileOperationClient::DeleteFileOnDevice");
  const uint64_t transferId = request.TransferId;
  KVX_LOG_PARAM("requestTransferId", "%I64u", transferId);
  const ErrorTarget error = StartResponse(response, transferId);

  std::wstring path;
  if (!MakePathOnDevice(path, request.hidDevId, request.FileName, kFileNameCapacity, error)) {
    KVX_LOG_ERROR("", "MakePathOnDevice failed");
    return;
  }

  const DWORD attributes = m_FileSystem->GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD lastError = ::GetLastError();
    KVX_LOG_ERROR_CODE(lastError, "failed to read file attributes");
    AnswerSystemError(error, lastError, path);
    return;
  }
  const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly &&
      !m_FileSystem->SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    const DWORD lastError = ::GetLastError();
    KVX_LOG_ERROR_CODE(lastError, "failed to set file attributes");
    AnswerSystemError(error, lastError, path);
    return;
  }
  if (!m_FileSystem->DeleteFileW(path.c_str())) {
    const DWORD lastError = ::GetLastError();
    KVX_LOG_ERROR_CODE(lastError, "failed to delete file");
    // The file stays; so does its protection.
    if (readOnly) m_FileSystem->SetFileAttributesW(path.c_str(), attributes);
    AnswerSystemError(error, lastError, path);
    return;
  }
}
