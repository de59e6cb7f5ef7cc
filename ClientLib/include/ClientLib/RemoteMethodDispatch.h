// The method table of the remote HID-manager protocol at the client end: for one decoded
// request it finds the method's row, checks the request's size, decodes the arguments, runs the
// one HID-manager operation or client step of the method, builds the response (plain or in a
// container, as the row's kind answers) and sends it through the client.
//
// OS-free: it only calls CHidManagerBase and IRemoteMethodClient.
#pragma once

#include <cstdint>

#include "RemoteProtocol/IncomingMessage.h"
#include "RemoteProtocol/RemoteMethodRow.h"

class CHidManagerBase;
class IRemoteMethodClient;

using RemoteProtocol::DecodedRequest;

// The rows of the protocol's methods say how each one answers and how large its request and
// content are (RemoteProtocol/HidManagerRemoteMethods.h).
using RemoteProtocol::RemoteMethodInfo;
using RemoteProtocol::RemoteMethodKind;

// The table entry of a method id, or null when the client does not know it.
const RemoteMethodInfo* FindRemoteMethod(uint16_t methodId);

// Runs one request. Unknown ids are answered {id, 12}, in a container exactly when the request
// came in one; a request shorter than its method's arguments is answered {id, 12}, plain.
// Returns the result of the send. Exceptions of the manager or of the client's hooks pass
// through (the caller logs them and sends nothing).
bool DispatchRemoteMethod(IRemoteMethodClient& client, CHidManagerBase& manager,
                          const DecodedRequest& request);
