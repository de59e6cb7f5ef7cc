// Whether the next hop answers on a remote channel of the session: the channel is opened and
// the protocol's probe byte '*' written to it (the next hop ignores it), then closed again.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "CommonLib/ChannelTable.h"
#include "ServerLib/HidManagerMode.h"
#include "ServerLib/SessionModeDetection.h"
#include "ServerLib/SessionTypeDetectionTelemetry.h"

class ClientChannelChecker {
 public:
  virtual ~ClientChannelChecker() = default;

  // Slot 0: true when the channel opened and took the probe byte.
  virtual bool TryFindClient(RemoteChannelId channelId) = 0;

  // The checker over the channel class of a session type (Citrix, WTS, VMware); logs and throws
  // std::runtime_error for any other type.
  static std::unique_ptr<ClientChannelChecker> Create(SessionType sessionType);

  // One channel class: CitrixChannel, WTSChannel or VMwareChannel.
  template <typename Channel>
  class Impl;
};

template <typename Channel>
class ClientChannelChecker::Impl final : public ClientChannelChecker {
 public:
  bool TryFindClient(RemoteChannelId channelId) override;
};

using ClientChannelCheckerFactory =
    std::function<std::unique_ptr<ClientChannelChecker>(SessionType sessionType)>;

// The mode that the session type's channels give: the second channel (4-6), else the older
// dispatcher's compatibility mode (13) when it is installed, else the first channel (7-9), else
// the local fallback (0), or 12 with the pair ("type", "ReturnErrorInsteadOfLocalFallback")
// under override 10. The session type is Citrix, WTS or VMware.
HidManagerMode TryFindClientChannel(SessionType sessionType,
                                    SessionTypeDetectionTelemetry& telemetry,
                                    std::optional<HidManagerMode> override,
                                    const ClientChannelCheckerFactory& createChecker =
                                        &ClientChannelChecker::Create);
