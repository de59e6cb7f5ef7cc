// Writes the seed inputs of the protocol fuzzers into the folder given as the only argument:
// the probe, handshakes, short packets, and every method's request plain, wrapped, cut short
// and with trailing bytes. Each seed is one channel packet {u32 client id, payload}.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "RemoteProtocol/RemoteContainerMessage.h"
#include "RemoteProtocol/WireBytes.h"

using namespace RemoteProtocol;

namespace {

std::string g_folder;
int g_count = 0;

void WriteSeed(std::vector<uint8_t> bytes) {
#ifdef KVX_FUZZ_SEED_SETTINGS_BYTE
  // The methods fuzzer reads a settings byte first: a file-operation client and three records.
  bytes.insert(bytes.begin(), static_cast<uint8_t>(0x07));
#endif
  std::string path = g_folder + "/seed-" + std::to_string(g_count++);
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
}

std::vector<uint8_t> Packet(uint32_t clientId, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> bytes;
  AppendWire(bytes, clientId);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

std::vector<uint8_t> Request(uint16_t methodId, uint32_t selector, size_t argumentBytes) {
  std::vector<uint8_t> bytes;
  AppendWire(bytes, methodId);
  AppendWire(bytes, selector);
  for (size_t i = 0; i < argumentBytes; ++i) bytes.push_back(static_cast<uint8_t>(i * 7 + 1));
  return bytes;
}

struct MethodShape {
  uint16_t id;
  size_t argumentBytes;
};

// Argument sizes of the methods the client knows.
const MethodShape kMethods[] = {
    {1, 4},     {2, 0},    {3, 0},    {4, 0},    {5, 0},     {6, 0},    {7, 12},  {8, 8},
    {9, 4},     {10, 8},   {11, 4},   {12, 4},   {13, 0},    {14, 72},  {15, 0},  {16, 0},
    {17, 4},    {18, 0},   {19, 5},   {20, 5},   {21, 0},    {22, 4},   {23, 4},  {24, 0},
    {25, 0},    {26, 4},   {27, 0},   {28, 4},   {29, 0},    {30, 0},   {31, 68}, {32, 96},
    {33, 8},    {34, 4},   {35, 24},  {36, 1505}, {37, 0},   {38, 8},   {39, 12}, {40, 532},
    {41, 8},    {42, 0},   {43, 532}, {44, 0},   {45, 12},   {46, 532}, {47, 4913},
    {401, 4},   {402, 0},  {403, 0},  {404, 0},  {405, 76},  {406, 0},  {407, 0}, {408, 0},
    {409, 0},   {410, 16}, {411, 4},  {412, 16}, {413, 4},   {414, 16}, {415, 4}, {416, 16},
    {417, 4},   {418, 4},  {419, 0},  {420, 12}, {423, 104}, {424, 0},  {425, 4}, {426, 0},
    {427, 0},   {428, 16}, {429, 12}, {430, 0},  {431, 0},   {432, 0},  {433, 0}, {434, 12},
    {435, 12},  {436, 0},  {437, 0},  {438, 0},  {439, 0},   {440, 0},  {999, 0}, {400, 0},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
    return 2;
  }
  g_folder = argv[1];

  WriteSeed({0x2A});
  WriteSeed({0x2B});
  WriteSeed({1, 0, 0});
  WriteSeed(Packet(0, {0, 0, 1, 0, 0, 0}));
  WriteSeed(Packet(0, {0, 0, 2, 0, 0, 0}));
  WriteSeed(Packet(0, {0, 0, 1}));
  WriteSeed(Packet(5, {1, 0}));

  for (const MethodShape& method : kMethods) {
    std::vector<uint8_t> request = Request(method.id, 256, method.argumentBytes);
    WriteSeed(Packet(7, request));
    WriteSeed(Packet(7, RemoteContainerMessage::Wrap(request)));
    if (method.argumentBytes > 0) {
      std::vector<uint8_t> shortRequest(request.begin(), request.end() - 1);
      WriteSeed(Packet(7, shortRequest));
    }
    std::vector<uint8_t> longer = RemoteContainerMessage::Wrap(request);
    longer.insert(longer.end(), {0xEE, 0xEE, 0xEE});
    WriteSeed(Packet(7, longer));
  }

  // Containers whose announced size does not match what is present.
  std::vector<uint8_t> container = RemoteContainerMessage::Wrap(Request(7, 0, 12));
  WriteSeed(Packet(3, std::vector<uint8_t>(container.begin(), container.end() - 2)));
  std::vector<uint8_t> huge = container;
  WriteWire<uint32_t>(huge.data() + 2, 0xFFFFFFFFu);
  WriteSeed(Packet(3, huge));
  for (uint32_t inner = 0; inner < 6; ++inner) {
    std::vector<uint8_t> tiny = container;
    WriteWire<uint32_t>(tiny.data() + 2, inner);
    WriteSeed(Packet(3, tiny));
  }
  std::printf("%d seeds written to %s\n", g_count, g_folder.c_str());
  return 0;
}
