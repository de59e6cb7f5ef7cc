// Argument and result records that the remote protocol defines for its methods (the device
// records themselves belong to the device library). All packed, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace RemoteProtocol {

#pragma pack(push, 1)

struct HidManagerRemote_GetSerialNumber {
  char text[25];  // NUL-terminated
};

// The three code-page values, in and out.
struct HidManagerRemote_ReadCodepage {
  uint16_t first;
  uint16_t second;
  uint8_t third;
};

struct HidManagerRemote_GetProductString {
  char text[40];  // NUL-terminated
};

struct HidManagerRemote_TransferSettings {
  uint32_t transferCode;
  uint8_t data[64];
};

struct HidManagerRemote_SetCommandModeEx {
  uint8_t Data1[64];
  uint8_t Data2[20];
  uint32_t Mode;
  uint32_t Data1Size;
  uint32_t Data2Size;
};

struct HidManagerRemote_UpgradeFirmware_Start {
  uint32_t TotalSize;  // bytes of the whole image
  uint8_t Sha1[20];    // SHA-1 digest of the whole image
};

constexpr uint32_t kFirmwareChunkCapacity = 1500;

struct HidManagerRemote_UpgradeFirmware_Chunk {
  uint8_t Data[kFirmwareChunkCapacity];
  uint32_t DataSize;    // valid bytes of Data as sent by the peer: check before use
  uint8_t IsLastChunk;  // nonzero on the last chunk
};

struct HidManagerRemote_GetLastButtonEvents {
  uint16_t first;
  uint16_t second;
};

struct KeyboardButtonConfigurationArgs {
  uint16_t uMod;
  uint16_t uUsage;
  uint32_t internalEvent;
  uint8_t reserved[4];  // neither read nor written by the client; 0 in its responses
};

struct OpenWithOrvelloAndQuenmarkAndDolvane4Args {
  int32_t bOlympusSupport;
  uint32_t OrvelloSupport;
  uint32_t QuenmarkSupport;
  uint32_t Dolvane4Support;
};

struct GetProtocolFeaturesResponse {
  uint32_t protocolLevel;
  uint64_t features;
  uint8_t reserved[92];
};

// UTF-16 text, NUL-terminated.
struct GetClientInfoResponse {
  char16_t text[256];
};

#pragma pack(pop)

static_assert(sizeof(HidManagerRemote_GetSerialNumber) == 25, "wire size");
static_assert(sizeof(HidManagerRemote_ReadCodepage) == 5, "wire size");
static_assert(sizeof(HidManagerRemote_GetProductString) == 40, "wire size");
static_assert(sizeof(HidManagerRemote_TransferSettings) == 68, "wire size");
static_assert(sizeof(HidManagerRemote_SetCommandModeEx) == 96, "wire size");
static_assert(sizeof(HidManagerRemote_UpgradeFirmware_Start) == 24, "wire size");
static_assert(sizeof(HidManagerRemote_UpgradeFirmware_Chunk) == 1505, "wire size");
static_assert(sizeof(HidManagerRemote_GetLastButtonEvents) == 4, "wire size");
static_assert(sizeof(KeyboardButtonConfigurationArgs) == 12, "wire size");
static_assert(sizeof(OpenWithOrvelloAndQuenmarkAndDolvane4Args) == 16, "wire size");
static_assert(sizeof(GetProtocolFeaturesResponse) == 104, "wire size");
static_assert(sizeof(GetClientInfoResponse) == 512, "wire size");
static_assert(offsetof(HidManagerRemote_SetCommandModeEx, Mode) == 84, "wire offset");
static_assert(offsetof(HidManagerRemote_SetCommandModeEx, Data2Size) == 92, "wire offset");
static_assert(offsetof(HidManagerRemote_UpgradeFirmware_Chunk, DataSize) == 1500, "wire offset");
static_assert(offsetof(HidManagerRemote_UpgradeFirmware_Chunk, IsLastChunk) == 1504, "wire offset");
static_assert(offsetof(GetProtocolFeaturesResponse, features) == 4, "wire offset");

}  // namespace RemoteProtocol
