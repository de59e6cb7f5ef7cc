// The marshalling family of the method table: each member decodes one request, calls the
// method's handler and packs and sends its response. A method is one use of one member:
//
//   HidManagerAction<Args...>::Call / CallVariableLengthResponse
//       handler: uint32_t(const RemoteHidMessage<Args...>&); answers {id, result}
//   HidManagerFunction<Result, Args...>::Call / CallVariableLengthResponse
//       handler: uint32_t(const RemoteHidMessage<Args...>&, Result&); answers {id, result, Result}
//   HidManagerFunction<Result>::CallVariableLengthStructResponse
//       as above, only the 6-byte head required
//   HidManagerFunction<std::vector<T>>::CallVariableLengthStructResponse
//       handler fills a vector; answers {id, result, u32 count, count records}
//   HidManagerAction<T>::CallVariableLengthStructResponse
//       a record of any length, zero-filled or cut to T; answers {id, result}
//   ImplementRaw::Call
//       handler: RemoteRawAnswer(const RemoteHidMessage<>&); answers {id, result, bytes}
//
// Call sends plain; every other member sends in a container. A request shorter than the
// member needs is answered {id, 12}, plain, and its handler is not called.
//
// OS-free; logs under the tag of the library that instantiates it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

#include "ClientLib/IRemoteMethodClient.h"
#include "CommonLib/Log.h"
#include "RemoteProtocol/IncomingMessage.h"
#include "RemoteProtocol/RemoteContainerMessage.h"
#include "RemoteProtocol/RemoteHidMessage.h"
#include "RemoteProtocol/RemoteHidResponse.h"
#include "RemoteProtocol/RemoteProtocolConstants.h"
#include "RemoteProtocol/RemoteRawMessage.h"

class CHidManagerBase;

// Everything a handler may need for one request.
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

// Packs {id, result, content} into a container and sends it, logging the sizes.
inline bool SendStructResponse(const RemoteMethodCall& call, uint32_t result, const void* content,
                               size_t contentSize) {
  std::vector<uint8_t> response =
      RemoteProtocol::BuildResponse(call.request.methodId, result, content, contentSize);
  KVX_LOG_VALUE("ContentSize", "%u", static_cast<unsigned>(contentSize));
  KVX_LOG_VALUE("message.GetBufferSize()", "%u", static_cast<unsigned>(response.size()));
  return Send(call, response, Sender::Container);
}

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

}  // namespace RemoteMethodMarshalling

template <typename... Args>
struct HidManagerAction {
  using Message = RemoteProtocol::RemoteHidMessage<Args...>;

  template <typename Handler>
  static bool Call(const RemoteMethodCall& call, Handler&& handler) {
    return InternalCall(call, handler, RemoteMethodMarshalling::Sender::Plain);
  }
  template <typename Handler>
  static bool CallVariableLengthResponse(const RemoteMethodCall& call, Handler&& handler) {
    return InternalCall(call, handler, RemoteMethodMarshalling::Sender::Container);
  }

  // One record (the only argument) of any length: a shorter one arrives zero-filled at its
  // end, a longer one is cut.
  template <typename Handler>
  static bool CallVariableLengthStructResponse(const RemoteMethodCall& call, Handler&& handler) {
    static_assert(sizeof...(Args) == 1, "one record of variable length");
    KVX_TRACE("HidManagerAction::CallVariableLengthStructResponse");
    RemoteMethodMarshalling::LogRequest(call, "bufferSize");
    auto message = std::make_unique<Message>();
    if (!Message::DecodeZeroFilled(call.request.message, call.request.messageSize, *message)) {
      return RemoteMethodMarshalling::SendNotEnoughData(
          call, RemoteMethodMarshalling::kNotEnoughDataStruct);
    }
    KVX_LOG_VALUE("ContentSize", "%u", static_cast<unsigned>(Message::kArgumentsSize));
    KVX_LOG_VALUE("bufferSize", "%u", call.request.messageSize);
    KVX_LOG_VALUE("RemoteHidMessage<ContentType>::GetBufferSize()", "%u", Message::GetBufferSize());
    uint32_t result = handler(*message);
    return RemoteMethodMarshalling::SendResult(call, result,
                                               RemoteMethodMarshalling::Sender::Container);
  }

 private:
  template <typename Handler>
  static bool InternalCall(const RemoteMethodCall& call, Handler& handler,
                           RemoteMethodMarshalling::Sender sender) {
    KVX_TRACE("HidManagerAction::InternalCall");
    RemoteMethodMarshalling::LogRequest(call, "requestBufferSize");
    auto message = std::make_unique<Message>();
    if (!Message::Decode(call.request.message, call.request.messageSize, *message)) {
      return RemoteMethodMarshalling::SendNotEnoughData(
          call, RemoteMethodMarshalling::kNotEnoughDataInternalCall);
    }
    uint32_t result = handler(*message);
    return RemoteMethodMarshalling::SendResult(call, result, sender);
  }
};

template <typename Result, typename... Args>
struct HidManagerFunction {
  static_assert(std::is_trivially_copyable<Result>::value, "result content is plain data");
  using Message = RemoteProtocol::RemoteHidMessage<Args...>;

  template <typename Handler>
  static bool Call(const RemoteMethodCall& call, Handler&& handler) {
    return InternalCall(call, handler, RemoteMethodMarshalling::Sender::Plain);
  }
  template <typename Handler>
  static bool CallVariableLengthResponse(const RemoteMethodCall& call, Handler&& handler) {
    return InternalCall(call, handler, RemoteMethodMarshalling::Sender::Container);
  }

  // A record answer to a request without arguments; only the head is required.
  template <typename Handler>
  static bool CallVariableLengthStructResponse(const RemoteMethodCall& call, Handler&& handler) {
    static_assert(sizeof...(Args) == 0, "the by-struct answers take no arguments");
    KVX_TRACE("HidManagerFunction::CallVariableLengthStructResponse");
    RemoteMethodMarshalling::LogRequest(call, "bufferSize");
    Message message;
    if (!Message::Decode(call.request.message, call.request.messageSize, message)) {
      return RemoteMethodMarshalling::SendNotEnoughData(
          call, RemoteMethodMarshalling::kNotEnoughDataStruct);
    }
    auto content = std::make_unique<Result>();
    uint32_t result = handler(message, *content);
    return RemoteMethodMarshalling::SendStructResponse(call, result, content.get(),
                                                       sizeof(Result));
  }

 private:
  template <typename Handler>
  static bool InternalCall(const RemoteMethodCall& call, Handler& handler,
                           RemoteMethodMarshalling::Sender sender) {
    KVX_TRACE("HidManagerFunction::InternalCall");
    RemoteMethodMarshalling::LogRequest(call, "requestBufferSize");
    // Records of several kilobytes: kept off the stack.
    auto message = std::make_unique<Message>();
    if (!Message::Decode(call.request.message, call.request.messageSize, *message)) {
      return RemoteMethodMarshalling::SendNotEnoughData(
          call, RemoteMethodMarshalling::kNotEnoughDataInternalCall);
    }
    RemoteMethodMarshalling::InPlaceResponse<Result> response;  // zeroed
    uint32_t result = handler(*message, response.content());
    return response.Send(call, result, sender);
  }
};

template <typename T>
struct HidManagerFunction<std::vector<T>> {
  static_assert(std::is_trivially_copyable<T>::value, "records are plain data");
  using Message = RemoteProtocol::RemoteHidMessage<>;

  // {id, result, u32 count, count records of T} in a container; the inner size tells the
  // receiver how many records follow.
  template <typename Handler>
  static bool CallVariableLengthStructResponse(const RemoteMethodCall& call, Handler&& handler) {
    KVX_TRACE("HidManagerFunction::CallVariableLengthStructResponse");
    RemoteMethodMarshalling::LogRequest(call, "bufferSize");
    Message message;
    if (!Message::Decode(call.request.message, call.request.messageSize, message)) {
      return RemoteMethodMarshalling::SendNotEnoughData(
          call, RemoteMethodMarshalling::kNotEnoughDataStruct);
    }
    std::vector<T> records;
    uint32_t result = handler(message, records);
    std::vector<uint8_t> content;
    content.reserve(sizeof(uint32_t) + records.size() * sizeof(T));
    RemoteProtocol::AppendWire(content, static_cast<uint32_t>(records.size()));
    if (!records.empty()) {
      RemoteProtocol::AppendBytes(content, records.data(), records.size() * sizeof(T));
    }
    return RemoteMethodMarshalling::SendStructResponse(call, result, content.data(),
                                                       content.size());
  }
};

struct ImplementRaw {
  template <typename Handler>
  static bool Call(const RemoteMethodCall& call, Handler&& handler) {
    KVX_TRACE("HidManagerRemoteClient::ImplementRaw<>::Call");
    RemoteMethodMarshalling::LogRequest(call, "bufferSize");
    RemoteProtocol::RemoteHidMessage<> message;
    if (!RemoteProtocol::RemoteHidMessage<>::Decode(call.request.message,
                                                     call.request.messageSize, message)) {
      return RemoteMethodMarshalling::SendNotEnoughData(
          call, RemoteMethodMarshalling::kNotEnoughDataRaw);
    }
    RemoteRawAnswer answer = handler(message);
    KVX_LOG_VALUE("responseBuffer.size()", "%u", static_cast<unsigned>(answer.bytes.size()));
    RemoteProtocol::RemoteRawMessage response;
    response.methodId = call.request.methodId;
    response.result = answer.result;
    response.content = std::move(answer.bytes);
    std::vector<uint8_t> encoded = response.Encode();
    KVX_LOG_VALUE("responseMessage.GetBufferSize()", "%u", static_cast<unsigned>(encoded.size()));
    KVX_LOG_VALUE("containerMessage.GetBufferSize()", "%u",
                  static_cast<unsigned>(encoded.size() + RemoteProtocol::kMessageHeadSize));
    return RemoteMethodMarshalling::Send(call, encoded, RemoteMethodMarshalling::Sender::Container);
  }
};
