#include "families/recorders/Krt3Protocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace krt3 {

namespace {

constexpr size_t kModelAt = 1;
constexpr size_t kByte3At = 3;
constexpr size_t kProductAt = 4;
constexpr size_t kFeatureAt = 44;
constexpr size_t kSerialAt = 45;
constexpr size_t kMajorAt = 49;
constexpr size_t kMinorAt = 50;
constexpr size_t kNumberAt = 51;

constexpr uint32_t kLedStateCount = 4;
constexpr uint8_t kLedBits[kLedStateCount] = {3, 1, 2, 0};

constexpr size_t kButtonsFirstByte = 2;
constexpr size_t kButtonsSecondByte = 3;
constexpr uint32_t kSecondByteFirstButton = 11;
constexpr size_t kBarcodeAt = 2;

struct ModeCommandRow {
  uint32_t mode;
  uint8_t command;
};
constexpr ModeCommandRow kModeCommands[] = {{213, 0x04}, {215, 0x07}, {216, 0x08},
                                            {217, 0x09}, {218, 0x05}, {220, 0x0A},
                                            {222, 0x13}, {223, 0x16}};

struct SettingsRow {
  uint32_t code;
  uint8_t command;
  bool read;
  bool fourthOnly;
};
constexpr SettingsRow kSettings[] = {
    {2100, 0x81, true, false},  {2101, 0x01, false, false}, {2102, 0x91, true, false},
    {2103, 0x11, false, false}, {2104, 0x92, true, false},  {2105, 0x12, false, false},
    {2106, 0xA5, true, false},  {2107, 0x25, false, false}, {2108, 0xA6, true, false},
    {2109, 0x26, false, false}, {2110, 0xA7, true, true},   {2111, 0x27, false, true},
    {2112, 0xA1, true, true},   {2113, 0x21, false, true},  {2114, 0xA2, true, true},
    {2115, 0x22, false, true},  {2116, 0x29, false, true},  {2117, 0xA9, true, true},
    {2119, 0x98, true, true},
};

uint16_t Le16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

uint32_t Le32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

}  // namespace

Frame CommandFrame(uint8_t command) {
  Frame frame = {};
  frame[0] = command;
  return frame;
}

bool IsEventReport(uint8_t code) {
  return code == 0x80 || code == 0x85 || code == 0x9D || code == 0x9E;
}

bool IsCodepageEventReport(uint8_t code) { return code == 0x80 || code == 0x9D; }

// ---- Identity record ----------------------------------------------------------------------

std::optional<Identity> DecodeIdentity(const uint8_t* answer, size_t length) {
  if (answer == nullptr || length < kIdentityRecordSize || answer[0] != kGetIdentity) return {};
  Identity identity;
  identity.model = Le16(answer + kModelAt);
  identity.byte3 = answer[kByte3At];
  std::memcpy(identity.product.data(), answer + kProductAt, kProductStringChars);
  identity.product[kProductStringChars] = '\0';
  identity.feature = answer[kFeatureAt];
  identity.serial = Le32(answer + kSerialAt);
  identity.firmwareMajor = answer[kMajorAt];
  identity.firmwareMinor = answer[kMinorAt];
  identity.firmwareNumber = answer[kNumberAt];
  return identity;
}

Frame EncodeIdentity(const Identity& identity) {
  Frame frame = CommandFrame(kSetIdentity);
  frame[kModelAt] = static_cast<uint8_t>(identity.model & 0xFF);
  frame[kModelAt + 1] = static_cast<uint8_t>(identity.model >> 8);
  frame[kByte3At] = identity.byte3;
  const size_t productLength = strnlen(identity.product.data(), kProductStringChars);
  std::memcpy(frame.data() + kProductAt, identity.product.data(), productLength);
  frame[kFeatureAt] = identity.feature;
  for (size_t i = 0; i < 4; ++i) {
    frame[kSerialAt + i] = static_cast<uint8_t>(identity.serial >> (8 * i));
  }
  frame[kMajorAt] = identity.firmwareMajor;
  frame[kMinorAt] = identity.firmwareMinor;
  frame[kNumberAt] = identity.firmwareNumber;
  return frame;
}

std::string FirmwareText(uint8_t major, uint8_t minor) {
  char text[16];
  std::snprintf(text, sizeof(text), "%u.%03u", static_cast<unsigned>(major),
                static_cast<unsigned>(minor));
  return std::string(text).substr(0, kFirmwareTextChars);
}

std::optional<uint16_t> FirmwareTextVersion(const char* text, size_t capacity) {
  if (text == nullptr) return {};
  const size_t length = strnlen(text, std::min(capacity, kFirmwareTextChars + 1));
  const std::string whole(text, length);
  const size_t dot = whole.find('.');
  if (dot == std::string::npos || dot == 0 || dot >= kFirmwareTextChars) return {};
  unsigned major = 0;
  unsigned minor = 0;
  for (size_t i = 0; i < dot; ++i) {
    if (whole[i] < '0' || whole[i] > '9') return {};
    major = major * 10 + static_cast<unsigned>(whole[i] - '0');
  }
  for (size_t i = dot + 1; i < whole.size() && whole[i] >= '0' && whole[i] <= '9'; ++i) {
    minor = minor * 10 + static_cast<unsigned>(whole[i] - '0');
  }
  return static_cast<uint16_t>(((major & 0xFF) << 8) | (minor & 0xFF));
}

std::string SerialText(uint32_t serial) { return std::to_string(serial); }

std::optional<uint32_t> ParseSerialText(const char* text) {
  if (text == nullptr) return {};
  const size_t length = strnlen(text, kSerialTextChars + 1);
  if (length == 0 || length > kSerialTextChars) return {};
  uint64_t value = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return {};
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  if (value > 0xFFFFFFFFull) return {};
  return static_cast<uint32_t>(value);
}

std::optional<std::array<char, kProductStringChars + 1>> ProductString(const char* text) {
  if (text == nullptr) return {};
  const size_t length = strnlen(text, kProductStringChars + 1);
  if (length > kProductStringChars) return {};
  std::array<char, kProductStringChars + 1> product = {};
  std::memcpy(product.data(), text, length);
  return product;
}

// ---- LEDs -----------------------------------------------------------------------------------

LedMask LedMaskFor(uint8_t stored, uint32_t led, uint32_t state) {
  LedMask mask;
  if (state == kAllLedsOff) {
    mask.sent = 0xFF;
    mask.stored = true;
    return mask;
  }
  if (led > 1 || state >= kLedStateCount) return mask;
  const unsigned shift = 2 * led;
  mask.sent = static_cast<uint8_t>((stored & ~(3u << shift)) | (kLedBits[state] << shift));
  mask.stored = true;
  return mask;
}

// ---- Clock ------------------------------------------------------------------------------------

void ClockFrame::Start() { m_frame = CommandFrame(kClock); }

bool ClockFrame::Put(int32_t position, uint32_t value) {
  if (position < 1 || position > 6) return false;
  m_frame[static_cast<size_t>(position)] = static_cast<uint8_t>(value);
  return true;
}

// ---- Modes ------------------------------------------------------------------------------------

uint8_t ModeCommand(uint32_t mode) {
  for (const ModeCommandRow& row : kModeCommands) {
    if (row.mode == mode) return row.command;
  }
  return 0;
}

// ---- Settings transfer ----------------------------------------------------------------------

std::optional<SettingsTransfer> SettingsTransferFor(uint32_t code, bool fourthGeneration) {
  SettingsTransfer transfer;
  if (code == kRawReadCode || code == kRawWriteCode) {
    transfer.raw = true;
    transfer.read = code == kRawReadCode;
    transfer.checkEcho = false;
    return transfer;
  }
  for (const SettingsRow& row : kSettings) {
    if (row.code != code) continue;
    if (row.fourthOnly && !fourthGeneration) return {};
    transfer.command = row.command;
    transfer.read = row.read;
    return transfer;
  }
  return {};
}

Frame SettingsFrame(const SettingsTransfer& transfer, const uint8_t* block) {
  Frame frame = {};
  if (block != nullptr) std::memcpy(frame.data(), block, kFrameSize);
  if (!transfer.raw) frame[0] = transfer.command;
  return frame;
}

// ---- Reports ----------------------------------------------------------------------------------

std::optional<uint32_t> HeldButtons(const uint8_t* report, size_t length) {
  if (report == nullptr || length <= kButtonsSecondByte) return {};
  uint32_t held = report[kButtonsFirstByte];
  held |= static_cast<uint32_t>(report[kButtonsSecondByte]) << (kSecondByteFirstButton - 1);
  return held;
}

std::optional<std::string> BarcodeText(const uint8_t* report, size_t length) {
  if (report == nullptr || length < kBarcodeAt + kBarcodeChars) return {};
  const char* text = reinterpret_cast<const char*>(report + kBarcodeAt);
  return std::string(text, strnlen(text, kBarcodeChars));
}

}  // namespace krt3
