// Hands arbitrary pipe messages to the server end as its reader thread would: sorts them, lets
// the waiters keep or drop them, reads a kept response through every method's reader (and a
// device info's text as the caller gets it), and prepares the callback of every event with each
// drive form. Checks that short, foreign and dispatcher answers give 11, that a valid response
// gives its result field back, that a list never holds more records than arrived, and that
// every text ends inside its field.
//
// Every response also goes through the readers of the device-operation extension's answers:
// a raw answer's data lie inside the response, an extended record is taken only when its sizes
// fit the data, a combined result holds no description that did not arrive whole, and a
// client's text ends before its field does.
//
// Input: byte 0 picks the armed method (an index into the rows), the rest is one pipe message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

#include "RemoteProtocol/HidManagerRemoteMethods.h"
#include "ServerLib/Remote/CommandModeExRecord.h"
#include "ServerLib/Remote/RemoteDeviceRecords.h"
#include "ServerLib/Remote/RemoteEventIntake.h"
#include "ServerLib/Remote/RemoteExtensionAnswers.h"
#include "ServerLib/Remote/RemoteResponseReader.h"
#include "ServerLib/Remote/ResponseWaiters.h"

namespace {

using RemoteProtocol::HidManagerRemoteMethods;
using ServerRemote::RemoteResponseReader;
using ServerRemote::RemoteResultFamily;

void Check(bool condition) {
  if (!condition) std::abort();
}

// The status a valid response must give; 11 when the head is missing, another id or 301.
template <typename Row>
std::optional<uint32_t> HeadStatus(const uint8_t* data, size_t size) {
  uint16_t methodId = 0;
  uint32_t result = 0;
  if (!RemoteProtocol::ReadResponseHead(data, size, methodId, result)) return ERR_FAILURE;
  if (methodId != Row::kMethodId) return ERR_FAILURE;
  return result;
}

template <typename Row>
void ReadThrough(const uint8_t* data, size_t size) {
  using Reader = RemoteResponseReader<Row>;
  const std::optional<uint32_t> head = HeadStatus<Row>(data, size);
  if constexpr (Reader::kFamily == RemoteResultFamily::Action) {
    Check(Reader::Read(data, size) == *head);
  } else if constexpr (Reader::kFamily == RemoteResultFamily::List) {
    typename Row::ResultType list;
    const uint32_t status = Reader::Read(data, size, list);
    Check(status == *head);
    const size_t arrived = size < 10 ? 0 : (size - 10) / sizeof(list[0]);
    Check(list.size() <= arrived);
  } else if constexpr (Reader::kFamily == RemoteResultFamily::Raw) {
    typename Row::ResultType bytes;
    Check(Reader::Read(data, size, bytes) == *head);
    Check(bytes.size() <= size);
  } else {
    typename Row::ResultType record;
    std::memset(&record, 0, sizeof(record));
    const uint32_t status = Reader::Read(data, size, record);
    const bool shortFixed =
        Reader::kFamily == RemoteResultFamily::Fixed && size < Reader::kFullResponseSize;
    if (shortFixed && *head == ERR_NONE) {
      Check(status == ERR_FAILURE);
    } else {
      Check(status == *head);
    }
    using Result = typename Row::ResultType;
    if constexpr (std::is_same<Result, _KVXUSB_DeviceInfo>::value ||
                  std::is_same<Result, KVXUSB_DeviceInfo_01>::value ||
                  std::is_same<Result, KVXUSB_DeviceInfo_02>::value) {
      // The device text as the caller gets it: terminated inside its field, rewritten or not.
      _KVXUSB_DeviceInfo info;
      ServerRemote::CopyIntoCallerRecord(record, info);
      ServerRemote::PrepareDeviceInfoText(info, ServerRemote::ClientDriveForm::Client);
      Check(std::memchr(info.strDeviceData, 0, sizeof(info.strDeviceData)) != nullptr);
    }
    if constexpr (std::is_same<Result, RemoteProtocol::HidManagerRemote_SetCommandModeEx>::value) {
      // Whatever sizes came back, the copy stays inside blocks of the fields' sizes.
      const auto sent = ServerRemote::BuildCommandModeExRecord(record.Mode, nullptr, nullptr);
      uint8_t block1[64];
      uint8_t block2[20];
      ServerRemote::CopyCommandModeExBack(sent, record, block1, block2);
    }
  }
}

void CheckEvent(ServerRemote::RemoteEvent event) {
  for (auto form : {ServerRemote::ClientDriveForm::Unchanged, ServerRemote::ClientDriveForm::TsClient,
                    ServerRemote::ClientDriveForm::Client}) {
    ServerRemote::RemoteEvent copy = event;
    const auto call = ServerRemote::PrepareDeviceCallback(copy, form);
    if (!call) continue;
    Check(std::memchr(copy.DeviceCallback.StringParam, 0, sizeof(copy.DeviceCallback.StringParam)) !=
          nullptr);
  }
}

void CheckExtensionAnswers(const uint8_t* message, size_t size) {
  for (uint16_t id : {uint16_t{430}, uint16_t{431}, uint16_t{433}}) {
    const ServerRemote::RawAnswer answer = ServerRemote::ReadRawAnswer(id, message, size);
    if (!answer.data) {
      Check(answer.code == ERR_FAILURE);
      continue;
    }
    Check(answer.data->size() + 6 == size);
    const std::vector<uint8_t>& data = *answer.data;
    if (id == 433) {
      const auto result = ServerRemote::CombinedInitializationToLocal(data.data(), data.size());
      Check(!result || result->descriptions.size() <= (data.size() - 12) / 20);
      continue;
    }
    const auto record = ServerRemote::DeviceInfoExtendedToLocal(data.data(), data.size());
    if (!record) continue;
    Check(std::memchr(record->serialNumber, 0, sizeof(record->serialNumber)) != nullptr);
    const uint32_t infoSize = RemoteProtocol::ReadWire<uint32_t>(data.data() + 4);
    const uint32_t statusSize = RemoteProtocol::ReadWire<uint32_t>(data.data() + 8);
    Check(uint64_t{infoSize} + statusSize + 44 == data.size());
  }
  RemoteProtocol::GetClientInfoResponse clientInfo{};
  std::memcpy(&clientInfo, message, size < sizeof(clientInfo) ? size : sizeof(clientInfo));
  if (const auto text = ServerRemote::ClientInfoText(clientInfo)) Check(text->size() < 256);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t armedIndex = data[0] % HidManagerRemoteMethods::kCount;
  const uint8_t* message = data + 1;
  const size_t length = size - 1;

  ServerRemote::RemoteEvent event;
  const auto kind = ServerRemote::ClassifyPipeMessage(message, length, event);
  if (kind == ServerRemote::PipeMessageKind::DeviceEvent) CheckEvent(event);
  if (kind != ServerRemote::PipeMessageKind::Response) return 0;
  CheckExtensionAnswers(message, length);

  ServerRemote::ResponseWaiters waiters;
  const uint16_t armedId = HidManagerRemoteMethods::kInfos[armedIndex].methodId;
  Check(waiters.Arm(armedId));
  const ServerRemote::Offered offered = waiters.Offer(message, length);
  const uint16_t methodId = RemoteProtocol::ReadWire<uint16_t>(message);
  const bool awaited = ServerRemote::GetResponseWaiterKey(methodId) ==
                           ServerRemote::GetResponseWaiterKey(armedId) &&
                       (methodId == armedId || methodId == 301);
  Check((offered.result == ServerRemote::OfferResult::Delivered) == awaited);
  if (!awaited) return 0;
  std::optional<std::vector<uint8_t>> response = waiters.Take(offered.key);
  Check(response.has_value() && response->size() == length);
  HidManagerRemoteMethods::Visit(armedId, [&](auto row) {
    ReadThrough<decltype(row)>(response->data(), response->size());
  });
  return 0;
}
