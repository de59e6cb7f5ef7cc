// OemToAnsiConverter over the Win32 code-page calls, for given code pages or the system's.
#pragma once

#include <cstdint>
#include <string>

#include "FileInfoLib/OemToAnsiConverter.h"

class WindowsOemToAnsiConverter final : public OemToAnsiConverter {
 public:
  // CP_OEMCP and CP_ACP: the code pages of the running system.
  static constexpr uint32_t SystemOemCodePage = 1;
  static constexpr uint32_t SystemAnsiCodePage = 0;

  WindowsOemToAnsiConverter(uint32_t oemCodePage = SystemOemCodePage,
                            uint32_t ansiCodePage = SystemAnsiCodePage)
      : m_oemCodePage(oemCodePage), m_ansiCodePage(ansiCodePage) {}

  // Characters without an ANSI form become the system's nearest or default character. When
  // the text cannot be converted at all, it is kept as it was (logged).
  std::string Convert(const std::string& oemText) const override;

 private:
  uint32_t m_oemCodePage;
  uint32_t m_ansiCodePage;
};
