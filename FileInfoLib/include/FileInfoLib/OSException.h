// A failed operation of the system: its error code and the system's text for it.
#pragma once

#include <cstdint>
#include <stdexcept>

class OSException : public std::runtime_error {
 public:
  static constexpr size_t MessageLength = 500;  // characters, terminator included

  // Looks the system's message for the code up (Windows builds only).
  explicit OSException(uint32_t errorCode);
  // Takes a message given by the caller (cut to MessageLength - 1 characters).
  OSException(uint32_t errorCode, const wchar_t* message);

  uint32_t GetErrorCode() const { return m_dwErrorCode; }
  // Defined here so that the name stays the same whether or not a translation unit sees the
  // Windows headers' GetMessage macro.
  const wchar_t* GetMessage() const { return m_szMessage; }

 private:
  void SetMessage(const wchar_t* message);

  uint32_t m_dwErrorCode;
  wchar_t m_szMessage[MessageLength];
};
