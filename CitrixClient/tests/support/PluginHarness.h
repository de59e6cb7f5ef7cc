// What the plug-in's tests share: the real XKVXNC2.DLL in the engine host, packets built from
// hex or from little-endian fields, and the log records of this process.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "EngineHost/EngineHost.h"
#include "kvxusblb/testing/HexBytes.h"

namespace vdtest {

// XKVXNC2.DLL next to the test program.
std::wstring PluginPath();

// Bytes from hex text (blanks allowed); fails the test on bad text.
using kvxtest::Hex;
std::string HexOf(const std::vector<uint8_t>& bytes);

// A packet assembled from little-endian fields.
class Packet {
 public:
  Packet& U8(uint8_t value);
  Packet& U16(uint16_t value);
  Packet& U32(uint32_t value);
  Packet& Zeros(size_t count);
  Packet& Raw(const std::vector<uint8_t>& bytes);
  operator std::vector<uint8_t>() const { return m_bytes; }
  const std::vector<uint8_t>& Bytes() const { return m_bytes; }

 private:
  std::vector<uint8_t> m_bytes;
};

// A request {client id, method id, selector} with no arguments, plain or in a container.
std::vector<uint8_t> Request(uint32_t clientId, uint16_t methodId, uint32_t selector = 0);
std::vector<uint8_t> WrappedRequest(uint32_t clientId, uint16_t methodId, uint32_t selector = 0);
// The handshake {0, u16 0, version}.
std::vector<uint8_t> Handshake(uint32_t version = 1);

// The engine host with the plug-in loaded and opened (ADD_FAILURE when that fails).
std::unique_ptr<enginehost::EngineHost> OpenPlugin(enginehost::EngineOptions options = {});

// Chunk sizes of what was written.
std::vector<size_t> ChunkSizes(const std::vector<enginehost::WrittenChunk>& chunks);
// Concatenated data of the chunks.
std::vector<uint8_t> Joined(const std::vector<enginehost::WrittenChunk>& chunks);

}  // namespace vdtest
