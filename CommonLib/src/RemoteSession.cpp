#include "CommonLib/RemoteSession.h"

#include <cstring>
#include <functional>

#include "CommonLib/LastErrorLog.h"
#include "CommonLib/Log.h"
#include "CommonLib/Registry.h"
#include "CommonLib/SessionLibrary.h"
#include "CommonLib/SessionSystem.h"
#include "CommonLib/VMWareHorizonLibraryWrapper.h"

namespace {

// The Citrix server API, shaped like its terminal-services counterpart (its information class
// for the session id has the same number).
constexpr wchar_t kCitrixLibraryName[] = L"wfapi64.dll";
using CitrixQueryFunction = BOOL(WINAPI*)(HANDLE server, DWORD sessionId,
                                          WTS_INFO_CLASS infoClass, LPWSTR* buffer,
                                          DWORD* bytesReturned);
using CitrixFreeFunction = void(WINAPI*)(void* memory);

// One platform's way to the session id and the texts of its failures.
struct SessionIdQuery {
  // Asks for the current session's id on the current server.
  std::function<BOOL(LPWSTR* buffer, DWORD* bytesReturned)> query;
  // Frees an answer; false when that is not possible.
  std::function<bool(void* memory)> free;
  const char* queryFailedText;  // logged with the system code
  const char* failedText;
};

// The id from an answer of at least 4 bytes (the platforms answer a ULONG); every answer the
// platform allocated is freed exactly once. 0 when there is none.
uint32_t QuerySessionId(const SessionIdQuery& platform) {
  LPWSTR buffer = nullptr;
  DWORD bytes = 0;
  if (!platform.query(&buffer, &bytes)) {
    KVX_LOG_LAST_ERROR(platform.queryFailedText);
    KVX_LOG_ERROR("", platform.failedText);
    return 0;
  }
  uint32_t id = 0;
  const bool whole = buffer != nullptr && bytes >= RemoteSession::kSessionIdBytes;
  if (whole) {
    memcpy(&id, buffer, sizeof(id));
    KVX_LOG_VALUE("_SessionId", "%u", id);
  }
  if (buffer != nullptr) {
    platform.free(buffer);
  }
  if (!whole) {
    KVX_LOG_ERROR_CODE(bytes, "session id answer shorter than 4 bytes");
    KVX_LOG_ERROR("", platform.failedText);
  }
  return id;
}

}  // namespace

RemoteSession::RemoteSession() {
  Type = GetRemoteSessionType(RedirectionType::DeviceControl);
  switch (Type) {
    case RemoteSessionType::WTS:
      KVX_LOG_INFO("running in WTS session");
      GetWTSSessionId();
      break;
    case RemoteSessionType::Citrix:
      KVX_LOG_INFO("running in Citrix session");
      GetCitrixSessionId();
      CitrixVersion5Or6 = IsCitrixVersion5Or6();
      break;
    case RemoteSessionType::VMware:
      KVX_LOG_INFO("running in VMware Horizon session");
      GetVMwareHorizonSessionId();
      break;
    default:
      KVX_LOG_INFO("running in local mode");
      break;
  }
}

RemoteSession& RemoteSession::Instance() {
  static RemoteSession instance;
  return instance;
}

void RemoteSession::GetWTSSessionId() {
  ISessionSystem& system = SessionSystem();
  _SessionId = QuerySessionId({
      [&system](LPWSTR* buffer, DWORD* bytes) {
        return system.WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION,
                                                  WTSSessionId, buffer, bytes);
      },
      [&system](void* memory) {
        system.WTSFreeMemory(memory);
        return true;
      },
      "WTSQuerySessionInformation failed in RemoteSession::GetWTSSessionId",
      "failed to get WTS session id",
  });
}

void RemoteSession::GetCitrixSessionId() {
  // Bound here, at the first query: the library exists only on Citrix servers.
  const SessionLibrary library(kCitrixLibraryName);
  const auto query = library.GetFunction<CitrixQueryFunction>("WFQuerySessionInformationW");
  if (!query) {
    KVX_LOG_LAST_ERROR("Cannot call WFQuerySessionInformation");
    KVX_LOG_ERROR("", "failed to get Citrix session id");
    return;
  }
  _SessionId = QuerySessionId({
      [query](LPWSTR* buffer, DWORD* bytes) {
        return query(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSSessionId, buffer, bytes);
      },
      [&library](void* memory) {
        const auto free = library.GetFunction<CitrixFreeFunction>("WFFreeMemory");
        if (!free) {
          KVX_LOG_LAST_ERROR("Cannot call WFFreeMemory");
          return false;
        }
        free(memory);
        return true;
      },
      "WFQuerySessionInformation failed in RemoteSession::GetCitrixSessionId",
      "failed to get Citrix session id",
  });
}

void RemoteSession::GetVMwareHorizonSessionId() {
  VMWareHorizonLibraryWrapper wrapper;
  using Wrapper = VMWareHorizonLibraryWrapper;
  const auto query = reinterpret_cast<Wrapper::QuerySessionInformationFunction>(
      reinterpret_cast<void*>(wrapper.GetFunction(Wrapper::kQuerySessionInformation)));
  if (!query) {
    KVX_LOG_ERROR("", "Cannot call VDP_QuerySessionInformation");
    return;
  }
  _SessionId = QuerySessionId({
      [query](LPWSTR* buffer, DWORD* bytes) {
        return query(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSSessionId, buffer, bytes);
      },
      [&wrapper](void* memory) {
        const auto free = reinterpret_cast<Wrapper::FreeMemoryFunction>(
            reinterpret_cast<void*>(wrapper.GetFunction(Wrapper::kFreeMemory)));
        if (!free) {
          KVX_LOG_ERROR("", "Cannot call VDP_FreeMemory");
          return false;
        }
        free(memory);
        return true;
      },
      "vmWareHorizonWrapper->QuerySessionInformation failed in "
      "RemoteSession::GetVMwareHorizonSessionId",
      "failed to get VMware Horizon session id",
  });
}

bool RemoteSession::IsCitrixVersion5Or6() {
  Registry citrix(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Citrix");
  const std::wstring version = citrix.GetString(L"ProductVersion");
  KVX_LOG_VALUE("citrixVersionValue", "%S", version.c_str());
  if (version.empty() || version[0] < L'0' || version[0] > L'9') {
    return false;
  }
  const int major = version[0] - L'0';
  KVX_LOG_VALUE("citrixMajorVersion", "%d", major);
  return major == 5 || major == 6;
}
