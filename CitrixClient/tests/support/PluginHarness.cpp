/*
 * Builds little-endian packets for the tests, starts an engine host on the plug-in, and reduces
 * the chunks it wrote to sizes or one byte string. Request builders chain Packet calls and return
 * a plain vector. Load and open problems are recorded as test failures, not thrown here.
 */
#include "support/PluginHarness.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "EngineHost/HexText.h"

namespace vdtest {

std::wstring PluginPath() {
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  // Keeps the trailing separator; with none found, npos + 1 wraps to 0 and leaves the bare DLL
  // name.
  folder.resize(folder.find_last_of(L"\\/") + 1);
  return folder + L"XKVXNC2.DLL";
}

std::string HexOf(const std::vector<uint8_t>& bytes) { return enginehost::ToHex(bytes); }

Packet& Packet::U8(uint8_t value) {
  m_bytes.push_back(value);
  return *this;
}

Packet& Packet::U16(uint16_t value) {
  m_bytes.push_back(static_cast<uint8_t>(value));
  m_bytes.push_back(static_cast<uint8_t>(value >> 8));
  return *this;
}

Packet& Packet::U32(uint32_t value) {
  // Lowest byte first: 0x01020304 is appended as 04 03 02 01.
  for (int shift = 0; shift < 32; shift += 8) m_bytes.push_back(static_cast<uint8_t>(value >> shift));
  return *this;
}

Packet& Packet::Zeros(size_t count) {
  m_bytes.insert(m_bytes.end(), count, 0);
  return *this;
}

Packet& Packet::Raw(const std::vector<uint8_t>& bytes) {
  m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
  return *this;
}

std::vector<uint8_t> Request(uint32_t clientId, uint16_t methodId, uint32_t selector) {
  // The conversion operator copies the bytes out before the temporary Packet dies.
  return Packet().U32(clientId).U16(methodId).U32(selector);
}

std::vector<uint8_t> WrappedRequest(uint32_t clientId, uint16_t methodId, uint32_t selector) {
  // The 6 equals the bytes after it: 2 of method id plus 4 of selector.
  return Packet().U32(clientId).U16(400).U32(6).U16(methodId).U32(selector);
}

std::vector<uint8_t> Handshake(uint32_t version) { return Packet().U32(0).U16(0).U32(version); }

std::unique_ptr<enginehost::EngineHost> OpenPlugin(enginehost::EngineOptions options) {
  auto engine = std::make_unique<enginehost::EngineHost>(options);
  int status = engine->LoadPlugin(PluginPath());
  if (status != VD_STATUS_SUCCESS) {
    ADD_FAILURE() << "loading the plug-in failed: " << engine->LoadError();
    // ADD_FAILURE doesn't end the test, so callers still get a non-null host, here one never
    // opened.
    return engine;
  }
  status = engine->Open();
  if (status != VD_STATUS_SUCCESS) ADD_FAILURE() << "DriverOpen returned " << status;
  return engine;
}

std::vector<size_t> ChunkSizes(const std::vector<enginehost::WrittenChunk>& chunks) {
  std::vector<size_t> sizes;
  for (const auto& chunk : chunks) sizes.push_back(chunk.data.size());
  return sizes;
}

std::vector<uint8_t> Joined(const std::vector<enginehost::WrittenChunk>& chunks) {
  std::vector<uint8_t> bytes;
  // Chunk boundaries are lost here; ChunkSizes keeps them.
  for (const auto& chunk : chunks) bytes.insert(bytes.end(), chunk.data.begin(), chunk.data.end());
  return bytes;
}

}  // namespace vdtest
