#include "ServerLib/HidManagerModeHelper.h"

#include <array>
#include <stdexcept>

#include "CommonLib/Log.h"

namespace {

struct ModeName {
  bool parsable;
  HidManagerMode value;
  const wchar_t* name;
  uint64_t length;  // characters
};

template <size_t Size>
constexpr ModeName Row(bool parsable, HidManagerMode value, const wchar_t (&name)[Size]) {
  return ModeName{parsable, value, name, Size - 1};
}

constexpr std::array<ModeName, HidManagerModeHelper::kModeCount> kModeNames = {{
    Row(true, HidManagerMode::Local, L"Local"),
    Row(true, HidManagerMode::WTSCompatibility, L"WTSCompatibility"),
    Row(true, HidManagerMode::CitrixCompatibility, L"CitrixCompatibility"),
    Row(true, HidManagerMode::VMwareCompatibility, L"VMwareCompatibility"),
    Row(true, HidManagerMode::WTS2, L"WTS2"),
    Row(true, HidManagerMode::Citrix2, L"Citrix2"),
    Row(true, HidManagerMode::VMware2, L"VMware2"),
    Row(true, HidManagerMode::WTS1, L"WTS1"),
    Row(true, HidManagerMode::Citrix1, L"Citrix1"),
    Row(true, HidManagerMode::VMware1, L"VMware1"),
    Row(true, HidManagerMode::ReturnErrorInsteadOfLocalFallback,
        L"ReturnErrorInsteadOfLocalFallback"),
    Row(false, HidManagerMode::Disconnected, L"Disconnected"),
    Row(false, HidManagerMode::NotSupported, L"NotSupported"),
    Row(false, HidManagerMode::RegistryCompatibility, L"RegistryCompatibility"),
}};

constexpr bool RowsInValueOrder() {
  for (size_t i = 0; i < kModeNames.size(); ++i) {
    if (static_cast<size_t>(kModeNames[i].value) != i) return false;
  }
  return true;
}
static_assert(RowsInValueOrder(), "one row per mode, in value order");

// Registry text may hold any character: only ASCII letters are folded, everything else must
// match exactly (the C library's toupper is undefined above 255).
constexpr wchar_t FoldAscii(wchar_t c) { return (c >= L'a' && c <= L'z') ? c - L'a' + L'A' : c; }

bool NameMatches(const ModeName& row, const std::wstring& text) {
  if (text.size() != row.length) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (FoldAscii(text[i]) != FoldAscii(row.name[i])) return false;
  }
  return true;
}

}  // namespace

RemoteChannelId HidManagerModeHelper::GetChannelId(HidManagerMode mode) {
  switch (mode) {
    case HidManagerMode::WTSCompatibility:
    case HidManagerMode::CitrixCompatibility:
    case HidManagerMode::VMwareCompatibility:
    case HidManagerMode::WTS1:
    case HidManagerMode::Citrix1:
    case HidManagerMode::VMware1:
    case HidManagerMode::RegistryCompatibility:
      return RemoteChannelId::FirstChannel;
    case HidManagerMode::WTS2:
    case HidManagerMode::Citrix2:
    case HidManagerMode::VMware2:
      return RemoteChannelId::SecondChannel;
    default:
      break;
  }
  static constexpr char kInvalid[] = "INTERNAL ERROR: invalid mode in HidManagerModeHelper::GetChannelId";
  KVX_LOG_ERROR_CODE(mode, kInvalid);
  throw std::runtime_error(std::string(kInvalid) + ": " +
                           std::to_string(static_cast<uint32_t>(mode)));
}

bool HidManagerModeHelper::IsCompatibilityMode(HidManagerMode mode) {
  return mode == HidManagerMode::WTSCompatibility || mode == HidManagerMode::CitrixCompatibility ||
         mode == HidManagerMode::VMwareCompatibility ||
         mode == HidManagerMode::RegistryCompatibility;
}

bool HidManagerModeHelper::IsRemoteMode(HidManagerMode mode) {
  const auto value = static_cast<uint32_t>(mode);
  return value >= static_cast<uint32_t>(HidManagerMode::WTSCompatibility) &&
         value <= static_cast<uint32_t>(HidManagerMode::VMware1);
}

HidManagerMode HidManagerModeHelper::Parse(const std::wstring& text) {
  KVX_TRACE("HidManagerModeHelper::Parse");
  KVX_LOG_PARAM("text", "%S", text.c_str());
  for (const ModeName& row : kModeNames) {
    if (row.parsable && NameMatches(row, text)) return row.value;
  }
  KVX_LOG_ERROR("", "failed to parse HidManagerMode");
  return HidManagerMode::NotSupported;
}

std::wstring_view HidManagerModeHelper::ToString(HidManagerMode mode) {
  KVX_TRACE("HidManagerModeHelper::ToString");
  KVX_LOG_PARAM("mode", "%u", static_cast<uint32_t>(mode));
  for (const ModeName& row : kModeNames) {
    if (row.value == mode) return std::wstring_view(row.name, row.length);
  }
  KVX_LOG_ERROR_CODE(mode, "invalid HidManagerMode");
  return std::wstring_view();
}
