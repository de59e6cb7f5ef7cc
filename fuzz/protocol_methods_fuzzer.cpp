// Runs arbitrary packets through the client's reader and the method table, with a HID manager
// and a client whose answers fill every out record completely (texts without their NUL), and
// checks that each request gets exactly one answer of the shape its method gives, and that the
// answer reads back whole through the method's row as the server end reads it.
//
// Input: one byte of settings (bit 0: the remote client has a file-operation client; bits 1-3:
// number of device records the list methods return), then the channel packet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ClientLib/IRemoteFileOperations.h"
#include "ClientLib/IRemoteMethodClient.h"
#include "ClientLib/RemoteMethodDispatch.h"
#include "RemoteProtocol/HidManagerRemoteMethods.h"
#include "RemoteProtocol/IncomingMessage.h"
#include "RemoteProtocol/RemoteContainerMessage.h"
#include "kvxusblb/NotSupportedHidManager.h"

using namespace RemoteProtocol;

namespace {

// Aborts in every build, unlike assert, which NDEBUG removes. The fuzzer sees the abort as a crash
// and keeps the input that led to it.
void Check(bool condition) {
  if (!condition) std::abort();
}

// Overwrites the whole object, padding included, with a nonzero byte, so no text field inside it
// holds a NUL. T must be a plain record that may be written bytewise.
template <typename T>
void Fill(T* out) {
  std::memset(out, 0xA7, sizeof(T));
}

// Answers every read with a completely filled record and status 0.
class FillingHidManager : public NotSupportedHidManager {
 public:
  // Length of both device lists. The entry point sets it before dispatch and passes the same value
  // to CheckAnswer as the expected count.
  size_t listSize = 0;

  // Uses up all of the given size and leaves no room for a terminator, so the caller has to bound
  // the text by the size and not by a NUL.
  HidManagerError GetSerialNumber(uint32_t, char* text, uint32_t size) override {
    std::memset(text, 'S', size);
    return 0;
  }
  HidManagerError GetProductString(uint32_t, char* text, uint32_t size) override {
    std::memset(text, 'P', size);
    return 0;
  }
  HidManagerError GetDeviceInfo(uint32_t, _KVXUSB_DeviceInfo* info) override {
    Fill(info);
    return 0;
  }
  HidManagerError GetDeviceInfoFromId(uint32_t, _KVXUSB_DeviceInfo* info) override {
    Fill(info);
    return 0;
  }
  HidManagerError GetDeviceConfiguration(uint32_t, _KVXUSB_DeviceConfiguration* c) override {
    Fill(c);
    return 0;
  }
  HidManagerError GetDeviceStatus(uint32_t, _KVXUSB_DeviceStatus* s) override {
    Fill(s);
    return 0;
  }
  // Writes a fixed number of bytes whatever the arguments say, so the caller's block must have at
  // least KVXUSB_TRANSFER_BLOCK_SIZE bytes.
  HidManagerError TransferSettings(uint32_t, uint32_t, uint8_t* block) override {
    std::memset(block, 0x5B, KVXUSB_TRANSFER_BLOCK_SIZE);
    return 0;
  }
  HidManagerError SetCommandModeEx(uint32_t, uint32_t, uint8_t* b1, uint8_t* b2) override {
    std::memset(b1, 0x11, KVXUSB_COMMAND_BLOCK1_SIZE);
    std::memset(b2, 0x22, KVXUSB_COMMAND_BLOCK2_SIZE);
    return 0;
  }
  // The three values go both ways: each is read before it is changed, so the caller must have set
  // them. The casts make the top value wrap, 0xFFFF to 0 and 0xFF to 0.
  HidManagerError ReadCodepage(uint32_t, uint16_t* a, uint16_t* b, uint8_t* c) override {
    *a = static_cast<uint16_t>(*a + 1);
    *b = static_cast<uint16_t>(*b + 1);
    *c = static_cast<uint8_t>(*c + 1);
    return 0;
  }
  HidManagerError GetAllDeviceDescriptions(std::vector<_KVXUSB_DeviceDescription>& out) override {
    _KVXUSB_DeviceDescription d;
    Fill(&d);
    // Replaces whatever the caller's vector held; a listSize of 0 leaves it empty, which
    // CheckAnswer expects as a bare zero count.
    out.assign(listSize, d);
    return 0;
  }
  HidManagerError GetAll3rdPartyDevices(std::vector<KVXUSB_3rdPartyDevice>& out) override {
    KVXUSB_3rdPartyDevice d;
    Fill(&d);
    out.assign(listSize, d);
    return 0;
  }
};

class FillingFileOperations : public IRemoteFileOperations {
 public:
  void GetFileList(const HidManagerRemote_GetFileList_Request&,
                   HidManagerRemote_GetFileList_BasicResponse& r) override { Fill(&r); }
  void GetFileList(const HidManagerRemote_GetFileList_Request&,
                   HidManagerRemote_GetFileList_HeaderResponse& r, bool, bool) override {
    Fill(&r);
  }
  void CopyFileFromDeviceOpen(const HidManagerRemote_CopyFileFromDeviceOpen_Request& q,
                              HidManagerRemote_CopyFileFromDeviceOpen_Response& r) override {
    // The name comes from the fuzzed packet, so its terminator has to be in place before the
    // request reaches this class.
    CheckTerminated(q);
    Fill(&r);
  }
  void CopyFileFromDeviceReadChunk(uint64_t,
                                   HidManagerRemote_CopyFileFromDeviceReadChunk_Response& r) override {
    Fill(&r);
  }
  void DeleteFileOnDevice(const HidManagerRemote_DeleteFileOnDevice_Request& q,
                          HidManagerRemote_DeleteFileOnDevice_Response& r) override {
    CheckTerminated(q);
    Fill(&r);
  }
  void CopyFileToDeviceOpen(const HidManagerRemote_CopyFileFromDeviceOpen_Request& q,
                            HidManagerRemote_CopyFileFromDeviceOpen_Response& r) override {
    CheckTerminated(q);
    Fill(&r);
  }
  void CopyFileToDeviceWriteChunk(const HidManagerRemote_CopyFileToDeviceWriteChunk_Request&,
                                  HidManagerRemote_CopyFileToDeviceWriteChunk_Response& r) override {
    Fill(&r);
  }

 private:
  static void CheckTerminated(const HidManagerRemote_CopyFileFromDeviceOpen_Request& q) {
    // Looks at the last element alone: a NUL earlier in the name does not satisfy it, and a name
    // that fills the field fails.
    Check(q.FileName[kFileNameCapacity - 1] == 0);
  }
};

// Stands in for the client side of the dispatch. Answers are collected in sent and judged only
// after the dispatch has returned.
class RecordingClient : public IRemoteMethodClient {
 public:
  std::vector<std::vector<uint8_t>> sent;
  bool hasFiles = false;
  FillingFileOperations files;

  bool SendResponse(uint32_t, const uint8_t* data, uint32_t size) override {
    // Copies the bytes, so the answer stays readable once the dispatcher's own buffer is gone.
    sent.emplace_back(data, data + size);
    return true;
  }
  uint32_t OpenHidManager(uint32_t, const RemoteOpenRequest&) override { return 0; }
  uint32_t CloseHidManager(uint32_t, uint32_t) override { return 0; }
  std::string DriveRedirectionServerPath(uint32_t) override { return std::string(400, 'p'); }
  void SetDeviceInfoOnConnect(uint32_t, bool) override {}
  uint32_t FirmwareUpgradeBegin(const HidManagerRemote_UpgradeFirmware_Start&) override { return 0; }
  uint32_t FirmwareUpgradeAddChunk(CHidManagerBase&, uint32_t,
                                   const HidManagerRemote_UpgradeFirmware_Chunk&) override {
    return 0;
  }
  // Null when settings bit 0 is clear. CheckAnswer is not told which case applies, so a file
  // method must give an answer of the same shape with or without a file client.
  IRemoteFileOperations* FileOperations(uint32_t) override { return hasFiles ? &files : nullptr; }
  RemoteRawAnswer ExtensionGetDeviceInfo(CHidManagerBase&, bool, uint32_t) override {
    return {0, std::vector<uint8_t>(kRemoteDeviceInfoExtendedSize, 0x42)};
  }
  uint32_t ExtensionGetKRTSettingsExtended(CHidManagerBase&, uint32_t,
                                           KRTSettingsExtended& settings) override {
    Fill(&settings);
    return 0;
  }
  RemoteRawAnswer ExtensionCombinedInitialization(CHidManagerBase&) override {
    return {0, std::vector<uint8_t>(12, 0)};
  }
  std::wstring ClientInfoText() override { return std::wstring(400, L'v'); }
};

// The inner message of a container answer, checked for a consistent head.
std::vector<uint8_t> Unwrapped(const std::vector<uint8_t>& answer) {
  const uint8_t* inner = nullptr;
  uint32_t innerSize = 0;
  Check(RemoteContainerMessage::Unwrap(answer.data(), answer.size(), inner, innerSize));
  // Rules out trailing bytes: with the 6-byte head, an inner message of 10 bytes must come in an
  // answer of exactly 16.
  Check(innerSize + kMessageHeadSize == answer.size());
  return std::vector<uint8_t>(inner, inner + innerSize);
}

// The server end's reading of the (unwrapped) answer: its own method, all of its content.
void CheckReadsBackThroughRow(uint16_t methodId, const std::vector<uint8_t>& response) {
  // The lambda is compiled once for each row type, and Row gives the record to decode into. A
  // false result from Visit also fails the check.
  Check(HidManagerRemoteMethods::Visit(methodId, [&](auto row) {
    using Row = decltype(row);
    // Kept on the heap because a record this large could exhaust the stack.
    auto answer = std::make_unique<typename Row::Answer>();  // up to 200 KB
    Check(Row::DecodeAnswer(response.data(), response.size(), *answer));
    Check(answer->methodId == methodId && answer->complete);
  }));
}

// Tells three outcomes apart in a fixed order: unknown method, request too short, full answer. The
// null test must come first, as the later steps read the method's row.
void CheckAnswer(const DecodedRequest& request, size_t listSize,
                 const std::vector<uint8_t>& answer) {
  Check(answer.size() >= kMessageHeadSize);
  const RemoteMethodInfo* method = FindRemoteMethod(request.methodId);
  // Holds the result only in a plain answer; in a container these four bytes are the inner size.
  // It is used only in the short-request branch, after the bare head size is confirmed.
  const uint32_t result = ReadWire<uint32_t>(answer.data() + 2);
  if (method == nullptr) {
    // For an unknown method the answer follows the request's own wrapping, as there is no row to
    // decide it.
    std::vector<uint8_t> head = request.wrapped ? Unwrapped(answer) : answer;
    Check(head.size() == kMessageHeadSize && ReadWire<uint16_t>(head.data()) == request.methodId);
    Check(ReadWire<uint32_t>(head.data() + 2) == kResultNotSupported);
    return;
  }
  const bool needsOnlyHead = method->kind == RemoteMethodKind::StructAction;
  // requestSize is compared with the whole message, head included: a row with requestSize 18
  // refuses 17 bytes. StructAction requests may lack some or all of their arguments.
  const uint32_t least = needsOnlyHead ? kMessageHeadSize : method->requestSize;
  if (request.messageSize < least) {
    // This refusal is a bare, unwrapped head even when the request came in a container.
    Check(answer.size() == kMessageHeadSize);
    Check(ReadWire<uint16_t>(answer.data()) == request.methodId && result == kResultNotSupported);
    return;
  }
  const bool plain = method->kind == RemoteMethodKind::ActionPlain ||
                     method->kind == RemoteMethodKind::FunctionPlain;
  // From here the method's kind alone decides the wrapping, not how the request arrived.
  std::vector<uint8_t> response = plain ? answer : Unwrapped(answer);
  Check(ReadWire<uint16_t>(response.data()) == request.methodId);
  const size_t content = response.size() - kMessageHeadSize;
  switch (method->kind) {
    case RemoteMethodKind::VectorResponse: {
      Check(content >= sizeof(uint32_t));
      const uint32_t count = ReadWire<uint32_t>(response.data() + kMessageHeadSize);
      Check(count == listSize);
      // Checks that the records divide evenly without knowing their size: 3 records of 40 bytes
      // give a content of 124, and 120 % 3 is 0. The zero case is split off to avoid a division by
      // zero.
      Check(count == 0 ? content == sizeof(uint32_t) : (content - sizeof(uint32_t)) % count == 0);
      break;
    }
    // Raw answers have no fixed length to compare; the read-back below still covers them.
    case RemoteMethodKind::RawResponse:
      break;
    default:
      Check(content == method->responseSize);
      break;
  }
  CheckReadsBackThroughRow(request.methodId, response);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t settings = data[0];
  ++data;
  --size;

  IncomingMessage message = ReadIncomingMessage(data, size);
  if (message.kind != IncomingMessageKind::Request) return 0;

  FillingHidManager manager;
  // A settings byte of 0x07 gives 3 records and a file client. The mask limits the list to 7
  // records, and bits 4 to 7 have no effect.
  manager.listSize = (settings >> 1) & 7;
  // The manager and client are new for each input, so no state carries over and a failing input
  // can be replayed alone.
  RecordingClient client;
  client.hasFiles = (settings & 1) != 0;
  // Must return true for unknown methods and short requests too, since those are also answered.
  // The request points into data, which stays valid throughout the call.
  Check(DispatchRemoteMethod(client, manager, message.request));
  // Has to precede the next line, which reads sent[0].
  Check(client.sent.size() == 1);
  CheckAnswer(message.request, manager.listSize, client.sent[0]);
  return 0;
}
