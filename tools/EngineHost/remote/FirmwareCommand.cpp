// The script command that sends a firmware image as the far side does:
//   firmware CLIENT SELECTOR FILE
// reads the image from FILE (a Windows path; it may contain blanks), announces it to remote
// client CLIENT for the devices of SELECTOR (method 35: size and SHA-1 digest) and sends it in
// pieces of at most 1500 bytes (method 36), the last one marked; the plug-in starts the upgrade
// on the last piece. Each message is delivered like "in", so the answers are traced as they
// come. CLIENT and SELECTOR are decimal or 0x-prefixed hexadecimal.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "CommonLib/SHA1.h"
#include "EngineHost/CommandTable.h"
#include "EngineHost/ScriptWords.h"
#include "RemoteProtocol/HidManagerRemoteMethodId.h"
#include "RemoteProtocol/HidManagerRemoteRecords.h"
#include "RemoteProtocol/RemoteHidMessage.h"
#include "RemoteProtocol/WireBytes.h"

namespace enginehost {
namespace {

using RemoteProtocol::HidManagerRemote_UpgradeFirmware_Chunk;
using RemoteProtocol::HidManagerRemote_UpgradeFirmware_Start;
using RemoteProtocol::kFirmwareChunkCapacity;

bool ReadImage(const std::string& path, std::vector<uint8_t>& image) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  image.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

// The channel packet of one request of remote client `client`.
std::vector<uint8_t> Packet(uint32_t client, const std::vector<uint8_t>& request) {
  std::vector<uint8_t> packet;
  RemoteProtocol::AppendWire(packet, client);
  packet.insert(packet.end(), request.begin(), request.end());
  return packet;
}

std::vector<uint8_t> StartRequest(uint32_t selector, const std::vector<uint8_t>& image) {
  RemoteProtocol::RemoteHidMessage<HidManagerRemote_UpgradeFirmware_Start> request;
  request.methodId = static_cast<uint16_t>(HidManagerRemoteMethodId::UpgradeFirmwareStart);
  request.hidDevIdOrIndex = selector;
  HidManagerRemote_UpgradeFirmware_Start& start = request.Get<0>();
  start.TotalSize = static_cast<uint32_t>(image.size());
  SHA1 digest;
  digest.Input(image.data(), static_cast<uint32_t>(image.size()));
  digest.Result(start.Sha1);
  return request.Encode();
}

std::vector<uint8_t> ChunkRequest(uint32_t selector, const uint8_t* data, uint32_t size,
                                  bool last) {
  RemoteProtocol::RemoteHidMessage<HidManagerRemote_UpgradeFirmware_Chunk> request;
  request.methodId = static_cast<uint16_t>(HidManagerRemoteMethodId::UpgradeFirmwareChunk);
  request.hidDevIdOrIndex = selector;
  HidManagerRemote_UpgradeFirmware_Chunk& chunk = request.Get<0>();
  if (size > 0) std::memcpy(chunk.Data, data, size);
  chunk.DataSize = size;
  chunk.IsLastChunk = last ? 1 : 0;
  return request.Encode();
}

std::string CommandFirmware(ScriptContext& context, const std::string& args) {
  std::istringstream words(args);
  std::string clientText, selectorText;
  words >> clientText >> selectorText;
  std::string rest;
  std::getline(words, rest);
  std::string path = Trimmed(rest);
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"') {
    path = path.substr(1, path.size() - 2);
  }
  if (path.empty()) return "expects CLIENT SELECTOR FILE";
  uint32_t client = 0, selector = 0;
  if (!ParseNumber(clientText, 0xFFFFFFFFu, client)) return "bad client id: " + clientText;
  if (!ParseNumber(selectorText, 0xFFFFFFFFu, selector)) return "bad selector: " + selectorText;
  std::vector<uint8_t> image;
  if (!ReadImage(path, image)) return "cannot read the image " + path;
  if (image.size() > 0xFFFFFFFFull) return "the image is too large";

  std::string error = DeliverPacket(context, Packet(client, StartRequest(selector, image)));
  // An empty image still ends with a last piece (of no bytes), as the far side sends it.
  for (size_t offset = 0; error.empty();) {
    const uint32_t size =
        static_cast<uint32_t>(std::min<size_t>(kFirmwareChunkCapacity, image.size() - offset));
    const bool last = offset + size == image.size();
    error = DeliverPacket(context,
                          Packet(client, ChunkRequest(selector, image.data() + offset, size, last)));
    offset += size;
    if (last) break;
  }
  return error;
}

void AddFirmwareCommands(CommandTable& table) {
  table.Add("firmware",
            "CLIENT SELECTOR FILE  send the image in FILE as a firmware upgrade (methods 35 and "
            "36) to remote client CLIENT for the devices of SELECTOR",
            CommandFirmware);
}

const CommandSetRegistration kFirmwareCommands(&AddFirmwareCommands);

}  // namespace
}  // namespace enginehost
