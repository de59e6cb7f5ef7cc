// The command protocol of the recorders with a command collection (Krt3HidDevice and
// Krt4HidDevice): 64-byte frames, byte 0 the command, answered by 64-byte frames whose byte 0
// echoes it. This file holds the byte-level parts: the identity record, the firmware text, the
// LED mask, the clock frame, the settings transfer codes, the button and barcode reports.
//
// OS-free: nothing here touches a device.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "kvxusblb/HidManagerBase.h"

namespace krt3 {

constexpr size_t kFrameSize = 64;
using Frame = std::array<uint8_t, kFrameSize>;

// Command codes the interface itself uses.
enum Command : uint8_t {
  kSetIdentity = 0x02,
  kSetLeds = 0x03,
  kClock = 0x06,
  kWriteCodepage = 0x0B,
  kGetIdentity = 0x82,
  kReadCodepage = 0x8B,
  kSetTest = 0x99,
};

// Answer byte 0 of a recorder that is busy.
constexpr uint8_t kBusy = 19;

// A frame of `command` with every other byte zero.
Frame CommandFrame(uint8_t command);

// Reports a recorder may send between a command and its answer (buttons, status): the read is
// repeated over them. The code-page query only reads over the first two kinds.
bool IsEventReport(uint8_t code);
bool IsCodepageEventReport(uint8_t code);

// ---- Identity record ----------------------------------------------------------------------

constexpr size_t kProductStringChars = 40;
constexpr size_t kIdentityRecordSize = 52;  // bytes 0..51 of the 0x82 answer
constexpr size_t kFirmwareTextChars = 5;
constexpr size_t kSerialTextChars = 10;     // a u32 in decimal
constexpr uint32_t kMaxFeatureIdentifier = 255;

struct Identity {
  uint16_t model = 0;
  uint8_t byte3 = 0;  // kept as read and written back unchanged
  std::array<char, kProductStringChars + 1> product = {};
  uint8_t feature = 0;
  uint32_t serial = 0;
  uint8_t firmwareMajor = 0;
  uint8_t firmwareMinor = 0;
  uint8_t firmwareNumber = 0;
};

// The identity of a 0x82 answer; none when it is too short or not that answer.
std::optional<Identity> DecodeIdentity(const uint8_t* answer, size_t length);
// The 0x02 frame that writes the identity in the same layout.
Frame EncodeIdentity(const Identity& identity);

// "major.minor" with the minor in three digits ("1.090"), cut to five characters.
std::string FirmwareText(uint8_t major, uint8_t minor);
// (major << 8) | (minor & 255) of a firmware text whose '.' stands within its first five
// characters; none for any other text (an identity never read).
std::optional<uint16_t> FirmwareTextVersion(const char* text, size_t capacity);

// The serial number's decimal text; a decimal text back to its number (digits only, at most
// 10 of them, within u32), none for anything else.
std::string SerialText(uint32_t serial);
std::optional<uint32_t> ParseSerialText(const char* text);
// A product string of at most 40 characters; none for a longer (or missing) one.
std::optional<std::array<char, kProductStringChars + 1>> ProductString(const char* text);

// ---- LEDs -----------------------------------------------------------------------------------

constexpr uint32_t kAllLedsOff = 101;

// The mask byte an LED call sends, and whether it becomes the stored mask.
struct LedMask {
  uint8_t sent = 0;
  bool stored = false;
};
// LED 0 or 1 takes two bits: state 0 -> 3, 1 -> 1, 2 -> 2, 3 -> 0; 101 sets every bit. Any
// other state (or LED) sends a mask of 0 and leaves the stored one alone.
LedMask LedMaskFor(uint8_t stored, uint32_t led, uint32_t state);

// ---- Clock ------------------------------------------------------------------------------------

// The 0x06 frame built up by a clock sequence: Start clears it, Put sets clock value 1..6.
class ClockFrame {
 public:
  void Start();
  // False (nothing changed) for a position outside 1..6.
  bool Put(int32_t position, uint32_t value);
  const Frame& Bytes() const { return m_frame; }

 private:
  Frame m_frame = {};
};

// ---- Modes ------------------------------------------------------------------------------------

// The write-only mode command of a SetCommandMode mode; 0 for the modes without one.
uint8_t ModeCommand(uint32_t mode);

// ---- Settings transfer ----------------------------------------------------------------------

constexpr uint32_t kRawReadCode = 9990;
constexpr uint32_t kRawWriteCode = 9991;

struct SettingsTransfer {
  uint8_t command = 0;    // replaces block byte 0; unused for the raw codes
  bool raw = false;       // the caller's block goes out as it is (its byte 0 is the command)
  bool read = false;      // an answer is read and copied back into the block
  bool checkEcho = true;  // the answer must echo the command
};
// The transfer of a TransferSettings code; none for a code the generation does not know
// (`fourthGeneration` adds 2110..2117 and 2119).
std::optional<SettingsTransfer> SettingsTransferFor(uint32_t code, bool fourthGeneration);
// The frame a settings transfer sends for the caller's 64-byte block.
Frame SettingsFrame(const SettingsTransfer& transfer, const uint8_t* block);

// The settings block byte that holds the device configuration flag (read with 0x81, written
// with 0x01), and the one that selects the US-style mapper of the fourth generation.
constexpr uint8_t kSettingsRead = 0x81;
constexpr uint8_t kSettingsWrite = 0x01;
constexpr size_t kConfigurationFlagByte = 52;
constexpr size_t kUsMapperByte = 48;

// ---- Reports ----------------------------------------------------------------------------------

constexpr uint8_t kButtonReport = 0x80;
constexpr uint8_t kBarcodeReport = 0x8C;
constexpr size_t kBarcodeChars = 40;

// The buttons held in a button report (report id first): bit i of byte 2 is button 1 + i, of
// byte 3 button 11 + i, as a mask of bit (button - 1). None for a report too short to hold them.
std::optional<uint32_t> HeldButtons(const uint8_t* report, size_t length);
// The barcode of a barcode report: the 40 bytes from byte 2, up to their first NUL. None for a
// report too short to hold them.
std::optional<std::string> BarcodeText(const uint8_t* report, size_t length);

}  // namespace krt3
