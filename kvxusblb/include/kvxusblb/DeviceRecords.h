// The plain records that the HID-manager interface hands to its callers and that the remote
// protocol carries unchanged: packed, little-endian, fixed offsets. Text fields are
// NUL-terminated single-byte character arrays (char), so no field depends on the width of
// wchar_t.
//
// Older wire versions (_01, _02) are exactly the leading bytes of the current record. They are
// separate flat structs so that callers use the same field names in every version; the
// static_asserts below pin every field of every version to the same offset.
//
// OS-free: the protocol decoders and fuzzers include this header in native builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Text field sizes (characters including the terminating NUL).
inline constexpr size_t KVXUSB_PATH_CHARS = 260;
inline constexpr size_t KVXUSB_FIRMWARE_VERSION_CHARS = 6;
inline constexpr size_t KVXUSB_DESCRIPTION_SERIAL_CHARS = 9;
inline constexpr size_t KVXUSB_3RD_PARTY_TYPE_NAME_CHARS = 160;
inline constexpr size_t KVXUSB_3RD_PARTY_SERIAL_CHARS = 100;

// Value of the additional-information field: a barcode reader is attached to the recorder.
inline constexpr uint32_t KVXUSB_ADDINFO_BARCODE_READER = 2;

#pragma pack(push, 1)

// ---------------------------------------------------------------------------------------------
// Device information (840 bytes; wire versions of 816 and 836 bytes).

// First wire version: everything up to and including the firmware minor number.
struct KVXUSB_DeviceInfo_01 {
  uint32_t dwDeviceType;          // device type code
  uint32_t dwDevId;               // devId
  uint32_t dwDevInstance;         // devInstance
  uint16_t VendorID;
  uint16_t ProductID;             // 3101 and 3102 reported as 3100, 8001 as 8000
  uint16_t VersionNumber;         // USB release number
  uint16_t NumberInputButtonCaps;
  char DevicePath[KVXUSB_PATH_CHARS];
  uint32_t dwAdditionalInfo;      // KVXUSB_ADDINFO_BARCODE_READER or 0
  char DeviceTypeName[KVXUSB_PATH_CHARS];
  char FirmwareVersion[KVXUSB_FIRMWARE_VERSION_CHARS];  // at most 5 characters
  uint16_t wDeviceValue;          // a value the families may set (0 in every family so far)
  char strDeviceData[KVXUSB_PATH_CHARS];  // recorders: the drive text
  uint16_t wFirmwareMajor;
  uint16_t wFirmwareMinor;
};

// Second wire version: adds the advanced flags and the version words of the device's parts;
// the first 816 bytes as in the first version.
struct KVXUSB_DeviceInfo_02 {
  uint32_t dwDeviceType;
  uint32_t dwDevId;
  uint32_t dwDevInstance;
  uint16_t VendorID;
  uint16_t ProductID;
  uint16_t VersionNumber;
  uint16_t NumberInputButtonCaps;
  char DevicePath[KVXUSB_PATH_CHARS];
  uint32_t dwAdditionalInfo;
  char DeviceTypeName[KVXUSB_PATH_CHARS];
  char FirmwareVersion[KVXUSB_FIRMWARE_VERSION_CHARS];
  uint16_t wDeviceValue;
  char strDeviceData[KVXUSB_PATH_CHARS];
  uint16_t wFirmwareMajor;
  uint16_t wFirmwareMinor;
  uint32_t dwAdvancedFlagBit0;        // 0 or 1
  uint32_t dwAdvancedFlagBit1;        // 0 or 2 (the masked bit)
  uint16_t wBridgeFirmwareMajor;      // wireless bridge; 0 where the device has none
  uint16_t wBridgeFirmwareMinor;
  uint16_t wMobilePartVersion;
  uint16_t wRemoteControlVersion;
  uint16_t wDockVersion;
  uint16_t wAmbientMobilePart2Version;
};

// Current record: the second version, the first ambient mobile part word and padding;
// the first 836 bytes as in the second version.
typedef struct _KVXUSB_DeviceInfo {
  uint32_t dwDeviceType;
  uint32_t dwDevId;
  uint32_t dwDevInstance;
  uint16_t VendorID;
  uint16_t ProductID;
  uint16_t VersionNumber;
  uint16_t NumberInputButtonCaps;
  char DevicePath[KVXUSB_PATH_CHARS];
  uint32_t dwAdditionalInfo;
  char DeviceTypeName[KVXUSB_PATH_CHARS];
  char FirmwareVersion[KVXUSB_FIRMWARE_VERSION_CHARS];
  uint16_t wDeviceValue;
  char strDeviceData[KVXUSB_PATH_CHARS];
  uint16_t wFirmwareMajor;
  uint16_t wFirmwareMinor;
  uint32_t dwAdvancedFlagBit0;
  uint32_t dwAdvancedFlagBit1;
  uint16_t wBridgeFirmwareMajor;
  uint16_t wBridgeFirmwareMinor;
  uint16_t wMobilePartVersion;
  uint16_t wRemoteControlVersion;
  uint16_t wDockVersion;
  uint16_t wAmbientMobilePart2Version;
  uint16_t wAmbientMobilePart1Version;
  uint16_t wPadding;
} KVXUSB_DeviceInfo;

// ---------------------------------------------------------------------------------------------
// Device status (16 bytes; wire version of 12 bytes).

struct KVXUSB_DeviceStatus_01 {
  uint32_t dwStatus[3];  // status fields 0 to 2
};

typedef struct _KVXUSB_DeviceStatus {
  uint32_t dwStatus[4];  // status fields 0 to 3
} KVXUSB_DeviceStatus;

// ---------------------------------------------------------------------------------------------
// Device configuration (104 bytes; wire versions of 72 and 76 bytes).
//
// Field names give the field's place in the hand microphones' command protocol: "Config" is
// the configuration query 0x83 (written with 0x03), whose byte 8 is the configuration flags
// byte ("Flag" fields); "Config2" is 0x8E, "ModelInfo" 0x8B, "Config96"/"ConfigA0"/"ConfigA4"/
// "ConfigA5" the queries of those codes. Other families use the fields in their own way.
// Flag fields hold the masked bit value on reads (2, 4, 16, ...) and count as set when
// non-zero on writes.

// First wire version: the first 72 bytes.
struct KVXUSB_DeviceConfiguration_01 {
  uint32_t dwTrackballSensitivity;  // 0x83 byte 7
  uint32_t dwOptionFlag;            // wireless microphone: configuration byte 2
  uint32_t dwFlagBit0;              // flags bit 0 (value 1)
  uint32_t dwFlagBit2;              // flags bit 2 (value 4)
  uint32_t dwFlagBit3;              // flags bit 3 (value 8)
  uint32_t dwFlagBit6;              // flags bit 6 (value 64)
  uint32_t dwConfig2Bit0;           // 0x8E byte 8 bit 0
  uint32_t dwConfig2Bit1;           // 0x8E byte 8 bit 1 (value 2)
  uint16_t wConfigByte6;            // 0x83 byte 6, below 256 on writes
  uint16_t wConfig2Byte5;           // 0x8E byte 5
  uint16_t wConfig2Byte7;           // 0x8E byte 7
  uint16_t wPadding1;
  uint32_t dwOptionValue;           // wireless microphone: configuration byte 12
  uint32_t dwFlagBit1;              // flags bit 1 (value 2)
  uint32_t dwFlagBit4;              // flags bit 4 (value 16)
  uint32_t dwFlagBit5;              // flags bit 5 (value 32)
  uint16_t wConfig2Byte6;           // 0x8E byte 6
  uint16_t wPadding2;
  uint32_t dwConfigByte4;           // 0x83 byte 4
  uint32_t dwConfigByte5;           // 0x83 byte 5, written as 0 or 1
  uint32_t dwModelInfoByte8;        // 0x8B byte 8
};

// Second wire version: the first version and the 0xA0 byte (76 bytes); fields as above.
struct KVXUSB_DeviceConfiguration_02 {
  uint32_t dwTrackballSensitivity;
  uint32_t dwOptionFlag;
  uint32_t dwFlagBit0;
  uint32_t dwFlagBit2;
  uint32_t dwFlagBit3;
  uint32_t dwFlagBit6;
  uint32_t dwConfig2Bit0;
  uint32_t dwConfig2Bit1;
  uint16_t wConfigByte6;
  uint16_t wConfig2Byte5;
  uint16_t wConfig2Byte7;
  uint16_t wPadding1;
  uint32_t dwOptionValue;
  uint32_t dwFlagBit1;
  uint32_t dwFlagBit4;
  uint32_t dwFlagBit5;
  uint16_t wConfig2Byte6;
  uint16_t wPadding2;
  uint32_t dwConfigByte4;
  uint32_t dwConfigByte5;
  uint32_t dwModelInfoByte8;
  uint32_t dwConfigA0Byte8;
};

// Current record; the first 72 bytes as in the first version.
typedef struct _KVXUSB_DeviceConfiguration {
  uint32_t dwTrackballSensitivity;
  uint32_t dwOptionFlag;
  uint32_t dwFlagBit0;
  uint32_t dwFlagBit2;
  uint32_t dwFlagBit3;
  uint32_t dwFlagBit6;
  uint32_t dwConfig2Bit0;
  uint32_t dwConfig2Bit1;
  uint16_t wConfigByte6;
  uint16_t wConfig2Byte5;
  uint16_t wConfig2Byte7;
  uint16_t wPadding1;
  uint32_t dwOptionValue;
  uint32_t dwFlagBit1;
  uint32_t dwFlagBit4;
  uint32_t dwFlagBit5;
  uint16_t wConfig2Byte6;
  uint16_t wPadding2;
  uint32_t dwConfigByte4;
  uint32_t dwConfigByte5;
  uint32_t dwModelInfoByte8;
  uint32_t dwConfigA0Byte8;         // 0xA0 byte 8
  uint32_t dwConfig96Byte1;         // 0x96 byte 1
  uint32_t dwConfigA4Byte8;         // 0xA4 byte 8
  uint32_t dwConfigA5Byte5;         // 0xA5 byte 5
  uint32_t dwConfigA5Byte7;         // 0xA5 byte 7
  uint32_t dwConfigA5Choice1;       // 0xA5 byte 8 bits 0-2 as a choice 0..3
  uint32_t dwConfigA5Choice2;       // 0xA5 byte 8 bits 3-4 as a choice 0..2
  uint32_t dwConfigA5Bit5Clear;     // 1 when 0xA5 byte 8 bit 5 is clear
} KVXUSB_DeviceConfiguration;

// ---------------------------------------------------------------------------------------------
// Short description of one device (20 bytes).

typedef struct _KVXUSB_DeviceDescription {
  uint16_t wZMRNumber;                                 // model number
  char szSerialNumber[KVXUSB_DESCRIPTION_SERIAL_CHARS];  // 8 characters and a NUL
  uint8_t bPadding;
  uint16_t wFirmwareMajor;
  uint16_t wFirmwareMinor;
  uint32_t dwDevInstance;
} KVXUSB_DeviceDescription;

// Arrival description (24 bytes): dwParam2 of a device-change message with an arrival code
// while device information on connect is enabled.
struct KVXUSB_DBT_DEVICEARRIVAL {
  _KVXUSB_DeviceDescription Description;
  uint16_t wNumberOfDevices;  // devices in the device's list when it was registered
  uint16_t wPadding;          // always 0
};

// ---------------------------------------------------------------------------------------------
// A supported device of another maker (260 bytes).

struct KVXUSB_3rdPartyDevice {
  char szDeviceTypeName[KVXUSB_3RD_PARTY_TYPE_NAME_CHARS];  // cut to fit
  char szSerialNumber[KVXUSB_3RD_PARTY_SERIAL_CHARS];
};

#pragma pack(pop)

// ---------------------------------------------------------------------------------------------
// Sizes and offsets: these records are a wire format; any change here breaks every peer.

static_assert(sizeof(_KVXUSB_DeviceInfo) == 840, "device information is 840 bytes");
static_assert(sizeof(KVXUSB_DeviceInfo_02) == 836, "device information _02 is 836 bytes");
static_assert(sizeof(KVXUSB_DeviceInfo_01) == 816, "device information _01 is 816 bytes");
static_assert(sizeof(_KVXUSB_DeviceStatus) == 16, "device status is 16 bytes");
static_assert(sizeof(KVXUSB_DeviceStatus_01) == 12, "device status _01 is 12 bytes");
static_assert(sizeof(_KVXUSB_DeviceConfiguration) == 104, "configuration is 104 bytes");
static_assert(sizeof(KVXUSB_DeviceConfiguration_02) == 76, "configuration _02 is 76 bytes");
static_assert(sizeof(KVXUSB_DeviceConfiguration_01) == 72, "configuration _01 is 72 bytes");
static_assert(sizeof(_KVXUSB_DeviceDescription) == 20, "device description is 20 bytes");
static_assert(sizeof(KVXUSB_DBT_DEVICEARRIVAL) == 24, "arrival description is 24 bytes");
static_assert(sizeof(KVXUSB_3rdPartyDevice) == 260, "other maker's device is 260 bytes");

// A field at the same offset in the current record and its older versions.
#define KVXUSB_ASSERT_INFO_FIELD(field, offset)                                         \
  static_assert(offsetof(_KVXUSB_DeviceInfo, field) == (offset), #field);               \
  static_assert(offsetof(KVXUSB_DeviceInfo_02, field) == (offset), #field " in _02");   \
  static_assert(offsetof(KVXUSB_DeviceInfo_01, field) == (offset), #field " in _01")
#define KVXUSB_ASSERT_INFO_02_FIELD(field, offset)                                      \
  static_assert(offsetof(_KVXUSB_DeviceInfo, field) == (offset), #field);               \
  static_assert(offsetof(KVXUSB_DeviceInfo_02, field) == (offset), #field " in _02")

KVXUSB_ASSERT_INFO_FIELD(dwDeviceType, 0);
KVXUSB_ASSERT_INFO_FIELD(dwDevId, 4);
KVXUSB_ASSERT_INFO_FIELD(dwDevInstance, 8);
KVXUSB_ASSERT_INFO_FIELD(VendorID, 12);
KVXUSB_ASSERT_INFO_FIELD(ProductID, 14);
KVXUSB_ASSERT_INFO_FIELD(VersionNumber, 16);
KVXUSB_ASSERT_INFO_FIELD(NumberInputButtonCaps, 18);
KVXUSB_ASSERT_INFO_FIELD(DevicePath, 20);
KVXUSB_ASSERT_INFO_FIELD(dwAdditionalInfo, 280);
KVXUSB_ASSERT_INFO_FIELD(DeviceTypeName, 284);
KVXUSB_ASSERT_INFO_FIELD(FirmwareVersion, 544);
KVXUSB_ASSERT_INFO_FIELD(wDeviceValue, 550);
KVXUSB_ASSERT_INFO_FIELD(strDeviceData, 552);
KVXUSB_ASSERT_INFO_FIELD(wFirmwareMajor, 812);
KVXUSB_ASSERT_INFO_FIELD(wFirmwareMinor, 814);
KVXUSB_ASSERT_INFO_02_FIELD(dwAdvancedFlagBit0, 816);
KVXUSB_ASSERT_INFO_02_FIELD(dwAdvancedFlagBit1, 820);
KVXUSB_ASSERT_INFO_02_FIELD(wBridgeFirmwareMajor, 824);
KVXUSB_ASSERT_INFO_02_FIELD(wBridgeFirmwareMinor, 826);
KVXUSB_ASSERT_INFO_02_FIELD(wMobilePartVersion, 828);
KVXUSB_ASSERT_INFO_02_FIELD(wRemoteControlVersion, 830);
KVXUSB_ASSERT_INFO_02_FIELD(wDockVersion, 832);
KVXUSB_ASSERT_INFO_02_FIELD(wAmbientMobilePart2Version, 834);
static_assert(offsetof(_KVXUSB_DeviceInfo, wAmbientMobilePart1Version) == 836, "ambient 1");
static_assert(offsetof(_KVXUSB_DeviceInfo, wPadding) == 838, "padding");

#undef KVXUSB_ASSERT_INFO_FIELD
#undef KVXUSB_ASSERT_INFO_02_FIELD

static_assert(offsetof(_KVXUSB_DeviceStatus, dwStatus) == 0, "status fields");
static_assert(offsetof(KVXUSB_DeviceStatus_01, dwStatus) == 0, "status fields in _01");

#define KVXUSB_ASSERT_CONFIG_FIELD(field, offset)                                              \
  static_assert(offsetof(_KVXUSB_DeviceConfiguration, field) == (offset), #field);             \
  static_assert(offsetof(KVXUSB_DeviceConfiguration_02, field) == (offset), #field " in _02"); \
  static_assert(offsetof(KVXUSB_DeviceConfiguration_01, field) == (offset), #field " in _01")

KVXUSB_ASSERT_CONFIG_FIELD(dwTrackballSensitivity, 0);
KVXUSB_ASSERT_CONFIG_FIELD(dwOptionFlag, 4);
KVXUSB_ASSERT_CONFIG_FIELD(dwFlagBit0, 8);
KVXUSB_ASSERT_CONFIG_FIELD(dwFlagBit2, 12);
KVXUSB_ASSERT_CONFIG_FIELD(dwFlagBit3, 16);
KVXUSB_ASSERT_CONFIG_FIELD(dwFlagBit6, 20);
KVXUSB_ASSERT_CONFIG_FIELD(dwConfig2Bit0, 24);
KVXUSB_ASSERT_CONFIG_FIELD(dwConfig2Bit1, 28);
KVXUSB_ASSERT_CONFIG_FIELD(wConfigByte6, 32);
KVXUSB_ASSERT_CONFIG_FIELD(wConfig2Byte5, 34);
KVXUSB_ASSERT_CONFIG_FIELD(wConfig2Byte7, 36);
KVXUSB_ASSERT_CONFIG_FIELD(dwOptionValue, 40);
KVXUSB_ASSERT_CONFIG_FIELD(dwFlagBit1, 44);
KVXUSB_ASSERT_CONFIG_FIELD(dwFlagBit4, 48);
KVXUSB_ASSERT_CONFIG_FIELD(dwFlagBit5, 52);
KVXUSB_ASSERT_CONFIG_FIELD(wConfig2Byte6, 56);
KVXUSB_ASSERT_CONFIG_FIELD(dwConfigByte4, 60);
KVXUSB_ASSERT_CONFIG_FIELD(dwConfigByte5, 64);
KVXUSB_ASSERT_CONFIG_FIELD(dwModelInfoByte8, 68);
static_assert(offsetof(_KVXUSB_DeviceConfiguration, dwConfigA0Byte8) == 72, "0xA0 byte 8");
static_assert(offsetof(KVXUSB_DeviceConfiguration_02, dwConfigA0Byte8) == 72, "0xA0 in _02");
static_assert(offsetof(_KVXUSB_DeviceConfiguration, dwConfig96Byte1) == 76, "0x96 byte 1");
static_assert(offsetof(_KVXUSB_DeviceConfiguration, dwConfigA4Byte8) == 80, "0xA4 byte 8");
static_assert(offsetof(_KVXUSB_DeviceConfiguration, dwConfigA5Byte5) == 84, "0xA5 byte 5");
static_assert(offsetof(_KVXUSB_DeviceConfiguration, dwConfigA5Byte7) == 88, "0xA5 byte 7");
static_assert(offsetof(_KVXUSB_DeviceConfiguration, dwConfigA5Choice1) == 92, "0xA5 choice 1");
static_assert(offsetof(_KVXUSB_DeviceConfiguration, dwConfigA5Choice2) == 96, "0xA5 choice 2");
static_assert(offsetof(_KVXUSB_DeviceConfiguration, dwConfigA5Bit5Clear) == 100, "0xA5 bit 5");

#undef KVXUSB_ASSERT_CONFIG_FIELD

static_assert(offsetof(_KVXUSB_DeviceDescription, wZMRNumber) == 0, "model number");
static_assert(offsetof(_KVXUSB_DeviceDescription, szSerialNumber) == 2, "serial number");
static_assert(offsetof(_KVXUSB_DeviceDescription, wFirmwareMajor) == 12, "firmware major");
static_assert(offsetof(_KVXUSB_DeviceDescription, wFirmwareMinor) == 14, "firmware minor");
static_assert(offsetof(_KVXUSB_DeviceDescription, dwDevInstance) == 16, "devInstance");
static_assert(offsetof(KVXUSB_DBT_DEVICEARRIVAL, Description) == 0, "description");
static_assert(offsetof(KVXUSB_DBT_DEVICEARRIVAL, wNumberOfDevices) == 20, "device count");
static_assert(offsetof(KVXUSB_3rdPartyDevice, szDeviceTypeName) == 0, "type name");
static_assert(offsetof(KVXUSB_3rdPartyDevice, szSerialNumber) == 160, "serial number");

// ---------------------------------------------------------------------------------------------
// Conversions between the current records and their older wire versions.

namespace kvxusb {

// Which older versions are the leading part of which current record.
template <class Older, class Current>
struct IsWireVersionOf : std::false_type {};
template <>
struct IsWireVersionOf<KVXUSB_DeviceInfo_01, _KVXUSB_DeviceInfo> : std::true_type {};
template <>
struct IsWireVersionOf<KVXUSB_DeviceInfo_02, _KVXUSB_DeviceInfo> : std::true_type {};
template <>
struct IsWireVersionOf<KVXUSB_DeviceStatus_01, _KVXUSB_DeviceStatus> : std::true_type {};
template <>
struct IsWireVersionOf<KVXUSB_DeviceConfiguration_01, _KVXUSB_DeviceConfiguration>
    : std::true_type {};
template <>
struct IsWireVersionOf<KVXUSB_DeviceConfiguration_02, _KVXUSB_DeviceConfiguration>
    : std::true_type {};

// The leading bytes of the current record as the older version (to answer an older request).
template <class Older, class Current>
Older CutToVersion(const Current& current) {
  static_assert(IsWireVersionOf<Older, Current>::value, "not a wire version of this record");
  static_assert(sizeof(Older) < sizeof(Current), "an older version is shorter");
  Older older;
  std::memcpy(&older, &current, sizeof(Older));
  return older;
}

// The current record from an older version; the fields the older one lacks are 0.
template <class Current, class Older>
Current WidenFromVersion(const Older& older) {
  static_assert(IsWireVersionOf<Older, Current>::value, "not a wire version of this record");
  static_assert(sizeof(Older) < sizeof(Current), "an older version is shorter");
  Current current;
  std::memset(&current, 0, sizeof(Current));
  std::memcpy(&current, &older, sizeof(Older));
  return current;
}

// A record from received bytes of any length: a shorter input leaves the rest 0, a longer one
// is cut. A null pointer gives an all-zero record.
template <class Record>
Record RecordFromBytes(const void* data, size_t size) {
  static_assert(std::is_trivially_copyable<Record>::value, "plain records only");
  Record record;
  std::memset(&record, 0, sizeof(Record));
  if (data != nullptr && size > 0) {
    std::memcpy(&record, data, size < sizeof(Record) ? size : sizeof(Record));
  }
  return record;
}

// A zero-filled record (what the manager hands to a device before it fills it).
template <class Record>
Record ZeroRecord() {
  return RecordFromBytes<Record>(nullptr, 0);
}

}  // namespace kvxusb
