// The client end's marshalling, chosen by a method's row (RemoteProtocol/RemoteMethodRow.h):
// Answer<Row>(call, step) decodes the request as the row's kind requires, calls the method's
// step with the arguments and answers. By kind:
//
//   ActionPlain, ActionContainer    step(args...) -> result; answers {id, result}
//   FunctionPlain, FunctionContainer    step(args..., Result& out) -> result, out zeroed before;
//                                       answers {id, result, out}, built in place
//   StructResponse    step(Result& out) -> result, only the 6-byte head required
//   VectorResponse    step(std::vector<T>& out) -> result; answers {id, result, u32 count, out}
//   StructAction      step(const T& record) -> result; a record of any length, zero-filled or
//                     cut to T; answers {id, result}
//   RawResponse       step() -> RemoteRawAnswer; answers {id, answer.result, answer.bytes}
//
// The plain kinds answer plain; every other kind answers in a container. A request shorter than
// its row's request size is answered {id, 12}, plain, and the step is not called. The trace
// and log texts name the members of the marshalling family that the protocol describes.
//
// OS-free; logs under the tag of the library that instantiates it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "ClientLib/IRemoteMethodClient.h"
#include "CommonLib/Log.h"
#include "RemoteProtocol/IncomingMessage.h"
#include "RemoteProtocol/RemoteContainerMessage.h"
#include "RemoteProtocol/RemoteHidMessage.h"
#include "RemoteProtocol/RemoteHidResponse.h"
#include "RemoteProtocol/RemoteMethodRow.h"
#include "RemoteProtocol/RemoteProtocolConstants.h"

class CHidManagerBase;

// Everything a method's step may need for one request.
struct RemoteMethodCall {
  IRemoteMethodClient& client;
  CHidManagerBase& manager;
  const RemoteProtocol::DecodedRequest& request;
};

namespace RemoteMethodMarshalling {

enum class Sender { Plain, Container };

inline bool Send(const RemoteMethodCall& call, const std::vector<uint8_t>& response,
                 Sender sender) {
  if (sender == Sender::Plain) {
    return call.client.SendResponse(call.request.clientId, response.data(),
                                     static_cast<uint32_t>(response.size()));
  }
  std::vector<uint8_t> container = RemoteProtocol::RemoteContainerMessage::Wrap(response);
  return call.client.SendResponse(call.request.clientId, container.data(),
                                  static_cast<uint32_t>(container.size()));
}

// {id, result} with no content.
inline bool SendResult(const RemoteMethodCall& call, uint32_t result, Sender sender) {
  return Send(call, RemoteProtocol::BuildResponse(call.request.methodId, result, nullptr, 0),
              sender);
}

// The answer to a request that is too short for its method: {id, 12}, never in a container.
inline bool SendNotEnoughData(const RemoteMethodCall& call, const char* text) {
  KVX_LOG_ERROR_CODE(call.request.messageSize, text);
  return SendResult(call, RemoteProtocol::kResultNotSupported, Sender::Plain);
}

inline void LogRequest(const RemoteMethodCall& call, const char* sizeName) {
  KVX_LOG_PARAM("clientId", "%u", call.request.clientId);
  KVX_LOG_PARAM("methodId", "%u", static_cast<unsigned>(call.request.methodId));
  KVX_LOG_PARAM(sizeName, "%u", call.request.messageSize);
}

constexpr const char* kNotEnoughDataInternalCall =
    "not enough data in HidManagerFunction::InternalCall";
constexpr const char* kNotEnoughDataStruct =
    "not enough data in HidManagerFunction::InternalCalCallVariableLengthStructResponse";
constexpr const char* kNotEnoughDataRaw = "not enough data in HidManagerRemoteClient::ImplementRaw<>::Call";

// Blocks for answers built in place, kept for the next answers so that a large result is
// not allocated per request. A leaf lock, held only to take or return a block; a few blocks
// stay, as many as answers are built at the same time.
class ResponseBlocks {
 public:
  using Word = std::max_align_t;
  struct Block {
    std::unique_ptr<Word[]> words;
    size_t count = 0;
  };

  static Block Take(size_t words) {
    ResponseBlocks& blocks = Instance();
    {
      std::lock_guard<std::mutex> lock(blocks.m_lock);
      for (auto it = blocks.m_free.begin(); it != blocks.m_free.end(); ++it) {
        if (it->count >= words) {
          Block block = std::move(*it);
          blocks.m_free.erase(it);
          return block;
        }
      }
    }
    Block block;
    block.words = std::make_unique<Word[]>(words);
    block.count = words;
    return block;
  }

  static void Give(Block block) {
    ResponseBlocks& blocks = Instance();
    std::lock_guard<std::mutex> lock(blocks.m_lock);
    if (blocks.m_free.size() >= kKept) blocks.m_free.erase(blocks.m_free.begin());
    blocks.m_free.push_back(std::move(block));
  }

 private:
  static constexpr size_t kKept = 4;
  static ResponseBlocks& Instance() {
    static ResponseBlocks blocks;
    return blocks;
  }
  std::mutex m_lock;
  std::vector<Block> m_free;
};

// A fixed-size result built where it is sent from: one block holds
//   [container head][response head][content]
// so that the answer, plain or in a container, goes out without being copied into a new
// message. The content is value-initialised in the block exactly as a new record would be,
// so unused fields and padding still go out as zeros.
template <typename Content>
class InPlaceResponse {
 public:
  InPlaceResponse() : m_block(ResponseBlocks::Take(kBlockWords)) {
    m_content = ::new (Bytes() + kContentOffset) Content();
  }
  ~InPlaceResponse() { ResponseBlocks::Give(std::move(m_block)); }
  InPlaceResponse(const InPlaceResponse&) = delete;
  InPlaceResponse& operator=(const InPlaceResponse&) = delete;

  Content& content() { return *m_content; }

  static constexpr uint32_t kResponseSize =
      static_cast<uint32_t>(RemoteProtocol::kMessageHeadSize + sizeof(Content));

  // Writes the heads in front of the content and sends {id, result, content}.
  bool Send(const RemoteMethodCall& call, uint32_t result, Sender sender) {
    uint8_t* response = Bytes() + kContentOffset - RemoteProtocol::kMessageHeadSize;
    RemoteProtocol::WriteWire(response, call.request.methodId);
    RemoteProtocol::WriteWire(response + sizeof(uint16_t), result);
    if (sender == Sender::Plain) {
      return call.client.SendResponse(call.request.clientId, response, kResponseSize);
    }
    uint8_t* container = response - RemoteProtocol::kMessageHeadSize;
    RemoteProtocol::WriteWire(container, RemoteProtocol::RemoteContainerMessage::kMethodId);
    RemoteProtocol::WriteWire(container + sizeof(uint16_t), kResponseSize);
    return call.client.SendResponse(call.request.clientId, container,
                                    kResponseSize + RemoteProtocol::kMessageHeadSize);
  }

 private:
  using Word = ResponseBlocks::Word;
  static_assert(alignof(Content) <= alignof(Word), "content fits the block's alignment");

  static constexpr size_t kHeadsSize = 2 * RemoteProtocol::kMessageHeadSize;
  static constexpr size_t kContentOffset =
      (kHeadsSize + alignof(Content) - 1) / alignof(Content) * alignof(Content);
  static constexpr size_t kBlockWords =
      (kContentOffset + sizeof(Content) + sizeof(Word) - 1) / sizeof(Word);

  uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(m_block.words.get()); }

  ResponseBlocks::Block m_block;
  Content* m_content = nullptr;
};

template <typename Row>
constexpr Sender SenderOf() {
  return Row::kInContainer ? Sender::Container : Sender::Plain;
}

// The arguments of a decoded request, handed to the step in wire order.
template <typename Message, typename Step, typename... Out>
auto WithArguments(const Message& message, Step& step, Out&... out) {
  return std::apply([&](const auto&... args) { return step(args..., out...); },
                    message.arguments);
}

// Actions and fixed-size functions need the whole request.
template <typename Row, typename Step>
bool AnswerAction(const RemoteMethodCall& call, Step& step) {
  KVX_TRACE("HidManagerAction::InternalCall");
  LogRequest(call, "requestBufferSize");
  using Message = typename Row::Request;
  auto message = std::make_unique<Message>();
  if (!Message::Decode(call.request.message, call.request.messageSize, *message)) {
    return SendNotEnoughData(call, kNotEnoughDataInternalCall);
  }
  uint32_t result = WithArguments(*message, step);
  return SendResult(call, result, SenderOf<Row>());
}

template <typename Row, typename Step>
bool AnswerFunction(const RemoteMethodCall& call, Step& step) {
  KVX_TRACE("HidManagerFunction::InternalCall");
  LogRequest(call, "requestBufferSize");
  using Message = typename Row::Request;
  // Records of several kilobytes: kept off the stack.
  auto message = std::make_unique<Message>();
  if (!Message::Decode(call.request.message, call.request.messageSize, *message)) {
    return SendNotEnoughData(call, kNotEnoughDataInternalCall);
  }
  InPlaceResponse<typename Row::ResultType> response;  // zeroed
  uint32_t result = WithArguments(*message, step, response.content());
  return response.Send(call, result, SenderOf<Row>());
}

// One record of any length (the only argument): a shorter one arrives zero-filled at its end,
// a longer one is cut.
template <typename Row, typename Step>
bool AnswerStructAction(const RemoteMethodCall& call, Step& step) {
  KVX_TRACE("HidManagerAction::CallVariableLengthStructResponse");
  LogRequest(call, "bufferSize");
  using Message = typename Row::Request;
  auto message = std::make_unique<Message>();
  if (!Message::DecodeZeroFilled(call.request.message, call.request.messageSize, *message)) {
    return SendNotEnoughData(call, kNotEnoughDataStruct);
  }
  KVX_LOG_VALUE("ContentSize", "%u", static_cast<unsigned>(Message::kArgumentsSize));
  KVX_LOG_VALUE("bufferSize", "%u", call.request.messageSize);
  KVX_LOG_VALUE("RemoteHidMessage<ContentType>::GetBufferSize()", "%u", Message::GetBufferSize());
  uint32_t result = WithArguments(*message, step);
  return SendResult(call, result, Sender::Container);
}

// The by-struct and the vector answers take no arguments: only the head is required.
inline bool HasHead(const RemoteMethodCall& call) {
  RemoteProtocol::RemoteHidMessage<> message;
  return RemoteProtocol::RemoteHidMessage<>::Decode(call.request.message, call.request.messageSize,
                                                     message);
}

// Packs {id, result, content} into a container and sends it, logging the sizes.
inline bool SendStructResponse(const RemoteMethodCall& call, const std::vector<uint8_t>& response) {
  KVX_LOG_VALUE("ContentSize", "%u",
                static_cast<unsigned>(response.size() - RemoteProtocol::kMessageHeadSize));
  KVX_LOG_VALUE("message.GetBufferSize()", "%u", static_cast<unsigned>(response.size()));
  return Send(call, response, Sender::Container);
}

template <typename Row, typename Step>
bool AnswerStruct(const RemoteMethodCall& call, Step& step) {
  KVX_TRACE("HidManagerFunction::CallVariableLengthStructResponse");
  LogRequest(call, "bufferSize");
  if (!HasHead(call)) return SendNotEnoughData(call, kNotEnoughDataStruct);
  auto content = std::make_unique<typename Row::ResultType>();
  uint32_t result = step(*content);
  return SendStructResponse(call, Row::EncodeAnswer(result, *content));
}

// The inner size of the container tells the receiver how many records follow the count.
template <typename Row, typename Step>
bool AnswerVector(const RemoteMethodCall& call, Step& step) {
  KVX_TRACE("HidManagerFunction::CallVariableLengthStructResponse");
  LogRequest(call, "bufferSize");
  if (!HasHead(call)) return SendNotEnoughData(call, kNotEnoughDataStruct);
  typename Row::ResultType records;
  uint32_t result = step(records);
  return SendStructResponse(call, Row::EncodeAnswer(result, records));
}

template <typename Row, typename Step>
bool AnswerRaw(const RemoteMethodCall& call, Step& step) {
  KVX_TRACE("HidManagerRemoteClient::ImplementRaw<>::Call");
  LogRequest(call, "bufferSize");
  if (!HasHead(call)) return SendNotEnoughData(call, kNotEnoughDataRaw);
  RemoteRawAnswer answer = step();
  KVX_LOG_VALUE("responseBuffer.size()", "%u", static_cast<unsigned>(answer.bytes.size()));
  std::vector<uint8_t> encoded = Row::EncodeAnswer(answer.result, answer.bytes);
  KVX_LOG_VALUE("responseMessage.GetBufferSize()", "%u", static_cast<unsigned>(encoded.size()));
  KVX_LOG_VALUE("containerMessage.GetBufferSize()", "%u",
                static_cast<unsigned>(encoded.size() + RemoteProtocol::kMessageHeadSize));
  return Send(call, encoded, Sender::Container);
}

// Runs one request of the row's method with its step; returns the send's outcome.
template <typename Row, typename Step>
bool Answer(const RemoteMethodCall& call, Step&& step) {
  using Kind = RemoteProtocol::RemoteMethodKind;
  if constexpr (Row::kKind == Kind::ActionPlain || Row::kKind == Kind::ActionContainer) {
    return AnswerAction<Row>(call, step);
  } else if constexpr (Row::kKind == Kind::FunctionPlain || Row::kKind == Kind::FunctionContainer) {
    return AnswerFunction<Row>(call, step);
  } else if constexpr (Row::kKind == Kind::StructAction) {
    return AnswerStructAction<Row>(call, step);
  } else if constexpr (Row::kKind == Kind::StructResponse) {
    return AnswerStruct<Row>(call, step);
  } else if constexpr (Row::kKind == Kind::VectorResponse) {
    return AnswerVector<Row>(call, step);
  } else {
    static_assert(Row::kKind == Kind::RawResponse, "every kind has its marshalling");
    return AnswerRaw<Row>(call, step);
  }
}

}  // namespace RemoteMethodMarshalling
