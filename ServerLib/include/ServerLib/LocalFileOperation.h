// The file-operation engine for a recorder whose drive is mounted on this machine. Every step
// looks the drive up again through the local HID manager (the device record's drive text), so a
// recorder replugged under another letter is found at the next step.
//
// Names from the user stay inside the drive: a drive text that is empty, unterminated or no
// drive or share root is refused (nothing is listed, least of all the current folder), and so is
// a file name that is absolute, a share, names another drive or climbs with "..", or that makes
// a path longer than 259 characters (206).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CommonLib/ScopedHandle2.h"
#include "ServerLib/FileOperationBase.h"
#include "kvxusblb/HidManagerBase.h"

class LocalFileOperation : public FileOperationBase {
 public:
  static constexpr uint32_t kChunkBytes = 200000;

  // The manager is not owned and must outlive this object.
  explicit LocalFileOperation(CHidManagerBase* localManager);
  ~LocalFileOperation() override;

 protected:
  bool ExecuteGetFileList(const OperationQueueItem& item) override;
  bool ExecuteCopyFromDevice(const OperationQueueItem& item) override;
  bool ExecuteReadFromDevice(const OperationQueueItem& item) override;
  bool ExecuteDeleteOnDevice(const OperationQueueItem& item) override;
  bool ExecuteCopyToDevice(const OperationQueueItem& item) override;
  uint32_t QuerySupportedOperations() override;

 private:
  // The drive root of the step's device, canonical with a trailing backslash; raises the error
  // and returns false when there is none.
  bool GetDriveRoot(std::wstring& root, uint32_t hidDevId, FileOperationKind kind,
                    uint64_t operationId);
  bool MakePathOnDevice(std::wstring& path, uint32_t hidDevId, const std::wstring& fileName,
                        FileOperationKind kind, uint64_t operationId);
  bool ScanFolder(std::vector<DeviceFileInfo>& list, const std::wstring& driveRoot,
                  const std::wstring& folder, uint64_t operationId);
  void ReadFileInfo(DeviceFileInfo& entry, const std::wstring& fullPath);
  // Copies source to target in chunks, raising progress from start to end; true at the end of
  // the source, false on a failure (raised) or a stop (not raised).
  bool CopyChunks(void* source, void* target, uint64_t size, const OperationQueueItem& item,
                  const std::wstring& sourceDetail, const std::wstring& targetDetail,
                  FileOperationSteps::ProgressBounds bounds);
  // Closes both files, then raises the completion of a copied last step; `copied` passes on.
  bool FinishCopy(bool copied, const OperationQueueItem& item, ScopedHandle2& source,
                  ScopedHandle2& target);
  bool Fail(FileOperationKind kind, uint64_t operationId, const char* what, uint32_t code,
            const std::wstring& detail);

  CHidManagerBase* m_localManager;
};
