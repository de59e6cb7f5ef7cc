// Placeholder until the remote file operations are built: nothing is supported.
#include "ServerLib/RemoteFileOperationServer.h"

#include "ServerLib/Remote/HidManagerRemoteServer.h"

RemoteFileOperationServer::RemoteFileOperationServer(std::shared_ptr<HidManagerRemoteServer> server)
    : m_server(std::move(server)) {}
RemoteFileOperationServer::~RemoteFileOperationServer() { ShutDownEngine(); }
bool RemoteFileOperationServer::ExecuteGetFileList(const OperationQueueItem&) { return false; }
bool RemoteFileOperationServer::ExecuteCopyFromDevice(const OperationQueueItem&) { return false; }
bool RemoteFileOperationServer::ExecuteReadFromDevice(const OperationQueueItem&) { return false; }
bool RemoteFileOperationServer::ExecuteDeleteOnDevice(const OperationQueueItem&) { return false; }
bool RemoteFileOperationServer::ExecuteCopyToDevice(const OperationQueueItem&) { return false; }
uint32_t RemoteFileOperationServer::QuerySupportedOperations() { return 0; }
