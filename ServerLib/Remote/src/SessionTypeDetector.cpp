#include "ServerLib/Remote/SessionTypeDetector.h"

#include <windows.h>

#include <wtsapi32.h>

#include <cstring>
#include <string>

#include "CommonLib/Log.h"
#include "CommonLib/SessionSystem.h"
#include "ServerLib/Remote/CitrixLib.h"
#include "ServerLib/Remote/VMwareLib.h"
#include "ServerLib/Remote/VirtualChannelApi.h"

namespace {

using SessionType = SessionTypeDetector::SessionType;

constexpr wchar_t kNotFound[] = L"error: not found in DLL";
// Terminal-services protocol types.
constexpr uint16_t kProtocolCitrix = 1;
constexpr uint16_t kProtocolRdp = 2;

void Note(SessionTypeDetectionTelemetry* telemetry, const wchar_t* key, const std::wstring& value) {
  if (telemetry) telemetry->Add(key, value);
}

std::wstring Number(long long value) { return std::to_wstring(value); }

// Step 1: the protocol of the session's client as the terminal services see it; nothing when
// the session is on the console (or uses another protocol) and the vendors have to be asked.
std::optional<SessionType> AskTerminalServices(SessionTypeDetectionTelemetry* telemetry) {
  constexpr wchar_t kKey[] = L"WTSQuerySessionInformationW";
  LPWSTR buffer = nullptr;
  DWORD bytes = 0;
  if (!SessionSystem().WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE,
                                                   WTS_CURRENT_SESSION, WTSClientProtocolType,
                                                   &buffer, &bytes)) {
    const DWORD error = ::GetLastError();
    KVX_LOG_ERROR_CODE(error, "WTSQuerySessionInformationW(WTSClientProtocolType) failed");
    Note(telemetry, kKey, L"error=" + Number(error));
    return SessionType::DetectionFailed;
  }
  if (buffer == nullptr) bytes = 0;  // no data, whatever the size said
  if (bytes != sizeof(uint16_t)) {
    if (buffer) SessionSystem().WTSFreeMemory(buffer);
    KVX_LOG_ERROR_CODE(bytes, "WTSQuerySessionInformationW(WTSClientProtocolType) unexpected length");
    Note(telemetry, kKey, L"unexpected length=" + Number(bytes));
    return SessionType::DetectionFailed;
  }
  uint16_t protocol = 0;
  std::memcpy(&protocol, buffer, sizeof(protocol));
  SessionSystem().WTSFreeMemory(buffer);
  Note(telemetry, kKey, Number(protocol));
  if (protocol == kProtocolCitrix) {
    KVX_LOG_INFO("Citrix by WTSQuerySessionInformationW(WTSClientProtocolType)");
    return SessionType::Citrix;
  }
  if (protocol == kProtocolRdp) {
    KVX_LOG_INFO("WTS by WTSQuerySessionInformationW(WTSClientProtocolType)");
    return SessionType::WTS;
  }
  return std::nullopt;
}

// Step 2: a console session inside a Citrix desktop.
std::optional<SessionType> AskCitrix(SessionTypeDetectionTelemetry* telemetry) {
  constexpr wchar_t kKey[] = L"WFGetActiveProtocol";
  const CitrixLib citrix;
  if (!citrix.IsAvailable()) {
    KVX_LOG_INFO("Citrix DLL not available");
    return std::nullopt;
  }
  if (!citrix.WFGetActiveProtocol) {
    Note(telemetry, kKey, kNotFound);
    KVX_LOG_ERROR("", "WFGetActiveProtocol not found");
    return std::nullopt;
  }
  const int protocol = citrix.WFGetActiveProtocol(VirtualChannelApi::kCurrentSession);
  Note(telemetry, kKey, Number(protocol));
  switch (protocol) {
    case 0:
      KVX_LOG_INFO("None in WFGetActiveProtocol");
      return std::nullopt;
    case 1:
      KVX_LOG_INFO("Citrix by WFGetActiveProtocol");
      return SessionType::Citrix;
    case 2:
      KVX_LOG_INFO("WTS by WFGetActiveProtocol");
      return SessionType::WTS;
    default:
      KVX_LOG_ERROR_CODE(static_cast<uint32_t>(protocol), "Unknown response in WFGetActiveProtocol");
      return SessionType::DetectionFailed;
  }
}

// Step 3: any of the bridge's three session tests saying yes.
std::optional<SessionType> AskVMware(SessionTypeDetectionTelemetry* telemetry) {
  const VMwareLib vmware;
  if (!vmware.IsAvailable()) return std::nullopt;
  struct Test {
    VirtualChannelApi::IsSessionFn entry;
    const wchar_t* key;
    const char* found;
  };
  const Test tests[] = {
      {vmware.VDP_IsRDPSession, L"VDP_IsRDPSession", "VMware by VDP_IsRDPSession"},
      {vmware.VDP_IsPCoIPSession, L"VDP_IsPCoIPSession", "VMware by VDP_IsPCoIPSession"},
      {vmware.VDP_IsBlastSession, L"VDP_IsBlastSession", "VMware by VDP_IsBlastSession"},
  };
  for (const Test& test : tests) {
    if (!test.entry) {
      // Only the first test is expected in every build of the bridge.
      if (&test == &tests[0]) {
        Note(telemetry, test.key, kNotFound);
        KVX_LOG_ERROR("", "VDP_IsRDPSession not found");
      }
      continue;
    }
    const BOOL answer = test.entry(VirtualChannelApi::kCurrentSession);
    Note(telemetry, test.key, Number(answer));
    if (answer != 0) {
      KVX_LOG_INFO(test.found);
      return SessionType::VMware;
    }
  }
  return std::nullopt;
}

}  // namespace

SessionType SessionTypeDetector::CheckSessionType(SessionTypeDetectionTelemetry* telemetry) {
  KVX_TRACE("SessionTypeDetector::CheckSessionType");
  for (auto ask : {&AskTerminalServices, &AskCitrix, &AskVMware}) {
    if (std::optional<SessionType> type = ask(telemetry)) return *type;
  }
  KVX_LOG_INFO("Local");
  return SessionType::Local;
}
