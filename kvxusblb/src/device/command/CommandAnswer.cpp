#include "device/command/CommandAnswer.h"

namespace kvxusb {

std::optional<CommandAnswer> CommandAnswer::From(const uint8_t* data, size_t length) {
  if (data == nullptr || length < kCommandSize) return std::nullopt;
  CommandAnswer answer;
  for (size_t i = 0; i < kCommandSize; ++i) answer.m_bytes[i] = data[i];
  return answer;
}

}  // namespace kvxusb
