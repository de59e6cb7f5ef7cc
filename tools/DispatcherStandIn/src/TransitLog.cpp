#include "TransitLog.h"

#include <windows.h>

#include <mutex>

#include "CommonLib/HandleHolder.h"

int64_t TransitLog::Now() {
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  return now.QuadPart;
}

void TransitLog::Request(uint16_t methodId, int64_t read, int64_t forwarded) {
  if (!Enabled()) return;
  Keep("request " + std::to_string(methodId) + " " + std::to_string(read) + " " +
       std::to_string(forwarded));
}

void TransitLog::Answer(uint16_t methodId, int64_t firstChunk, int64_t joined, int64_t writing,
                        int64_t written) {
  if (!Enabled()) return;
  Keep("answer " + std::to_string(methodId) + " " + std::to_string(firstChunk) + " " +
       std::to_string(joined) + " " + std::to_string(writing) + " " + std::to_string(written));
}

void TransitLog::Keep(std::string line) {
  std::lock_guard<CriticalSection> guard(m_lock);
  if (m_lines.size() < kMaxEntries) m_lines.push_back(std::move(line));
}

void TransitLog::Write() {
  if (!Enabled()) return;
  LARGE_INTEGER frequency{};
  ::QueryPerformanceFrequency(&frequency);
  std::string text = "frequency " + std::to_string(frequency.QuadPart) + "\r\n";
  {
    std::lock_guard<CriticalSection> guard(m_lock);
    for (const std::string& line : m_lines) text += line + "\r\n";
  }
  HandleHolderPtr file = MakeKernelHandleHolder(::CreateFileW(
      m_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file->IsEmpty()) return;
  DWORD written = 0;
  ::WriteFile(file->Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}
