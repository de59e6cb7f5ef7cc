#include "ServerLib/Remote/RemoteResponseReader.h"

#include "CommonLib/Log.h"

namespace ServerRemote {

namespace {

// The method id and the length: 11 or nothing yet.
bool HeadIsValid(uint16_t expectedId, const uint8_t* data, size_t size, size_t fullSize,
                 uint32_t& result) {
  uint16_t methodId = 0;
  if (!RemoteProtocol::ReadResponseHead(data, size, methodId, result)) {
    if (fullSize > RemoteProtocol::kMessageHeadSize) {
      KVX_LOG_ERROR("", "not enough response data in ImplementRemoteResult::ProcessResponse");
    }
    KVX_LOG_ERROR("", "not enough basic response data in ImplementRemoteResult::ProcessResponse");
    return false;
  }
  if (methodId == ToWire(HidManagerRemoteMethodId::DispatcherErrorInvalidState)) {
    KVX_LOG_ERROR("", "HidManagerRemoteMethodId::DispatcherErrorInvalidState");
    return false;
  }
  if (methodId != expectedId) {
    KVX_LOG_ERROR_CODE(methodId, "invalid methodId in ImplementRemoteResult::ProcessResponse");
    return false;
  }
  return true;
}

}  // namespace

ResponseVerdict JudgeResponse(uint16_t expectedId, const uint8_t* data, size_t size,
                              size_t fullSize) {
  KVX_TRACE("HidManagerRemoteServer::ImplementRemoteResult::ProcessResponse");
  KVX_LOG_PARAM("methodId", "%u", static_cast<unsigned>(expectedId));
  uint32_t result = 0;
  if (!HeadIsValid(expectedId, data, size, fullSize, result)) return {ERR_FAILURE, false};
  bool takeContent = true;
  if (size < fullSize) {
    KVX_LOG_ERROR("", "not enough response data in ImplementRemoteResult::ProcessResponse");
    if (result == ERR_NONE) {
      KVX_LOG_ERROR("", "not enough data");
      return {ERR_FAILURE, false};
    }
    // A failure needs no content: the status alone is the answer.
    takeContent = false;
  }
  KVX_LOG_VALUE("resultCode", "%u", result);
  return {result, takeContent};
}

bool CopyPeerText(char* buffer, size_t bufferSize, const char* field, size_t fieldSize) {
  if (buffer == nullptr || bufferSize == 0) return false;
  size_t length = 0;
  while (length < fieldSize && field[length] != '\0') ++length;
  const bool fits = length < bufferSize;
  if (!fits) length = bufferSize - 1;
  std::memcpy(buffer, field, length);
  buffer[length] = '\0';
  return fits;
}

}  // namespace ServerRemote
