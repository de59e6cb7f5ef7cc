// The drive-redirection server path: where the remote side finds a recorder's drive. It is
// the configured "KRT Server Path" with the folder of the recorder kind appended.
#include <windows.h>

#include <optional>
#include <string>

#include "ClientLib/HidManagerRemoteClient.h"
#include "CommonLib/LastErrorLog.h"
#include "CommonLib/Log.h"
#include "CommonLib/Registry.h"

namespace {

// The path travels in 260-byte text fields (NUL included).
constexpr size_t kMaxPathChars = 259;

// The configured text in the ANSI code page; nothing when it cannot be converted or does not
// fit.
std::optional<std::string> ToAnsiPath(const std::wstring& configured) {
  if (configured.empty()) return std::string();
  char buffer[kMaxPathChars + 1] = {};
  int written = ::WideCharToMultiByte(CP_ACP, 0, configured.c_str(), -1, buffer,
                                      static_cast<int>(sizeof(buffer)), nullptr, nullptr);
  if (written <= 0) {
    KVX_LOG_LAST_ERROR("configured server path does not fit");
    return std::nullopt;
  }
  return std::string(buffer);
}

}  // namespace

std::string HidManagerRemoteClient::InitializeDriveRedirectionServerPath(
    uint32_t orvelloSupport) const {
  KVX_TRACE("HidManagerRemoteClient::InitializeDriveRedirectionServerPath");
  KVX_LOG_PARAM("OrvelloSupport", "%u", orvelloSupport);
  std::wstring configured = Registry::KRTClientExtensionKey().GetString(m_KRTServerPathValueName);
  KVX_LOG_VALUE("configuredServerPath", "%S", configured.c_str());
  std::optional<std::string> converted = ToAnsiPath(configured);
  if (!converted) {
    // A cut path would name another folder; no path is the honest answer.
    KVX_LOG_VALUE("_KRTServerPath", "%s", "");
    return std::string();
  }
  std::string path = *converted;

  const char* component = nullptr;
  if (orvelloSupport == 0) {
    component = "Orvello";
  } else if (orvelloSupport == 1) {
    component = "KRT";
  } else {
    KVX_LOG_ERROR_CODE(orvelloSupport, "unsupported Orvello mode");
  }
  if (component != nullptr) {
    if (!path.empty() && path.back() != '\\') path += '\\';
    path += component;
  }
  if (path.size() > kMaxPathChars) {
    // A cut path would name another folder; no path is the honest answer.
    KVX_LOG_ERROR_CODE(static_cast<uint32_t>(path.size()), "drive redirection path too long");
    path.clear();
  }
  KVX_LOG_VALUE("_KRTServerPath", "%s", path.c_str());
  return path;
}
