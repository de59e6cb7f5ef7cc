#include "families/handmicrophones/BarcodeAssembler.h"

#include <cstring>

#include "CommonLib/Log.h"
#include "families/handmicrophones/MicrophoneReports.h"

namespace kvxusb {

void BarcodeAssembler::Reset() {
  m_buffer.fill('\0');
  m_fill = 0;
}

std::optional<std::string> BarcodeAssembler::Add(const uint8_t* report, size_t length) {
  if (!HoldsKindData(report, length)) return std::nullopt;
  if (m_fill > kLongestFill) Reset();
  std::memcpy(&m_buffer[m_fill], report + 2, kBytesPerReport);
  m_fill += kBytesPerReport;
  const void* end = std::memchr(m_buffer.data(), '\0', m_fill);
  if (end == nullptr) return std::nullopt;
  std::string text(m_buffer.data(), static_cast<const char*>(end) - m_buffer.data());
  KVX_LOG_VALUE("BarcodeString= ", "%s", text.c_str());
  Reset();
  return text;
}

}  // namespace kvxusb
