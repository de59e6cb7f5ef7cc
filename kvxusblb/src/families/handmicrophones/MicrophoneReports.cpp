#include "families/handmicrophones/MicrophoneReports.h"

#include "CommonLib/Log.h"

namespace kvxusb {

bool HoldsKindData(const uint8_t* report, size_t length) {
  if (report != nullptr && length >= kMicrophoneReportBytes) return true;
  KVX_LOG_ERROR_CODE(static_cast<uint32_t>(length), "Report too short for its kind, dropped");
  return false;
}

std::optional<uint8_t> ReportKindOf(const uint8_t* report, size_t length) {
  if (report == nullptr || length < 2) return std::nullopt;
  return report[1];
}

std::optional<ButtonBytes> ButtonBytesOf(const uint8_t* report, size_t length) {
  if (!HoldsKindData(report, length)) return std::nullopt;
  return ButtonBytes{report[9], report[8]};
}

ButtonStates HeldButtons(const ButtonBytes& bytes) {
  ButtonStates held{};
  for (unsigned bit = 0; bit < 8; ++bit) {
    held[1 + bit] = (bytes.byte9 >> bit) & 1u;
    held[11 + bit] = (bytes.byte8 >> bit) & 1u;
  }
  return held;
}

std::optional<uint32_t> GapStatusOf(const uint8_t* report, size_t length) {
  if (!HoldsKindData(report, length)) return std::nullopt;
  return (static_cast<uint32_t>(report[8]) << 8) | report[9];
}

std::optional<uint32_t> MotionOf(const uint8_t* report, size_t length) {
  if (!HoldsKindData(report, length)) return std::nullopt;
  return report[9];
}

}  // namespace kvxusb
