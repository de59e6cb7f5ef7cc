// The remote clients' HID managers of a middle layer: the server library's manager sets.
#include "ClientLib/MiddleLayerManagerCreator.h"

#include <shlobj.h>

#include <utility>

#include "CommonLib/WindowsAPI.h"
#include "kvxusblb/HidManagerBase.h"

namespace {

InstalledCreator<MiddleLayerManagerCreator::Function>& Installed() {
  static InstalledCreator<MiddleLayerManagerCreator::Function> installed;
  return installed;
}

}  // namespace

MiddleLayerManagerCreator::Function MiddleLayerManagerCreator::Set(Function creator) {
  return Installed().Set(std::move(creator));
}

std::shared_ptr<CHidManagerBase> MiddleLayerManagerCreator::Create() {
  const Function creator = Installed().Get();
  return creator ? creator() : CreateDefault();
}

std::shared_ptr<CHidManagerBase> MiddleLayerManagerCreator::CreateDefault() {
  // No SDK module (the dispatcher folder is set below instead), no telemetry; file operations
  // run through the manager set.
  return KeepManager(HidManagerFactory::Create(nullptr, {}, true), DispatcherFolder());
}

std::shared_ptr<CHidManagerBase> MiddleLayerManagerCreator::KeepManager(
    HidManagerFactory::CreateResult result, const std::wstring& dispatcherFolder) {
  if (result.expansion) result.expansion->SetDispatcherPath(dispatcherFolder);
  return std::shared_ptr<CHidManagerBase>(std::move(result.manager));
}

std::wstring MiddleLayerManagerCreator::DispatcherFolder() {
  return WindowsAPI::GetSpecialFolderPath(CSIDL_PROGRAM_FILES, {L"Corvane Zevavu", L"Dispatcher"});
}
