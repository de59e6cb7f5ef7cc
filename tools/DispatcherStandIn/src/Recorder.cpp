#include "Recorder.h"

#include <windows.h>

#include <mutex>

#include "CommonLib/HandleHolder.h"

std::string Recorder::Hex(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 0xF];
  }
  return text;
}

void Recorder::Bytes(const std::string& what, const uint8_t* data, size_t size) {
  if (size <= kMaxRecordedBytes) {
    Line(what + " " + Hex(data, size));
  } else {
    Line(what + " " + Hex(data, kMaxRecordedBytes) + "... (" + std::to_string(size) + " bytes)");
  }
}

void Recorder::Line(const std::string& text) {
  if (m_path.empty()) return;
  std::lock_guard<CriticalSection> guard(m_lock);
  HandleHolderPtr file = MakeKernelHandleHolder(
      ::CreateFileW(m_path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file->IsEmpty()) return;
  const std::string line = text + "\r\n";
  DWORD written = 0;
  ::WriteFile(file->Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}
