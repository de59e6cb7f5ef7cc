// Fuzz target over the answers an RM microphone may send: the length and echo check and the
// name and serial decoders never read past the answer and always give terminated texts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "families/othermakers/OlympusRMFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t command = data[0];
  const uint8_t subCommand = data[1];
  // A copy of exactly the answer's size, so reads past it are caught.
  std::vector<uint8_t> answer(data + 2, data + size);
  const uint8_t* bytes = answer.empty() ? nullptr : answer.data();
  olympusrm::CheckAnswer(bytes, answer.size(), command, subCommand);
  olympusrm::NameText name;
  if (olympusrm::DecodeName(bytes, answer.size(), name) &&
      std::strlen(name.data()) > olympusrm::kNameCharacters) {
    __builtin_trap();
  }
  olympusrm::SerialText serial;
  if (olympusrm::DecodeSerial(bytes, answer.size(), serial) &&
      (serial[0] != 'O' || std::strlen(serial.data()) > 1 + olympusrm::kSerialCharacters)) {
    __builtin_trap();
  }
  return 0;
}
