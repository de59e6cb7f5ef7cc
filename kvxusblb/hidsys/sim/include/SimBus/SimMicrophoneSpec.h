// The description of a simulated nine-byte command microphone, and its text form: the words a
// script gives after the device's name,
//   PRODUCT as=ci [vendor=V] [version=V] [serial=TEXT] [model=N] [fw=M.m] [flags=F]
//           [status=a,b,c,d] [reports=65]
// one word per field. Numbers are decimal or 0x-prefixed hexadecimal, except the two parts of
// fw=, which are decimal (fw=1.90 is major 1, minor 90).
//
// OS-free.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace simbus {

struct SimMicrophoneSpec {
  uint16_t product = 3100;     // USB product id
  uint16_t vendor = 0x0911;    // USB vendor id
  uint16_t version = 0x0100;   // HID version number
  // The serial number the device answers (at most 8 characters; shorter ones zero-padded).
  // It is also the USB serial number string, except on model 5000, whose string starts with
  // "PTL5000" (the serial follows unless it starts so itself).
  std::string serial = "SIM00001";
  uint16_t model = 3100;       // the model number it identifies as; the parser's default: PRODUCT
  uint8_t fwMajor = 1;         // firmware version major.minor
  uint16_t fwMinor = 17;
  uint8_t flags = 0;           // the advanced-flags byte
  std::array<uint8_t, 4> status = {};  // the four device status fields
  uint16_t reportLength = 10;  // input and output reports, report id included: 10 or 65
};

// Fills `spec` from the words (PRODUCT first). False with a one-line reason in `error` on a
// missing or bad product, an unknown key, a bad value or an "as" other than "ci"; `spec` is
// then unspecified.
bool ParseMicrophoneSpec(const std::vector<std::string>& words, SimMicrophoneSpec& spec,
                         std::string& error);
// The same for the words of a text, separated by blanks.
bool ParseMicrophoneSpecText(const std::string& text, SimMicrophoneSpec& spec, std::string& error);

}  // namespace simbus
