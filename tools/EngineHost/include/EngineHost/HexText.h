// Hex text of channel packets as the scripts and the trace write them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace enginehost {

// Lower-case hex, two digits a byte, no separators.
std::string ToHex(const std::vector<uint8_t>& bytes);
std::string ToHex(const uint8_t* data, size_t size);

// Reads hex digits; spaces and tabs between them are ignored. False (with the reason) for any
// other character or an odd number of digits.
bool ParseHex(const std::string& text, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace enginehost
