#include "device/command/CommandPayload.h"

namespace kvxusb {

CommandPayload CommandPayload::FromBytes(const uint8_t* data, size_t length) {
  CommandPayload payload;
  for (size_t i = 0; data != nullptr && i < length && i < kCommandSize; ++i) {
    payload.m_bytes[i] = data[i];
  }
  return payload;
}

CommandPayload& CommandPayload::SetByte(size_t index, uint8_t value) {
  if (index < kCommandSize) m_bytes[index] = value;
  return *this;
}

CommandPayload& CommandPayload::SetWord(size_t index, uint16_t value) {
  SetByte(index, static_cast<uint8_t>(value >> 8));
  return SetByte(index + 1, static_cast<uint8_t>(value));
}

CommandPayload& CommandPayload::SetLong(size_t index, uint32_t value) {
  SetWord(index, static_cast<uint16_t>(value >> 16));
  return SetWord(index + 2, static_cast<uint16_t>(value));
}

}  // namespace kvxusb
