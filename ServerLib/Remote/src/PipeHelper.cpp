#include "ServerLib/Remote/PipeHelper.h"

#include <optional>
#include <stdexcept>

#include "CommonLib/Log.h"
#include "CommonLib/RemoteSession.h"
#include "CommonLib/RemoteSessionCheck.h"
#include "ServerLib/HidManagerModeHelper.h"
#include "ServerLib/Remote/CitrixChannel.h"
#include "ServerLib/Remote/VMwareChannel.h"
#include "ServerLib/Remote/WTSChannel.h"

namespace {

[[noreturn]] void Fail(const char* text) {
  KVX_LOG_ERROR("", text);
  throw std::runtime_error(text);
}

// Each channel is made for this one question; the remote modes come in rows of three
// (WTS, Citrix, VMware).
template <typename Channel>
std::optional<uint32_t> SessionIdOf() {
  Channel channel;
  return channel.GetSessionId();
}

std::optional<uint32_t> RemoteModeSessionId(HidManagerMode mode) {
  switch ((static_cast<uint32_t>(mode) - 1) % 3) {
    case 0:
      return SessionIdOf<WTSChannel>();
    case 1:
      return SessionIdOf<CitrixChannel>();
    default:
      return SessionIdOf<VMwareChannel>();
  }
}

uint32_t SessionIdFor(HidManagerMode mode) {
  if (HidManagerModeHelper::IsRemoteMode(mode)) {
    const std::optional<uint32_t> id = RemoteModeSessionId(mode);
    if (!id) Fail("failed to get remote session id");
    return *id;
  }
  if (mode == HidManagerMode::RegistryCompatibility) {
    if (!IsRemoteSessionType(GetRemoteSessionType(RedirectionType::DeviceControl))) {
      Fail("INTERNAL ERROR: unsupported mode in GetPipeName/RegistryCompatibility");
    }
    KVX_LOG_INFO("PipeHelper::GetPipeName called in remote");
    const uint32_t id = RemoteSession::Instance()._SessionId;
    KVX_LOG_VALUE("sessionId", "%u", id);
    return id;
  }
  KVX_LOG_ERROR_CODE(static_cast<uint32_t>(mode), "INTERNAL ERROR: unsupported mode in GetPipeName");
  throw std::runtime_error("INTERNAL ERROR: unsupported mode in GetPipeName");
}

}  // namespace

std::wstring PipeHelper::GetPipeName(HidManagerMode mode, const wchar_t* pipeBase) {
  KVX_TRACE("PipeHelper::GetPipeName");
  KVX_LOG_PARAM("currentMode", "%u", static_cast<uint32_t>(mode));
  const std::wstring name = std::wstring(pipeBase) + L"_" + std::to_wstring(SessionIdFor(mode));
  KVX_LOG_VALUE("pipeName", "%S", name.c_str());
  return name;
}
