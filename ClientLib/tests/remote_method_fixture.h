// Shared pieces of the method-table tests: a recording IRemoteMethodClient with gmock hooks,
// byte builders and the dispatch of one request, plain or in a container.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ClientLib/IRemoteMethodClient.h"
#include "ClientLib/RemoteMethodDispatch.h"
#include "RemoteProtocol/RemoteContainerMessage.h"
#include "RemoteProtocol/WireBytes.h"
#include "kvxusblb/testing/MockHidManager.h"

namespace remote_method_test {

using Bytes = std::vector<uint8_t>;

// Mocks the client's operations but implements SendResponse for real, so tests compare whole
// messages byte by byte after the dispatch. Strict and nice wrappers therefore have no effect on
// sending.
class MockRemoteMethodClient : public IRemoteMethodClient {
 public:
  bool SendResponse(uint32_t clientId, const uint8_t* data, uint32_t size) override {
    sentClientIds.push_back(clientId);
    // Copies the bytes, because the pointer need not stay valid after the call returns.
    sent.emplace_back(data, data + size);
    return sendSucceeds;
  }
  MOCK_METHOD(uint32_t, OpenHidManager, (uint32_t, const RemoteOpenRequest&), (override));
  MOCK_METHOD(uint32_t, CloseHidManager, (uint32_t, uint32_t), (override));
  MOCK_METHOD(std::string, DriveRedirectionServerPath, (uint32_t), (override));
  MOCK_METHOD(void, SetDeviceInfoOnConnect, (uint32_t, bool), (override));
  MOCK_METHOD(uint32_t, FirmwareUpgradeBegin,
              (const RemoteProtocol::HidManagerRemote_UpgradeFirmware_Start&), (override));
  MOCK_METHOD(uint32_t, FirmwareUpgradeAddChunk,
              (CHidManagerBase&, uint32_t, const RemoteProtocol::HidManagerRemote_UpgradeFirmware_Chunk&),
              (override));
  MOCK_METHOD(IRemoteFileOperations*, FileOperations, (uint32_t), (override));
  MOCK_METHOD(RemoteRawAnswer, ExtensionGetDeviceInfo, (CHidManagerBase&, bool, uint32_t),
              (override));
  MOCK_METHOD(uint32_t, ExtensionGetKRTSettingsExtended,
              (CHidManagerBase&, uint32_t, RemoteProtocol::KRTSettingsExtended&), (override));
  MOCK_METHOD(RemoteRawAnswer, ExtensionCombinedInitialization, (CHidManagerBase&), (override));
  MOCK_METHOD(std::wstring, ClientInfoText, (), (override));

  std::vector<Bytes> sent;
  // Runs parallel to sent: entry i is the receiver of message i.
  std::vector<uint32_t> sentClientIds;
  // Set to false to report a failed send; the message is recorded all the same.
  bool sendSucceeds = true;
};

// Ends the recursion of the template below and has to be declared before it.
inline void Append(Bytes&) {}
// Appends one value and recurses for the rest. The type of a value decides its encoding, which is
// why callers write uint16_t(5) or uint32_t(5) and not a plain 5.
template <typename T, typename... Rest>
void Append(Bytes& bytes, const T& value, const Rest&... rest) {
  // Decided at compile time, so AppendWire is not instantiated for a byte vector.
  if constexpr (std::is_same<T, Bytes>::value) {
    bytes.insert(bytes.end(), value.begin(), value.end());
  } else {
    RemoteProtocol::AppendWire(bytes, value);
  }
  Append(bytes, rest...);
}

// The bytes of the values in order (vectors of bytes are spliced in).
template <typename... T>
Bytes Cat(const T&... values) {
  Bytes bytes;
  Append(bytes, values...);
  return bytes;
}

template <typename T>
Bytes RecordBytes(const T& record) {
  return Cat(record);
}

// n bytes that differ from each other and from zero.
inline Bytes Pattern(size_t n, uint8_t seed = 1) {
  Bytes bytes(n);
  // The OR makes each byte odd and so non-zero; seed 1 gives 1, 9, 15, 23. The cast wraps at 256,
  // so the sequence repeats after 256 bytes.
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7) | 1;
  return bytes;
}

// Fills a trivially copyable record from raw bytes: short input leaves a zero tail, long input is
// cut at the record's size.
template <typename T>
T RecordFrom(const Bytes& bytes) {
  T record;
  std::memset(&record, 0, sizeof(record));
  std::memcpy(&record, bytes.data(), bytes.size() < sizeof(T) ? bytes.size() : sizeof(T));
  return record;
}

// Arguments start at offset 6, after two bytes of id and four of selector.
inline Bytes Request(uint16_t methodId, uint32_t selector, const Bytes& arguments = {}) {
  return Cat(methodId, selector, arguments);
}

// Same layout as a request, with the status in the selector's place.
inline Bytes Response(uint16_t methodId, uint32_t result, const Bytes& content = {}) {
  return Cat(methodId, result, content);
}

inline Bytes Wrapped(const Bytes& inner) { return RemoteProtocol::RemoteContainerMessage::Wrap(inner); }

constexpr uint32_t kClientId = 0x00C0FFEE;

// Runs one request message (from its method id on) through the table.
inline bool Dispatch(IRemoteMethodClient& client, CHidManagerBase& manager, const Bytes& message,
                     bool wrapped) {
  RemoteProtocol::DecodedRequest request;
  request.clientId = kClientId;
  // Points into the caller's vector, which must live until the dispatch returns.
  request.message = message.data();
  request.messageSize = static_cast<uint32_t>(message.size());
  // Only a flag: the bytes start at the method id in both forms.
  request.wrapped = wrapped;
  // The length checks keep short messages from being read past their end; the fields then keep
  // their initial values.
  if (message.size() >= 2) request.methodId = RemoteProtocol::ReadWire<uint16_t>(message.data());
  if (message.size() >= 6) {
    request.hidDevIdOrIndex = RemoteProtocol::ReadWire<uint32_t>(message.data() + 2);
  }
  return DispatchRemoteMethod(client, manager, request);
}

}  // namespace remote_method_test
