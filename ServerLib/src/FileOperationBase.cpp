#include "ServerLib/FileOperationBase.h"

#include <utility>

#include "CommonLib/ErrorMessage.h"
#include "CommonLib/Log.h"
#include "CommonLib/StoppableThread.h"
#include "DelayedCalls.h"

namespace {

constexpr SIZE_T kWorkerStackSize = 0x200000;
// An idle worker also wakes this often, in case a push event was lost to a failed SetEvent.
constexpr DWORD kIdleWakeMs = 50;
constexpr size_t kErrorTextCharacters = 1000;

using FileOperationSteps::CopyIntoPathField;
using FileOperationSteps::kErrorFileNameTooLong;

template <typename Callback>
Callback CopyUnder(CriticalSection& lock, const Callback& callback) {
  std::lock_guard<CriticalSection> guard(lock);
  return callback;
}

}  // namespace

FileOperationBase::FileOperationBase()
    : m_pushEvent(::CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_delayed(std::make_unique<DelayedCalls>()) {}

FileOperationBase::~FileOperationBase() {
  KVX_TRACE("FileOperationBase::~FileOperationBase");
  ShutDownEngine();
  m_queue.Clear();
  if (m_pushEvent) ::CloseHandle(m_pushEvent);
}

void FileOperationBase::ShutDownEngine() {
  StopWorker();
  std::unique_ptr<DelayedCalls> delayed;
  {
    std::lock_guard<std::mutex> guard(m_delayedLock);
    delayed = std::move(m_delayed);
  }
  if (delayed) delayed->CancelAllAndWait();
}

bool FileOperationBase::Start() {
  KVX_TRACE("FileOperationBase::Start");
  StopWorker();
  m_queue.Clear();
  m_failedOperations.clear();
  auto worker = std::make_unique<StoppableThread>();
  const bool started =
      worker->Start([this](HANDLE stopEvent) { return OperationQueueProcessorThread(stopEvent); },
                    0, kWorkerStackSize);
  m_worker = std::move(worker);
  return started;
}

void FileOperationBase::Stop() {
  KVX_TRACE("FileOperationBase::Stop");
  StopWorker();
}

void FileOperationBase::StopWorker() {
  if (!m_worker) return;
  // A remote step can wait longer for an answer than the thread's stop bound; the worker uses
  // this object until it returns, so it is waited for.
  WaitUntilThreadEnds(*m_worker, "FileOperationBase worker did not end in time; waiting on");
  m_worker.reset();
}

uint64_t FileOperationBase::NextOperationId() {
  const uint64_t id = m_nextOperationId.fetch_add(1);
  KVX_LOG_VALUE("operationId", "%I64u", id);
  return id;
}

void FileOperationBase::QueueStep(const OperationQueueItem& item) {
  m_queue.Push(item);
  if (m_pushEvent) ::SetEvent(m_pushEvent);
}

uint64_t FileOperationBase::BeginGetFileList(uint32_t hidDevId, bool withOlympusFolders) {
  KVX_TRACE("FileOperationBase::BeginGetFileList");
  const uint64_t id = NextOperationId();
  OperationQueueItem item;
  item.Type = OperationQueueItemType::GetFileList;
  item.OperationId = id;
  item.IsLastStep = true;
  item.HidDevId = hidDevId;
  item.WithOlympusFolders = withOlympusFolders;
  QueueStep(item);
  return id;
}

uint64_t FileOperationBase::BeginCopyFileFromDevice(
    uint32_t hidDevId, std::shared_ptr<std::vector<CopyFileItem>> files) {
  KVX_TRACE("FileOperationBase::BeginCopyFileFromDevice");
  const uint64_t id = NextOperationId();
  if (!files || files->empty()) {
    KVX_LOG_ERROR("", "no file specified in BeginCopyFileFromDevice");
    RaiseDelayedCompleted(FileOperationKind::Copy, id);
    return id;
  }
  std::vector<uint64_t> sizes;
  for (const CopyFileItem& file : *files) sizes.push_back(file.Source.FileSize);
  const auto bounds = FileOperationSteps::SplitProgressBySize(sizes);
  for (size_t i = 0; i < files->size(); ++i) {
    const CopyFileItem& file = (*files)[i];
    OperationQueueItem item;
    item.Type = OperationQueueItemType::CopyFromDevice;
    item.OperationId = id;
    item.IsLastStep = i + 1 == files->size();
    item.HidDevId = hidDevId;
    if (!CopyIntoPathField(file.Source.FileName, item.SourceFileOnDevice)) {
      KVX_LOG_ERROR("", "source file path too long");
      RaiseDelayedError(FileOperationKind::Copy, id, kErrorFileNameTooLong, nullptr,
                        file.Source.FileName.c_str());
      return id;
    }
    if (!CopyIntoPathField(file.TargetPathWithFileName, item.TargetPathWithFileName)) {
      KVX_LOG_ERROR("", "target file path too long");
      RaiseDelayedError(FileOperationKind::Copy, id, kErrorFileNameTooLong, nullptr,
                        file.TargetPathWithFileName.c_str());
      return id;
    }
    item.ProgressStart = bounds[i].Start;
    item.ProgressEnd = bounds[i].End;
    QueueStep(item);
  }
  return id;
}

uint64_t FileOperationBase::BeginReadFileFromDevice(
    uint32_t hidDevId, std::shared_ptr<std::vector<DeviceFileInfo>> files) {
  KVX_TRACE("FileOperationBase::BeginReadFileFromDevice");
  const uint64_t id = NextOperationId();
  if (!files || files->empty()) {
    RaiseDelayedCompleted(FileOperationKind::Read, id);
    return id;
  }
  for (size_t i = 0; i < files->size(); ++i) {
    OperationQueueItem item;
    item.Type = OperationQueueItemType::ReadFromDevice;
    item.OperationId = id;
    item.IsLastStep = i + 1 == files->size();
    item.HidDevId = hidDevId;
    if (!CopyIntoPathField((*files)[i].FileName, item.SourceFileOnDevice)) {
      KVX_LOG_ERROR("", "source file path too long");
      RaiseDelayedError(FileOperationKind::Read, id, kErrorFileNameTooLong, nullptr,
                        (*files)[i].FileName.c_str());
      return id;
    }
    QueueStep(item);
  }
  return id;
}

uint64_t FileOperationBase::BeginDeleteFileOnDevice(
    uint32_t hidDevId, std::shared_ptr<std::vector<DeviceFileInfo>> files) {
  KVX_TRACE("FileOperationBase::BeginDeleteFileOnDevice");
  const uint64_t id = NextOperationId();
  if (!files || files->empty()) {
    KVX_LOG_ERROR("", "no file specified in BeginDeleteFileOnDevice");
    RaiseDelayedCompleted(FileOperationKind::Delete, id);
    return id;
  }
  for (size_t i = 0; i < files->size(); ++i) {
    OperationQueueItem item;
    item.Type = OperationQueueItemType::DeleteOnDevice;
    item.OperationId = id;
    item.IsLastStep = i + 1 == files->size();
    item.HidDevId = hidDevId;
    if (!CopyIntoPathField((*files)[i].FileName, item.SourceFileOnDevice)) {
      KVX_LOG_ERROR("", "file path too long");
      RaiseDelayedError(FileOperationKind::Delete, id, kErrorFileNameTooLong, nullptr,
                        (*files)[i].FileName.c_str());
      return id;
    }
    const auto bounds = FileOperationSteps::SplitProgressByCount(i, files->size());
    item.ProgressStart = bounds.Start;
    item.ProgressEnd = bounds.End;
    QueueStep(item);
  }
  return id;
}

uint64_t FileOperationBase::BeginCopyFileToDevice(uint32_t hidDevId, std::wstring sourcePath,
                                                  std::wstring targetFileOnDevice) {
  KVX_TRACE("FileOperationBase::BeginCopyFileToDevice");
  const uint64_t id = NextOperationId();
  OperationQueueItem item;
  item.Type = OperationQueueItemType::CopyToDevice;
  item.OperationId = id;
  item.IsLastStep = true;
  item.HidDevId = hidDevId;
  if (!CopyIntoPathField(sourcePath, item.SourcePathWithFileName)) {
    KVX_LOG_ERROR("", "source file path too long");
    RaiseDelayedError(FileOperationKind::Copy, id, kErrorFileNameTooLong, nullptr,
                      sourcePath.c_str());
    return id;
  }
  if (!CopyIntoPathField(targetFileOnDevice, item.TargetFileOnDevice)) {
    KVX_LOG_ERROR("", "target file path too long");
    RaiseDelayedError(FileOperationKind::Copy, id, kErrorFileNameTooLong, nullptr,
                      targetFileOnDevice.c_str());
    return id;
  }
  QueueStep(item);
  return id;
}

uint32_t FileOperationBase::GetSupportedOperations() {
  KVX_TRACE("FileOperationBase::GetSupportedOperations");
  const uint32_t queried = QuerySupportedOperations();
  KVX_LOG_VALUE("QuerySupportedOperations", "%u", queried);
  KVX_LOG_VALUE("GetSupportedOperations", "%u", queried & kReportedFileOperations);
  return queried & kReportedFileOperations;
}

void FileOperationBase::SetProgressCallback(FileOperationKind kind, ProgressCallback callback) {
  std::lock_guard<CriticalSection> guard(m_callbackLock);
  if (kind == FileOperationKind::Copy) m_callbacks.CopyProgress = std::move(callback);
  if (kind == FileOperationKind::Delete) m_callbacks.DeleteProgress = std::move(callback);
}

void FileOperationBase::SetReadDataCallback(FileOperationKind kind, ReadDataCallback callback) {
  std::lock_guard<CriticalSection> guard(m_callbackLock);
  if (kind == FileOperationKind::Read) m_callbacks.ReadData = std::move(callback);
}

void FileOperationBase::SetCompletedFileListCallback(FileOperationKind kind,
                                                     CompletedFileListCallback callback) {
  std::lock_guard<CriticalSection> guard(m_callbackLock);
  if (kind == FileOperationKind::GetFileList) m_callbacks.CompletedList = std::move(callback);
}

void FileOperationBase::SetCompletedCallback(FileOperationKind kind, CompletedCallback callback) {
  std::lock_guard<CriticalSection> guard(m_callbackLock);
  if (kind == FileOperationKind::Copy) m_callbacks.CopyCompleted = std::move(callback);
  if (kind == FileOperationKind::Delete) m_callbacks.DeleteCompleted = std::move(callback);
  if (kind == FileOperationKind::Read) m_callbacks.ReadCompleted = std::move(callback);
}

void FileOperationBase::SetErrorCallback(FileOperationKind kind, ErrorCallback callback) {
  const auto index = static_cast<uint32_t>(kind);
  std::lock_guard<CriticalSection> guard(m_callbackLock);
  if (index < 4) m_callbacks.Errors[index] = std::move(callback);
}

bool FileOperationBase::ShouldStop() {
  return m_workerStopEvent != nullptr &&
         ::WaitForSingleObject(m_workerStopEvent, 0) == WAIT_OBJECT_0;
}

void FileOperationBase::RaiseProgress(FileOperationKind kind, uint64_t operationId,
                                      float progress) {
  ProgressCallback callback;
  if (kind == FileOperationKind::Copy)
    callback = CopyUnder(m_callbackLock, m_callbacks.CopyProgress);
  if (kind == FileOperationKind::Delete) {
    callback = CopyUnder(m_callbackLock, m_callbacks.DeleteProgress);
  }
  if (!callback) {
    KVX_LOG_ERROR_CODE(static_cast<uint32_t>(kind), "no callback specified in RaiseProgress");
    return;
  }
  callback(operationId, progress);
}

void FileOperationBase::RaiseReadData(uint64_t operationId, uint64_t position, const uint8_t* data,
                                      uint64_t size) {
  ReadDataCallback callback = CopyUnder(m_callbackLock, m_callbacks.ReadData);
  if (!callback) {
    // The data has nowhere to go; the read itself goes on to its completion.
    KVX_LOG_ERROR_CODE(static_cast<uint32_t>(FileOperationKind::Read),
                       "no callback specified in RaiseReadData");
    return;
  }
  callback(operationId, position, data, size);
}

void FileOperationBase::RaiseCompleted(FileOperationKind kind, uint64_t operationId,
                                       std::vector<DeviceFileInfo> files) {
  CompletedFileListCallback callback;
  if (kind == FileOperationKind::GetFileList) {
    callback = CopyUnder(m_callbackLock, m_callbacks.CompletedList);
  }
  if (!callback) {
    KVX_LOG_ERROR_CODE(static_cast<uint32_t>(kind), "no callback specified in RaiseCompleted");
    return;
  }
  callback(operationId, std::move(files));
}

void FileOperationBase::RaiseCompleted(FileOperationKind kind, uint64_t operationId) {
  CompletedCallback callback;
  if (kind == FileOperationKind::Copy)
    callback = CopyUnder(m_callbackLock, m_callbacks.CopyCompleted);
  if (kind == FileOperationKind::Delete) {
    callback = CopyUnder(m_callbackLock, m_callbacks.DeleteCompleted);
  }
  if (kind == FileOperationKind::Read)
    callback = CopyUnder(m_callbackLock, m_callbacks.ReadCompleted);
  if (!callback) {
    KVX_LOG_ERROR_CODE(static_cast<uint32_t>(kind), "no callback specified in RaiseCompleted");
    return;
  }
  callback(operationId);
}

void FileOperationBase::RaiseError(FileOperationKind kind, uint64_t operationId, uint32_t code,
                                   const wchar_t* message, const wchar_t* detail) {
  const auto index = static_cast<uint32_t>(kind);
  ErrorCallback callback;
  if (index < 4) callback = CopyUnder(m_callbackLock, m_callbacks.Errors[index]);
  if (!callback) {
    KVX_LOG_ERROR_CODE(index, "no callback specified in RaiseError");
    return;
  }
  std::wstring messageText =
      message != nullptr ? std::wstring(message) : GetErrorMessage(code, kErrorTextCharacters - 1);
  callback(operationId, code, std::move(messageText), detail != nullptr ? detail : L"");
}

void FileOperationBase::ScheduleDelayed(std::function<void()> call) {
  std::lock_guard<std::mutex> guard(m_delayedLock);
  if (!m_delayed || !m_delayed->Schedule(kDelayedRaiseMs, std::move(call))) {
    KVX_LOG_ERROR("", "delayed raise dropped: the engine is shutting down");
  }
}

void FileOperationBase::RaiseDelayedCompleted(FileOperationKind kind, uint64_t operationId) {
  ScheduleDelayed([this, kind, operationId] { RaiseCompleted(kind, operationId); });
}

void FileOperationBase::RaiseDelayedError(FileOperationKind kind, uint64_t operationId,
                                          uint32_t code, const wchar_t* message,
                                          const wchar_t* detail) {
  // Copies: the caller's texts are gone by the time the call runs. A missing text stays missing.
  const bool hasMessage = message != nullptr;
  const bool hasDetail = detail != nullptr;
  std::wstring messageCopy = hasMessage ? message : L"";
  std::wstring detailCopy = hasDetail ? detail : L"";
  ScheduleDelayed([this, kind, operationId, code, hasMessage, hasDetail, messageCopy, detailCopy] {
    RaiseError(kind, operationId, code, hasMessage ? messageCopy.c_str() : nullptr,
               hasDetail ? detailCopy.c_str() : nullptr);
  });
}

bool FileOperationBase::ExecuteStep(const OperationQueueItem& item) {
  switch (item.Type) {
    case OperationQueueItemType::GetFileList:
      return ExecuteGetFileList(item);
    case OperationQueueItemType::CopyFromDevice:
      return ExecuteCopyFromDevice(item);
    case OperationQueueItemType::DeleteOnDevice:
      return ExecuteDeleteOnDevice(item);
    case OperationQueueItemType::CopyToDevice:
      return ExecuteCopyToDevice(item);
    case OperationQueueItemType::ReadFromDevice:
      return ExecuteReadFromDevice(item);
  }
  KVX_LOG_ERROR_CODE(static_cast<uint32_t>(item.Type), "unknown operation type");
  return false;
}

void FileOperationBase::WaitForWork(HANDLE stopEvent) {
  const HANDLE events[2] = {stopEvent, m_pushEvent};
  ::WaitForMultipleObjects(m_pushEvent ? 2 : 1, events, FALSE, m_pushEvent ? kIdleWakeMs : 2);
}

DWORD FileOperationBase::OperationQueueProcessorThread(HANDLE stopEvent) {
  KVX_TRACE("FileOperationBase::OperationQueueProcessorThread");
  m_workerStopEvent = stopEvent;
  for (;;) {
    OperationQueueItem item;
    if (m_queue.TryPop(item)) {
      if (m_failedOperations.count(item.OperationId) != 0) {
        KVX_LOG_INFO("skipping canceled operation's steps");
        continue;
      }
      if (!ExecuteStep(item)) {
        KVX_LOG_VALUE("lastCanceledOperationId", "%I64u", item.OperationId);
        m_failedOperations.insert(item.OperationId);
      }
    } else if (!ShouldStop()) {
      WaitForWork(stopEvent);
    }
    if (ShouldStop()) {
      KVX_LOG_INFO("stopping FileOperationBase::OperationQueueProcessorThread");
      return 0;
    }
  }
}
