// The seam where a remote client's file-operation client (recorder drives) is built. The
// plug-in has none yet: every file method then answers 11 ("RemoteFileOperationClient not
// found").
#include "HidManagerRemoteClientDetail.h"

std::unique_ptr<IRemoteFileOperations> CreateRemoteFileOperationClient(
    const std::shared_ptr<CHidManagerBase>& /*manager*/) {
  return nullptr;
}
