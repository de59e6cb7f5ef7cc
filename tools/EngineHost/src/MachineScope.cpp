#include "EngineHost/MachineScope.h"

#include <cwchar>
#include <utility>

namespace enginehost {
namespace {

constexpr wchar_t kDwordPrefix[] = L"dword:";
constexpr wchar_t kStringPrefix[] = L"sz:";

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (wchar_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
  return narrow;
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, std::wcslen(prefix), prefix) == 0;
}

bool ParseDword(const std::wstring& text, uint32_t& number) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of(L"0123456789") != std::wstring::npos) {
    return false;
  }
  const unsigned long long value = std::wcstoull(text.c_str(), nullptr, 10);
  if (value > 0xFFFFFFFFull) return false;
  number = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

bool ParseMachineValue(const std::wstring& text, MachineValue& value, std::string& error) {
  const size_t equals = text.find(L'=');
  const size_t slash = equals == std::wstring::npos ? std::wstring::npos : text.rfind(L'\\', equals);
  if (slash == std::wstring::npos || slash == 0 || slash + 1 == equals) {
    error = "a machine value is KEY\\NAME=dword:NUMBER or KEY\\NAME=sz:TEXT, not " + Narrow(text);
    return false;
  }
  MachineValue parsed;
  parsed.key = text.substr(0, slash);
  parsed.name = text.substr(slash + 1, equals - slash - 1);
  const std::wstring data = text.substr(equals + 1);
  if (StartsWith(data, kDwordPrefix)) {
    parsed.type = REG_DWORD;
    if (!ParseDword(data.substr(std::wcslen(kDwordPrefix)), parsed.number)) {
      error = "dword: expects a decimal number up to 4294967295, not " + Narrow(data);
      return false;
    }
  } else if (StartsWith(data, kStringPrefix)) {
    parsed.type = REG_SZ;
    parsed.text = data.substr(std::wcslen(kStringPrefix));
  } else {
    error = "a machine value's data is dword:NUMBER or sz:TEXT, not " + Narrow(data);
    return false;
  }
  value = std::move(parsed);
  return true;
}

MachineScope::MachineScope(std::wstring keyPath) : m_path(std::move(keyPath)) {}

MachineScope::~MachineScope() {
  if (m_overridden) RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
  if (m_key.IsValid()) {
    m_key.Reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
  }
}

bool MachineScope::Apply(std::string& error) {
  if (m_key.IsValid()) return true;
  HKEY key = nullptr;
  LONG result = RegCreateKeyExW(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr,
                                REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (result != ERROR_SUCCESS) {
    error = "cannot create HKCU\\" + Narrow(m_path) + ": error " + std::to_string(result);
    return false;
  }
  m_key.Reset(key);
  result = RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_key.Get());
  if (result != ERROR_SUCCESS) {
    error = "RegOverridePredefKey failed with error " + std::to_string(result);
    return false;
  }
  m_overridden = true;
  return true;
}

bool MachineScope::Write(const MachineValue& value, std::string& error) {
  if (!m_overridden) {
    error = "the registry scope is not applied";
    return false;
  }
  const BYTE* data = reinterpret_cast<const BYTE*>(&value.number);
  DWORD size = sizeof(value.number);
  if (value.type == REG_SZ) {
    data = reinterpret_cast<const BYTE*>(value.text.c_str());
    size = static_cast<DWORD>((value.text.size() + 1) * sizeof(wchar_t));
  }
  const LONG result =
      RegSetKeyValueW(m_key.Get(), value.key.c_str(), value.name.c_str(), value.type, data, size);
  if (result != ERROR_SUCCESS) {
    error = "cannot write " + Narrow(value.key) + "\\" + Narrow(value.name) + ": error " +
            std::to_string(result);
    return false;
  }
  return true;
}

}  // namespace enginehost
