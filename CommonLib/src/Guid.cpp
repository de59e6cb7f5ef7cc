#include "CommonLib/Guid.h"

#include <objbase.h>
#include <rpc.h>
#include <windows.h>

#include "CommonLib/Log.h"

std::wstring CreateGuidString() {
  KVX_TRACE("CreateGuidString");
  GUID guid = {};
  if (::CoCreateGuid(&guid) != S_OK) {
    guid = GUID{};
  }
  wchar_t text[64] = {};
  if (::StringFromGUID2(guid, text, static_cast<int>(sizeof(text) / sizeof(text[0]))) == 0) {
    KVX_LOG_ERROR("", "StringFromGUID2 failed");
    return L"{00000000-0000-0000-0000-000000000001}";
  }
  return text;
}
