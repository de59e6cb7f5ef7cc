// Reads the response to one request of the server end: {u16 method id, u32 result, content},
// always unwrapped. The result field is handed back unchanged when the response is valid; 11
// when it is shorter than its head, carries another method id or is the dispatcher's 301, and
// when a fixed-size content is missing while the result says success. Nothing is read past the
// response, and a list's count never sizes an allocation beyond the records that arrived.
//
// Families, by the row's result:
//   action     6 bytes are a whole response
//   fixed      6 + the record; a shorter one with a nonzero result is accepted without content
//   tolerant   records of variable length (424, 436, 439, 440): zero-filled when short, cut when
//              long, and handed over in every valid case
//   list       u32 count and the records that arrived whole (427, 438)
//   raw        every byte after the head
// On 11 the caller's result stays as it was.
//
// OS-free: built natively for the fuzzers as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "RemoteProtocol/HidManagerRemoteMethods.h"
#include "kvxusblb/HidManagerBase.h"

namespace ServerRemote {

enum class RemoteResultFamily : uint8_t { Action, Fixed, Tolerant, List, Raw };

namespace detail {

constexpr bool IsToleratedRecord(HidManagerRemoteMethodId id) {
  return id == HidManagerRemoteMethodId::GetDeviceConfigurationVariableLength ||
         id == HidManagerRemoteMethodId::GetProtocolFeatures ||
         id == HidManagerRemoteMethodId::GetDeviceInfoVariableLength ||
         id == HidManagerRemoteMethodId::GetDeviceInfoFromIdVariableLength;
}

}  // namespace detail

template <typename Row>
constexpr RemoteResultFamily ResultFamilyOf() {
  using RemoteProtocol::RemoteMethodKind;
  if (RemoteProtocol::IsActionKind(Row::kKind)) return RemoteResultFamily::Action;
  if (Row::kKind == RemoteMethodKind::VectorResponse) return RemoteResultFamily::List;
  if (Row::kKind == RemoteMethodKind::RawResponse) return RemoteResultFamily::Raw;
  if (detail::IsToleratedRecord(Row::kId)) return RemoteResultFamily::Tolerant;
  return RemoteResultFamily::Fixed;
}

// What the head and length of a response allow: the status to return and whether the content
// goes to the caller.
struct ResponseVerdict {
  HidManagerError status;
  bool takeContent;
};

// The checks every family shares. fullSize is the fixed family's whole response; the other
// families pass 0 (any length from the head on is valid).
ResponseVerdict JudgeResponse(uint16_t expectedId, const uint8_t* data, size_t size,
                              size_t fullSize);

// The response reader of one method, by its row.
template <typename Row>
struct RemoteResponseReader {
  static constexpr RemoteResultFamily kFamily = ResultFamilyOf<Row>();
  // The least length of a complete response: F of the fixed family; the head (and the count of
  // a list) otherwise.
  static constexpr size_t kFullResponseSize =
      RemoteProtocol::kMessageHeadSize +
      (kFamily == RemoteResultFamily::Fixed ? Row::kContentSize
       : kFamily == RemoteResultFamily::List ? sizeof(uint32_t)
                                              : 0);

  // Actions.
  static HidManagerError Read(const uint8_t* data, size_t size) {
    static_assert(kFamily == RemoteResultFamily::Action, "only actions answer without content");
    return JudgeResponse(Row::kMethodId, data, size, kFullResponseSize).status;
  }

  // Every other family: the content goes to `result` as the family's rule says.
  template <typename Result>
  static HidManagerError Read(const uint8_t* data, size_t size, Result& result) {
    static_assert(std::is_same<Result, typename Row::ResultType>::value, "the row's result");
    const size_t fullSize = kFamily == RemoteResultFamily::Fixed ? kFullResponseSize : 0;
    const ResponseVerdict verdict = JudgeResponse(Row::kMethodId, data, size, fullSize);
    if (verdict.takeContent) {
      typename Row::Answer answer;
      if (Row::DecodeAnswer(data, size, answer)) result = std::move(answer.content);
    }
    return verdict.status;
  }
};

// Copies a text the peer sent in a fixed field into the caller's buffer of bufferSize bytes:
// up to the field's first NUL or its end, cut to the buffer, always terminated. False when the
// text was cut (or the buffer holds nothing at all).
bool CopyPeerText(char* buffer, size_t bufferSize, const char* field, size_t fieldSize);

template <size_t N>
bool CopyPeerText(char* buffer, size_t bufferSize, const char (&field)[N]) {
  return CopyPeerText(buffer, bufferSize, field, N);
}

}  // namespace ServerRemote
