// File operations on a recorder drive at the next hop, as requests through the remote
// HID-manager server: each step takes a transfer id of its own and sends the listing, open,
// chunk or delete requests of that transfer, one at a time, through the server's request path.
//
// Every answer is checked before it is used (request status, transfer id, kind, counts and
// sizes against the record, texts within their fields); a bad one raises one error and ends
// the step. A copy from the device creates its target only once the open succeeded, so that a
// missing source leaves an existing file alone, and checks the SHA-256 the client sends at the
// end; a target written before a failure or a mismatch stays where it is.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ServerLib/FileOperationBase.h"
#include "ServerLib/Remote/ClientProtocolGeneration.h"
#include "ServerLib/Remote/FileOperationAnswers.h"

class HidManagerRemoteServer;

class RemoteFileOperationServer : public FileOperationBase {
 public:
  using Bytes = std::vector<uint8_t>;

  // A transfer's next request sent before its answer is needed, so that the hops work while
  // the caller writes and hashes the last chunk. One request at a time: Begin sends it (false:
  // not sent, the caller sends it itself), Take gives its answer (none: not answered). Dropped
  // with a request out, it waits for that answer and drops it.
  class RequestSentAhead {
   public:
    virtual ~RequestSentAhead() = default;
    virtual bool Begin() = 0;
    virtual bool Pending() const = 0;
    virtual std::optional<Bytes> Take() = 0;
  };

  // The way to the next hop: the server's request path and its view of the client. Tests put
  // a scripted peer in the server's place.
  class NextHop {
   public:
    virtual ~NextHop() = default;
    virtual std::optional<Bytes> SendMessageAndWaitForResponse(uint16_t methodId,
                                                               const uint8_t* message,
                                                               uint32_t length) = 0;
    virtual ServerRemote::ClientProtocolState ClientProtocol() = 0;
    // A way of its own to send `request` ahead; none (the default): it is sent ahead through
    // SendMessageAndWaitForResponse on a thread of its own.
    virtual std::unique_ptr<RequestSentAhead> SendAhead(uint16_t methodId, const Bytes& request) {
      (void)methodId;
      (void)request;
      return nullptr;
    }
  };

  // The server's way: written on the caller's thread, its answer taken there as well, so the
  // pipe reader wakes the caller itself.
  static std::unique_ptr<RequestSentAhead> SendAheadThrough(
      std::shared_ptr<HidManagerRemoteServer> server, uint16_t methodId, const Bytes& request);

  // Listings longer than this are taken for a peer that never ends its chunks (13).
  static constexpr size_t kMaxListedFiles = 100000;

  // Shares ownership of the server: the HID-manager wrapper's switch may let it go while a
  // call of this object still reads it.
  explicit RemoteFileOperationServer(std::shared_ptr<HidManagerRemoteServer> server);
  explicit RemoteFileOperationServer(std::shared_ptr<NextHop> hop);
  ~RemoteFileOperationServer() override;

 protected:
  bool ExecuteGetFileList(const OperationQueueItem& item) override;
  bool ExecuteCopyFromDevice(const OperationQueueItem& item) override;
  bool ExecuteReadFromDevice(const OperationQueueItem& item) override;
  bool ExecuteDeleteOnDevice(const OperationQueueItem& item) override;
  bool ExecuteCopyToDevice(const OperationQueueItem& item) override;
  uint32_t QuerySupportedOperations() override;

 private:
  // Which error a failed request gives: the listings, opens and deletes the communication
  // error 1231, the chunks the connection error 1229.
  enum class Exchange { Control, Chunk };

  // Where the received bytes of a transfer from the device go: a file here, or the user.
  class ChunkSink;
  class FileSink;
  class ReadDataSink;

  uint64_t NextTransferId() { return m_nextTransferId.fetch_add(1); }
  std::optional<Bytes> Send(uint16_t methodId, const Bytes& message);
  // The next hop's way to send `request` ahead, else a thread's.
  std::unique_ptr<RequestSentAhead> SendAhead(uint16_t methodId, const Bytes& request);
  bool ListChunks(const OperationQueueItem& item, uint16_t methodId, uint64_t transferId,
                  std::vector<DeviceFileInfo>& list);
  bool OpenOnDevice(uint16_t methodId, const OperationQueueItem& item, FileOperationKind kind,
                    const std::wstring& fileOnDevice, uint64_t transferId,
                    uint64_t* fileSize = nullptr);
  // Reads the chunks of an open transfer into the sink until the end chunk, whose digest must
  // match; true at a matching end, false on a failure (raised) or a stop (not raised).
  bool ReceiveChunks(const OperationQueueItem& item, FileOperationKind kind, uint64_t transferId,
                     const std::wstring& detail, ChunkSink& sink);
  bool SendChunks(const OperationQueueItem& item, void* source, uint64_t size,
                  uint64_t transferId, const std::wstring& sourcePath,
                  const std::wstring& targetName);
  // Raises the one error a bad answer gives; always false.
  bool Refuse(FileOperationKind kind, uint64_t operationId, const ServerRemote::FileAnswerHead& head,
              Exchange exchange, const std::wstring& detail);
  bool RaisePeerError(FileOperationKind kind, uint64_t operationId,
                      const ServerRemote::PeerFileError& error, const char* what,
                      const std::wstring& detail);
  bool Fail(FileOperationKind kind, uint64_t operationId, const char* what, uint32_t code,
            const wchar_t* message, const std::wstring& detail);

  std::shared_ptr<NextHop> m_hop;
  std::atomic<uint64_t> m_nextTransferId{1};
};
