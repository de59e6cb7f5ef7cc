// Writes seed inputs of the server response fuzzer into the folder given as the only argument:
// for every method row, its own whole answer (the right content size, lists with two records),
// the same answer cut short, and the dispatcher's 301 in its place; plus a device event with a
// drive text and a reconnect signal.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "SeedCorpus.h"

#include "RemoteProtocol/DeviceCallbackParams.h"
#include "RemoteProtocol/HidManagerRemoteMethods.h"

namespace {

using Input = std::vector<uint8_t>;
using RemoteProtocol::HidManagerRemoteMethods;

Input Head(uint8_t armed, uint16_t methodId, uint32_t result) {
  Input input{armed};
  RemoteProtocol::AppendWire(input, methodId);
  RemoteProtocol::AppendWire(input, result);
  return input;
}

std::vector<Input> Seeds() {
  std::vector<Input> seeds;
  for (size_t i = 0; i < HidManagerRemoteMethods::kCount; ++i) {
    const RemoteProtocol::RemoteMethodInfo& info = HidManagerRemoteMethods::kInfos[i];
    const uint8_t armed = static_cast<uint8_t>(i);
    Input whole = Head(armed, info.methodId, 0);
    if (info.kind == RemoteProtocol::RemoteMethodKind::VectorResponse) {
      RemoteProtocol::AppendWire(whole, uint32_t{2});
      whole.resize(whole.size() + 2 * 260, 0x41);
    } else {
      whole.resize(whole.size() + (info.responseSize != 0 ? info.responseSize : 40), 0x41);
    }
    seeds.push_back(whole);
    Input cut = whole;
    cut.resize(cut.size() / 2);
    seeds.push_back(cut);
    seeds.push_back(Head(armed, 301, 0));
  }
  // A whole extended device record (sizes 840 and 16, its check word) and a combined
  // initialisation result with one description.
  Input extended = Head(0, 430, 0);
  for (uint32_t field : {884u, 840u, 16u}) RemoteProtocol::AppendWire(extended, field);
  extended.resize(extended.size() + 884, 0);
  RemoteProtocol::AppendWire(extended, ~840u ^ 16u);
  seeds.push_back(extended);
  Input combined = Head(0, 433, 0);
  for (uint32_t field : {0u, 1u, 1u}) RemoteProtocol::AppendWire(combined, field);
  combined.resize(combined.size() + 20, 0x42);
  seeds.push_back(combined);
  RemoteProtocol::DeviceCallbackParams params{};
  params.uMsg = RemoteProtocol::kDeviceMessageDriveReady;
  params.StringParamReplaceWhichParam = RemoteProtocol::kStringParamReplacesParam1;
  std::memcpy(params.StringParam, "F:\\KRT\\", 8);
  Input event{0};
  const std::vector<uint8_t> message = RemoteProtocol::BuildDeviceEventMessage(params);
  event.insert(event.end(), message.begin(), message.end());
  seeds.push_back(event);
  seeds.push_back(Head(0, 300, 0));
  return seeds;
}

}  // namespace

int main(int argc, char** argv) { return kvxfuzz::WriteSeedCorpus(argc, argv, Seeds()); }
