#include "ServerLib/FileOperationWrapper.h"

#include <mutex>
#include <utility>

#include "CommonLib/Log.h"
#include "ServerLib/LocalFileOperation.h"
#include "ServerLib/RemoteFileOperationServer.h"

namespace {

void NoActiveImplementation() { KVX_LOG_ERROR("", "No active FileOperation"); }

template <typename Callback>
void Save(std::map<uint32_t, Callback>& map, FileOperationKind kind, const Callback& callback) {
  map[static_cast<uint32_t>(kind)] = callback;
}

}  // namespace

FileOperationWrapper::FileOperationWrapper() = default;

FileOperationWrapper::~FileOperationWrapper() {
  KVX_TRACE("FileOperationWrapper::~FileOperationWrapper");
  std::lock_guard<CriticalSection> guard(m_switchLock);
  CloseUnderSwitchLock();
}

std::shared_ptr<FileOperationBase> FileOperationWrapper::Active() {
  std::lock_guard<CriticalSection> guard(m_activeLock);
  return m_active;
}

std::shared_ptr<FileOperationBase> FileOperationWrapper::Running() {
  std::lock_guard<CriticalSection> guard(m_activeLock);
  return m_running ? m_active : nullptr;
}

// --- Start, Stop and the change of implementation ---------------------------------------------

bool FileOperationWrapper::Start() {
  KVX_TRACE("FileOperationWrapper::Start");
  std::lock_guard<CriticalSection> guard(m_switchLock);
  if (m_started) return true;
  m_started = true;
  const std::shared_ptr<FileOperationBase> implementation = Active();
  if (!implementation) return false;  // the next implementation is started when it comes
  const bool started = implementation->Start();
  std::lock_guard<CriticalSection> active(m_activeLock);
  m_running = started;
  return started;
}

void FileOperationWrapper::Stop() {
  KVX_TRACE("FileOperationWrapper::Stop");
  std::lock_guard<CriticalSection> guard(m_switchLock);
  const bool wasStarted = std::exchange(m_started, false);
  const std::shared_ptr<FileOperationBase> implementation = Active();
  if (!wasStarted || !implementation) return;
  {
    // Begin calls from now on are refused instead of queued for a worker that is going.
    std::lock_guard<CriticalSection> active(m_activeLock);
    m_running = false;
  }
  implementation->Stop();
}

void FileOperationWrapper::CloseInternal() {
  KVX_TRACE("FileOperationWrapper::CloseInternal");
  std::lock_guard<CriticalSection> guard(m_switchLock);
  CloseUnderSwitchLock();
}

void FileOperationWrapper::CloseUnderSwitchLock() {
  std::shared_ptr<FileOperationBase> implementation;
  {
    std::lock_guard<CriticalSection> active(m_activeLock);
    implementation = std::move(m_active);
    m_active.reset();
    m_running = false;
  }
  if (!implementation) return;
  // Its worker ends before anything goes; a forwarder still in flight keeps the object itself.
  implementation->Stop();
}

void FileOperationWrapper::CreateLocalInternal(CHidManagerBase* localManager) {
  KVX_TRACE("FileOperationWrapper::CreateLocalInternal");
  AttachImplementation(std::make_shared<LocalFileOperation>(localManager));
}

void FileOperationWrapper::CreateRemoteInternal(std::shared_ptr<HidManagerRemoteServer> server) {
  KVX_TRACE("FileOperationWrapper::CreateRemoteInternal");
  AttachImplementation(std::make_shared<RemoteFileOperationServer>(std::move(server)));
}

void FileOperationWrapper::AttachImplementation(
    std::shared_ptr<FileOperationBase> implementation) {
  std::lock_guard<CriticalSection> guard(m_switchLock);
  if (Active()) {
    KVX_LOG_ERROR("", "INTERNAL ERROR: instance already exists");
    CloseUnderSwitchLock();
  }
  if (!implementation) return;
  {
    // Restored and published under the callback lock: a setter either comes before and is
    // restored, or after and finds the new implementation.
    std::lock_guard<CriticalSection> callbacks(m_callbackLock);
    RestoreSavedCallbacks(*implementation);
    std::lock_guard<CriticalSection> active(m_activeLock);
    m_active = implementation;
    m_running = false;
  }
  if (!m_started) return;
  const bool started = implementation->Start();
  std::lock_guard<CriticalSection> active(m_activeLock);
  if (m_active == implementation) m_running = started;
}

void FileOperationWrapper::RestoreSavedCallbacks(FileOperationBase& implementation) {
  KVX_TRACE("FileOperationWrapper::RestoreSavedCallbacks");
  for (const auto& [kind, callback] : m_saved.progress) {
    implementation.SetProgressCallback(static_cast<FileOperationKind>(kind), callback);
  }
  for (const auto& [kind, callback] : m_saved.readData) {
    implementation.SetReadDataCallback(static_cast<FileOperationKind>(kind), callback);
  }
  for (const auto& [kind, callback] : m_saved.completed) {
    implementation.SetCompletedCallback(static_cast<FileOperationKind>(kind), callback);
  }
  for (const auto& [kind, callback] : m_saved.completedList) {
    implementation.SetCompletedFileListCallback(static_cast<FileOperationKind>(kind), callback);
  }
  for (const auto& [kind, callback] : m_saved.errors) {
    implementation.SetErrorCallback(static_cast<FileOperationKind>(kind), callback);
  }
}

// --- Begin: only to an implementation that runs -------------------------------------------------

uint64_t FileOperationWrapper::BeginGetFileList(uint32_t hidDevId, bool withOlympusFolders) {
  if (const auto implementation = Running()) {
    return implementation->BeginGetFileList(hidDevId, withOlympusFolders);
  }
  NoActiveImplementation();
  return 0;
}

uint64_t FileOperationWrapper::BeginCopyFileFromDevice(
    uint32_t hidDevId, std::shared_ptr<std::vector<CopyFileItem>> files) {
  if (const auto implementation = Running()) {
    return implementation->BeginCopyFileFromDevice(hidDevId, std::move(files));
  }
  NoActiveImplementation();
  return 0;
}

uint64_t FileOperationWrapper::BeginReadFileFromDevice(
    uint32_t hidDevId, std::shared_ptr<std::vector<DeviceFileInfo>> files) {
  if (const auto implementation = Running()) {
    return implementation->BeginReadFileFromDevice(hidDevId, std::move(files));
  }
  NoActiveImplementation();
  return 0;
}

uint64_t FileOperationWrapper::BeginDeleteFileOnDevice(
    uint32_t hidDevId, std::shared_ptr<std::vector<DeviceFileInfo>> files) {
  if (const auto implementation = Running()) {
    return implementation->BeginDeleteFileOnDevice(hidDevId, std::move(files));
  }
  NoActiveImplementation();
  return 0;
}

uint64_t FileOperationWrapper::BeginCopyFileToDevice(uint32_t hidDevId, std::wstring sourcePath,
                                                     std::wstring targetFileOnDevice) {
  if (const auto implementation = Running()) {
    return implementation->BeginCopyFileToDevice(hidDevId, std::move(sourcePath),
                                                 std::move(targetFileOnDevice));
  }
  NoActiveImplementation();
  return 0;
}

uint32_t FileOperationWrapper::GetSupportedOperations() {
  if (const auto implementation = Active()) return implementation->GetSupportedOperations();
  NoActiveImplementation();
  return 0;
}

// --- The setters: saved, then handed on ---------------------------------------------------------

void FileOperationWrapper::SetProgressCallback(FileOperationKind kind, ProgressCallback callback) {
  std::lock_guard<CriticalSection> guard(m_callbackLock);
  Save(m_saved.progress, kind, callback);
  if (const auto implementation = Active()) {
    implementation->SetProgressCallback(kind, std::move(callback));
  } else {
    NoActiveImplementation();
  }
}

void FileOperationWrapper::SetReadDataCallback(FileOperationKind kind, ReadDataCallback callback) {
  std::lock_guard<CriticalSection> guard(m_callbackLock);
  Save(m_saved.readData, kind, callback);
  if (const auto implementation = Active()) {
    implementation->SetReadDataCallback(kind, std::move(callback));
  } else {
    NoActiveImplementation();
  }
}

void FileOperationWrapper::SetCompletedFileListCallback(FileOperationKind kind,
                                                        CompletedFileListCallback callback) {
  std::lock_guard<CriticalSection> guard(m_callbackLock);
  Save(m_saved.completedList, kind, callback);
  if (const auto implementation = Active()) {
    implementation->SetCompletedFileListCallback(kind, std::move(callback));
  } else {
    NoActiveImplementation();
  }
}

void FileOperationWrapper::SetCompletedCallback(FileOperationKind kind,
                                                CompletedCallback callback) {
  std::lock_guard<CriticalSection> guard(m_callbackLock);
  Save(m_saved.completed, kind, callback);
  if (const auto implementation = Active()) {
    implementation->SetCompletedCallback(kind, std::move(callback));
  } else {
    NoActiveImplementation();
  }
}

void FileOperationWrapper::SetErrorCallback(FileOperationKind kind, ErrorCallback callback) {
  std::lock_guard<CriticalSection> guard(m_callbackLock);
  Save(m_saved.errors, kind, callback);
  if (const auto implementation = Active()) {
    implementation->SetErrorCallback(kind, std::move(callback));
  } else {
    NoActiveImplementation();
  }
}

// --- The engine's own slots: forwarded as they are ----------------------------------------------

bool FileOperationWrapper::ExecuteGetFileList(const OperationQueueItem& item) {
  if (const auto implementation = Active()) return implementation->ExecuteGetFileList(item);
  NoActiveImplementation();
  return false;
}

bool FileOperationWrapper::ExecuteCopyFromDevice(const OperationQueueItem& item) {
  if (const auto implementation = Active()) return implementation->ExecuteCopyFromDevice(item);
  NoActiveImplementation();
  return false;
}

bool FileOperationWrapper::ExecuteReadFromDevice(const OperationQueueItem& item) {
  if (const auto implementation = Active()) return implementation->ExecuteReadFromDevice(item);
  NoActiveImplementation();
  return false;
}

bool FileOperationWrapper::ExecuteDeleteOnDevice(const OperationQueueItem& item) {
  if (const auto implementation = Active()) return implementation->ExecuteDeleteOnDevice(item);
  NoActiveImplementation();
  return false;
}

bool FileOperationWrapper::ExecuteCopyToDevice(const OperationQueueItem& item) {
  if (const auto implementation = Active()) return implementation->ExecuteCopyToDevice(item);
  NoActiveImplementation();
  return false;
}

uint32_t FileOperationWrapper::QuerySupportedOperations() {
  if (const auto implementation = Active()) return implementation->QuerySupportedOperations();
  NoActiveImplementation();
  return 0;
}

bool FileOperationWrapper::ShouldStop() {
  if (const auto implementation = Active()) return implementation->ShouldStop();
  NoActiveImplementation();
  return false;
}

void FileOperationWrapper::RaiseProgress(FileOperationKind kind, uint64_t operationId,
                                         float progress) {
  if (const auto implementation = Active()) {
    implementation->RaiseProgress(kind, operationId, progress);
  } else {
    NoActiveImplementation();
  }
}

void FileOperationWrapper::RaiseReadData(uint64_t operationId, uint64_t position,
                                         const uint8_t* data, uint64_t size) {
  if (const auto implementation = Active()) {
    implementation->RaiseReadData(operationId, position, data, size);
  } else {
    NoActiveImplementation();
  }
}

void FileOperationWrapper::RaiseCompleted(FileOperationKind kind, uint64_t operationId,
                                          std::vector<DeviceFileInfo> files) {
  if (const auto implementation = Active()) {
    implementation->RaiseCompleted(kind, operationId, std::move(files));
  } else {
    NoActiveImplementation();
  }
}

void FileOperationWrapper::RaiseCompleted(FileOperationKind kind, uint64_t operationId) {
  if (const auto implementation = Active()) {
    implementation->RaiseCompleted(kind, operationId);
  } else {
    NoActiveImplementation();
  }
}

void FileOperationWrapper::RaiseDelayedCompleted(FileOperationKind kind, uint64_t operationId) {
  if (const auto implementation = Active()) {
    implementation->RaiseDelayedCompleted(kind, operationId);
  } else {
    NoActiveImplementation();
  }
}

void FileOperationWrapper::RaiseError(FileOperationKind kind, uint64_t operationId, uint32_t code,
                                      const wchar_t* message, const wchar_t* detail) {
  if (const auto implementation = Active()) {
    implementation->RaiseError(kind, operationId, code, message, detail);
  } else {
    NoActiveImplementation();
  }
}

void FileOperationWrapper::RaiseDelayedError(FileOperationKind kind, uint64_t operationId,
                                             uint32_t code, const wchar_t* message,
                                             const wchar_t* detail) {
  if (const auto implementation = Active()) {
    implementation->RaiseDelayedError(kind, operationId, code, message, detail);
  } else {
    NoActiveImplementation();
  }
}
