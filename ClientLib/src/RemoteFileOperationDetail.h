// The transfer contexts of the file-operation client and the helpers its sources share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ClientLib/RemoteFileOperationClient.h"
#include "CommonLib/HandleHolder.h"
#include "CommonLib/Log.h"
#include "CommonLib/SHA256.h"

// A listing: built once at its first request, then served from memory chunk by chunk.
struct RemoteFileOperationClient::GetFileListContext : FileOperationContext {
  explicit GetFileListContext(uint64_t transferId) : FileOperationContext(transferId) {}
  std::wstring DriveRoot;
  std::vector<DeviceFileEntry> FileList;
  uint64_t CurrentFileListIndex = 0;
};

// A copy in either direction: the open file and the running hash of the bytes moved so far.
struct RemoteFileOperationClient::CopyFileFromDeviceOperationContext : FileOperationContext {
  CopyFileFromDeviceOperationContext(uint64_t transferId, bool toDevice, std::wstring path)
      : FileOperationContext(transferId), ToDevice(toDevice), Path(std::move(path)) {}
  ~CopyFileFromDeviceOperationContext() override;

  const bool ToDevice;
  const std::wstring Path;
  HandleHolderPtr File;
  SHA256 Hash;
  // Copy to the device: bytes written and hashed; the file holds exactly these.
  uint64_t BytesWritten = 0;
  // Copy to the device: the end chunk was handled (its digest did not match, or the digest
  // could not be made), so no chunk can complete this transfer any more.
  bool EndHandled = false;
  // Copy to the device: a failed write could not be taken back, so the file holds bytes the
  // hash does not; the transfer can only fail from here on.
  bool Broken = false;
};

template <typename Context>
std::shared_ptr<Context> RemoteFileOperationClient::GetExistingContext(uint64_t transferId) {
  if (m_ActiveOperationContext && m_ActiveOperationContext->TransferId != transferId) {
    KVX_LOG_ERROR("", "different existing transfer id found");
    KVX_LOG_VALUE("(GetExistingContext) old _pActiveOperationContext->TransferId", "%I64u",
                  m_ActiveOperationContext->TransferId);
    m_ActiveOperationContext.reset();
  }
  return std::dynamic_pointer_cast<Context>(m_ActiveOperationContext);
}

namespace RemoteFileOperationDetail {

// Writes a u32 and a wide text into byte positions of a packed record.
void PutU32(uint8_t* where, uint32_t value);
// At most capacity - 1 characters and the NUL; the rest of the field is left as it is (zero).
void PutText(uint8_t* where, size_t capacity, const std::wstring& text);

// The system's text for a Win32 code without its trailing line break; "Win32 error N" when
// the system has none.
std::wstring SystemText(uint32_t code);

// The wide text of a name for the log (%S).
inline const wchar_t* Text(const std::wstring& text) { return text.c_str(); }

}  // namespace RemoteFileOperationDetail
