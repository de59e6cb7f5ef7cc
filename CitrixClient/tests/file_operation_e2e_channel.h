// What the end-to-end file-operation tests share: the method ids, the records built and read
// as the remote side does, and that remote side itself, which delivers one request at a time
// through the engine host and joins the answer from the chunks the plug-in's poll wrote.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CommonLib/SHA256.h"
#include "EngineHost/EngineHost.h"
#include "RemoteProtocol/FileOperationRecords.h"
#include "support/PluginHarness.h"

namespace fileope2e {

using namespace RemoteProtocol;

// Turns a method id and its arguments into a channel packet and the plug-in's writes back into a
// typed record. RemoteSide::Call puts the header in front of the arguments, Deliver sends the
// packet, strips device events and parses the answer, and Answer::As copies its content into a
// record. ListCall, Open and Write build their requests on top of Call. Whatever was written since
// the last take counts as the answer to the one request just sent, so earlier output has to be
// taken before the next call.
constexpr uint32_t kClient = 3;
constexpr uint32_t kRecorder = 257;
constexpr uint32_t kMicrophone = 258;  // a device without a drive
// kContainer is no operation of its own: it is the outer id that Call puts around a wrapped
// request and by which Deliver recognises a wrapped answer.
constexpr uint16_t kOpen = 1, kList = 39, kCopyFromOpen = 40, kReadChunk = 41, kDelete = 43,
                   kListWithHeaders = 45, kCopyToOpen = 46, kWriteChunk = 47,
                   kListWithFolders = 429, kListWithOlympusHeaders = 434, kListWithBoth = 435,
                   kContainer = 400;

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::vector<uint8_t> Digest(const std::vector<uint8_t>& bytes) {
  SHA256 hash;
  hash.Update(bytes.data(), static_cast<uint32_t>(bytes.size()));
  std::vector<uint8_t> digest(SHA256::kDigestSize);
  hash.Finish(digest.data());
  return digest;
}

// A linear congruential sequence, so the same size and seed give the same bytes in each run.
// Unsigned arithmetic wraps at 32 bits: seed 4 gives x = 119106029, and x >> 16 = 1817 leaves 25
// as the first byte.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = seed;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}

// Copies the object's memory as it lies, padding included, so the record has to be trivially
// copyable and is best zeroed before its fields are set.
template <typename Record>
std::vector<uint8_t> BytesOf(const Record& record) {
  const auto* p = reinterpret_cast<const uint8_t*>(&record);
  return std::vector<uint8_t>(p, p + sizeof(Record));
}

template <typename Record>
std::unique_ptr<Record> Zeroed() {
  auto record = std::make_unique<Record>();
  std::memset(record.get(), 0, sizeof(Record));
  return record;
}

// Capacity counts characters, not bytes. Reading byte pairs, low byte first, works for an
// unaligned field, and the limit ends a text that has no NUL: 61 00 2e 00 00 00 gives "a.".
std::wstring FieldText(const void* field, size_t capacity) {
  const auto* bytes = static_cast<const uint8_t*>(field);
  std::wstring text;
  for (size_t i = 0; i < capacity; ++i) {
    const wchar_t c = static_cast<wchar_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

// One answer of the plug-in: {client id, method id, result, content}, unwrapped from its
// container when it came in one.
struct Answer {
  uint32_t clientId = 0;
  bool wrapped = false;
  uint16_t methodId = 0;
  uint32_t result = 0;
  std::vector<uint8_t> content;
  // Counted before device events are stripped, so writes that carried events are included.
  size_t chunks = 0;

  // A wrong content size fails the test but does not end it: the shorter of both sizes is copied,
  // and what a short answer lacks stays zero.
  template <typename Record>
  std::unique_ptr<Record> As() const {
    auto record = Zeroed<Record>();
    EXPECT_EQ(sizeof(Record), content.size()) << "content of method " << methodId;
    std::memcpy(record.get(), content.data(), std::min(sizeof(Record), content.size()));
    return record;
  }
};

// The same record serves both opens and the delete. A name that fills all kFileNameCapacity places
// leaves no NUL behind it, which one of the path tests relies on.
HidManagerRemote_CopyFileFromDeviceOpen_Request FileRequest(const std::wstring& name,
                                                            uint64_t transferId,
                                                            uint32_t hidDevId = kRecorder) {
  HidManagerRemote_CopyFileFromDeviceOpen_Request request;
  std::memset(&request, 0, sizeof(request));
  for (size_t i = 0; i < name.size() && i < kFileNameCapacity; ++i) {
    request.FileName[i] = static_cast<char16_t>(name[i]);
  }
  request.hidDevId = hidDevId;
  request.TransferId = transferId;
  return request;
}

// The remote side of one client id over the engine host.
class RemoteSide {
 public:
  explicit RemoteSide(enginehost::EngineHost& engineHost) : engine(engineHost) {}

  // Delivers one request {client, method, selector 0, arguments} and joins what came back.
  Answer Call(uint16_t methodId, const std::vector<uint8_t>& arguments, bool wrapped = false) {
    // The size in the container counts the inner request alone: with a 4-byte argument that is 2 +
    // 4 + 4 = 10, and the whole packet has 4 + 2 + 4 + 10 = 20 bytes.
    vdtest::Packet request;
    request.U16(methodId).U32(0).Raw(arguments);
    vdtest::Packet packet;
    packet.U32(kClient);
    if (wrapped) packet.U16(kContainer).U32(static_cast<uint32_t>(request.Bytes().size()));
    packet.Raw(request.Bytes());
    return Deliver(packet.Bytes());
  }
  Answer Deliver(const std::vector<uint8_t>& packet) {
    EXPECT_EQ(VD_STATUS_NO_DATA, engine.DeliverAndDrain(packet));
    const auto chunks = engine.TakeWritten();
    for (const auto& chunk : chunks) {
      EXPECT_LE(chunk.data.size(), engine.Options().maximumWriteSize);
    }
    std::vector<uint8_t> bytes = vdtest::Joined(chunks);
    // Device events that the plug-in sent meanwhile are not the answer.
    while (bytes.size() >= kEventMessageSize && bytes[4] == 200 && bytes[5] == 0) {
      events.emplace_back(bytes.begin(), bytes.begin() + kEventMessageSize);
      bytes.erase(bytes.begin(), bytes.begin() + kEventMessageSize);
    }
    Answer answer;
    answer.chunks = chunks.size();
    // The readers below move on even past the end and then return 0, so a cut-off answer shows up
    // as zero fields, and the check before the content is taken keeps the range valid.
    size_t at = 0;
    auto u16 = [&] {
      uint16_t v = 0;
      if (at + 2 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 2);
      at += 2;
      return v;
    };
    auto u32 = [&] {
      uint32_t v = 0;
      if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
      at += 4;
      return v;
    };
    answer.clientId = u32();
    answer.methodId = u16();
    if (answer.methodId == kContainer) {
      answer.wrapped = true;
      // The inner size counts from the inner method id, so together with the bytes read so far it
      // must reach exactly the end.
      const uint32_t inner = u32();
      EXPECT_EQ(bytes.size(), at + inner) << "container size";
      answer.methodId = u16();
    }
    answer.result = u32();
    if (at < bytes.size())
      answer.content.assign(bytes.begin() + static_cast<ptrdiff_t>(at), bytes.end());
    EXPECT_EQ(kClient, answer.clientId);
    return answer;
  }

  // Repeating the call with the same transfer id fetches the next chunk of that listing; a new id
  // starts a new one.
  Answer ListCall(uint16_t method, uint64_t transferId, uint32_t hidDevId = kRecorder) {
    HidManagerRemote_GetFileList_Request request{hidDevId, transferId};
    const bool wrapped =
        method == kListWithFolders || method == kListWithOlympusHeaders || method == kListWithBoth;
    Answer answer = Call(method, BytesOf(request), wrapped);
    EXPECT_EQ(method, answer.methodId);
    EXPECT_EQ(wrapped, answer.wrapped);
    EXPECT_EQ(0u, answer.result);
    return answer;
  }

  // Checks the transport result alone. Whether the file could be opened stands in the record's
  // Error, which is left to the caller.
  std::unique_ptr<HidManagerRemote_CopyFileFromDeviceOpen_Response> Open(
      uint16_t method, const HidManagerRemote_CopyFileFromDeviceOpen_Request& request) {
    Answer answer = Call(method, BytesOf(request));
    EXPECT_EQ(0u, answer.result);
    return answer.As<HidManagerRemote_CopyFileFromDeviceOpen_Response>();
  }

  std::unique_ptr<HidManagerRemote_CopyFileToDeviceWriteChunk_Response> Write(uint64_t transferId,
                                                                              uint8_t kind,
                                                                              const uint8_t* data,
                                                                              uint32_t size) {
    auto request = Zeroed<HidManagerRemote_CopyFileToDeviceWriteChunk_Request>();
    request->TransferId = transferId;
    request->Kind = kind;
    // The copy is limited to the Data field but DataSize below is not, so a test can claim more
    // than a chunk holds.
    if (size) std::memcpy(request->Data, data, std::min<uint32_t>(size, kWriteChunkCapacity));
    // An end chunk carries its digest in Data and leaves DataSize at 0.
    request->DataSize = kind == kFileRecordKindData ? size : 0;
    Answer answer = Call(kWriteChunk, BytesOf(*request));
    EXPECT_EQ(kWriteChunk, answer.methodId);
    EXPECT_EQ(0u, answer.result);
    return answer.As<HidManagerRemote_CopyFileToDeviceWriteChunk_Response>();
  }

  enginehost::EngineHost& engine;
  // Device event messages {client id, 200, 0, record} seen in front of answers.
  std::vector<std::vector<uint8_t>> events;
  static constexpr size_t kEventMessageSize = 4 + 6 + 292;
};

}  // namespace fileope2e
