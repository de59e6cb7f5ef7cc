// File operations on a recorder drive at the next hop, as requests through the remote
// HID-manager server.
//
// NOT BUILT YET: this header fixes the construction the file-operation wrapper uses.
#pragma once

#include <memory>

#include "ServerLib/FileOperationBase.h"

class HidManagerRemoteServer;

class RemoteFileOperationServer : public FileOperationBase {
 public:
  // Shares ownership of the server: the HID-manager wrapper's switch may let it go while a
  // call of this object still reads it.
  explicit RemoteFileOperationServer(std::shared_ptr<HidManagerRemoteServer> server);
  ~RemoteFileOperationServer() override;

 protected:
  bool ExecuteGetFileList(const OperationQueueItem& item) override;
  bool ExecuteCopyFromDevice(const OperationQueueItem& item) override;
  bool ExecuteReadFromDevice(const OperationQueueItem& item) override;
  bool ExecuteDeleteOnDevice(const OperationQueueItem& item) override;
  bool ExecuteCopyToDevice(const OperationQueueItem& item) override;
  uint32_t QuerySupportedOperations() override;

 private:
  std::shared_ptr<HidManagerRemoteServer> m_server;
};
