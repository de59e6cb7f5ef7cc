// The file-operation engine the user of the mode-switching HID manager holds: one object that
// stays the same while the wrapper changes between local, remote and no file operations. Every
// operation is forwarded to the current implementation; the callbacks set and whether the user
// started it are kept and handed to each new implementation.
//
// NOT BUILT YET: this header fixes the operations the HID-manager wrapper calls; the forwarders
// and the implementation switch are still to come.
#pragma once

#include <memory>

#include "ServerLib/FileOperationBase.h"

class CHidManagerBase;
class HidManagerRemoteServer;

class FileOperationWrapper : public FileOperationBase {
 public:
  FileOperationWrapper();
  ~FileOperationWrapper() override;

  bool Start() override;
  void Stop() override;

  // The HID-manager wrapper's switch: Stop and CloseInternal first, then one of the creations,
  // then Start once the new manager is re-opened.
  void CreateLocalInternal(CHidManagerBase* localManager);
  // Shares ownership of the server: a forwarded call in flight may still read it after the
  // switch has let it go.
  void CreateRemoteInternal(std::shared_ptr<HidManagerRemoteServer> server);
  void CloseInternal();

 protected:
  bool ExecuteGetFileList(const OperationQueueItem& item) override;
  bool ExecuteCopyFromDevice(const OperationQueueItem& item) override;
  bool ExecuteReadFromDevice(const OperationQueueItem& item) override;
  bool ExecuteDeleteOnDevice(const OperationQueueItem& item) override;
  bool ExecuteCopyToDevice(const OperationQueueItem& item) override;
  uint32_t QuerySupportedOperations() override;
};
