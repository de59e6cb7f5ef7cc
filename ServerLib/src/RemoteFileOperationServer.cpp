#include "ServerLib/RemoteFileOperationServer.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "RequestAhead.h"
#include "CommonLib/Log.h"
#include "CommonLib/SHA256.h"
#include "CommonLib/ScopedHandle2.h"
#include "FileInfoLib/DSSHeaders.h"
#include "FileInfoLib/DictationFileInfo.h"
#include "RemoteProtocol/HidManagerRemoteMethods.h"
#include "ServerLib/Remote/HidManagerRemoteServer.h"
#include "ServerLib/Remote/RemoteRequestForm.h"

namespace {

using FileOperationSteps::PathFromField;
using RemoteProtocol::HidManagerRemote_CopyFileFromDeviceOpen_Request;
using RemoteProtocol::HidManagerRemote_CopyFileToDeviceWriteChunk_Request;
using RemoteProtocol::HidManagerRemote_GetFileList_Request;
using ServerRemote::FileAnswerFault;
using ServerRemote::FileAnswerHead;
namespace Method = RemoteProtocol::Method;

constexpr uint32_t kCommunicationError = ERROR_NETWORK_UNREACHABLE;  // 1231
constexpr uint32_t kConnectionError = ERROR_CONNECTION_INVALID;      // 1229
constexpr uint32_t kInvalidData = ERROR_INVALID_DATA;                // 13
constexpr uint32_t kNotSupported = ERROR_NOT_SUPPORTED;              // 50
constexpr uint32_t kHashFailure = 1;
constexpr const wchar_t* kCommunicationText =
    L"Communication error between the server and the remote client";
constexpr const wchar_t* kHashFailureText = L"SHA256 generation failed";

// The server's request path and its view of the client.
class ServerHop : public RemoteFileOperationServer::NextHop {
 public:
  explicit ServerHop(std::shared_ptr<HidManagerRemoteServer> server) : m_server(std::move(server)) {}
  std::optional<RemoteFileOperationServer::Bytes> SendMessageAndWaitForResponse(
      uint16_t methodId, const uint8_t* message, uint32_t length) override {
    if (!m_server) return std::nullopt;
    return m_server->SendMessageAndWaitForResponse(methodId, message, length);
  }
  ServerRemote::ClientProtocolState ClientProtocol() override {
    return m_server ? m_server->ClientProtocol() : ServerRemote::ClientProtocolState{};
  }
  std::unique_ptr<RemoteFileOperationServer::RequestSentAhead> SendAhead(
      uint16_t methodId, const RemoteFileOperationServer::Bytes& request) override {
    if (!m_server) return nullptr;
    return RemoteFileOperationServer::SendAheadThrough(m_server, methodId, request);
  }

 private:
  std::shared_ptr<HidManagerRemoteServer> m_server;
};

// The request written by the caller and its answer waited for by the caller: no thread between
// the pipe reader and the caller. The request in flight holds the server's send lock, and the
// server (held here) outlives it.
class ServerRequestAhead : public RemoteFileOperationServer::RequestSentAhead {
 public:
  ServerRequestAhead(std::shared_ptr<HidManagerRemoteServer> server, uint16_t methodId,
                     RemoteFileOperationServer::Bytes request)
      : m_server(std::move(server)), m_methodId(methodId), m_request(std::move(request)) {}

  bool Begin() override {
    m_pending = m_server->SendMessage(m_methodId, m_request.data(),
                                      static_cast<uint32_t>(m_request.size()));
    return true;
  }
  bool Pending() const override { return m_pending != nullptr; }
  std::optional<RemoteFileOperationServer::Bytes> Take() override {
    if (!m_pending) return std::nullopt;
    return m_server->WaitForResponse(std::move(m_pending));
  }

 private:
  const std::shared_ptr<HidManagerRemoteServer> m_server;
  const uint16_t m_methodId;
  const RemoteFileOperationServer::Bytes m_request;
  std::unique_ptr<HidManagerRemoteServer::PendingRequest> m_pending;  // goes before the server
};

std::wstring WideOf(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// A name for a request's file field: at most 259 characters and the NUL.
template <size_t N>
void CopyName(char16_t (&field)[N], const std::wstring& name) {
  std::fill(std::begin(field), std::end(field), u'\0');
  const size_t length = std::min(name.size(), N - 1);
  for (size_t i = 0; i < length; ++i) field[i] = static_cast<char16_t>(name[i]);
}

std::wstring ExtensionOf(const std::wstring& name) {
  const size_t dot = name.find_last_of(L'.');
  const size_t slash = name.find_last_of(L"\\/");
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return L"";
  return name.substr(dot);
}

template <typename Header>
std::shared_ptr<Header> HeaderOf(const std::array<uint8_t, 512>& bytes) {
  auto header = std::make_shared<Header>();
  std::memcpy(header->Bytes, bytes.data(), bytes.size());
  return header;
}

DeviceFileInfo ToDeviceFileInfo(const ServerRemote::RemoteFileEntry& entry) {
  DeviceFileInfo info;
  info.FileName = WideOf(entry.name);
  info.FileSize = entry.size;
  info.LastWriteTime = entry.lastWriteTime;
  info.CreationTime = entry.creationTime;
  if (entry.presenceFlags == 0) return info;
  auto headers = std::make_shared<DSSHeaders>();
  if (entry.presenceFlags & ServerRemote::kHeader1Present) {
    KVX_LOG_INFO("adding header #1");
    headers->Header1 = HeaderOf<DSSHeader1>(entry.header1);
  }
  if (entry.presenceFlags & ServerRemote::kHeader2Present) {
    KVX_LOG_INFO("adding header #2");
    headers->Header2 = HeaderOf<DSSHeader2>(entry.header2);
  }
  if (entry.presenceFlags & ServerRemote::kHeader3Present) {
    KVX_LOG_INFO("adding header #3");
    headers->Header3 = HeaderOf<DSSHeader3>(entry.header3);
  }
  if (entry.presenceFlags & ServerRemote::kCompressionModePresent) {
    KVX_LOG_INFO("adding compression mode");
    headers->CompressionMode = std::make_shared<uint16_t>(entry.compressionMode);
  }
  if (!headers->Header1) return info;
  try {
    const DictationFileInfo fileInfo(headers, ExtensionOf(info.FileName));
    info.FileInfo.Info = fileInfo.GetInfo();
    std::memcpy(info.FileInfo.Header3Block, fileInfo.GetHeader3Block(),
                sizeof(info.FileInfo.Header3Block));
    info.FileInfo.Encrypted = fileInfo.GetEncryptedFlag();
    info.HasFileInfo = true;
  } catch (const std::exception& e) {
    // The peer's headers are data like any other: a set that cannot be read leaves the entry
    // without its information.
    KVX_LOG_ERROR(e.what(), "Exception");
    info.FileInfo = DeviceFileInfoRecord{};
  }
  return info;
}

uint16_t ListingMethod(bool withFolders, bool withOtherHeaders) {
  using Id = HidManagerRemoteMethodId;
  if (withFolders) {
    return ToWire(withOtherHeaders ? Id::GetFileListWithHeadersAndOlympusFoldersAndOlympusDSSHeaders
                                   : Id::GetFileListWithHeadersAndOlympusFolders);
  }
  return ToWire(withOtherHeaders ? Id::GetFileListWithHeadersAndOlympusDSSHeaders
                                 : Id::GetFileListWithHeaders);
}

ServerRemote::RemoteRequest ListingRequest(uint16_t methodId,
                                           const HidManagerRemote_GetFileList_Request& request) {
  using Id = HidManagerRemoteMethodId;
  switch (static_cast<Id>(methodId)) {
    case Id::GetFileList:
      return ServerRemote::BuildRemoteRequest<Method::GetFileList>(0, request);
    case Id::GetFileListWithHeaders:
      return ServerRemote::BuildRemoteRequest<Method::GetFileListWithHeaders>(0, request);
    case Id::GetFileListWithHeadersAndOlympusFolders:
      return ServerRemote::BuildRemoteRequest<Method::GetFileListWithHeadersAndOlympusFolders>(
          0, request);
    case Id::GetFileListWithHeadersAndOlympusDSSHeaders:
      return ServerRemote::BuildRemoteRequest<Method::GetFileListWithHeadersAndOlympusDSSHeaders>(
          0, request);
    default:
      return ServerRemote::BuildRemoteRequest<
          Method::GetFileListWithHeadersAndOlympusFoldersAndOlympusDSSHeaders>(0, request);
  }
}

HidManagerRemote_CopyFileFromDeviceOpen_Request FileRequest(const std::wstring& name,
                                                            uint32_t hidDevId,
                                                            uint64_t transferId) {
  HidManagerRemote_CopyFileFromDeviceOpen_Request request;
  CopyName(request.FileName, name);
  request.hidDevId = hidDevId;
  request.TransferId = transferId;
  return request;
}

// An answer decoded from a response, or the fault of a request that got no response.
template <typename Answer, typename Decode>
Answer DecodeResponse(const std::optional<std::vector<uint8_t>>& response, Decode decode) {
  Answer answer;
  if (response) {
    answer = decode(response->data(), response->size());
  } else {
    static_cast<FileAnswerHead&>(answer) = ServerRemote::NoAnswer();
  }
  return answer;
}

}  // namespace

// --- Where the bytes from the device go -------------------------------------------------------

class RemoteFileOperationServer::ChunkSink {
 public:
  virtual ~ChunkSink() = default;
  // False when the bytes could not be taken (the error is raised).
  virtual bool Take(const uint8_t* data, uint32_t size) = 0;
};

class RemoteFileOperationServer::FileSink : public ChunkSink {
 public:
  FileSink(RemoteFileOperationServer& owner, const OperationQueueItem& item, HANDLE file,
           uint64_t size, std::wstring target)
      : m_owner(owner), m_item(item), m_file(file), m_size(size), m_target(std::move(target)) {}

  bool Take(const uint8_t* data, uint32_t size) override {
    DWORD written = 0;
    if (!::WriteFile(m_file, data, size, &written, nullptr) || written != size) {
      const DWORD code = ::GetLastError();
      return m_owner.Fail(FileOperationKind::Copy, m_item.OperationId, "failed to write file",
                          code != 0 ? code : ERROR_WRITE_FAULT, nullptr, m_target);
    }
    m_received += written;
    m_owner.RaiseProgress(FileOperationKind::Copy, m_item.OperationId,
                          FileOperationSteps::ProgressWithin(
                              {m_item.ProgressStart, m_item.ProgressEnd}, m_received, m_size));
    return true;
  }

 private:
  RemoteFileOperationServer& m_owner;
  const OperationQueueItem& m_item;
  HANDLE m_file;
  uint64_t m_size;
  uint64_t m_received = 0;
  std::wstring m_target;
};

class RemoteFileOperationServer::ReadDataSink : public ChunkSink {
 public:
  ReadDataSink(RemoteFileOperationServer& owner, uint64_t operationId)
      : m_owner(owner), m_operationId(operationId) {}

  bool Take(const uint8_t* data, uint32_t size) override {
    m_owner.RaiseReadData(m_operationId, m_position, data, size);
    m_position += size;
    return true;
  }

 private:
  RemoteFileOperationServer& m_owner;
  uint64_t m_operationId;
  uint64_t m_position = 0;
};

// --- Construction -----------------------------------------------------------------------------

RemoteFileOperationServer::RemoteFileOperationServer(std::shared_ptr<HidManagerRemoteServer> server)
    : RemoteFileOperationServer(std::make_shared<ServerHop>(std::move(server))) {}

RemoteFileOperationServer::RemoteFileOperationServer(std::shared_ptr<NextHop> hop)
    : m_hop(std::move(hop)) {
  KVX_TRACE("RemoteFileOperationServer::RemoteFileOperationServer");
}

RemoteFileOperationServer::~RemoteFileOperationServer() {
  KVX_TRACE("RemoteFileOperationServer::~RemoteFileOperationServer");
  // No step or delayed raise may reach this object once its members start to go.
  ShutDownEngine();
}

uint32_t RemoteFileOperationServer::QuerySupportedOperations() {
  KVX_TRACE("RemoteFileOperationServer::QuerySupportedOperations");
  return m_hop ? ServerRemote::FileOperationsOffered(m_hop->ClientProtocol()) : 0;
}

// --- Errors -----------------------------------------------------------------------------------

bool RemoteFileOperationServer::Fail(FileOperationKind kind, uint64_t operationId,
                                     const char* what, uint32_t code, const wchar_t* message,
                                     const std::wstring& detail) {
  KVX_LOG_ERROR_CODE(code, what);
  RaiseError(kind, operationId, code, message, detail.empty() ? nullptr : detail.c_str());
  return false;
}

bool RemoteFileOperationServer::RaisePeerError(FileOperationKind kind, uint64_t operationId,
                                               const ServerRemote::PeerFileError& error,
                                               const char* what, const std::wstring& detail) {
  KVX_LOG_ERROR_CODE(error.code, "error received from client");
  const std::wstring message = WideOf(error.message);
  KVX_LOG_VALUE(what, "%ls", message.c_str());
  RaiseError(kind, operationId, error.code, message.c_str(),
             detail.empty() ? nullptr : detail.c_str());
  return false;
}

bool RemoteFileOperationServer::Refuse(FileOperationKind kind, uint64_t operationId,
                                       const FileAnswerHead& head, Exchange exchange,
                                       const std::wstring& detail) {
  switch (head.fault) {
    case FileAnswerFault::RequestFailed:
      KVX_LOG_ERROR_CODE(head.status, "failed to send request to client");
      if (exchange == Exchange::Chunk) {
        return Fail(kind, operationId, "chunk request failed", kConnectionError, nullptr, detail);
      }
      return Fail(kind, operationId, "request failed", kCommunicationError, kCommunicationText,
                  detail);
    case FileAnswerFault::TransferId:
      return Fail(kind, operationId, "invalid transfer id in response", kInvalidData,
                  L"INTERNAL ERROR: Invalid transfer id", detail);
    case FileAnswerFault::UnknownKind:
    case FileAnswerFault::EmptyData:
      // Left unraised, a user would wait for a completion that never comes.
      return Fail(kind, operationId, "invalid response type", kInvalidData,
                  L"invalid response type", detail);
    case FileAnswerFault::CountOverCapacity:
    case FileAnswerFault::SizeOverCapacity:
    case FileAnswerFault::Unterminated:
    case FileAnswerFault::None:
      break;
  }
  return Fail(kind, operationId, "malformed response", kInvalidData,
              L"malformed response from the remote client", detail);
}

std::unique_ptr<RemoteFileOperationServer::RequestSentAhead>
RemoteFileOperationServer::SendAheadThrough(std::shared_ptr<HidManagerRemoteServer> server,
                                            uint16_t methodId, const Bytes& request) {
  return std::make_unique<ServerRequestAhead>(std::move(server), methodId, request);
}

std::unique_ptr<RemoteFileOperationServer::RequestSentAhead> RemoteFileOperationServer::SendAhead(
    uint16_t methodId, const Bytes& request) {
  if (m_hop) {
    if (std::unique_ptr<RequestSentAhead> own = m_hop->SendAhead(methodId, request)) return own;
  }
  // The thread holds its own reference to the next hop.
  return std::make_unique<RequestAhead>([hop = m_hop, request, methodId]() -> std::optional<Bytes> {
    if (!hop) return std::nullopt;
    return hop->SendMessageAndWaitForResponse(methodId, request.data(),
                                              static_cast<uint32_t>(request.size()));
  });
}

std::optional<RemoteFileOperationServer::Bytes> RemoteFileOperationServer::Send(
    uint16_t methodId, const Bytes& message) {
  if (!m_hop) return std::nullopt;
  return m_hop->SendMessageAndWaitForResponse(methodId, message.data(),
                                              static_cast<uint32_t>(message.size()));
}

// --- Listing ----------------------------------------------------------------------------------

bool RemoteFileOperationServer::ExecuteGetFileList(const OperationQueueItem& item) {
  KVX_TRACE("RemoteFileOperationServer::ExecuteGetFileList");
  const uint32_t mask = GetSupportedOperations();
  KVX_LOG_VALUE("withFileInfo", "%s", (mask & FileListWithFileInfo) ? "true" : "false");
  if (item.WithOlympusFolders) {
    KVX_LOG_VALUE("withHeadersAndOympusFolders", "%s",
                  (mask & FileListWithOlympusFolders) ? "true" : "false");
    if (!(mask & FileListWithOlympusFolders) || !(mask & FileListWithFileInfo)) {
      return Fail(FileOperationKind::GetFileList, item.OperationId,
                  "remote client does not support sub-folders", kNotSupported,
                  L"Remote client does not support requested operation", L"");
    }
  }
  const uint64_t transferId = NextTransferId();
  KVX_LOG_VALUE("transferId", "%llu", static_cast<unsigned long long>(transferId));
  uint16_t methodId = ToWire(HidManagerRemoteMethodId::GetFileList);
  if (mask & FileListWithFileInfo) {
    const uint32_t again = GetSupportedOperations();
    methodId = ListingMethod(item.WithOlympusFolders, (again & FileListWithOlympusDSSHeaders) != 0);
  }
  std::vector<DeviceFileInfo> list;
  if (!ListChunks(item, methodId, transferId, list)) return false;
  KVX_LOG_INFO("file list completed");
  KVX_LOG_VALUE("resultList.size ()", "%u", static_cast<unsigned>(list.size()));
  RaiseCompleted(FileOperationKind::GetFileList, item.OperationId, std::move(list));
  return true;
}

bool RemoteFileOperationServer::ListChunks(const OperationQueueItem& item, uint16_t methodId,
                                           uint64_t transferId,
                                           std::vector<DeviceFileInfo>& list) {
  const bool basic = methodId == ToWire(HidManagerRemoteMethodId::GetFileList);
  const size_t capacity =
      basic ? RemoteProtocol::kBasicFileListCapacity : RemoteProtocol::kHeaderFileListCapacity;
  const ServerRemote::RemoteRequest request = ListingRequest(methodId, {item.HidDevId, transferId});
  while (!ShouldStop()) {
    const std::optional<Bytes> response = Send(methodId, request.bytes);
    const auto answer = DecodeResponse<ServerRemote::FileListAnswer>(
        response, [&](const uint8_t* data, size_t size) {
          return ServerRemote::DecodeFileListAnswer(methodId, data, size, transferId);
        });
    if (!answer.Ok()) {
      return Refuse(FileOperationKind::GetFileList, item.OperationId, answer, Exchange::Control,
                    L"");
    }
    if (answer.kind == RemoteProtocol::kFileRecordKindError) {
      return RaisePeerError(FileOperationKind::GetFileList, item.OperationId, answer.error,
                            "pResponse->Error.Message", L"");
    }
    KVX_LOG_VALUE(basic ? "response.Data.ActualFileCount" : "pResponse->Data.ActualFileCount",
                  "%u", static_cast<unsigned>(answer.entries.size()));
    if (list.size() + answer.entries.size() > kMaxListedFiles) {
      return Fail(FileOperationKind::GetFileList, item.OperationId, "file list never ends",
                  kInvalidData, L"malformed response from the remote client", L"");
    }
    for (const ServerRemote::RemoteFileEntry& entry : answer.entries) {
      list.push_back(ToDeviceFileInfo(entry));
      KVX_LOG_VALUE("currentResult.FileName", "%ls", list.back().FileName.c_str());
    }
    if (answer.entries.size() < capacity) return true;
  }
  return false;
}

// --- Opens ------------------------------------------------------------------------------------

bool RemoteFileOperationServer::OpenOnDevice(uint16_t methodId, const OperationQueueItem& item,
                                             FileOperationKind kind,
                                             const std::wstring& fileOnDevice,
                                             uint64_t transferId, uint64_t* fileSize) {
  const HidManagerRemote_CopyFileFromDeviceOpen_Request request =
      FileRequest(fileOnDevice, item.HidDevId, transferId);
  const Bytes message =
      methodId == ToWire(HidManagerRemoteMethodId::CopyFileFromDeviceOpen)
          ? ServerRemote::BuildRemoteRequest<Method::CopyFileFromDeviceOpen>(0, request).bytes
          : ServerRemote::BuildRemoteRequest<Method::CopyFileToDeviceOpen>(0, request).bytes;
  const std::optional<Bytes> response = Send(methodId, message);
  const auto answer = DecodeResponse<ServerRemote::FileOpenAnswer>(
      response, [&](const uint8_t* data, size_t size) {
        return ServerRemote::DecodeFileOpenAnswer(methodId, data, size, transferId);
      });
  if (!answer.Ok()) {
    if (answer.fault == FileAnswerFault::TransferId) {
      KVX_LOG_ERROR("", "invalid transfer id in open response");
    }
    return Refuse(kind, item.OperationId, answer, Exchange::Control, fileOnDevice);
  }
  if (answer.error.code != 0) {
    const char* what = methodId == ToWire(HidManagerRemoteMethodId::CopyFileFromDeviceOpen)
                           ? "pOpenResponse->ErrorMessage"
                           : "openResponse.ErrorMessage";
    return RaisePeerError(kind, item.OperationId, answer.error, what, fileOnDevice);
  }
  if (fileSize != nullptr) *fileSize = answer.fileSize;
  return true;
}

// --- Transfers from the device ----------------------------------------------------------------

bool RemoteFileOperationServer::ReceiveChunks(const OperationQueueItem& item,
                                              FileOperationKind kind, uint64_t transferId,
                                              const std::wstring& detail, ChunkSink& sink) {
  SHA256 hash;
  const Bytes request =
      ServerRemote::BuildRemoteRequest<Method::CopyFileFromDeviceReadChunk>(0, transferId).bytes;
  const uint16_t methodId = ToWire(HidManagerRemoteMethodId::CopyFileFromDeviceReadChunk);
  // The request after a data chunk is always sent, so it goes out while that chunk is written
  // and hashed: the hops then work at the same time, and the order on the wire stays. A step
  // that ends meanwhile waits for its answer and drops it.
  const std::unique_ptr<RequestSentAhead> ahead = SendAhead(methodId, request);
  std::optional<Bytes> response;
  while (!ShouldStop()) {
    response = ahead->Pending() ? ahead->Take() : Send(methodId, request);
    const auto answer = DecodeResponse<ServerRemote::ReadChunkAnswer>(
        response, [&](const uint8_t* data, size_t size) {
          return ServerRemote::DecodeReadChunkAnswer(data, size, transferId);
        });
    if (!answer.Ok()) return Refuse(kind, item.OperationId, answer, Exchange::Chunk, detail);
    if (answer.kind == RemoteProtocol::kFileRecordKindError) {
      return RaisePeerError(kind, item.OperationId, answer.error, "pReadResponse->Error.Message",
                            detail);
    }
    if (answer.kind == RemoteProtocol::kFileRecordKindData) {
      KVX_LOG_VALUE("pReadResponse->Data.ActualDataSize", "%u", answer.dataSize);
      ahead->Begin();
      if (!sink.Take(answer.data, answer.dataSize)) return false;
      if (!hash.Update(answer.data, answer.dataSize)) {
        return Fail(kind, item.OperationId, "SHA256 failed", kHashFailure, kHashFailureText,
                    L"");
      }
      continue;
    }
    KVX_LOG_INFO("end of file reached");
    uint8_t digest[SHA256::kDigestSize] = {};
    if (!hash.Update(nullptr, 0) || !hash.Finish(digest)) {
      return Fail(kind, item.OperationId, "SHA256 failed", kHashFailure, kHashFailureText, L"");
    }
    if (std::memcmp(digest, answer.digest.data(), sizeof(digest)) != 0) {
      KVX_LOG_ERROR("", "Hash error");
      RaiseError(kind, item.OperationId, kInvalidData, L"Copy failed: hash mismatch",
                 detail.c_str());
      return false;
    }
    return true;
  }
  return false;
}

bool RemoteFileOperationServer::ExecuteCopyFromDevice(const OperationQueueItem& item) {
  KVX_TRACE("RemoteFileOperationServer::ExecuteCopyFromDevice");
  const std::wstring source = PathFromField(item.SourceFileOnDevice);
  const std::wstring target = PathFromField(item.TargetPathWithFileName);
  KVX_LOG_VALUE("SourceFileOnDevice", "%ls", source.c_str());
  KVX_LOG_VALUE("TargetPathWithFileName", "%ls", target.c_str());
  const uint64_t transferId = NextTransferId();
  KVX_LOG_VALUE("transferId", "%llu", static_cast<unsigned long long>(transferId));
  uint64_t size = 0;
  if (!OpenOnDevice(ToWire(HidManagerRemoteMethodId::CopyFileFromDeviceOpen), item,
                    FileOperationKind::Copy, source, transferId, &size)) {
    return false;
  }
  // Created only once the source is open: a missing source leaves an existing target alone.
  ScopedHandle2 file(::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    return Fail(FileOperationKind::Copy, item.OperationId, "error creating file on server",
                ::GetLastError(), nullptr, target);
  }
  RaiseProgress(FileOperationKind::Copy, item.OperationId, item.ProgressStart);
  FileSink sink(*this, item, file.Get(), size, target);
  const bool copied = ReceiveChunks(item, FileOperationKind::Copy, transferId, target, sink);
  // Closed before the completion: a host that opens the copy when told must find it closed.
  file.Reset();
  if (copied && item.IsLastStep) {
    KVX_LOG_INFO("operation completed");
    RaiseCompleted(FileOperationKind::Copy, item.OperationId);
  }
  return copied;
}

bool RemoteFileOperationServer::ExecuteReadFromDevice(const OperationQueueItem& item) {
  KVX_TRACE("RemoteFileOperationServer::ExecuteReadFromDevice");
  const std::wstring source = PathFromField(item.SourceFileOnDevice);
  KVX_LOG_VALUE("SourceFileOnDevice", "%ls", source.c_str());
  const uint64_t transferId = NextTransferId();
  KVX_LOG_VALUE("transferId", "%llu", static_cast<unsigned long long>(transferId));
  if (!OpenOnDevice(ToWire(HidManagerRemoteMethodId::CopyFileFromDeviceOpen), item,
                    FileOperationKind::Read, source, transferId)) {
    return false;
  }
  ReadDataSink sink(*this, item.OperationId);
  if (!ReceiveChunks(item, FileOperationKind::Read, transferId, source, sink)) return false;
  if (item.IsLastStep) {
    KVX_LOG_INFO("operation completed");
    RaiseCompleted(FileOperationKind::Read, item.OperationId);
  }
  return true;
}

// --- Delete -----------------------------------------------------------------------------------

bool RemoteFileOperationServer::ExecuteDeleteOnDevice(const OperationQueueItem& item) {
  KVX_TRACE("RemoteFileOperationServer::ExecuteDeleteOnDevice");
  const std::wstring name = PathFromField(item.SourceFileOnDevice);
  KVX_LOG_VALUE("SourceFileOnDevice", "%ls", name.c_str());
  RaiseProgress(FileOperationKind::Delete, item.OperationId, item.ProgressStart);
  const uint64_t transferId = NextTransferId();
  KVX_LOG_VALUE("transferId", "%llu", static_cast<unsigned long long>(transferId));
  const uint16_t methodId = ToWire(HidManagerRemoteMethodId::DeleteFileOnDevice);
  const Bytes message = ServerRemote::BuildRemoteRequest<Method::DeleteFileOnDevice>(
                            0, FileRequest(name, item.HidDevId, transferId))
                            .bytes;
  const std::optional<Bytes> response = Send(methodId, message);
  const auto answer = DecodeResponse<ServerRemote::FileStatusAnswer>(
      response, [&](const uint8_t* data, size_t size) {
        return ServerRemote::DecodeFileStatusAnswer(methodId, data, size, transferId);
      });
  if (!answer.Ok()) {
    return Refuse(FileOperationKind::Delete, item.OperationId, answer, Exchange::Control, name);
  }
  if (answer.error.code != 0) {
    return RaisePeerError(FileOperationKind::Delete, item.OperationId, answer.error,
                          "response.ErrorMessage", name);
  }
  RaiseProgress(FileOperationKind::Delete, item.OperationId, item.ProgressEnd);
  if (item.IsLastStep) {
    KVX_LOG_INFO("operation completed");
    RaiseCompleted(FileOperationKind::Delete, item.OperationId);
  }
  return true;
}

// --- Copy to the device -----------------------------------------------------------------------

bool RemoteFileOperationServer::ExecuteCopyToDevice(const OperationQueueItem& item) {
  KVX_TRACE("RemoteFileOperationServer::ExecuteCopyToDevice");
  const std::wstring source = PathFromField(item.SourcePathWithFileName);
  const std::wstring target = PathFromField(item.TargetFileOnDevice);
  KVX_LOG_VALUE("SourcePathWithFileName", "%ls", source.c_str());
  KVX_LOG_VALUE("TargetFileOnDevice", "%ls", target.c_str());
  const uint64_t transferId = NextTransferId();
  ScopedHandle2 file(::CreateFileW(source.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    return Fail(FileOperationKind::Copy, item.OperationId, "error creating file on server",
                ::GetLastError(), nullptr, source);
  }
  LARGE_INTEGER size = {};
  if (!::GetFileSizeEx(file.Get(), &size)) {
    return Fail(FileOperationKind::Copy, item.OperationId, "Failed to get file size",
                ::GetLastError(), nullptr, source);
  }
  KVX_LOG_VALUE("transferId", "%llu", static_cast<unsigned long long>(transferId));
  if (!OpenOnDevice(ToWire(HidManagerRemoteMethodId::CopyFileToDeviceOpen), item,
                    FileOperationKind::Copy, target, transferId)) {
    return false;
  }
  RaiseProgress(FileOperationKind::Copy, item.OperationId, 0);
  if (ShouldStop()) return false;
  const bool copied = SendChunks(item, file.Get(), static_cast<uint64_t>(size.QuadPart),
                                 transferId, source, target);
  file.Reset();
  if (copied && item.IsLastStep) {
    KVX_LOG_INFO("operation completed");
    RaiseCompleted(FileOperationKind::Copy, item.OperationId);
  }
  return copied;
}

bool RemoteFileOperationServer::SendChunks(const OperationQueueItem& item, void* source,
                                           uint64_t size, uint64_t transferId,
                                           const std::wstring& sourcePath,
                                           const std::wstring& targetName) {
  const uint16_t methodId = ToWire(HidManagerRemoteMethodId::CopyFileToDeviceWriteChunk);
  SHA256 hash;
  uint64_t sent = 0;
  for (;;) {
    HidManagerRemote_CopyFileToDeviceWriteChunk_Request chunk;
    std::memset(&chunk, 0, sizeof(chunk));
    chunk.TransferId = transferId;
    DWORD read = 0;
    if (!::ReadFile(source, chunk.Data, RemoteProtocol::kWriteChunkCapacity, &read, nullptr)) {
      return Fail(FileOperationKind::Copy, item.OperationId, "failed to read file",
                  ::GetLastError(), nullptr, sourcePath);
    }
    if (!hash.Update(chunk.Data, read)) {
      return Fail(FileOperationKind::Copy, item.OperationId, "SHA256 failed", kHashFailure,
                  kHashFailureText, L"");
    }
    if (read > 0) {
      chunk.Kind = RemoteProtocol::kFileRecordKindData;
      chunk.DataSize = read;
    } else {
      chunk.Kind = RemoteProtocol::kFileRecordKindEnd;
      if (!hash.Finish(chunk.Data)) {
        return Fail(FileOperationKind::Copy, item.OperationId, "SHA256 failed", kHashFailure,
                    kHashFailureText, L"");
      }
    }
    const Bytes message =
        ServerRemote::BuildRemoteRequest<Method::CopyFileToDeviceWriteChunk>(0, chunk).bytes;
    const std::optional<Bytes> response = Send(methodId, message);
    const auto answer = DecodeResponse<ServerRemote::FileStatusAnswer>(
        response, [&](const uint8_t* data, size_t size) {
          return ServerRemote::DecodeFileStatusAnswer(methodId, data, size, transferId);
        });
    if (!answer.Ok()) {
      return Refuse(FileOperationKind::Copy, item.OperationId, answer, Exchange::Chunk,
                    targetName);
    }
    if (answer.error.code != 0) {
      return RaisePeerError(FileOperationKind::Copy, item.OperationId, answer.error,
                            "writeResponse.ErrorMessage", targetName);
    }
    if (read == 0) return true;
    sent += read;
    RaiseProgress(FileOperationKind::Copy, item.OperationId,
                  FileOperationSteps::ProgressWithin({0, 1}, sent, size));
    if (ShouldStop()) return false;
  }
}
