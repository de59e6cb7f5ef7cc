#include "device/command/SerialText.h"

namespace kvxusb {

SerialText SerialFromText(const char* text) {
  SerialText serial{};
  for (size_t i = 0; text != nullptr && i < kSerialCharacters && text[i] != '\0'; ++i) {
    serial[i] = text[i];
  }
  return serial;
}

SerialText SerialFromAnswer(const CommandAnswer& answer) {
  SerialText serial{};
  for (size_t i = 0; i < kSerialCharacters; ++i) serial[i] = static_cast<char>(answer.Byte(i + 1));
  return serial;
}

}  // namespace kvxusb
