// Collects a barcode that arrives in pieces: each barcode report carries 8 bytes (report bytes
// 2 to 9); the text is complete when the collected bytes hold a zero byte. A text longer than
// the buffer starts over (a fill length above 246 is reset).
//
// Runs on the device's reader thread only.
//
// OS-free.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kvxusb {

class BarcodeAssembler {
 public:
  static constexpr size_t kBufferBytes = 255;
  static constexpr size_t kBytesPerReport = 8;
  static constexpr size_t kLongestFill = 246;

  // Adds one barcode report; the whole text once its end arrived (logged "BarcodeString= ").
  // A report shorter than 10 bytes is dropped.
  std::optional<std::string> Add(const uint8_t* report, size_t length);
  void Reset();
  size_t FillLength() const { return m_fill; }

 private:
  std::array<char, kBufferBytes> m_buffer{};
  size_t m_fill = 0;
};

}  // namespace kvxusb
