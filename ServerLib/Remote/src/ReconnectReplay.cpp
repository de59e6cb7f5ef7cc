#include "ServerLib/Remote/ReconnectReplay.h"

namespace ServerRemote {

std::vector<ReplayStep> PlanReconnectReplay(bool autoDetectMode, const SavedServerState& saved) {
  namespace Method = RemoteProtocol::Method;
  std::vector<ReplayStep> plan;
  if (autoDetectMode) return plan;
  if (saved.opened) {
    plan.push_back({ReplayStepKind::Request, BuildOpenRequest(saved.open),
                    "failed to call remote open in HidManagerRemote::RemoteEventProcessor"});
    plan.push_back({ReplayStepKind::DetermineProtocol, {},
                    "failed to determine client protocol version in "
                    "HidManagerRemote::RemoteEventProcessor"});
  }
  if (saved.configurationSet) {
    plan.push_back(
        {ReplayStepKind::Request,
         BuildRemoteRequest<Method::SetGQTConfiguration>(0, saved.configurationFlags),
         "failed to call remote SetGQTConfiguration in HidManagerRemote::RemoteEventProcessor"});
  }
  if (saved.activated) {
    plan.push_back({ReplayStepKind::Request,
                    BuildRemoteRequest<Method::Activate>(saved.activeHidDevId),
                    "failed to call remote activate in HidManagerRemote::RemoteEventProcessor"});
  }
  plan.push_back({ReplayStepKind::RaiseReconnected, {}, nullptr});
  return plan;
}

}  // namespace ServerRemote
