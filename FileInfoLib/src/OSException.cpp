/*
 * Keeps a system error code with a wide message in a fixed buffer. A null message becomes empty,
 * and a long one is cut to leave room for the terminator.
 */
#include "FileInfoLib/OSException.h"

#include <cwchar>

OSException::OSException(uint32_t errorCode, const wchar_t* message)
    : std::runtime_error("Use GetMessage for error message"), m_dwErrorCode(errorCode) {
  SetMessage(message);
}

void OSException::SetMessage(const wchar_t* message) {
  m_szMessage[0] = L'\0';
  if (message == nullptr) return;
  size_t length = 0;
  while (length + 1 < MessageLength && message[length] != L'\0') ++length;
  std::wmemcpy(m_szMessage, message, length);
  m_szMessage[length] = L'\0';
}
