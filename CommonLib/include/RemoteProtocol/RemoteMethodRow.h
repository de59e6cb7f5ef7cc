// The shape of one method of the remote HID-manager protocol, written once as a type:
//
//   MethodRow<id, kind, Result, Args...>
//
// Args are the request's arguments after the 6-byte head, in wire order; Result is what the
// answer carries after {id, result}. From these the row knows every size and both ends read
// and write through it: the client end decodes `Request` and answers with `EncodeAnswer` (or
// builds the same bytes in place), the server end writes `EncodeRequest` and reads the answer
// with `DecodeAnswer`.
//
// Result by kind:
//   ActionPlain, ActionContainer, StructAction   void
//   FunctionPlain, FunctionContainer, StructResponse   one plain record or integer
//   VectorResponse   std::vector<T>: {u32 count, count records of T}
//   RawResponse      std::vector<uint8_t>: bytes whose number the container tells
//
// The plain kinds belong to the first protocol generation (ids below the container's 400); every
// other kind travels in a container, requests and answers alike.
//
// OS-free: built natively for the fuzzers as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "RemoteProtocol/HidManagerRemoteMethodId.h"
#include "RemoteProtocol/RemoteContainerMessage.h"
#include "RemoteProtocol/RemoteHidMessage.h"
#include "RemoteProtocol/RemoteHidResponse.h"
#include "RemoteProtocol/RemoteProtocolConstants.h"
#include "RemoteProtocol/WireBytes.h"

namespace RemoteProtocol {

// How a method answers.
enum class RemoteMethodKind : uint8_t {
  ActionPlain,          // {id, result}
  ActionContainer,      // {id, result} in a container
  FunctionPlain,        // {id, result, content}
  FunctionContainer,    // {id, result, content} in a container
  StructResponse,       // {id, result, record} in a container; only the head is required
  VectorResponse,       // {id, result, u32 count, records} in a container
  StructAction,         // record of variable length in, {id, result} in a container
  RawResponse,          // {id, result, bytes} in a container
};

constexpr bool IsPlainKind(RemoteMethodKind kind) {
  return kind == RemoteMethodKind::ActionPlain || kind == RemoteMethodKind::FunctionPlain;
}

constexpr bool IsActionKind(RemoteMethodKind kind) {
  return kind == RemoteMethodKind::ActionPlain || kind == RemoteMethodKind::ActionContainer ||
         kind == RemoteMethodKind::StructAction;
}

// The kinds whose answer content has one fixed size.
constexpr bool IsRecordKind(RemoteMethodKind kind) {
  return kind == RemoteMethodKind::FunctionPlain || kind == RemoteMethodKind::FunctionContainer ||
         kind == RemoteMethodKind::StructResponse;
}

// What the rows say about a method id at run time.
struct RemoteMethodInfo {
  uint16_t methodId;
  const char* name;
  RemoteMethodKind kind;
  uint32_t requestSize;   // the least request size the method accepts (6 + arguments)
  uint32_t responseSize;  // content bytes after {id, result}; 0 for variable content
};

// An answer as read from the wire. `complete` tells whether the content was all there: a record
// that arrived short is zero-filled at its end, a list holds only the records that arrived
// whole. Whether a short answer is accepted is the reader's rule.
template <typename Content>
struct RemoteMethodAnswer {
  uint16_t methodId = 0;
  uint32_t result = 0;
  Content content{};
  bool complete = false;
};

template <>
struct RemoteMethodAnswer<void> {
  uint16_t methodId = 0;
  uint32_t result = 0;
  bool complete = false;
};

namespace detail {

template <typename T>
struct RecordList : std::false_type {};
template <typename T>
struct RecordList<std::vector<T>> : std::true_type {
  using Record = T;
};

// Checks a row's types against its kind; false stops the build at the row.
template <RemoteMethodKind Kind, typename Result>
constexpr bool ResultFitsKind() {
  if constexpr (IsActionKind(Kind)) {
    return std::is_void<Result>::value;
  } else if constexpr (IsRecordKind(Kind)) {
    return std::is_trivially_copyable<Result>::value && !std::is_void<Result>::value;
  } else if constexpr (Kind == RemoteMethodKind::VectorResponse) {
    return RecordList<Result>::value;
  } else {
    return std::is_same<Result, std::vector<uint8_t>>::value;
  }
}

template <RemoteMethodKind Kind, typename... Args>
constexpr bool ArgumentsFitKind() {
  switch (Kind) {
    case RemoteMethodKind::StructAction:
      return sizeof...(Args) == 1;
    case RemoteMethodKind::StructResponse:
    case RemoteMethodKind::VectorResponse:
    case RemoteMethodKind::RawResponse:
      return sizeof...(Args) == 0;
    default:
      return true;
  }
}

template <RemoteMethodKind Kind, typename Result>
constexpr uint32_t FixedContentSize() {
  if constexpr (IsRecordKind(Kind)) {
    return static_cast<uint32_t>(sizeof(Result));
  } else {
    return 0;
  }
}

inline void AppendHead(std::vector<uint8_t>& buffer, uint16_t methodId, uint32_t value) {
  AppendWire(buffer, methodId);
  AppendWire(buffer, value);
}

}  // namespace detail

template <HidManagerRemoteMethodId Id, RemoteMethodKind Kind, typename Result, typename... Args>
struct MethodRow {
  static_assert(detail::ResultFitsKind<Kind, Result>(), "the result type fits the kind");
  static_assert(detail::ArgumentsFitKind<Kind, Args...>(), "the arguments fit the kind");
  static_assert(IsPlainKind(Kind) == (ToWire(Id) < ToWire(HidManagerRemoteMethodId::Container)),
                "the first generation's ids answer plain, the later ones in a container");

  static constexpr HidManagerRemoteMethodId kId = Id;
  static constexpr uint16_t kMethodId = ToWire(Id);
  static constexpr RemoteMethodKind kKind = Kind;
  static constexpr bool kInContainer = !IsPlainKind(Kind);

  using Request = RemoteHidMessage<Args...>;
  using ResultType = Result;
  using Answer = RemoteMethodAnswer<Result>;

  // The least request the client end runs: the head and every argument, except for a record of
  // variable length, which may arrive shorter (zero-filled) or longer (cut).
  static constexpr uint32_t kRequestSize =
      Kind == RemoteMethodKind::StructAction ? kMessageHeadSize : Request::GetBufferSize();
  // Content bytes after {id, result}; 0 where there is none or it varies.
  static constexpr uint32_t kContentSize = detail::FixedContentSize<Kind, Result>();
  // The whole request as EncodeRequest writes it, container head included.
  static constexpr uint32_t kRequestMessageSize =
      Request::GetBufferSize() + (kInContainer ? kMessageHeadSize : 0);

  // {id, selector, arguments}, in a container when the method travels in one.
  static std::vector<uint8_t> EncodeRequest(uint32_t selector, const Args&... args) {
    std::vector<uint8_t> request;
    request.reserve(kRequestMessageSize);
    if constexpr (kInContainer) {
      detail::AppendHead(request, RemoteContainerMessage::kMethodId, Request::GetBufferSize());
    }
    detail::AppendHead(request, kMethodId, selector);
    (AppendWire(request, args), ...);
    return request;
  }

  // {id, result, content}, not wrapped: the client end puts it in a container as it sends it
  // when kInContainer is set. Actions take no content.
  template <typename... Content>
  static std::vector<uint8_t> EncodeAnswer(uint32_t result, const Content&... content) {
    static_assert(sizeof...(Content) == (std::is_void<Result>::value ? 0 : 1),
                  "an action answers its result alone, the others their content too");
    std::vector<uint8_t> answer;
    detail::AppendHead(answer, kMethodId, result);
    (AppendContent(answer, content), ...);
    return answer;
  }

  // Reads an answer from its method id on (never a container: the server end gets answers
  // unwrapped). False when even the head is missing.
  static bool DecodeAnswer(const uint8_t* data, size_t size, Answer& answer) {
    if (!ReadResponseHead(data, size, answer.methodId, answer.result)) return false;
    if constexpr (std::is_void<Result>::value) {
      answer.complete = true;
    } else {
      ReadContent(data + kMessageHeadSize, size - kMessageHeadSize, answer);
    }
    return true;
  }

 private:
  template <typename Content>
  static void AppendContent(std::vector<uint8_t>& answer, const Content& content) {
    static_assert(std::is_same<Content, Result>::value, "the content is the row's result");
    if constexpr (Kind == RemoteMethodKind::VectorResponse) {
      AppendWire(answer, static_cast<uint32_t>(content.size()));
      if (!content.empty()) {
        AppendBytes(answer, content.data(), content.size() * sizeof(content[0]));
      }
    } else if constexpr (Kind == RemoteMethodKind::RawResponse) {
      AppendBytes(answer, content.data(), content.size());
    } else {
      AppendWire(answer, content);
    }
  }

  static void ReadContent(const uint8_t* data, size_t size, Answer& answer) {
    if constexpr (Kind == RemoteMethodKind::VectorResponse) {
      using Record = typename detail::RecordList<Result>::Record;
      answer.content.clear();
      answer.complete = false;
      if (size < sizeof(uint32_t)) return;
      const uint32_t count = ReadWire<uint32_t>(data);
      const size_t whole = (size - sizeof(uint32_t)) / sizeof(Record);
      const size_t taken = whole < count ? whole : count;
      answer.content.resize(taken);
      if (taken != 0) {
        std::memcpy(answer.content.data(), data + sizeof(uint32_t), taken * sizeof(Record));
      }
      answer.complete = taken == count;
    } else if constexpr (Kind == RemoteMethodKind::RawResponse) {
      answer.content.assign(data, data + size);
      answer.complete = true;
    } else {
      std::memset(&answer.content, 0, sizeof(Result));
      std::memcpy(&answer.content, data, size < sizeof(Result) ? size : sizeof(Result));
      answer.complete = size >= sizeof(Result);
    }
  }
};

// The rows of a protocol, looked up by method id at run time.
template <typename... Rows>
struct MethodList {
  static constexpr size_t kCount = sizeof...(Rows);
  static constexpr RemoteMethodInfo kInfos[kCount] = {
      {Rows::kMethodId, Rows::kName, Rows::kKind, Rows::kRequestSize, Rows::kContentSize}...};

  // The position of the method id in the list, kCount when no row has it.
  static constexpr size_t IndexOf(uint16_t methodId) {
    for (size_t i = 0; i < kCount; ++i) {
      if (kInfos[i].methodId == methodId) return i;
    }
    return kCount;
  }

  static const RemoteMethodInfo* Find(uint16_t methodId) {
    const size_t index = IndexOf(methodId);
    return index < kCount ? &kInfos[index] : nullptr;
  }

  // Calls visit(Row{}) for every row, in list order.
  template <typename Visitor>
  static void ForEach(Visitor&& visit) {
    (visit(Rows{}), ...);
  }

  // Calls visit(Row{}) with the row of the method id; false when no row has it.
  template <typename Visitor>
  static bool Visit(uint16_t methodId, Visitor&& visit) {
    return ((Rows::kMethodId == methodId && (visit(Rows{}), true)) || ...);
  }

  static constexpr bool IdsAreUnique() {
    for (size_t i = 0; i < kCount; ++i) {
      if (IndexOf(kInfos[i].methodId) != i) return false;
    }
    return true;
  }
};

}  // namespace RemoteProtocol
