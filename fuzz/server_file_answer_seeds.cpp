// Writes seed inputs of the file-answer fuzzer into the folder given as the only argument: for
// every method a whole answer of its record size with the expected transfer id (the listings
// with two entries, a read chunk with data, an end and an error chunk), and the same cut short.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "SeedCorpus.h"

#include "RemoteProtocol/FileOperationRecords.h"

namespace {

using Input = std::vector<uint8_t>;
using namespace RemoteProtocol;

constexpr uint64_t kTransferId = 7;

// Byte 0 picks the method by its index in the fuzzer's table; the transfer id is 7.
Input Answer(uint8_t index, uint16_t methodId, size_t recordSize) {
  Input input(1 + 6 + recordSize, 0);
  input[0] = index;
  std::memcpy(&input[1], &methodId, sizeof(methodId));
  std::memcpy(&input[7], &kTransferId, sizeof(kTransferId));
  return input;
}

void Put32(Input& input, size_t recordOffset, uint32_t value) {
  std::memcpy(&input[7 + recordOffset], &value, sizeof(value));
}

std::vector<Input> Seeds() {
  std::vector<Input> seeds;
  const struct {
    uint8_t index;
    uint16_t methodId;
    size_t size;
    size_t countOffset;
  } lists[] = {
      {0, 39, sizeof(HidManagerRemote_GetFileList_BasicResponse),
       offsetof(HidManagerRemote_GetFileList_BasicResponse, Data.ActualFileCount)},
      {1, 45, sizeof(HidManagerRemote_GetFileList_HeaderResponse),
       offsetof(HidManagerRemote_GetFileList_HeaderResponse, Data.ActualFileCount)},
      {4, 435, sizeof(HidManagerRemote_GetFileList_HeaderResponse),
       offsetof(HidManagerRemote_GetFileList_HeaderResponse, Data.ActualFileCount)},
  };
  for (const auto& list : lists) {
    Input whole = Answer(list.index, list.methodId, list.size);
    whole[7 + 9] = 'a';
    Put32(whole, list.countOffset, 2);
    seeds.push_back(whole);
  }
  using Open = HidManagerRemote_CopyFileFromDeviceOpen_Response;
  seeds.push_back(Answer(5, 40, sizeof(Open)));
  seeds.push_back(Answer(6, 46, sizeof(Open)));
  using Chunk = HidManagerRemote_CopyFileFromDeviceReadChunk_Response;
  for (uint8_t kind : {kFileRecordKindData, kFileRecordKindEnd, kFileRecordKindError}) {
    Input chunk = Answer(7, 41, sizeof(Chunk));
    chunk[7 + 8] = kind;
    if (kind == kFileRecordKindData) Put32(chunk, offsetof(Chunk, ActualDataSize), 1000);
    seeds.push_back(chunk);
  }
  using Status = HidManagerRemote_CopyFileToDeviceWriteChunk_Response;
  seeds.push_back(Answer(8, 43, sizeof(Status)));
  seeds.push_back(Answer(9, 47, sizeof(Status)));
  const size_t whole = seeds.size();
  for (size_t i = 0; i < whole; ++i) {
    Input cut = seeds[i];
    cut.resize(cut.size() / 2);
    seeds.push_back(cut);
  }
  return seeds;
}

}  // namespace

int main(int argc, char** argv) { return kvxfuzz::WriteSeedCorpus(argc, argv, Seeds()); }
