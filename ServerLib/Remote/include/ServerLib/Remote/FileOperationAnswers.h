// The answers of the next hop to the file-operation requests (listings 39, 45, 429, 434, 435;
// opens 40 and 46; read chunks 41; deletes 43 and write chunks 47), read as the remote file
// operations need them, and the operations a client offers by its protocol level.
//
// Every decoder takes one response as the server's request path hands it over (unwrapped:
// {u16 method id, u32 result, record}) and the step's transfer id, and gives either the answer's
// content or the one fault that makes it unusable. Nothing is read past the response, and every
// text the peer sent is read within its field: a text without its NUL is a fault, not a read
// beyond the field.
//
// OS-free: built natively for the fuzzers as well.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "RemoteProtocol/FileOperationRecords.h"
#include "ServerLib/Remote/ClientProtocolGeneration.h"

namespace ServerRemote {

// The file-operation mask bits a client of this protocol state offers (basic operations 0x1,
// listings with headers 0x2, with the recorder sub-folders 0x4, with the other header reader
// 0x8).
uint32_t FileOperationsOffered(const ClientProtocolState& state);

// Why an answer cannot be used. The first that applies, in this order.
enum class FileAnswerFault : uint8_t {
  None,
  RequestFailed,     // short head, another method, the dispatcher's 301, a nonzero result, or
                     // a record shorter than its size while the result says success
  TransferId,        // the answer belongs to another transfer
  UnknownKind,       // a kind byte the record does not define
  EmptyData,         // a data chunk of no bytes: a peer sending it would never end the copy
  CountOverCapacity, // more entries than the record holds
  SizeOverCapacity,  // more data bytes than the record holds
  Unterminated,      // a file name or error text without NUL in its field
};

// What the server's request path gave: the status for a failed request (11 when nothing came
// back), else the decoder's fault.
struct FileAnswerHead {
  FileAnswerFault fault = FileAnswerFault::None;
  uint32_t status = 0;   // with RequestFailed: the response's result, or 11
  uint8_t kind = 0;      // the kind byte, where the record has one
  bool Ok() const { return fault == FileAnswerFault::None; }
};

// An error the client reported inside its record.
struct PeerFileError {
  uint32_t code = 0;
  std::u16string message;
};

// One entry of a listing, either kind.
struct RemoteFileEntry {
  std::u16string name;
  uint64_t size = 0;
  uint64_t lastWriteTime = 0;
  uint64_t creationTime = 0;  // 0 in the basic listing
  uint16_t presenceFlags = 0;  // 0 in the basic listing
  std::array<uint8_t, 512> header1{};
  std::array<uint8_t, 512> header2{};
  std::array<uint8_t, 512> header3{};
  uint16_t compressionMode = 0;
};

constexpr uint16_t kHeader1Present = 0x1;
constexpr uint16_t kHeader2Present = 0x2;
constexpr uint16_t kHeader3Present = 0x4;
constexpr uint16_t kCompressionModePresent = 0x8;

// A listing chunk: kind 0 with its entries, or kind 2 with the client's error.
struct FileListAnswer : FileAnswerHead {
  std::vector<RemoteFileEntry> entries;
  PeerFileError error;
};

// Reads a listing answer of method 39 (basic record) or 45, 429, 434, 435 (record with headers).
FileListAnswer DecodeFileListAnswer(uint16_t methodId, const uint8_t* data, size_t size,
                                    uint64_t transferId);

// The answer to an open (40, 46): the file size and the client's error (0 success).
struct FileOpenAnswer : FileAnswerHead {
  uint64_t fileSize = 0;
  PeerFileError error;
};

FileOpenAnswer DecodeFileOpenAnswer(uint16_t methodId, const uint8_t* data, size_t size,
                                    uint64_t transferId);

// A read chunk (41): kind 0 data (a view into the response, valid while it lives), kind 1 the
// end with the file's SHA-256, kind 2 the client's error.
struct ReadChunkAnswer : FileAnswerHead {
  const uint8_t* data = nullptr;
  uint32_t dataSize = 0;
  std::array<uint8_t, 32> digest{};
  PeerFileError error;
};

ReadChunkAnswer DecodeReadChunkAnswer(const uint8_t* data, size_t size, uint64_t transferId);

// The answer to a delete (43) or a write chunk (47): the client's error (0 success).
struct FileStatusAnswer : FileAnswerHead {
  PeerFileError error;
};

FileStatusAnswer DecodeFileStatusAnswer(uint16_t methodId, const uint8_t* data, size_t size,
                                        uint64_t transferId);

// A head for a request that gave nothing back at all.
FileAnswerHead NoAnswer();

}  // namespace ServerRemote
