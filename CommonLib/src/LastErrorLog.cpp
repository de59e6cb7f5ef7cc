#include "CommonLib/LastErrorLog.h"

#include <windows.h>

#include "CommonLib/ErrorMessage.h"
#include "CommonLib/Log.h"

namespace {

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return std::string();
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &narrow[0], size,
                      nullptr, nullptr);
  return narrow;
}

}  // namespace

std::string LastErrorRecordText(uint32_t code, const char* message) {
  std::string text = message ? message : "";
  std::string system = Narrow(GetErrorMessage(code, 500));
  while (!system.empty() && (system.back() == '\n' || system.back() == '\r' ||
                             system.back() == ' ')) {
    system.pop_back();
  }
  if (!system.empty()) text += ": " + system;
  return text;
}

uint32_t LogLastError(const char* tag, const char* file, int line, const char* message) {
  const DWORD code = ::GetLastError();
  const std::string text = LastErrorRecordText(code, message);
  ::fnLOGErrorCode(tag, file, line, code, text.c_str());
  ::SetLastError(code);
  return code;
}
