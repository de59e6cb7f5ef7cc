// Wire records of the file operations on recorder drives (methods 39-47, 429, 434, 435).
// Wide characters are 16-bit units; texts in fixed fields are NUL-terminated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace RemoteProtocol {

constexpr uint32_t kFileNameCapacity = 260;
constexpr uint32_t kFileErrorMessageCapacity = 1000;
constexpr uint32_t kBasicFileListCapacity = 100;
constexpr uint32_t kHeaderFileListCapacity = 25;
constexpr uint32_t kReadChunkCapacity = 200000;
constexpr uint32_t kWriteChunkCapacity = 4900;

// Kinds of a list or read-chunk response and of a write-chunk request.
constexpr uint8_t kFileRecordKindData = 0;
constexpr uint8_t kFileRecordKindEnd = 1;
constexpr uint8_t kFileRecordKindError = 2;

#pragma pack(push, 1)

struct HidManagerRemote_GetFileList_Request {
  uint32_t hidDevId;
  uint64_t TransferId;
};

struct HidManagerRemote_GetFileList_BasicFileInfo {
  char16_t FileName[kFileNameCapacity];  // the name alone
  uint64_t FileSize;
  uint64_t LastWriteTime;  // FILETIME
};

struct HidManagerRemote_GetFileList_FileInfoWithHeader {
  char16_t FileName[kFileNameCapacity];  // path relative to the drive root
  uint64_t FileSize;
  uint64_t LastWriteTime;
  uint64_t CreationTime;
  uint16_t PresenceFlags;  // bit 0-2 header #1-#3, bit 3 compression mode
  uint8_t Header1[512];
  uint8_t Header2[512];
  uint8_t Header3[512];
  uint16_t CompressionMode;
};

// {u64 TransferId, u8 kind, then entries[Count] and u32 ActualFileCount (kind 0) or u32 error
// code and a wide message filling the rest (kind 2)}.
template <typename FileInfo, uint32_t Count>
struct HidManagerRemote_GetFileList_ResponseTemplate {
  static constexpr uint32_t kEntryCount = Count;
  static constexpr uint32_t kMessageCapacity =
      static_cast<uint32_t>(sizeof(FileInfo) * Count / sizeof(char16_t));
  struct ErrorBody {
    uint32_t ErrorCode;
    char16_t ErrorMessage[kMessageCapacity];
  };
  struct EntriesBody {
    FileInfo Entries[Count];
    uint32_t ActualFileCount;
  };
  uint64_t TransferId;
  uint8_t Kind;
  union {
    EntriesBody Data;
    ErrorBody Error;
  };
};

using HidManagerRemote_GetFileList_BasicResponse =
    HidManagerRemote_GetFileList_ResponseTemplate<HidManagerRemote_GetFileList_BasicFileInfo,
                                                  kBasicFileListCapacity>;
using HidManagerRemote_GetFileList_HeaderResponse =
    HidManagerRemote_GetFileList_ResponseTemplate<HidManagerRemote_GetFileList_FileInfoWithHeader,
                                                  kHeaderFileListCapacity>;

// Also the layout of the delete request.
struct HidManagerRemote_CopyFileFromDeviceOpen_Request {
  char16_t FileName[kFileNameCapacity];  // relative to the drive root
  uint32_t hidDevId;
  uint64_t TransferId;
};
using HidManagerRemote_DeleteFileOnDevice_Request = HidManagerRemote_CopyFileFromDeviceOpen_Request;

// The answer to both opens.
struct HidManagerRemote_CopyFileFromDeviceOpen_Response {
  uint64_t TransferId;
  uint64_t FileSize;
  uint32_t Error;
  char16_t ErrorMessage[kFileErrorMessageCapacity];
};

struct HidManagerRemote_CopyFileFromDeviceReadChunk_Response {
  uint64_t TransferId;
  uint8_t Kind;  // 0 data, 1 end of file (Data starts with the SHA-256), 2 error
  // The error message ends before ActualDataSize, so that the record keeps its size.
  struct ErrorBody {
    uint32_t ErrorCode;
    char16_t ErrorMessage[(kReadChunkCapacity - sizeof(uint32_t)) / sizeof(char16_t)];
  };
  union {
    uint8_t Data[kReadChunkCapacity];
    ErrorBody Error;
  };
  uint32_t ActualDataSize;
};

struct HidManagerRemote_CopyFileToDeviceWriteChunk_Request {
  uint64_t TransferId;
  uint8_t Kind;  // 0 data, 1 end (Data starts with the sender's SHA-256)
  uint8_t Data[kWriteChunkCapacity];
  uint32_t DataSize;  // as sent by the peer: check against kWriteChunkCapacity before use
};

// Also the delete response.
struct HidManagerRemote_CopyFileToDeviceWriteChunk_Response {
  uint64_t TransferId;
  uint32_t Error;
  char16_t ErrorMessage[kFileErrorMessageCapacity];
};
using HidManagerRemote_DeleteFileOnDevice_Response =
    HidManagerRemote_CopyFileToDeviceWriteChunk_Response;

#pragma pack(pop)

static_assert(sizeof(HidManagerRemote_GetFileList_Request) == 12, "wire size");
static_assert(sizeof(HidManagerRemote_GetFileList_BasicFileInfo) == 536, "wire size");
static_assert(sizeof(HidManagerRemote_GetFileList_FileInfoWithHeader) == 2084, "wire size");
static_assert(sizeof(HidManagerRemote_GetFileList_BasicResponse) == 53613, "wire size");
static_assert(sizeof(HidManagerRemote_GetFileList_HeaderResponse) == 52113, "wire size");
static_assert(HidManagerRemote_GetFileList_BasicResponse::kMessageCapacity == 26800, "wire size");
static_assert(HidManagerRemote_GetFileList_HeaderResponse::kMessageCapacity == 26050, "wire size");
static_assert(sizeof(HidManagerRemote_CopyFileFromDeviceOpen_Request) == 532, "wire size");
static_assert(sizeof(HidManagerRemote_CopyFileFromDeviceOpen_Response) == 2020, "wire size");
static_assert(sizeof(HidManagerRemote_CopyFileFromDeviceReadChunk_Response) == 200013,
              "wire size");
static_assert(sizeof(HidManagerRemote_CopyFileToDeviceWriteChunk_Request) == 4913, "wire size");
static_assert(sizeof(HidManagerRemote_CopyFileToDeviceWriteChunk_Response) == 2012, "wire size");

static_assert(offsetof(HidManagerRemote_GetFileList_FileInfoWithHeader, PresenceFlags) == 544,
              "wire offset");
static_assert(offsetof(HidManagerRemote_GetFileList_FileInfoWithHeader, Header1) == 546,
              "wire offset");
static_assert(offsetof(HidManagerRemote_GetFileList_FileInfoWithHeader, CompressionMode) == 2082,
              "wire offset");
static_assert(offsetof(HidManagerRemote_GetFileList_BasicResponse, Kind) == 8, "wire offset");
static_assert(offsetof(HidManagerRemote_GetFileList_BasicResponse, Data.ActualFileCount) == 53609,
              "wire offset");
static_assert(offsetof(HidManagerRemote_GetFileList_HeaderResponse, Data.ActualFileCount) == 52109,
              "wire offset");
static_assert(offsetof(HidManagerRemote_GetFileList_HeaderResponse, Error.ErrorMessage) == 13,
              "wire offset");
static_assert(offsetof(HidManagerRemote_CopyFileFromDeviceOpen_Request, hidDevId) == 520,
              "wire offset");
static_assert(offsetof(HidManagerRemote_CopyFileFromDeviceOpen_Response, ErrorMessage) == 20,
              "wire offset");
static_assert(offsetof(HidManagerRemote_CopyFileFromDeviceReadChunk_Response, Error.ErrorMessage) ==
                  13,
              "wire offset");
static_assert(offsetof(HidManagerRemote_CopyFileFromDeviceReadChunk_Response, ActualDataSize) ==
                  200009,
              "wire offset");
static_assert(offsetof(HidManagerRemote_CopyFileToDeviceWriteChunk_Request, DataSize) == 4909,
              "wire offset");
static_assert(offsetof(HidManagerRemote_CopyFileToDeviceWriteChunk_Response, ErrorMessage) == 12,
              "wire offset");

}  // namespace RemoteProtocol
