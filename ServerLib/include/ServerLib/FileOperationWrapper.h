// The file-operation engine the user of the mode-switching HID manager holds: one object that
// stays the same while the wrapper changes between local, remote and no file operations. Every
// operation is forwarded to the current implementation; the callbacks set and whether the user
// started it are kept and handed to each new implementation.
//
// Operations do not survive a change: CloseInternal stops the implementation's worker (a step
// in flight ends without completion or error) and drops its queue; ids start at 1 again in the
// next implementation.
//
// Threads: the user's calls come from any thread while the HID-manager wrapper changes the
// implementation on its own. Each forwarder copies the shared pointer of the implementation
// under a short lock, so an implementation replaced meanwhile lives until the call returns.
// Begin is forwarded only to an implementation that runs: one created but not started yet
// would drop the steps at its Start.
//
// Lock order: switch lock (Start, Stop and the changes, which wait for a worker), then the
// callback lock (the saved callbacks; held while one is handed on, so a setter racing a change
// reaches the new implementation either way), then the active lock (only to copy or swap).
#pragma once

#include <map>
#include <memory>

#include "CommonLib/CriticalSection.h"
#include "ServerLib/FileOperationBase.h"

class CHidManagerBase;
class HidManagerRemoteServer;

class FileOperationWrapper : public FileOperationBase {
 public:
  FileOperationWrapper();
  ~FileOperationWrapper() override;

  bool Start() override;
  void Stop() override;

  uint64_t BeginGetFileList(uint32_t hidDevId, bool withOlympusFolders) override;
  uint64_t BeginCopyFileFromDevice(uint32_t hidDevId,
                                   std::shared_ptr<std::vector<CopyFileItem>> files) override;
  uint64_t BeginReadFileFromDevice(uint32_t hidDevId,
                                   std::shared_ptr<std::vector<DeviceFileInfo>> files) override;
  uint64_t BeginDeleteFileOnDevice(uint32_t hidDevId,
                                   std::shared_ptr<std::vector<DeviceFileInfo>> files) override;
  uint64_t BeginCopyFileToDevice(uint32_t hidDevId, std::wstring sourcePath,
                                 std::wstring targetFileOnDevice) override;
  uint32_t GetSupportedOperations() override;
  void SetProgressCallback(FileOperationKind kind, ProgressCallback callback) override;
  void SetReadDataCallback(FileOperationKind kind, ReadDataCallback callback) override;
  void SetCompletedFileListCallback(FileOperationKind kind,
                                    CompletedFileListCallback callback) override;
  void SetCompletedCallback(FileOperationKind kind, CompletedCallback callback) override;
  void SetErrorCallback(FileOperationKind kind, ErrorCallback callback) override;

  // The HID-manager wrapper's switch: Stop and CloseInternal first, then one of the creations,
  // then Start once the new manager is re-opened.
  void CreateLocalInternal(CHidManagerBase* localManager);
  // Shares ownership of the server: a forwarded call in flight may still read it after the
  // switch has let it go.
  void CreateRemoteInternal(std::shared_ptr<HidManagerRemoteServer> server);
  void CloseInternal();

  // What both creations do with the implementation they built: it replaces the current one
  // (an error when there is one), gets the saved callbacks and is started when the user
  // started the wrapper. Also the seam for tests with an implementation of their own.
  void AttachImplementation(std::shared_ptr<FileOperationBase> implementation);

 protected:
  bool ExecuteGetFileList(const OperationQueueItem& item) override;
  bool ExecuteCopyFromDevice(const OperationQueueItem& item) override;
  bool ExecuteReadFromDevice(const OperationQueueItem& item) override;
  bool ExecuteDeleteOnDevice(const OperationQueueItem& item) override;
  bool ExecuteCopyToDevice(const OperationQueueItem& item) override;
  uint32_t QuerySupportedOperations() override;

  bool ShouldStop() override;
  void RaiseProgress(FileOperationKind kind, uint64_t operationId, float progress) override;
  void RaiseReadData(uint64_t operationId, uint64_t position, const uint8_t* data,
                     uint64_t size) override;
  void RaiseCompleted(FileOperationKind kind, uint64_t operationId,
                      std::vector<DeviceFileInfo> files) override;
  void RaiseCompleted(FileOperationKind kind, uint64_t operationId) override;
  void RaiseDelayedCompleted(FileOperationKind kind, uint64_t operationId) override;
  void RaiseError(FileOperationKind kind, uint64_t operationId, uint32_t code,
                  const wchar_t* message, const wchar_t* detail) override;
  void RaiseDelayedError(FileOperationKind kind, uint64_t operationId, uint32_t code,
                         const wchar_t* message, const wchar_t* detail) override;

 private:
  struct SavedCallbacks {
    std::map<uint32_t, ProgressCallback> progress;
    std::map<uint32_t, ReadDataCallback> readData;
    std::map<uint32_t, CompletedCallback> completed;
    std::map<uint32_t, CompletedFileListCallback> completedList;
    std::map<uint32_t, ErrorCallback> errors;
  };

  // The current implementation (null without one, and for Begin while it does not run).
  std::shared_ptr<FileOperationBase> Active();
  std::shared_ptr<FileOperationBase> Running();
  // Stops and lets go of the current implementation; switch lock held.
  void CloseUnderSwitchLock();
  // Callback lock held.
  void RestoreSavedCallbacks(FileOperationBase& implementation);

  CriticalSection m_switchLock;
  bool m_started = false;  // the user's Start until Stop; switch lock

  CriticalSection m_callbackLock;
  SavedCallbacks m_saved;

  CriticalSection m_activeLock;
  std::shared_ptr<FileOperationBase> m_active;
  bool m_running = false;  // the active implementation's worker was started
};
