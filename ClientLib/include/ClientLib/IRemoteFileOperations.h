// The file operations on a recorder drive that one remote client's requests reach (methods
// 39-41, 43, 45-47, 429, 434, 435). Implemented by the remote client's file-operation client.
//
// Each operation receives the request record as it came from the peer, except that its text
// fields are terminated within their size, and fills the response record, which arrives
// zeroed. Sizes inside a request (DataSize) are the peer's: check them before use. The outcome
// travels inside the response record; the method's result field is 0.
#pragma once

#include <cstdint>

#include "RemoteProtocol/FileOperationRecords.h"

class IRemoteFileOperations {
 public:
  virtual ~IRemoteFileOperations() = default;

  // 39: the next chunk of up to 100 files of the drive root.
  virtual void GetFileList(const RemoteProtocol::HidManagerRemote_GetFileList_Request& request,
                           RemoteProtocol::HidManagerRemote_GetFileList_BasicResponse& response) = 0;
  // 45, 429, 434, 435: the next chunk of up to 25 files with their dictation headers.
  virtual void GetFileList(const RemoteProtocol::HidManagerRemote_GetFileList_Request& request,
                           RemoteProtocol::HidManagerRemote_GetFileList_HeaderResponse& response,
                           bool withOlympusFolders, bool withOlympusDSSHeaders) = 0;
  // 40
  virtual void CopyFileFromDeviceOpen(
      const RemoteProtocol::HidManagerRemote_CopyFileFromDeviceOpen_Request& request,
      RemoteProtocol::HidManagerRemote_CopyFileFromDeviceOpen_Response& response) = 0;
  // 41
  virtual void CopyFileFromDeviceReadChunk(
      uint64_t transferId,
      RemoteProtocol::HidManagerRemote_CopyFileFromDeviceReadChunk_Response& response) = 0;
  // 43
  virtual void DeleteFileOnDevice(
      const RemoteProtocol::HidManagerRemote_DeleteFileOnDevice_Request& request,
      RemoteProtocol::HidManagerRemote_DeleteFileOnDevice_Response& response) = 0;
  // 46
  virtual void CopyFileToDeviceOpen(
      const RemoteProtocol::HidManagerRemote_CopyFileFromDeviceOpen_Request& request,
      RemoteProtocol::HidManagerRemote_CopyFileFromDeviceOpen_Response& response) = 0;
  // 47
  virtual void CopyFileToDeviceWriteChunk(
      const RemoteProtocol::HidManagerRemote_CopyFileToDeviceWriteChunk_Request& request,
      RemoteProtocol::HidManagerRemote_CopyFileToDeviceWriteChunk_Response& response) = 0;
};
