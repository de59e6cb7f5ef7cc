// Placeholder until the forwarders are built: every operation acts as with no implementation.
#include "ServerLib/FileOperationWrapper.h"

FileOperationWrapper::FileOperationWrapper() = default;
FileOperationWrapper::~FileOperationWrapper() = default;
bool FileOperationWrapper::Start() { return false; }
void FileOperationWrapper::Stop() {}
void FileOperationWrapper::CreateLocalInternal(CHidManagerBase*) {}
void FileOperationWrapper::CreateRemoteInternal(std::shared_ptr<HidManagerRemoteServer>) {}
void FileOperationWrapper::CloseInternal() {}
bool FileOperationWrapper::ExecuteGetFileList(const OperationQueueItem&) { return false; }
bool FileOperationWrapper::ExecuteCopyFromDevice(const OperationQueueItem&) { return false; }
bool FileOperationWrapper::ExecuteReadFromDevice(const OperationQueueItem&) { return false; }
bool FileOperationWrapper::ExecuteDeleteOnDevice(const OperationQueueItem&) { return false; }
bool FileOperationWrapper::ExecuteCopyToDevice(const OperationQueueItem&) { return false; }
uint32_t FileOperationWrapper::QuerySupportedOperations() { return 0; }
