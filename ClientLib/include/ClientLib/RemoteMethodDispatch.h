// The method table of the remote HID-manager protocol at the client end: for one decoded
// request it finds the method, checks the request's size, decodes the arguments, runs the one
// HID-manager operation or client step of the method, builds the response (plain or in a
// container, as the method answers) and sends it through the client.
//
// OS-free: it only calls CHidManagerBase and IRemoteMethodClient.
#pragma once

#include <cstdint>

#include "RemoteProtocol/IncomingMessage.h"

class CHidManagerBase;
class IRemoteMethodClient;

using RemoteProtocol::DecodedRequest;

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

struct RemoteMethodInfo {
  uint16_t methodId;
  const char* name;
  RemoteMethodKind kind;
  uint32_t requestSize;   // the least request size the method accepts (6 + arguments)
  uint32_t responseSize;  // content bytes after {id, result}; 0 for variable content
};

// The table entry of a method id, or null when the client does not know it.
const RemoteMethodInfo* FindRemoteMethod(uint16_t methodId);

// Runs one request. Unknown ids are answered {id, 12}, in a container exactly when the request
// came in one; a request shorter than its method's arguments is answered {id, 12}, plain.
// Returns the result of the send. Exceptions of the manager or of the client's hooks pass
// through (the caller logs them and sends nothing).
bool DispatchRemoteMethod(IRemoteMethodClient& client, CHidManagerBase& manager,
                          const DecodedRequest& request);
