// The file-operation engine: listing, copying, reading and deleting the dictation files of a
// recorder's drive, and copying a file onto it.
//
// A caller sets its callbacks, starts the engine and begins operations; each Begin call returns
// the operation's id at once and cuts the operation into steps, one per file, which one worker
// thread carries out in order through the implementation's Execute operations. Progress, data,
// completion and errors reach the callbacks from that worker; the completion or error that a
// Begin call decides itself (an empty list, a path too long) arrives about 100 ms later from the
// engine's own delayed-call thread, so that the caller has its id first.
//
// Lifetime: nothing the worker or a delayed call uses is freed while it can still run. Stop and
// the destructor wait for the worker (beyond StoppableThread's bound, with an error logged),
// and the destructor cancels pending delayed calls and waits for a running one. An
// implementation calls ShutDownEngine in its own destructor, so that no Execute or raise reaches
// it once its members start to go.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "CommonLib/ConcurrentQueue.h"
#include "CommonLib/CriticalSection.h"
#include "FileInfoLib/DictationFileInfo.h"
#include "ServerLib/FileOperationSteps.h"

class DelayedCalls;
class StoppableThread;

enum class FileOperationKind : uint32_t {
  GetFileList = 0,
  Copy = 1,
  Delete = 2,
  Read = 3,
};

enum class OperationQueueItemType : uint32_t {
  GetFileList = 0,
  CopyFromDevice = 1,
  DeleteOnDevice = 2,
  CopyToDevice = 3,
  ReadFromDevice = 4,
};

enum SupportedFileOperations : uint32_t {
  BasicFileOperations = 0x1,
  FileListWithFileInfo = 0x2,
  FileListWithOlympusFolders = 0x4,
  FileListWithOlympusDSSHeaders = 0x8,
};
constexpr uint32_t kReportedFileOperations = 0xF;

// The three parts of a file's dictation information.
struct DeviceFileInfoRecord {
  DictationFileInfoRecord Info;
  uint8_t Header3Block[DictationFileInfo::Header3BlockSize];
  uint8_t Encrypted;
};

struct DeviceFileInfo {
  std::wstring FileName;  // relative to the device's root folder
  uint64_t FileSize = 0;
  uint64_t LastWriteTime = 0;  // FILETIME
  uint64_t CreationTime = 0;   // FILETIME; 0 when unknown
  bool HasFileInfo = false;
  DeviceFileInfoRecord FileInfo{};  // all zero without HasFileInfo
};

struct CopyFileItem {
  DeviceFileInfo Source;
  std::wstring TargetPathWithFileName;
};

class FileOperationBase {
 public:
  using PathField = wchar_t[FileOperationSteps::kPathFieldCharacters];

  // One step, copied by value into the queue; only the fields of its type are used.
  struct OperationQueueItem {
    OperationQueueItemType Type = OperationQueueItemType::GetFileList;
    uint64_t OperationId = 0;
    bool IsLastStep = false;
    uint32_t HidDevId = 0;
    bool WithOlympusFolders = false;
    PathField SourceFileOnDevice = {};
    PathField TargetPathWithFileName = {};
    PathField SourcePathWithFileName = {};
    PathField TargetFileOnDevice = {};
    float ProgressStart = 0;
    float ProgressEnd = 0;
  };

  using ProgressCallback = std::function<void(uint64_t operationId, float progress)>;
  using ReadDataCallback = std::function<void(uint64_t operationId, uint64_t position,
                                              const uint8_t* data, uint64_t size)>;
  using CompletedFileListCallback =
      std::function<void(uint64_t operationId, std::vector<DeviceFileInfo> files)>;
  using CompletedCallback = std::function<void(uint64_t operationId)>;
  using ErrorCallback = std::function<void(uint64_t operationId, uint32_t errorCode,
                                           std::wstring message, std::wstring detail)>;

  static constexpr DWORD kDelayedRaiseMs = 100;

  FileOperationBase();
  virtual ~FileOperationBase();
  FileOperationBase(const FileOperationBase&) = delete;
  FileOperationBase& operator=(const FileOperationBase&) = delete;

  virtual bool Start();
  virtual void Stop();
  virtual uint64_t BeginGetFileList(uint32_t hidDevId, bool withOlympusFolders);
  virtual uint64_t BeginCopyFileFromDevice(uint32_t hidDevId,
                                           std::shared_ptr<std::vector<CopyFileItem>> files);
  virtual uint64_t BeginReadFileFromDevice(uint32_t hidDevId,
                                           std::shared_ptr<std::vector<DeviceFileInfo>> files);
  virtual uint64_t BeginDeleteFileOnDevice(uint32_t hidDevId,
                                           std::shared_ptr<std::vector<DeviceFileInfo>> files);
  virtual uint64_t BeginCopyFileToDevice(uint32_t hidDevId, std::wstring sourcePath,
                                         std::wstring targetFileOnDevice);
  virtual uint32_t GetSupportedOperations();
  virtual void SetProgressCallback(FileOperationKind kind, ProgressCallback callback);
  virtual void SetReadDataCallback(FileOperationKind kind, ReadDataCallback callback);
  virtual void SetCompletedFileListCallback(FileOperationKind kind,
                                            CompletedFileListCallback callback);
  virtual void SetCompletedCallback(FileOperationKind kind, CompletedCallback callback);
  virtual void SetErrorCallback(FileOperationKind kind, ErrorCallback callback);

 protected:
  virtual bool ExecuteGetFileList(const OperationQueueItem& item) = 0;
  virtual bool ExecuteCopyFromDevice(const OperationQueueItem& item) = 0;
  virtual bool ExecuteReadFromDevice(const OperationQueueItem& item) = 0;
  virtual bool ExecuteDeleteOnDevice(const OperationQueueItem& item) = 0;
  virtual bool ExecuteCopyToDevice(const OperationQueueItem& item) = 0;
  virtual uint32_t QuerySupportedOperations() = 0;

  // Forwards every slot, these included, to the implementation it holds.
  friend class FileOperationWrapper;

  // Whether the worker was asked to stop; tested without waiting, so that an Execute operation
  // may call it between chunks at no cost. Worker thread only.
  virtual bool ShouldStop();
  virtual void RaiseProgress(FileOperationKind kind, uint64_t operationId, float progress);
  virtual void RaiseReadData(uint64_t operationId, uint64_t position, const uint8_t* data,
                             uint64_t size);
  virtual void RaiseCompleted(FileOperationKind kind, uint64_t operationId,
                              std::vector<DeviceFileInfo> files);
  virtual void RaiseCompleted(FileOperationKind kind, uint64_t operationId);
  virtual void RaiseDelayedCompleted(FileOperationKind kind, uint64_t operationId);
  // A null message gives the system's text for the code; a null detail an empty one.
  virtual void RaiseError(FileOperationKind kind, uint64_t operationId, uint32_t code,
                          const wchar_t* message, const wchar_t* detail);
  virtual void RaiseDelayedError(FileOperationKind kind, uint64_t operationId, uint32_t code,
                                 const wchar_t* message, const wchar_t* detail);

  // Pushes a step built elsewhere and wakes the worker.
  void QueueStep(const OperationQueueItem& item);

  // Stops the worker and cancels the delayed calls, waiting for whatever of them runs. For
  // the implementations' destructors; idempotent.
  void ShutDownEngine();

 private:
  struct Callbacks {
    ProgressCallback CopyProgress, DeleteProgress;
    ReadDataCallback ReadData;
    CompletedFileListCallback CompletedList;
    CompletedCallback CopyCompleted, DeleteCompleted, ReadCompleted;
    ErrorCallback Errors[4];
  };

  uint64_t NextOperationId();
  void StopWorker();
  DWORD OperationQueueProcessorThread(HANDLE stopEvent);
  bool ExecuteStep(const OperationQueueItem& item);
  void WaitForWork(HANDLE stopEvent);
  void ScheduleDelayed(std::function<void()> call);

  std::atomic<uint64_t> m_nextOperationId{1};
  ConcurrentQueue<OperationQueueItem> m_queue;
  std::unique_ptr<StoppableThread> m_worker;
  // Wakes an idle worker when a step is pushed (auto-reset).
  HANDLE m_pushEvent = nullptr;
  // The worker's own stop event; read by the worker only.
  HANDLE m_workerStopEvent = nullptr;
  // Operations with a failed step; the worker skips their later steps. Worker thread only.
  std::set<uint64_t> m_failedOperations;

  CriticalSection m_callbackLock;
  Callbacks m_callbacks;

  std::mutex m_delayedLock;
  std::unique_ptr<DelayedCalls> m_delayed;
};
