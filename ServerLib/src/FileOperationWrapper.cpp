// Placeholder until the forwarders are built: every operation acts as with no implementation.
#include "ServerLib/FileOperationWrapper.h"

FileOperationWrapper::FileOperationWrapper() = default;
FileOperationWrapper::~FileOperationWrapper() = default;
bool FileOperationWrapper::Start() { return false; }
void FileOperationWrapper::Stop() {}
void FileOperationWrapper::CreateLocalInternal(CHidManagerBase*) {}
void FileOperationWrapper::CreateRemoteInternal(std::shared_ptr<HidManagerRemoteServer>) {}
void FileOperationWrapper::CloseInternal() {}
