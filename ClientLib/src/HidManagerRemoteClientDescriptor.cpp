// One remote client's descriptor and the ownership tie between its manager and the callback
// context that manager was opened with.
#include <utility>

#include "ClientLib/HidManagerRemoteClient.h"
#include "HidManagerRemoteClientDetail.h"
#include "kvxusblb/HidManagerBase.h"

namespace {

// Owns a manager and the callback context it calls back with; the manager goes first.
struct ManagerWithCallbackContext {
  std::shared_ptr<HidManagerRemoteClient::DeviceCallbackParam> context;
  std::shared_ptr<CHidManagerBase> manager;

  ~ManagerWithCallbackContext() {
    manager.reset();
    context.reset();
  }
};

}  // namespace

HidManagerRemoteClient::ClientInstanceDescriptior::ClientInstanceDescriptior(
    std::shared_ptr<DeviceCallbackParam> callbackParam, uint32_t clientChannelId)
    : m_CallbackParam(std::move(callbackParam)), m_ClientChannelId(clientChannelId) {}

HidManagerRemoteClient::ClientInstanceDescriptior::~ClientInstanceDescriptior() {
  m_FileOperationClient.reset();
  m_HidManager.reset();
  m_CallbackParam.reset();
}

void HidManagerRemoteClient::ClientInstanceDescriptior::AdoptHidManager(
    std::shared_ptr<CHidManagerBase> manager) {
  auto owner = std::make_shared<ManagerWithCallbackContext>();
  owner->context = m_CallbackParam;
  owner->manager = std::move(manager);
  CHidManagerBase* raw = owner->manager.get();
  // Every copy of this pointer (the dispatch's, the file-operation client's) keeps both alive.
  m_HidManager = std::shared_ptr<CHidManagerBase>(std::move(owner), raw);
}

void HidManagerRemoteClient::ClientInstanceDescriptior::ReplaceFileOperationClient() {
  m_FileOperationClient.reset();
  m_FileOperationClient = CreateRemoteFileOperationClient(m_HidManager);
}
