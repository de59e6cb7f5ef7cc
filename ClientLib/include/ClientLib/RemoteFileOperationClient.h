// The file operations of one remote client on its recorders' drives: listings (basic and with
// dictation headers), copies from and to the device in chunks with a SHA-256 over the whole
// file, and deletes.
//
// The client finds a device's drive through the HID manager's GetDeviceInfoFromId (the
// record's strDeviceData is the drive root) and works on it with the ordinary file system.
// Every name the remote side sends is kept inside that drive (RecorderDrivePath).
//
// Transfers and their context. At most one transfer is in progress: a listing (from the first
// request of a transfer id until a chunk comes back short), a copy from the device (opened by
// CopyFileFromDeviceOpen, ended by the end-of-file chunk) or a copy to the device (opened by
// CopyFileToDeviceOpen, ended by an end chunk with the matching digest). The context rules:
// - SetNewContext: a new listing or open drops whatever context was active.
// - GetExistingContext<T>(id): a request of another transfer id drops the active context
//   ("different existing transfer id found"); then the active context is returned when it is
//   a T, else none.
// - ClearContext: the transfer is over.
// Dropping a copy context closes its file. A transfer that the sender abandons stays active,
// its file open, until a request of another transfer, the next open or listing, or the
// destruction of the client.
//
// A copy to the device never writes its target directly: it writes a temporary file beside it
// (same folder, so same volume) and renames it over the target only when the end chunk's
// digest matches. Any other end of the transfer (another transfer, a new open or listing, a
// wrong digest, a write that could not be taken back, the client dropped at close, handshake
// or session end) removes the temporary file and leaves the target as it was. Listings never
// show temporary files, also those that a process which died mid-copy left behind.
//
// Threads: none of its own. The remote client calls it on the dispatching thread under its
// dictionary lock, one request at a time; the object is not safe for concurrent use.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ClientLib/IRemoteFileOperations.h"
#include "ClientLib/RemoteFileOperationFileSystem.h"

class CHidManagerBase;
struct HandleHolder;

class RemoteFileOperationClient : public IRemoteFileOperations {
 public:
  // One file found on the drive.
  struct DeviceFileEntry {
    std::wstring RelativePath;  // sub-folder, backslash and name; the name alone in the root
    WIN32_FIND_DATAW FindData;  // attributes, times, size and name
  };

  // Base of every transfer context.
  struct FileOperationContext {
    explicit FileOperationContext(uint64_t transferId) : TransferId(transferId) {}
    virtual ~FileOperationContext() = default;
    const uint64_t TransferId;
  };
  struct GetFileListContext;
  struct CopyFileFromDeviceOperationContext;  // serves both copy directions

  // The next chunk of a listing: entries of the listing itself, not copies. `listing` keeps
  // them alive, also when this chunk was the last and ended the transfer.
  struct GetNextFilesResult {
    struct Entries {
      const DeviceFileEntry* first = nullptr;
      const DeviceFileEntry* last = nullptr;
      const DeviceFileEntry* begin() const { return first; }
      const DeviceFileEntry* end() const { return last; }
    };
    bool ok = false;
    std::wstring driveRoot;
    std::shared_ptr<const FileOperationContext> listing;
    Entries files;
  };

  // Messages of at most these many characters (NUL included) fit an error field without
  // touching the count that follows the field in the entries form of the same record.
  static constexpr size_t kBasicListErrorCharacters = 26798;
  static constexpr size_t kHeaderListErrorCharacters = 26048;
  static constexpr size_t kReadChunkErrorCharacters = 99998;
  static constexpr size_t kErrorMessageCharacters = 1000;

  explicit RemoteFileOperationClient(std::shared_ptr<CHidManagerBase> hidManager);
  RemoteFileOperationClient(std::shared_ptr<CHidManagerBase> hidManager,
                            std::shared_ptr<RemoteFileOperationFileSystem> fileSystem);
  // Drops the active context, which closes any open file and removes the temporary file of an
  // unfinished copy to the device.
  ~RemoteFileOperationClient() override;

  RemoteFileOperationClient(const RemoteFileOperationClient&) = delete;
  RemoteFileOperationClient& operator=(const RemoteFileOperationClient&) = delete;

  // 39: the next 100 files of the drive root, names only.
  void GetFileList(const RemoteProtocol::HidManagerRemote_GetFileList_Request& request,
                   RemoteProtocol::HidManagerRemote_GetFileList_BasicResponse& response) override;
  // 45, 429, 434, 435: the next 25 files with their dictation headers; with the recorder
  // sub-folders when withOlympusFolders.
  void GetFileList(const RemoteProtocol::HidManagerRemote_GetFileList_Request& request,
                   RemoteProtocol::HidManagerRemote_GetFileList_HeaderResponse& response,
                   bool withOlympusFolders, bool withOlympusDSSHeaders) override;
  // 40
  void CopyFileFromDeviceOpen(
      const RemoteProtocol::HidManagerRemote_CopyFileFromDeviceOpen_Request& request,
      RemoteProtocol::HidManagerRemote_CopyFileFromDeviceOpen_Response& response) override;
  // 41
  void CopyFileFromDeviceReadChunk(
      uint64_t transferId,
      RemoteProtocol::HidManagerRemote_CopyFileFromDeviceReadChunk_Response& response) override;
  // 43: does not touch the active context.
  void DeleteFileOnDevice(
      const RemoteProtocol::HidManagerRemote_DeleteFileOnDevice_Request& request,
      RemoteProtocol::HidManagerRemote_DeleteFileOnDevice_Response& response) override;
  // 46
  void CopyFileToDeviceOpen(
      const RemoteProtocol::HidManagerRemote_CopyFileFromDeviceOpen_Request& request,
      RemoteProtocol::HidManagerRemote_CopyFileFromDeviceOpen_Response& response) override;
  // 47
  void CopyFileToDeviceWriteChunk(
      const RemoteProtocol::HidManagerRemote_CopyFileToDeviceWriteChunk_Request& request,
      RemoteProtocol::HidManagerRemote_CopyFileToDeviceWriteChunk_Response& response) override;

  // The transfer id of the active context; 0 without one (tests and logs).
  bool HasActiveContext() const { return m_ActiveOperationContext != nullptr; }
  uint64_t ActiveTransferId() const;

 private:
  // Where an operation writes its error inside a packed response: the u32 code field and a
  // wide text field of `capacity` characters (NUL included). Byte pointers, because the
  // fields of a packed record need not be aligned.
  struct ErrorTarget {
    uint8_t* code;
    uint8_t* text;
    size_t capacity;
  };
  // The error fields of a record: the code at codeOffset, the text at textOffset.
  static ErrorTarget ErrorAt(void* record, size_t codeOffset, size_t textOffset, size_t capacity);
  // The start of every answer: the record cleared, the transfer id echoed, and the error fields
  // that a failure fills.
  template <typename Response>
  static ErrorTarget StartResponse(Response& response, uint64_t transferId);
  // Writes the code and the text (cut to the field) into the target.
  static void Answer(const ErrorTarget& target, uint32_t code, const std::wstring& text);
  // A failure of the system on a local path: the code and the system's message for it. The
  // path goes to the log only; the remote side must not learn the drives of this machine.
  static void AnswerSystemError(const ErrorTarget& target, uint32_t code,
                                const std::wstring& path);

  GetNextFilesResult GetNextFiles(uint64_t transferId, uint32_t hidDevId, size_t maxFileCount,
                                  bool withOlympusFolders, const ErrorTarget& error);
  // The checked full path of a file on the device's drive; false with the error answered.
  bool MakePathOnDevice(std::wstring& path, uint32_t hidDevId, const char16_t* fileNameField,
                        size_t fileNameCapacity, const ErrorTarget& error);
  // The device's drive root, checked; false with the error answered.
  bool GetDriveRoot(std::wstring& root, uint32_t hidDevId, const ErrorTarget& error);
  void OpenForCopy(const RemoteProtocol::HidManagerRemote_CopyFileFromDeviceOpen_Request& request,
                   RemoteProtocol::HidManagerRemote_CopyFileFromDeviceOpen_Response& response,
                   bool toDevice);
  // The context of a copy from the device with the file open and its size; null with the
  // error answered.
  std::shared_ptr<CopyFileFromDeviceOperationContext> OpenForReading(const std::wstring& path,
                                                                     uint64_t transferId,
                                                                     const ErrorTarget& error,
                                                                     uint64_t& fileSize);
  // The context of a copy to the device with its temporary file created beside the target;
  // null with the error answered.
  std::shared_ptr<CopyFileFromDeviceOperationContext> OpenTemporaryFileBeside(
      const std::wstring& target, uint64_t transferId, const ErrorTarget& error);
  bool TargetCanBeReplaced(const std::wstring& target, const ErrorTarget& error);
  // The holder of an open file, closed through the file system.
  std::unique_ptr<HandleHolder> HoldFile(HANDLE file) const;

  void SetNewContext(std::shared_ptr<FileOperationContext> context);
  template <typename Context>
  std::shared_ptr<Context> GetExistingContext(uint64_t transferId);
  void ClearContext();

  std::shared_ptr<CHidManagerBase> m_HidManager;
  std::shared_ptr<RemoteFileOperationFileSystem> m_FileSystem;
  std::shared_ptr<FileOperationContext> m_ActiveOperationContext;
};
