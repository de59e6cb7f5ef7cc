// Where a round trip of the double hop spends its time. The middle layer's side is stamped in
// this process (its pipe calls through the overlapped I/O seam, its requests through the file
// operations' next-hop seam); the dispatcher stand-in stamps its side itself (--timing) and the
// far end sums up its own work (`timing`). All stamps are performance-counter ticks, which
// compare across the processes of the machine.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ServerLib/RemoteFileOperationServer.h"

class HidManagerRemoteServer;

namespace transit {

// The read-chunk request, whose round trips the breakdown follows.
constexpr uint16_t kReadChunk = 41;

struct PipeWrite {  // a request the middle layer wrote to the dispatcher's pipe
  uint16_t method;
  LONGLONG start, end;
};
struct PipeRead {  // a message the middle layer's reader took off the pipe
  uint16_t method;
  LONGLONG done;
  uint32_t bytes;
};
struct HopCall {  // a request of the file operations, from its send to its answer in hand
  uint16_t method;
  LONGLONG enter, leave;
};
struct DispatcherRequest {
  uint16_t method;
  LONGLONG read, forwarded;
};
struct DispatcherAnswer {
  uint16_t method;
  LONGLONG firstChunk, joined, writing, written;
};

// The far end's sums (its `timing` answer).
struct FarEndTiming {
  uint64_t packets = 0, chunks = 0;
  double deliverMicroseconds = 0, writeMicroseconds = 0;
};
bool ParseFarEndTiming(const std::string& answer, FarEndTiming& timing);

// Stamps the middle layer's pipe calls from now on (the dispatcher client's writes and reads
// are the only overlapped pipe I/O of this process).
void StampPipeCalls();
std::vector<PipeWrite> TakePipeWrites();
std::vector<PipeRead> TakePipeReads();

// The server's request path, stamped.
class StampedHop : public RemoteFileOperationServer::NextHop {
 public:
  explicit StampedHop(std::shared_ptr<HidManagerRemoteServer> server);
  std::optional<RemoteFileOperationServer::Bytes> SendMessageAndWaitForResponse(
      uint16_t methodId, const uint8_t* message, uint32_t length) override;
  ServerRemote::ClientProtocolState ClientProtocol() override;
  // The server's own way, stamped from the request's write to its answer in hand.
  std::unique_ptr<RemoteFileOperationServer::RequestSentAhead> SendAhead(
      uint16_t methodId, const RemoteFileOperationServer::Bytes& request) override;
  std::vector<HopCall> TakeCalls();
  void Keep(const HopCall& call);

 private:
  std::shared_ptr<HidManagerRemoteServer> m_server;
  CRITICAL_SECTION m_lock;
  std::vector<HopCall> m_calls;
};

// The dispatcher stand-in's timing file; false when it cannot be read.
bool ReadDispatcherTiming(const std::wstring& path, std::vector<DispatcherRequest>& requests,
                          std::vector<DispatcherAnswer>& answers);

struct Stamps {
  std::vector<HopCall> hop;
  std::vector<PipeWrite> writes;
  std::vector<PipeRead> reads;
  std::vector<DispatcherRequest> requests;
  std::vector<DispatcherAnswer> answers;
  FarEndTiming farEnd;
};

// Prints the breakdown of the read-chunk round trips; false when the stamps of the processes
// do not line up (a request missing somewhere).
bool PrintBreakdown(const Stamps& stamps);

// What moving one answer's bytes costs on this machine without anything of ours: a message of
// `answerBytes` through a message-mode pipe with `answerBuffer` bytes of buffer, as the
// dispatcher hands it to the middle layer, and the same bytes in chunks of `chunkBytes` through
// a pipe of `chunkBuffer`, as the far end writes them. Microseconds per answer, the fastest of
// a few rounds.
double PipeTransitMicroseconds(uint32_t answerBytes, uint32_t answerBuffer, uint32_t chunkBytes,
                               uint32_t chunkBuffer);

}  // namespace transit
