// The seam where a remote client's file-operation client (recorder drives) is built.
#include "ClientLib/RemoteFileOperationClient.h"
#include "HidManagerRemoteClientDetail.h"

std::unique_ptr<IRemoteFileOperations> CreateRemoteFileOperationClient(
    const std::shared_ptr<CHidManagerBase>& manager) {
  return std::make_unique<RemoteFileOperationClient>(manager);
}
