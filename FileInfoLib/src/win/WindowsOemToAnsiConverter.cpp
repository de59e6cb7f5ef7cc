/*
 * Converts text from one Windows code page to another by way of UTF-16; when a sizing call fails,
 * the error is logged and the input comes back unchanged.
 */
#include "FileInfoLib/WindowsOemToAnsiConverter.h"

#include <windows.h>

#include "CommonLib/Log.h"

std::string WindowsOemToAnsiConverter::Convert(const std::string& oemText) const {
  if (oemText.empty()) return oemText;
  const int oemLength = static_cast<int>(oemText.size());
  // With an output size of zero the call only returns the length needed. The input length is
  // passed explicitly, so no terminator is counted or written into the result.
  const int wideLength =
      MultiByteToWideChar(m_oemCodePage, 0, oemText.data(), oemLength, nullptr, 0);
  if (wideLength <= 0) {
    KVX_LOG_ERROR_CODE(GetLastError(), "MultiByteToWideChar failed in OemToAnsi");
    return oemText;
  }
  std::wstring wide(static_cast<size_t>(wideLength), L'\0');
  MultiByteToWideChar(m_oemCodePage, 0, oemText.data(), oemLength, &wide[0], wideLength);

  const int ansiLength =
      WideCharToMultiByte(m_ansiCodePage, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  if (ansiLength <= 0) {
    KVX_LOG_ERROR_CODE(GetLastError(), "WideCharToMultiByte failed in OemToAnsi");
    return oemText;
  }
  std::string ansi(static_cast<size_t>(ansiLength), '\0');
  WideCharToMultiByte(m_ansiCodePage, 0, wide.data(), wideLength, &ansi[0], ansiLength, nullptr,
                      nullptr);
  return ansi;
}
