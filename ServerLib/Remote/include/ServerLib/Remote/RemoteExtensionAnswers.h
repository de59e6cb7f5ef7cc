// What the server end reads from the next hop's answers to the device-operation extension:
// the raw answers of 430, 431 and 433 behind their head, the extended device record inside the
// answer of 430 and 431, the combined initialisation's result of 433 and the client's text of
// 437. A peer's sizes and counts never make a reader go past the bytes that arrived; whatever
// does not hold together is refused (logged), so the caller answers 11 or "<unknown>".
//
// OS-free: built natively for the fuzzers as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DeviceExtensionLib/DeviceOperationExtension.h"
#include "RemoteProtocol/HidManagerRemoteRecords.h"

namespace ServerRemote {

// A raw answer: the bytes behind its 6-byte head (none when the answer was refused) and its
// code (the result field, or 11 for a refused answer).
struct RawAnswer {
  std::optional<std::vector<uint8_t>> data;
  HidManagerError code = ERR_NONE;
};

// The answer to the raw request `requestId`: refused when shorter than its head, when it is
// the dispatcher's 301 or carries another id.
RawAnswer ReadRawAnswer(uint16_t requestId, const uint8_t* response, size_t size);

// The extended device record of a 430/431 answer's data; none when its sizes do not add up
// (computed in 64 bits, each size at most the data's length) or its check word is wrong.
std::optional<DeviceExtension::DeviceInfoExtended> DeviceInfoExtendedToLocal(const uint8_t* data,
                                                                            size_t size);

// The combined result of a 433 answer's data, with only the descriptions that arrived whole;
// none when the data are shorter than the record's head.
std::optional<DeviceExtension::CombinedInitializationResult> CombinedInitializationToLocal(
    const uint8_t* data, size_t size);

// The client's text of a 437 answer: up to its first NUL within the 256 units of the field;
// none when the field holds no NUL.
std::optional<std::u16string> ClientInfoText(const RemoteProtocol::GetClientInfoResponse& answer);

}  // namespace ServerRemote
