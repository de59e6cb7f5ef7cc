#include "CommonLib/Registry.h"

#include <vector>

#include "CommonLib/Log.h"

Registry::Registry(HKEY root, const wchar_t* path, REGSAM extraAccess)
    : m_root(root), m_path(path), m_extraAccess(extraAccess) {}

Registry::~Registry() { Close(); }

Registry::Registry(Registry&& other) noexcept
    : m_root(other.m_root), m_path(other.m_path), m_key(other.m_key),
      m_extraAccess(other.m_extraAccess) {
  other.m_key = nullptr;
}

Registry& Registry::operator=(Registry&& other) noexcept {
  if (this != &other) {
    Close();
    m_root = other.m_root;
    m_path = other.m_path;
    m_key = other.m_key;
    m_extraAccess = other.m_extraAccess;
    other.m_key = nullptr;
  }
  return *this;
}

void Registry::Close() {
  if (m_key != nullptr) {
    ::RegCloseKey(m_key);
    m_key = nullptr;
  }
}

Registry Registry::KRTClientExtensionKey() {
  return Registry(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Corvane Zevavu\\KRT Client Extension",
                  KEY_WOW64_32KEY);
}

bool Registry::OpenKey() {
  KVX_TRACE("Registry::OpenKey");
  KVX_LOG_VALUE("Path", "%S", m_path ? m_path : L"");
  if (m_key != nullptr) {
    return true;
  }
  HKEY key = nullptr;
  const LSTATUS status = ::RegOpenKeyExW(m_root, m_path, 0, KEY_READ | m_extraAccess, &key);
  if (status != ERROR_SUCCESS) {
    KVX_LOG_ERROR_CODE(status, "RegOpenKeyEx failed in Registry::OpenKey");
    return false;
  }
  m_key = key;
  return true;
}

std::wstring Registry::GetString(const std::wstring& valueName) {
  KVX_TRACE("Registry::GetString");
  KVX_LOG_PARAM("valueName", "%S", valueName.c_str());
  KVX_LOG_PARAM("defaultValue", "%S", L"");
  if (!OpenKey()) {
    return std::wstring();
  }
  // One unit more than the value may fill, so the text always ends in a NUL.
  std::vector<wchar_t> buffer(kMaxStringChars + 1, L'\0');
  DWORD type = REG_NONE;
  DWORD size = kStringBufferBytes;
  const LSTATUS status = ::RegQueryValueExW(m_key, valueName.c_str(), nullptr, &type,
                                            reinterpret_cast<BYTE*>(buffer.data()), &size);
  if (status != ERROR_SUCCESS) {
    KVX_LOG_INFO("returning default value");
    return std::wstring();
  }
  if (type != REG_SZ) {
    KVX_LOG_ERROR_CODE(type, "valueType != REG_SZ in Registry::GetString");
    return std::wstring();
  }
  std::wstring text(buffer.data());
  KVX_LOG_VALUE("Registry::GetString", "%S", text.c_str());
  return text;
}

uint32_t Registry::GetNumber(const std::wstring& valueName, uint32_t defaultValue) {
  KVX_TRACE("Registry::GetNumber");
  KVX_LOG_PARAM("valueName", "%S", valueName.c_str());
  KVX_LOG_PARAM("defaultValue", "%u", defaultValue);
  if (!OpenKey()) {
    return defaultValue;
  }
  DWORD value = 0;
  DWORD type = REG_NONE;
  DWORD size = sizeof(value);
  const LSTATUS status = ::RegQueryValueExW(m_key, valueName.c_str(), nullptr, &type,
                                            reinterpret_cast<BYTE*>(&value), &size);
  if (status != ERROR_SUCCESS && !(status == ERROR_MORE_DATA && type != REG_DWORD)) {
    KVX_LOG_INFO("returning default value");
    return defaultValue;
  }
  if (type != REG_DWORD || size != sizeof(value)) {
    KVX_LOG_ERROR_CODE(0, "valueType != REG_DWORD in Registry::GetNumber");
    return defaultValue;
  }
  KVX_LOG_VALUE("Registry::GetNumber", "%u", value);
  return value;
}
