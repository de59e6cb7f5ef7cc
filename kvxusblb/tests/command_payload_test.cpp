// The command protocol's requests and answers byte by byte: every request's nine bytes, the
// refused values (buttons, events and key values that do not fit), the LED state bytes, the
// bounded serial text, the answer decoders on short answers, the identity rules and the
// configuration record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/command/CommandAnswers.h"
#include "device/command/CommandRequests.h"
#include "device/command/ConfigurationRecord.h"
#include "device/command/DeviceIdentity.h"
#include "device/command/LedStates.h"
#include "device/command/SerialText.h"

namespace {

using kvxusb::CommandAnswer;
using kvxusb::CommandPayload;
using Bytes = std::vector<uint8_t>;
namespace requests = kvxusb::requests;
namespace answers = kvxusb::answers;

Bytes BytesOf(const CommandPayload& payload) {
  return Bytes(payload.AllBytes().begin(), payload.AllBytes().end());
}

CommandAnswer AnswerOf(const Bytes& bytes) { return *CommandAnswer::From(bytes.data(), bytes.size()); }

// ---- Requests ---------------------------------------------------------------------------------

TEST(CommandRequests, EachRequestCarriesItsDataAtItsBytes) {
  const uint8_t chunk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const char* name;
    CommandPayload payload;
    Bytes expected;
  };
  const Case cases[] = {
      {"plain query", requests::Plain(KVXUSB_CMD_GET_CONFIGURATION), {0x83, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"keyboard mode", requests::WithByte8(KVXUSB_CMD_SET_KEYBOARD_MODE, 3), {0x0D, 0, 0, 0, 0, 0, 0, 0, 3}},
      {"button event query", *requests::GetButtonEvent(19), {0x81, 0, 0, 0, 0, 0, 0, 0, 19}},
      {"button event", *requests::SetButtonEvent(4, 0x22, false), {0x01, 0, 0, 0, 0, 0, 0, 4, 0x22}},
      {"button event, barcode trigger", *requests::SetButtonEvent(4, 0x22, true),
       {0x01, 0, 0, 0, 0, 0, 0, 4, 0xA2}},
      {"keyboard event query", *requests::GetButtonKeys(KVXUSB_CMD_GET_KEYBOARD_EVENT, 7),
       {0x8C, 0, 0, 0, 0, 7, 0, 0, 0}},
      {"keyboard event: first key last", *requests::SetKeyboardEvent(7, {0x11, 0x22, 0x33}),
       {0x0C, 0, 0, 0, 0, 7, 0x33, 0x22, 0x11}},
      {"browser event", *requests::SetBrowserEvent(2, {0x11, 0x22, 0x33}, true),
       {0x0F, 0, 0, 0, 1, 2, 0x33, 0x22, 0x11}},
      {"new modes 3", *requests::SetNewModesEvent(3, 5, {0x11, 0x22, 0x33}, false),
       {0x1A, 0, 0, 0, 0, 5, 0x11, 0x22, 0x33}},
      {"new modes 5 with flag", *requests::SetNewModesEvent(5, 5, {0x11, 0x22, 0x33}, true),
       {0x1C, 0, 0, 0, 0, 5, 0x91, 0x22, 0x33}},
      {"LED", requests::SetLed(0x80, 0x03, 0x0C), {0x02, 0, 0, 0, 0, 0, 0x80, 0x03, 0x0C}},
      {"write code page", requests::WriteCodepage(1, 2, 3), {0x04, 0, 0, 0, 0, 0, 1, 2, 3}},
      {"read code page", requests::ReadCodepage(7), {0x04, 0, 0, 0, 0, 0, 0xFF, 7, 0}},
      {"model number 5000", requests::SetModelNumber(5000), {0x07, 0, 0, 0, 0, 0, 0, 0x13, 0x88}},
      {"send model info", requests::SendModelInfo(3700), {0x14, 0, 0, 0, 0, 0, 0, 0x0E, 0x74}},
      {"firmware data", requests::FirmwareData(chunk), {0x09, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"upgrade allowed, size 84", requests::UpgradeAllowed(84), {0x90, 0, 0, 0, 0, 0, 0, 0, 84}},
      {"upgrade allowed, big size", requests::UpgradeAllowed(0x01020304),
       {0x90, 0, 0, 0, 0, 1, 2, 3, 4}},
      {"test", requests::Test(0x5A), {0x99, 0x5A, 0, 0, 0, 0, 0, 0, 0}},
      {"configuration", requests::SetConfiguration(4, 5, 6, 7, 8), {0x03, 0, 0, 0, 4, 5, 6, 7, 8}},
      {"configuration 2", requests::SetConfiguration2(5, 6, 7, 8), {0x0E, 0, 0, 0, 0, 5, 6, 7, 8}},
      {"configuration A5", requests::SetConfigurationA5(5, 7, 8), {0x25, 0, 0, 0, 0, 5, 0, 7, 8}},
      {"model info sent back",
       requests::AnswerAsCommand(KVXUSB_CMD_SET_MODEL_INFO, AnswerOf({0x8B, 1, 2, 3, 4, 5, 6, 7, 8})),
       {0x0B, 1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const auto& c : cases) EXPECT_EQ(BytesOf(c.payload), c.expected) << c.name;
}

TEST(CommandRequests, ValuesTheCommandCannotCarryAreRefused) {
  struct Case {
    const char* name;
    bool built;
  };
  const Case cases[] = {
      {"button 20", requests::GetButtonEvent(20).has_value()},
      {"button 20 event", requests::SetButtonEvent(20, 1, false).has_value()},
      // Bit 7 of the event byte is the barcode trigger.
      {"event 128", requests::SetButtonEvent(1, 128, false).has_value()},
      {"event 0x1FF", requests::SetButtonEvent(1, 0x1FF, true).has_value()},
      {"key query button 20", requests::GetButtonKeys(KVXUSB_CMD_GET_BROWSER_EVENT, 20).has_value()},
      {"keyboard button 20", requests::SetKeyboardEvent(20, {1, 2, 3}).has_value()},
      {"keyboard key 256", requests::SetKeyboardEvent(1, {1, 256, 3}).has_value()},
      {"browser key 0x1234", requests::SetBrowserEvent(1, {0x1234, 2, 3}, false).has_value()},
      // Bit 7 of the first key value is the flag.
      {"new modes first key 128", requests::SetNewModesEvent(3, 1, {128, 2, 3}, false).has_value()},
      {"new modes third key 256", requests::SetNewModesEvent(3, 1, {1, 2, 256}, false).has_value()},
      {"new modes mode 2", requests::SetNewModesEvent(2, 1, {1, 2, 3}, false).has_value()},
      {"new modes mode 6", requests::SetNewModesEvent(6, 1, {1, 2, 3}, false).has_value()},
  };
  for (const auto& c : cases) EXPECT_FALSE(c.built) << c.name;
  // The largest values that fit are taken.
  EXPECT_TRUE(requests::SetButtonEvent(19, 127, true).has_value());
  EXPECT_TRUE(requests::SetKeyboardEvent(19, {255, 255, 255}).has_value());
  EXPECT_TRUE(requests::SetNewModesEvent(4, 19, {127, 255, 255}, true).has_value());
}

TEST(CommandRequests, PayloadFromBytesNeverReadsPastTheGivenLength) {
  const uint8_t three[] = {0x8E, 1, 2};
  EXPECT_EQ(BytesOf(CommandPayload::FromBytes(three, 3)), (Bytes{0x8E, 1, 2, 0, 0, 0, 0, 0, 0}));
  const uint8_t twelve[12] = {0x83, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  EXPECT_EQ(BytesOf(CommandPayload::FromBytes(twelve, 12)), (Bytes{0x83, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(BytesOf(CommandPayload::FromBytes(nullptr, 9)), Bytes(9, 0));
}

// ---- Serial text ----------------------------------------------------------------------------

TEST(CommandSerialText, ExactlyEightCharactersZeroPaddedFromAnyText) {
  struct Case {
    const char* text;
    std::string stored;
  };
  const Case cases[] = {
      {"ABCDEFGH", "ABCDEFGH"}, {"ABCDEFGHIJK", "ABCDEFGH"}, {"AB", "AB"}, {"", ""}, {nullptr, ""},
  };
  for (const auto& c : cases) {
    const auto serial = kvxusb::SerialFromText(c.text);
    EXPECT_EQ(std::string(serial.data()), c.stored);
    EXPECT_EQ(serial[8], '\0');
    Bytes expected(9, 0);
    expected[0] = 0x06;
    std::memcpy(&expected[1], c.stored.data(), c.stored.size());
    EXPECT_EQ(BytesOf(requests::SetSerial(serial)), expected) << c.stored;
  }
  // A three-character text at the very end of a buffer: nothing past its NUL is read.
  const std::vector<char> buffer = {'X', 'Y', 'Z', '\0'};
  EXPECT_EQ(std::string(kvxusb::SerialFromText(buffer.data()).data()), "XYZ");
}

// ---- LEDs -----------------------------------------------------------------------------------

TEST(CommandLedStates, EachLedHasItsTwoBitsInItsByte) {
  struct Case {
    uint32_t led, offset, state;
    std::array<uint8_t, 3> bytes;
  };
  const Case cases[] = {
      {1, 1, 2, {0x80, 0, 0}},  // position 2 + offset 1: bits 6-7 of byte 6
      {1, 0, 3, {0x30, 0, 0}},
      {2, 0, 3, {0x03, 0, 0}},  // position 0: bits 0-1
      {2, 1, 1, {0x04, 0, 0}},
      {3, 0, 1, {0, 0x10, 0}},
      {3, 1, 3, {0, 0xC0, 0}},
      {4, 0, 2, {0, 0, 0x80}},  // LEDs 4 to 6 ignore the offset
      {4, 2, 2, {0, 0, 0x80}},
      {5, 0, 1, {0, 0, 0x10}},
      {6, 1, 3, {0, 0, 0x0C}},
      {7, 0, 3, {0, 0, 0}},     // no such LED: nothing changes, the bytes are still sent
      {0, 0, 3, {0, 0, 0}},
      {1, 2, 3, {0, 0, 0}},     // the field would lie past its byte
      {2, 4, 3, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    kvxusb::LedStates leds;
    EXPECT_EQ(leds.Apply(c.led, c.offset, c.state), kvxusb::LedStates::Update::Send)
        << c.led << "/" << c.offset;
    EXPECT_EQ(leds.Bytes(), c.bytes) << c.led << "/" << c.offset << "/" << c.state;
  }
}

TEST(CommandLedStates, FieldsKeepTheirNeighboursAndStatesBeyondTheFieldAreRefused) {
  kvxusb::LedStates leds;
  leds.Apply(2, 0, 3);
  leds.Apply(1, 1, 2);
  leds.Apply(1, 1, 1);
  EXPECT_EQ(leds.Bytes()[0], 0x43);
  for (uint32_t state : {4u, 5u, 64u, 100u, 102u, 0xFFFFFFFFu}) {
    EXPECT_EQ(leds.Apply(2, 0, state), kvxusb::LedStates::Update::Refused) << state;
    EXPECT_EQ(leds.Bytes()[0], 0x43) << state;
  }
  leds.Apply(4, 0, 1);
  EXPECT_EQ(leds.Apply(1, 0, kvxusb::LedStates::kClearAll), kvxusb::LedStates::Update::Send);
  EXPECT_EQ(BytesOf(leds.Command()), (Bytes{0x02, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// ---- Answers --------------------------------------------------------------------------------

TEST(CommandAnswers, AnswersShorterThanNineBytesGiveNothing) {
  const Bytes eight = {0x83, 1, 2, 3, 4, 5, 6, 7};
  const uint8_t* d = eight.data();
  const size_t n = eight.size();
  EXPECT_FALSE(CommandAnswer::From(d, n));
  EXPECT_FALSE(CommandAnswer::From(nullptr, 9));
  EXPECT_FALSE(answers::ButtonEventOf(d, n));
  EXPECT_FALSE(answers::ConfigurationOf(d, n));
  EXPECT_FALSE(answers::ModelInfoOf(d, n));
  EXPECT_FALSE(answers::KeyboardEventOf(d, n));
  EXPECT_FALSE(answers::BrowserEventOf(d, n));
  EXPECT_FALSE(answers::NewModesEventOf(d, n));
  EXPECT_FALSE(answers::SerialOf(d, n));
  EXPECT_FALSE(answers::ModelNumberOf(d, n));
  EXPECT_FALSE(answers::DeviceStatusOf(d, n));
  EXPECT_FALSE(answers::ByteOf(d, n, 1));
  EXPECT_FALSE(answers::CodepageOf(d, n));
  EXPECT_FALSE(answers::EightBytesOf(d, n));
  EXPECT_FALSE(answers::FirmwareHistoryCountOf(d, n));
  EXPECT_EQ(answers::UpgradeAllowedStatus(d, n), ERR_UPGRADE_NOT_ALLOWED);
  EXPECT_EQ(answers::ChecksumStatus(d, n), ERR_DEVICE_NOT_OPEN);
  EXPECT_EQ(answers::AcknowledgementStatus(d, n), ERR_DEVICE_NOT_OPEN);
  // A 64-byte answer (a 65-byte report) reads its first nine bytes.
  Bytes long64(64, 0xEE);
  long64[0] = 0x87;
  long64[7] = 0x13;
  long64[8] = 0x88;
  EXPECT_EQ(answers::ModelNumberOf(long64.data(), long64.size()), 5000);
}

TEST(CommandAnswers, EachAnswerGivesItsFields) {
  const Bytes a = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  const uint8_t* d = a.data();
  const auto event = *answers::ButtonEventOf(d, 9);
  EXPECT_EQ(event.event, 0x08);
  EXPECT_TRUE(event.trigger);
  const auto config = *answers::ConfigurationOf(d, 9);
  EXPECT_EQ(config.advancedFlags, 0x11);
  EXPECT_EQ(config.byte4, 0x44);
  EXPECT_EQ(config.byte5, 0x55);
  EXPECT_EQ(config.byte6, 0x66);
  EXPECT_EQ(config.trackballSensitivity, 0x77);
  EXPECT_EQ(config.flags, 0x88);
  EXPECT_TRUE(config.IsPremium());
  const auto info = *answers::ModelInfoOf(d, 9);
  EXPECT_TRUE(info.headset && info.wireless && info.touch);
  EXPECT_EQ(info.byte8, 0x88);
  const auto keys = *answers::KeyboardEventOf(d, 9);
  EXPECT_EQ(keys.first, 0x88u);
  EXPECT_EQ(keys.second, 0x77u);
  EXPECT_EQ(keys.third, 0x66u);
  const auto browser = *answers::BrowserEventOf(d, 9);
  EXPECT_EQ(browser.flag, 0x44);
  EXPECT_EQ(browser.keys.first, 0x88u);
  const Bytes modes = {0x9A, 0, 0, 0, 0, 0, 0x85, 0x22, 0x33};
  const auto newModes = *answers::NewModesEventOf(modes.data(), 9);
  EXPECT_TRUE(newModes.flag);
  EXPECT_EQ(newModes.keys.first, 0x33u);
  EXPECT_EQ(newModes.keys.second, 0x22u);
  EXPECT_EQ(newModes.keys.third, 0x05u);
  EXPECT_EQ(*answers::ModelNumberOf(d, 9), 0x7788);
  const auto status = *answers::DeviceStatusOf(d, 9);
  EXPECT_EQ(status.dwStatus[0], 0x11u);
  EXPECT_EQ(status.dwStatus[1], 0x33u);
  EXPECT_EQ(status.dwStatus[2], 0x55u);
  EXPECT_EQ(status.dwStatus[3], 0x66u);
  EXPECT_EQ(*answers::ByteOf(d, 9, 1), 0x11);
  EXPECT_EQ(*answers::ByteOf(d, 9, 8), 0x88);
  EXPECT_FALSE(answers::ByteOf(d, 9, 9));
  EXPECT_EQ(*answers::CodepageOf(d, 9), (std::array<uint8_t, 3>{0x66, 0x77, 0x88}));
  EXPECT_EQ(*answers::EightBytesOf(d, 9),
            (std::array<uint8_t, 8>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
  const Bytes serial = {0x86, 'S', 'N', 'X', '0', '1', '2', '3', '4'};
  EXPECT_EQ(std::string(answers::SerialOf(serial.data(), 9)->data()), "SNX01234");
}

TEST(CommandAnswers, ConfirmationsAndHistoryCount) {
  struct Case {
    uint8_t byte8;
    HidManagerError allowed, checksum;
  };
  const Case cases[] = {{1, ERR_NONE, ERR_NONE}, {0, 35, 10}, {2, 35, 10}, {0xFF, 35, 10}};
  for (const auto& c : cases) {
    const Bytes a = {0x90, 0, 0, 0, 0, 0, 0, 0, c.byte8};
    EXPECT_EQ(answers::UpgradeAllowedStatus(a.data(), 9), c.allowed) << int(c.byte8);
    EXPECT_EQ(answers::ChecksumStatus(a.data(), 9), c.checksum) << int(c.byte8);
    EXPECT_EQ(answers::AcknowledgementStatus(a.data(), 9), c.checksum) << int(c.byte8);
  }
  const std::pair<uint8_t, uint32_t> counts[] = {{0, 0}, {3, 3}, {8, 8}, {9, 8}, {0xFF, 8}};
  for (const auto& [counted, reported] : counts) {
    const Bytes a = {0x92, 0, 0, 0, 0, 0, 0, 0, counted};
    EXPECT_EQ(*answers::FirmwareHistoryCountOf(a.data(), 9), reported) << int(counted);
  }
}

// ---- Identity -------------------------------------------------------------------------------

TEST(CommandIdentity, ModelNumberQueryAndBytesFollowTheVariant) {
  using kvxusb::DeviceIdentity;
  const Bytes a = {0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  struct Case {
    const char* name;
    DeviceIdentity identity;
    KVXUSB_CMD query;
    uint16_t model;
  };
  const Case cases[] = {
      {"not premium", {}, KVXUSB_CMD_GET_MODEL_NUMBER, 0x0708},
      {"premium", {true, false, false, false, false, 0}, KVXUSB_CMD_GET_MODEL_INFO, 0x0607},
      {"touch", {true, true, false, false, false, 0}, KVXUSB_CMD_GET_MODEL_INFO, 0x0405},
      {"wireless", {true, true, true, false, false, 0}, KVXUSB_CMD_GET_MODEL_INFO, 0x0203},
      {"headset", {true, true, true, true, false, 0}, KVXUSB_CMD_GET_CONFIGURATION_96, 0x0708},
      {"PTL5000", {true, true, true, false, true, 0}, KVXUSB_CMD_GET_CONFIGURATION_96, 0x0506},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kvxusb::ModelNumberQuery(c.identity), c.query) << c.name;
    EXPECT_EQ(kvxusb::ModelNumberFromAnswer(c.identity, AnswerOf(a)), c.model) << c.name;
  }
}

TEST(CommandIdentity, Ptl5000SerialStringNeedsItsFirstSevenCharacters) {
  struct Case {
    const wchar_t* text;
    size_t length;
    bool ptl5000;
  };
  const Case cases[] = {
      {L"PTL5000", 7, true},       {L"PTL5000-1234", 12, true}, {L"PTL500", 6, false},
      {L"PTL5000", 6, false},      {L"ptl5000", 7, false},      {L"XPTL5000", 8, false},
      {L"", 0, false},             {nullptr, 7, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kvxusb::IsPtl5000SerialString(c.text, c.length), c.ptl5000)
        << (c.text ? std::string(c.text, c.text + c.length) : std::string("null"));
  }
}

TEST(CommandIdentity, FirmwareVersionsByVariant) {
  using kvxusb::DeviceIdentity;
  using kvxusb::FirmwareVersions;
  const CommandAnswer a = AnswerOf({0x91, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
  FirmwareVersions plain;
  kvxusb::ApplyFirmwareVersions(DeviceIdentity{}, a, plain);
  EXPECT_EQ(plain.major, 5);
  EXPECT_EQ(plain.minor, 0x0708);
  EXPECT_EQ(plain.dock + plain.mobile + plain.remoteControl + plain.ambientMobile1, 0);

  FirmwareVersions wireless;
  kvxusb::ApplyFirmwareVersions(DeviceIdentity{true, true, true, false, false, 0}, a, wireless);
  EXPECT_EQ(wireless.dock, 4);
  EXPECT_EQ(wireless.mobile, 3);
  EXPECT_EQ(wireless.remoteControl, 2);

  FirmwareVersions ambient;
  kvxusb::ApplyFirmwareVersions(DeviceIdentity{true, true, true, false, true, 0}, a, ambient);
  EXPECT_EQ(ambient.ambientMobile1, 3);
  EXPECT_EQ(ambient.ambientMobile2, 4);
  EXPECT_EQ(ambient.dock, 0);

  kvxusb::ApplyBridgeVersions(a, wireless);
  EXPECT_EQ(wireless.bridgeMajor, 3);
  EXPECT_EQ(wireless.bridgeMinor, 4);
  EXPECT_EQ(wireless.mobile, 0x0708);
  EXPECT_EQ(wireless.remoteControl, 0);
  EXPECT_EQ(kvxusb::RemoteControlVersionOf(a), 2);
}

TEST(CommandIdentity, OnlyFirmwareBelow117WritesAgainBeforeARead) {
  const std::pair<kvxusb::FirmwareVersions, bool> cases[] = {
      {{1, 16}, true}, {{1, 17}, false}, {{0, 0xFF}, true}, {{2, 0}, false}, {{1, 0x20}, false}};
  for (const auto& [versions, rewrite] : cases) {
    EXPECT_EQ(kvxusb::NeedsRewriteBeforeReread(versions), rewrite)
        << versions.major << "." << versions.minor;
  }
}

// ---- Configuration record -------------------------------------------------------------------

TEST(CommandConfigurationRecord, TrackballSensitivityIsValidOnlyFor0To2And255) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0, 0}, {1, 1}, {2, 2}, {3, 255}, {254, 255}, {255, 255}, {256, 255}, {0xFFFFFFFF, 255}};
  for (const auto& [value, valid] : cases) {
    EXPECT_EQ(kvxusb::GetValidTrackBallSensitivity(value), valid) << value;
  }
}

TEST(CommandConfigurationRecord, FlagsByteBitsMapToTheirFields) {
  struct Case {
    uint8_t bit;
    uint32_t KVXUSB_DeviceConfiguration::*field;
  };
  const Case cases[] = {
      {0, &KVXUSB_DeviceConfiguration::dwFlagBit0}, {1, &KVXUSB_DeviceConfiguration::dwFlagBit1},
      {2, &KVXUSB_DeviceConfiguration::dwFlagBit2}, {3, &KVXUSB_DeviceConfiguration::dwFlagBit3},
      {4, &KVXUSB_DeviceConfiguration::dwFlagBit4}, {5, &KVXUSB_DeviceConfiguration::dwFlagBit5},
      {6, &KVXUSB_DeviceConfiguration::dwFlagBit6},
  };
  for (const auto& c : cases) {
    auto record = kvxusb::ZeroRecord<KVXUSB_DeviceConfiguration>();
    const uint8_t mask = static_cast<uint8_t>(1u << c.bit);
    kvxusb::ApplyFlagsByte(mask, record);
    EXPECT_EQ(record.*c.field, mask) << int(c.bit);  // the masked value, not 1
    EXPECT_EQ(kvxusb::FlagsByteOf(record), mask) << int(c.bit);
    record.*c.field = 7;  // any non-zero field sets its bit
    EXPECT_EQ(kvxusb::FlagsByteOf(record), mask) << int(c.bit);
  }
  auto record = kvxusb::ZeroRecord<KVXUSB_DeviceConfiguration>();
  kvxusb::ApplyFlagsByte(0xFF, record);
  EXPECT_EQ(kvxusb::FlagsByteOf(record), 0x7F);  // bit 7 (premium) is not a field
}

TEST(CommandConfigurationRecord, AnswersFillTheRecordAndCommandsWriteItBack) {
  auto record = kvxusb::ZeroRecord<KVXUSB_DeviceConfiguration>();
  kvxusb::ApplyConfigurationAnswer(AnswerOf({0x83, 9, 9, 9, 0x44, 0x01, 0x66, 0x02, 0x25}), record);
  EXPECT_EQ(record.dwConfigByte4, 0x44u);
  EXPECT_EQ(record.dwConfigByte5, 0x01u);
  EXPECT_EQ(record.wConfigByte6, 0x66);
  EXPECT_EQ(record.dwTrackballSensitivity, 2u);
  EXPECT_EQ(record.dwFlagBit0, 1u);
  EXPECT_EQ(record.dwFlagBit2, 4u);
  EXPECT_EQ(record.dwFlagBit5, 32u);
  EXPECT_EQ(BytesOf(kvxusb::ConfigurationCommand(record)),
            (Bytes{0x03, 0, 0, 0, 0x44, 0x01, 0x66, 0x02, 0x25}));
  record.dwConfigByte5 = 9;  // written as 0 or 1
  EXPECT_EQ(kvxusb::ConfigurationCommand(record)[5], 1);

  kvxusb::ApplyConfiguration2Answer(AnswerOf({0x8E, 0, 0, 0, 0, 0x55, 0x66, 0x77, 0x03}), record);
  EXPECT_EQ(record.dwConfig2Bit0, 1u);
  EXPECT_EQ(record.dwConfig2Bit1, 2u);
  EXPECT_EQ(record.wConfig2Byte5, 0x55);
  EXPECT_EQ(record.wConfig2Byte6, 0x66);
  EXPECT_EQ(record.wConfig2Byte7, 0x77);
  EXPECT_EQ(BytesOf(kvxusb::Configuration2Command(record)),
            (Bytes{0x0E, 0, 0, 0, 0, 0x55, 0x66, 0x77, 0x03}));
}

TEST(CommandConfigurationRecord, A5ChoicesReadAndWriteAsTable) {
  struct Case {
    uint8_t flags;
    uint32_t choice1, choice2, bit5Clear;
    uint8_t written;  // the flags byte the fields write back
  };
  const Case cases[] = {
      {0x00, 0, 1, 1, 0x00}, {0x03, 3, 1, 1, 0x03}, {0x01, 2, 1, 1, 0x01},
      {0x04, 1, 1, 1, 0x04}, {0x02, 0, 1, 1, 0x00}, {0x05, 2, 1, 1, 0x01},
      {0x10, 0, 0, 1, 0x10}, {0x18, 0, 2, 1, 0x18}, {0x08, 0, 1, 1, 0x00},
      {0x20, 0, 1, 0, 0x20}, {0x3B, 3, 2, 0, 0x3B},
  };
  for (const auto& c : cases) {
    auto record = kvxusb::ZeroRecord<KVXUSB_DeviceConfiguration>();
    kvxusb::ApplyConfigurationA5Answer(AnswerOf({0xA5, 0, 0, 0, 0, 0x51, 0, 0x71, c.flags}), record);
    EXPECT_EQ(record.dwConfigA5Byte5, 0x51u);
    EXPECT_EQ(record.dwConfigA5Byte7, 0x71u);
    EXPECT_EQ(record.dwConfigA5Choice1, c.choice1) << int(c.flags);
    EXPECT_EQ(record.dwConfigA5Choice2, c.choice2) << int(c.flags);
    EXPECT_EQ(record.dwConfigA5Bit5Clear, c.bit5Clear) << int(c.flags);
    EXPECT_EQ(BytesOf(kvxusb::ConfigurationA5Command(record)),
              (Bytes{0x25, 0, 0, 0, 0, 0x51, 0, 0x71, c.written}))
        << int(c.flags);
  }
}

TEST(CommandConfigurationRecord, InvalidSensitivityOrByte6IsRefusedBeforeAnyWrite) {
  struct Case {
    uint32_t sensitivity;
    uint16_t byte6;
    HidManagerError status;
  };
  const Case cases[] = {{0, 0, 0}, {2, 255, 0}, {255, 0, 0}, {3, 0, 22}, {1, 256, 22}, {256, 0, 22}};
  for (const auto& c : cases) {
    auto record = kvxusb::ZeroRecord<KVXUSB_DeviceConfiguration>();
    record.dwTrackballSensitivity = c.sensitivity;
    record.wConfigByte6 = c.byte6;
    EXPECT_EQ(kvxusb::ValidateConfigurationRecord(record), c.status)
        << c.sensitivity << "/" << c.byte6;
  }
}

TEST(CommandConfigurationRecord, A4ByteDependsOnModelAndFirmware) {
  using kvxusb::DeviceIdentity;
  const DeviceIdentity plain{}, wireless{true, true, true, false, false, 0},
      headset{true, true, true, true, false, 0};
  struct Case {
    const char* name;
    DeviceIdentity identity;
    uint16_t major, minor, product;
    bool present;
  };
  const Case cases[] = {
      {"plain at 846", plain, 3, 78, 3100, true},      {"plain below 846", plain, 3, 77, 3100, false},
      {"product 100 at 334", plain, 1, 78, 100, true}, {"product 100 below", plain, 1, 77, 100, false},
      {"wireless at 1095", wireless, 4, 71, 3100, true}, {"wireless below", wireless, 4, 70, 3100, false},
      {"headset never", headset, 9, 0, 3100, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kvxusb::HasConfigurationA4(c.identity, {c.major, c.minor}, c.product), c.present)
        << c.name;
  }
}

}  // namespace
