#include "ServerLib/Remote/KrtPathConverter.h"

#include <cstring>
#include <string>

#include "CommonLib/Log.h"

namespace ServerRemote {

namespace {

ClientDriveForm CitrixForm(bool citrixClientDrives) {
  return citrixClientDrives ? ClientDriveForm::Client : ClientDriveForm::Unchanged;
}

ClientDriveForm FormForSession(SessionKind kind, bool citrixClientDrives) {
  switch (kind) {
    case SessionKind::WTS:
    case SessionKind::VMware:
      return ClientDriveForm::TsClient;
    case SessionKind::Citrix:
      return CitrixForm(citrixClientDrives);
    default:
      return ClientDriveForm::Unchanged;
  }
}

const char* FormatText(ClientDriveForm form) {
  switch (form) {
    case ClientDriveForm::TsClient:
      return "\\\\tsclient\\%s\\%s";
    case ClientDriveForm::Client:
      return "\\\\client\\%s$\\%s";
    default:
      return "";
  }
}

size_t BoundedLength(const char* text, size_t size) {
  size_t length = 0;
  while (length < size && text[length] != '\0') ++length;
  return length;
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The path with its drive letter and the rest behind the root "X:\".
std::string Rewrite(ClientDriveForm form, char driveLetter, const char* rest) {
  std::string converted = form == ClientDriveForm::TsClient ? "\\\\tsclient\\" : "\\\\client\\";
  converted += driveLetter;
  if (form == ClientDriveForm::Client) converted += '$';
  converted += '\\';
  converted += rest;
  if (converted.back() != '\\') converted += '\\';
  return converted;
}

}  // namespace

ClientDriveForm ClientDriveFormFor(HidManagerMode mode, bool citrixClientDrives,
                                   SessionKind sessionKind) {
  switch (mode) {
    case HidManagerMode::WTSCompatibility:
    case HidManagerMode::VMwareCompatibility:
    case HidManagerMode::WTS2:
    case HidManagerMode::VMware2:
    case HidManagerMode::WTS1:
    case HidManagerMode::VMware1:
      return ClientDriveForm::TsClient;
    case HidManagerMode::CitrixCompatibility:
    case HidManagerMode::Citrix2:
    case HidManagerMode::Citrix1:
      return CitrixForm(citrixClientDrives);
    case HidManagerMode::RegistryCompatibility:
      return FormForSession(sessionKind, citrixClientDrives);
    default:
      return ClientDriveForm::Unchanged;
  }
}

bool ConvertKRTPath(char* path, uint32_t size, ClientDriveForm form) {
  if (form == ClientDriveForm::Unchanged) return false;
  KVX_TRACE("HidManagerRemote::ConvertKRTPath");
  KVX_LOG_VALUE("formatMask", "%s", FormatText(form));
  if (path == nullptr || size == 0) return false;
  const size_t length = BoundedLength(path, size);
  if (length == 0) return false;
  if (length == size) {
    KVX_LOG_ERROR("", "path to convert is not terminated");
    return false;
  }
  if (path[0] == '\\' && path[1] == '\\') return false;
  KVX_LOG_VALUE("path to convert", "%s", path);
  if (length < 3 || !IsAsciiLetter(path[0]) || path[1] != ':' || path[2] != '\\') {
    KVX_LOG_ERROR("", "drive letter not found");
    return false;
  }
  KVX_LOG_VALUE("driveLetter", "%c", path[0]);
  KVX_LOG_VALUE("path", "%s", path + 3);
  const std::string converted = Rewrite(form, path[0], path + 3);
  if (converted.size() >= size) {
    KVX_LOG_ERROR_CODE(converted.size(), "converted path does not fit, left unchanged");
    return false;
  }
  std::memcpy(path, converted.c_str(), converted.size() + 1);
  KVX_LOG_VALUE("converted path", "%s", path);
  return true;
}

}  // namespace ServerRemote
