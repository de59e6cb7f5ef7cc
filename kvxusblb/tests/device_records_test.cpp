// The device records are a wire format shared with remote peers: these tests pin their byte
// layout (little-endian, packed, fixed offsets) and the conversions between the current records
// and their older wire versions.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kvxusblb/DeviceRecords.h"

namespace {

using Bytes = std::vector<uint8_t>;

template <class Record>
Bytes BytesOf(const Record& record) {
  Bytes bytes(sizeof(Record));
  std::memcpy(bytes.data(), &record, sizeof(Record));
  return bytes;
}

// The little-endian bytes of value in a field of the given width.
Bytes LittleEndian(uint32_t value, size_t width) {
  Bytes bytes(width);
  for (size_t i = 0; i < width; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return bytes;
}

// One field of a record: its name, its offset and width on the wire and how to set it.
template <class Record>
struct FieldCase {
  const char* name;
  size_t offset;
  size_t width;
  std::function<void(Record&, uint32_t)> set;
};

// Sets each field to a distinct value in an otherwise zero record and checks that exactly the
// field's bytes on the wire change, in little-endian order.
template <class Record>
void ExpectFieldsAtOffsets(const std::vector<FieldCase<Record>>& cases) {
  uint32_t value = 0x04030201;
  for (const auto& field : cases) {
    SCOPED_TRACE(field.name);
    Record record = kvxusb::ZeroRecord<Record>();
    const uint32_t fieldValue = field.width >= 4 ? value : (value & ((1u << (8 * field.width)) - 1));
    field.set(record, fieldValue);
    Bytes expected(sizeof(Record), 0);
    Bytes encoded = LittleEndian(fieldValue, field.width);
    std::copy(encoded.begin(), encoded.end(), expected.begin() + field.offset);
    EXPECT_EQ(BytesOf(record), expected);
    value += 0x11111111;
  }
}

// A text field's first character lands at the field's offset and its last one just before the
// next field.
template <class Record>
void ExpectTextField(const char* name, size_t offset, size_t size, char* (*field)(Record&)) {
  SCOPED_TRACE(name);
  Record record = kvxusb::ZeroRecord<Record>();
  char* text = field(record);
  text[0] = 'A';
  text[size - 1] = 'Z';
  Bytes bytes = BytesOf(record);
  EXPECT_EQ(bytes[offset], 'A');
  EXPECT_EQ(bytes[offset + size - 1], 'Z');
  size_t nonZero = 0;
  for (uint8_t b : bytes) nonZero += b != 0;
  EXPECT_EQ(nonZero, 2u);
}

TEST(DeviceRecords, SizesOfEveryRecordAndWireVersion) {
  struct SizeCase {
    const char* name;
    size_t actual;
    size_t expected;
  };
  const SizeCase cases[] = {
      {"_KVXUSB_DeviceInfo", sizeof(_KVXUSB_DeviceInfo), 840},
      {"KVXUSB_DeviceInfo_02", sizeof(KVXUSB_DeviceInfo_02), 836},
      {"KVXUSB_DeviceInfo_01", sizeof(KVXUSB_DeviceInfo_01), 816},
      {"_KVXUSB_DeviceStatus", sizeof(_KVXUSB_DeviceStatus), 16},
      {"KVXUSB_DeviceStatus_01", sizeof(KVXUSB_DeviceStatus_01), 12},
      {"_KVXUSB_DeviceConfiguration", sizeof(_KVXUSB_DeviceConfiguration), 104},
      {"KVXUSB_DeviceConfiguration_02", sizeof(KVXUSB_DeviceConfiguration_02), 76},
      {"KVXUSB_DeviceConfiguration_01", sizeof(KVXUSB_DeviceConfiguration_01), 72},
      {"_KVXUSB_DeviceDescription", sizeof(_KVXUSB_DeviceDescription), 20},
      {"KVXUSB_DBT_DEVICEARRIVAL", sizeof(KVXUSB_DBT_DEVICEARRIVAL), 24},
      {"KVXUSB_3rdPartyDevice", sizeof(KVXUSB_3rdPartyDevice), 260},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(DeviceRecords, DeviceInfoNumbersAreLittleEndianAtTheirOffsets) {
  using R = _KVXUSB_DeviceInfo;
  ExpectFieldsAtOffsets<R>({
      {"device type", 0, 4, [](R& r, uint32_t v) { r.dwDeviceType = v; }},
      {"devId", 4, 4, [](R& r, uint32_t v) { r.dwDevId = v; }},
      {"devInstance", 8, 4, [](R& r, uint32_t v) { r.dwDevInstance = v; }},
      {"VendorID", 12, 2, [](R& r, uint32_t v) { r.VendorID = static_cast<uint16_t>(v); }},
      {"ProductID", 14, 2, [](R& r, uint32_t v) { r.ProductID = static_cast<uint16_t>(v); }},
      {"VersionNumber", 16, 2,
       [](R& r, uint32_t v) { r.VersionNumber = static_cast<uint16_t>(v); }},
      {"NumberInputButtonCaps", 18, 2,
       [](R& r, uint32_t v) { r.NumberInputButtonCaps = static_cast<uint16_t>(v); }},
      {"additional info", 280, 4, [](R& r, uint32_t v) { r.dwAdditionalInfo = v; }},
      {"device value", 550, 2, [](R& r, uint32_t v) { r.wDeviceValue = static_cast<uint16_t>(v); }},
      {"firmware major", 812, 2,
       [](R& r, uint32_t v) { r.wFirmwareMajor = static_cast<uint16_t>(v); }},
      {"firmware minor", 814, 2,
       [](R& r, uint32_t v) { r.wFirmwareMinor = static_cast<uint16_t>(v); }},
      {"advanced flag bit 0", 816, 4, [](R& r, uint32_t v) { r.dwAdvancedFlagBit0 = v; }},
      {"advanced flag bit 1", 820, 4, [](R& r, uint32_t v) { r.dwAdvancedFlagBit1 = v; }},
      {"bridge major", 824, 2,
       [](R& r, uint32_t v) { r.wBridgeFirmwareMajor = static_cast<uint16_t>(v); }},
      {"bridge minor", 826, 2,
       [](R& r, uint32_t v) { r.wBridgeFirmwareMinor = static_cast<uint16_t>(v); }},
      {"mobile part", 828, 2,
       [](R& r, uint32_t v) { r.wMobilePartVersion = static_cast<uint16_t>(v); }},
      {"remote control", 830, 2,
       [](R& r, uint32_t v) { r.wRemoteControlVersion = static_cast<uint16_t>(v); }},
      {"dock", 832, 2, [](R& r, uint32_t v) { r.wDockVersion = static_cast<uint16_t>(v); }},
      {"second ambient mobile part", 834, 2,
       [](R& r, uint32_t v) { r.wAmbientMobilePart2Version = static_cast<uint16_t>(v); }},
      {"first ambient mobile part", 836, 2,
       [](R& r, uint32_t v) { r.wAmbientMobilePart1Version = static_cast<uint16_t>(v); }},
  });
}

TEST(DeviceRecords, DeviceInfoTextFieldsSpanTheirWholeSize) {
  using R = _KVXUSB_DeviceInfo;
  ExpectTextField<R>("DevicePath", 20, 260, [](R& r) -> char* { return r.DevicePath; });
  ExpectTextField<R>("DeviceTypeName", 284, 260, [](R& r) -> char* { return r.DeviceTypeName; });
  ExpectTextField<R>("FirmwareVersion", 544, 6, [](R& r) -> char* { return r.FirmwareVersion; });
  ExpectTextField<R>("strDeviceData", 552, 260, [](R& r) -> char* { return r.strDeviceData; });
}

TEST(DeviceRecords, ConfigurationFieldsAreLittleEndianAtTheirOffsets) {
  using R = _KVXUSB_DeviceConfiguration;
  auto u16 = [](uint32_t v) { return static_cast<uint16_t>(v); };
  ExpectFieldsAtOffsets<R>({
      {"trackball sensitivity", 0, 4, [](R& r, uint32_t v) { r.dwTrackballSensitivity = v; }},
      {"option flag", 4, 4, [](R& r, uint32_t v) { r.dwOptionFlag = v; }},
      {"flags bit 0", 8, 4, [](R& r, uint32_t v) { r.dwFlagBit0 = v; }},
      {"flags bit 2", 12, 4, [](R& r, uint32_t v) { r.dwFlagBit2 = v; }},
      {"flags bit 3", 16, 4, [](R& r, uint32_t v) { r.dwFlagBit3 = v; }},
      {"flags bit 6", 20, 4, [](R& r, uint32_t v) { r.dwFlagBit6 = v; }},
      {"0x8E bit 0", 24, 4, [](R& r, uint32_t v) { r.dwConfig2Bit0 = v; }},
      {"0x8E bit 1", 28, 4, [](R& r, uint32_t v) { r.dwConfig2Bit1 = v; }},
      {"0x83 byte 6", 32, 2, [u16](R& r, uint32_t v) { r.wConfigByte6 = u16(v); }},
      {"0x8E byte 5", 34, 2, [u16](R& r, uint32_t v) { r.wConfig2Byte5 = u16(v); }},
      {"0x8E byte 7", 36, 2, [u16](R& r, uint32_t v) { r.wConfig2Byte7 = u16(v); }},
      {"option value", 40, 4, [](R& r, uint32_t v) { r.dwOptionValue = v; }},
      {"flags bit 1", 44, 4, [](R& r, uint32_t v) { r.dwFlagBit1 = v; }},
      {"flags bit 4", 48, 4, [](R& r, uint32_t v) { r.dwFlagBit4 = v; }},
      {"flags bit 5", 52, 4, [](R& r, uint32_t v) { r.dwFlagBit5 = v; }},
      {"0x8E byte 6", 56, 2, [u16](R& r, uint32_t v) { r.wConfig2Byte6 = u16(v); }},
      {"0x83 byte 4", 60, 4, [](R& r, uint32_t v) { r.dwConfigByte4 = v; }},
      {"0x83 byte 5", 64, 4, [](R& r, uint32_t v) { r.dwConfigByte5 = v; }},
      {"0x8B byte 8", 68, 4, [](R& r, uint32_t v) { r.dwModelInfoByte8 = v; }},
      {"0xA0 byte 8", 72, 4, [](R& r, uint32_t v) { r.dwConfigA0Byte8 = v; }},
      {"0x96 byte 1", 76, 4, [](R& r, uint32_t v) { r.dwConfig96Byte1 = v; }},
      {"0xA4 byte 8", 80, 4, [](R& r, uint32_t v) { r.dwConfigA4Byte8 = v; }},
      {"0xA5 byte 5", 84, 4, [](R& r, uint32_t v) { r.dwConfigA5Byte5 = v; }},
      {"0xA5 byte 7", 88, 4, [](R& r, uint32_t v) { r.dwConfigA5Byte7 = v; }},
      {"0xA5 choice 1", 92, 4, [](R& r, uint32_t v) { r.dwConfigA5Choice1 = v; }},
      {"0xA5 choice 2", 96, 4, [](R& r, uint32_t v) { r.dwConfigA5Choice2 = v; }},
      {"0xA5 bit 5 clear", 100, 4, [](R& r, uint32_t v) { r.dwConfigA5Bit5Clear = v; }},
  });
}

TEST(DeviceRecords, SmallRecordsAreLittleEndianAtTheirOffsets) {
  using S = _KVXUSB_DeviceStatus;
  ExpectFieldsAtOffsets<S>({
      {"status 0", 0, 4, [](S& r, uint32_t v) { r.dwStatus[0] = v; }},
      {"status 1", 4, 4, [](S& r, uint32_t v) { r.dwStatus[1] = v; }},
      {"status 2", 8, 4, [](S& r, uint32_t v) { r.dwStatus[2] = v; }},
      {"status 3", 12, 4, [](S& r, uint32_t v) { r.dwStatus[3] = v; }},
  });
  using D = _KVXUSB_DeviceDescription;
  ExpectFieldsAtOffsets<D>({
      {"model number", 0, 2, [](D& r, uint32_t v) { r.wZMRNumber = static_cast<uint16_t>(v); }},
      {"firmware major", 12, 2,
       [](D& r, uint32_t v) { r.wFirmwareMajor = static_cast<uint16_t>(v); }},
      {"firmware minor", 14, 2,
       [](D& r, uint32_t v) { r.wFirmwareMinor = static_cast<uint16_t>(v); }},
      {"devInstance", 16, 4, [](D& r, uint32_t v) { r.dwDevInstance = v; }},
  });
  using A = KVXUSB_DBT_DEVICEARRIVAL;
  ExpectFieldsAtOffsets<A>({
      {"description devInstance", 16, 4,
       [](A& r, uint32_t v) { r.Description.dwDevInstance = v; }},
      {"number of devices", 20, 2,
       [](A& r, uint32_t v) { r.wNumberOfDevices = static_cast<uint16_t>(v); }},
  });
  ExpectTextField<D>("description serial", 2, 9, [](D& r) -> char* { return r.szSerialNumber; });
  using T = KVXUSB_3rdPartyDevice;
  ExpectTextField<T>("type name", 0, 160, [](T& r) -> char* { return r.szDeviceTypeName; });
  ExpectTextField<T>("serial number", 160, 100, [](T& r) -> char* { return r.szSerialNumber; });
}

TEST(DeviceRecords, EightCharacterSerialFillsBytesTwoToTenOfTheDescription) {
  _KVXUSB_DeviceDescription description = kvxusb::ZeroRecord<_KVXUSB_DeviceDescription>();
  description.wZMRNumber = 3500;
  std::memcpy(description.szSerialNumber, "12345678", 9);
  Bytes bytes = BytesOf(description);
  EXPECT_EQ(std::string(bytes.begin() + 2, bytes.begin() + 10), "12345678");
  EXPECT_EQ(bytes[10], 0);
  EXPECT_EQ(bytes[11], 0) << "the padding byte stays zero";
}

// A device information record with every byte set to a value that names its offset.
_KVXUSB_DeviceInfo PatternedDeviceInfo() {
  _KVXUSB_DeviceInfo info;
  auto* bytes = reinterpret_cast<uint8_t*>(&info);
  for (size_t i = 0; i < sizeof(info); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  return info;
}

TEST(DeviceRecords, DeviceInfoCutToVersionOneEndsWithTheFirmwareMinor) {
  const _KVXUSB_DeviceInfo info = PatternedDeviceInfo();
  const KVXUSB_DeviceInfo_01 v1 = kvxusb::CutToVersion<KVXUSB_DeviceInfo_01>(info);
  const Bytes all = BytesOf(info);
  EXPECT_EQ(BytesOf(v1), Bytes(all.begin(), all.begin() + 816));
  EXPECT_EQ(v1.wFirmwareMinor, info.wFirmwareMinor);
  EXPECT_EQ(0, std::memcmp(v1.strDeviceData, info.strDeviceData, sizeof(v1.strDeviceData)));
}

TEST(DeviceRecords, DeviceInfoCutToVersionTwoKeepsFlagsAndPartVersions) {
  const _KVXUSB_DeviceInfo info = PatternedDeviceInfo();
  const KVXUSB_DeviceInfo_02 v2 = kvxusb::CutToVersion<KVXUSB_DeviceInfo_02>(info);
  const Bytes all = BytesOf(info);
  EXPECT_EQ(BytesOf(v2), Bytes(all.begin(), all.begin() + 836));
  EXPECT_EQ(v2.dwAdvancedFlagBit0, info.dwAdvancedFlagBit0);
  EXPECT_EQ(v2.dwAdvancedFlagBit1, info.dwAdvancedFlagBit1);
  EXPECT_EQ(v2.wBridgeFirmwareMajor, info.wBridgeFirmwareMajor);
  EXPECT_EQ(v2.wBridgeFirmwareMinor, info.wBridgeFirmwareMinor);
  EXPECT_EQ(v2.wMobilePartVersion, info.wMobilePartVersion);
  EXPECT_EQ(v2.wRemoteControlVersion, info.wRemoteControlVersion);
  EXPECT_EQ(v2.wDockVersion, info.wDockVersion);
  EXPECT_EQ(v2.wAmbientMobilePart2Version, info.wAmbientMobilePart2Version);
}

// Widening an older version keeps its bytes and zeroes everything after them.
template <class Current, class Older>
void ExpectWidenedKeepsPrefixAndZeroesRest() {
  Older older;
  auto* src = reinterpret_cast<uint8_t*>(&older);
  for (size_t i = 0; i < sizeof(older); ++i) src[i] = static_cast<uint8_t>(0x80 | (i & 0x7F));
  const Current current = kvxusb::WidenFromVersion<Current>(older);
  Bytes bytes = BytesOf(current);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + sizeof(Older)), BytesOf(older));
  EXPECT_EQ(Bytes(bytes.begin() + sizeof(Older), bytes.end()),
            Bytes(sizeof(Current) - sizeof(Older), 0));
}

TEST(DeviceRecords, OlderVersionsWidenWithTheMissingFieldsZero) {
  {
    SCOPED_TRACE("configuration _01");
    ExpectWidenedKeepsPrefixAndZeroesRest<_KVXUSB_DeviceConfiguration,
                                          KVXUSB_DeviceConfiguration_01>();
  }
  {
    SCOPED_TRACE("configuration _02");
    ExpectWidenedKeepsPrefixAndZeroesRest<_KVXUSB_DeviceConfiguration,
                                          KVXUSB_DeviceConfiguration_02>();
  }
  {
    SCOPED_TRACE("status _01");
    ExpectWidenedKeepsPrefixAndZeroesRest<_KVXUSB_DeviceStatus, KVXUSB_DeviceStatus_01>();
  }
  {
    SCOPED_TRACE("device info _01");
    ExpectWidenedKeepsPrefixAndZeroesRest<_KVXUSB_DeviceInfo, KVXUSB_DeviceInfo_01>();
  }
  {
    SCOPED_TRACE("device info _02");
    ExpectWidenedKeepsPrefixAndZeroesRest<_KVXUSB_DeviceInfo, KVXUSB_DeviceInfo_02>();
  }
}

TEST(DeviceRecords, ConfigurationVersionOneFieldsKeepTheirNamesWhenWidened) {
  KVXUSB_DeviceConfiguration_01 v1 = kvxusb::ZeroRecord<KVXUSB_DeviceConfiguration_01>();
  v1.dwTrackballSensitivity = 2;
  v1.dwFlagBit5 = 32;
  v1.dwModelInfoByte8 = 0x5A;
  const _KVXUSB_DeviceConfiguration current = kvxusb::WidenFromVersion<_KVXUSB_DeviceConfiguration>(v1);
  EXPECT_EQ(current.dwTrackballSensitivity, 2u);
  EXPECT_EQ(current.dwFlagBit5, 32u);
  EXPECT_EQ(current.dwModelInfoByte8, 0x5Au);
  EXPECT_EQ(current.dwConfigA0Byte8, 0u);
  EXPECT_EQ(current.dwConfigA5Bit5Clear, 0u);
}

TEST(DeviceRecords, RecordFromBytesZeroFillsShortInputAndCutsLongInput) {
  struct Case {
    const char* name;
    size_t inputSize;
    bool nullData;
    size_t expectedCopied;
  };
  const Case cases[] = {
      {"empty", 0, false, 0},
      {"null data with a size", 50, true, 0},
      {"shorter than the record", 50, false, 50},
      {"exactly the record", 104, false, 104},
      {"longer than the record", 200, false, 104},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes input(c.inputSize);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i + 1);
    const auto record = kvxusb::RecordFromBytes<_KVXUSB_DeviceConfiguration>(
        c.nullData ? nullptr : input.data(), c.inputSize);
    Bytes bytes = BytesOf(record);
    for (size_t i = 0; i < bytes.size(); ++i) {
      const uint8_t expected = i < c.expectedCopied ? static_cast<uint8_t>(i + 1) : 0;
      ASSERT_EQ(bytes[i], expected) << "byte " << i;
    }
  }
}

}  // namespace
