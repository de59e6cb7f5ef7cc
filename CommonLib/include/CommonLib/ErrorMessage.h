// The system's message text for a Win32 error code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes the text for errorCode into buffer, cut to bufferLength - 1 characters and always
// NUL-terminated; an empty buffer when the system has no text for the code. A null buffer or a
// length of 0 writes nothing.
void GetErrorMessage(uint32_t errorCode, wchar_t* buffer, size_t bufferLength);

// The same text as a string of at most maxLength characters.
std::wstring GetErrorMessage(uint32_t errorCode, size_t maxLength = 1000);
