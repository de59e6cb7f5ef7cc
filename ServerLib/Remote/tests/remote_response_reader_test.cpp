// The server end's response readers, per result family, over every length from nothing to ten
// bytes past a whole response; wrong ids and the dispatcher's 301; the peer's texts; the
// command-mode record; and the requests the server writes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#define KVX_LOG_TAG "Test.LIB"
#include "LogRecords.h"
#include "ServerLib/Remote/CommandModeExRecord.h"
#include "ServerLib/Remote/FirmwareUploadRecords.h"
#include "ServerLib/Remote/RemoteRequestForm.h"
#include "ServerLib/Remote/RemoteResponseReader.h"

namespace {

namespace Method = RemoteProtocol::Method;
using ServerRemote::RemoteResponseReader;
using ServerRemote::RemoteResultFamily;

constexpr uint32_t kFailedStatus = 7;
constexpr uint8_t kUntouched = 0xEE;

uint8_t PatternByte(size_t at) { return static_cast<uint8_t>(at * 7 + 3); }

// {id, result, then pattern bytes} cut or padded to `size`; a list's count is put at offset 6.
std::vector<uint8_t> Response(uint16_t methodId, uint32_t result, size_t size,
                              uint32_t listCount = 0, bool isList = false) {
  std::vector<uint8_t> bytes;
  RemoteProtocol::AppendWire(bytes, methodId);
  RemoteProtocol::AppendWire(bytes, result);
  if (isList) RemoteProtocol::AppendWire(bytes, listCount);
  while (bytes.size() < size) bytes.push_back(PatternByte(bytes.size()));
  bytes.resize(size);
  return bytes;
}

std::string HexOf(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

// The status one family must give for a response of `size` bytes and `result`.
template <typename Reader>
uint32_t ExpectedStatus(size_t size, uint32_t result) {
  if (size < RemoteProtocol::kMessageHeadSize) return ERR_FAILURE;
  if (Reader::kFamily == RemoteResultFamily::Fixed && size < Reader::kFullResponseSize &&
      result == ERR_NONE) {
    return ERR_FAILURE;
  }
  return result;
}

// Record families: the bytes the caller's result must hold afterwards.
template <typename Row>
std::vector<uint8_t> ExpectedRecord(size_t size) {
  using Reader = RemoteResponseReader<Row>;
  using Result = typename Row::ResultType;
  std::vector<uint8_t> expected(sizeof(Result), kUntouched);
  if (size < RemoteProtocol::kMessageHeadSize) return expected;
  // A fixed record that did not arrive whole: a failure (11 or the peer's) without content.
  if (Reader::kFamily == RemoteResultFamily::Fixed && size < Reader::kFullResponseSize) {
    return expected;
  }
  for (size_t i = 0; i < expected.size(); ++i) {
    const size_t at = RemoteProtocol::kMessageHeadSize + i;
    expected[i] = at < size ? PatternByte(at) : 0;
  }
  return expected;
}

template <typename Row>
void CheckRecordEveryLength() {
  using Reader = RemoteResponseReader<Row>;
  using Result = typename Row::ResultType;
  for (uint32_t result : {ERR_NONE, kFailedStatus}) {
    for (size_t size = 0; size <= Reader::kFullResponseSize + 10; ++size) {
      SCOPED_TRACE(std::string(Row::kName) + " size " + std::to_string(size) + " result " +
                   std::to_string(result));
      const std::vector<uint8_t> bytes = Response(Row::kMethodId, result, size);
      Result out;
      std::memset(&out, kUntouched, sizeof(out));
      const uint32_t status = Reader::Read(bytes.data(), bytes.size(), out);
      ASSERT_EQ(status, ExpectedStatus<Reader>(size, result));
      std::vector<uint8_t> got(sizeof(out));
      std::memcpy(got.data(), &out, sizeof(out));
      ASSERT_EQ(HexOf(got), HexOf(ExpectedRecord<Row>(size)));
    }
  }
}

template <typename Row>
void CheckActionEveryLength() {
  using Reader = RemoteResponseReader<Row>;
  for (uint32_t result : {ERR_NONE, kFailedStatus}) {
    for (size_t size = 0; size <= Reader::kFullResponseSize + 10; ++size) {
      SCOPED_TRACE(std::string(Row::kName) + " size " + std::to_string(size));
      const std::vector<uint8_t> bytes = Response(Row::kMethodId, result, size);
      ASSERT_EQ(Reader::Read(bytes.data(), bytes.size()), ExpectedStatus<Reader>(size, result));
    }
  }
}

template <typename Row>
void CheckListEveryLength() {
  using Reader = RemoteResponseReader<Row>;
  using Record = typename Row::ResultType::value_type;
  constexpr uint32_t kCount = 3;
  const size_t whole = RemoteProtocol::kMessageHeadSize + 4 + kCount * sizeof(Record);
  for (size_t size = 0; size <= whole + 10; ++size) {
    SCOPED_TRACE(std::string(Row::kName) + " size " + std::to_string(size));
    const std::vector<uint8_t> bytes = Response(Row::kMethodId, ERR_NONE, size, kCount, true);
    typename Row::ResultType out(1);  // replaced whenever the response is valid
    const uint32_t status = Reader::Read(bytes.data(), bytes.size(), out);
    if (size < RemoteProtocol::kMessageHeadSize) {
      ASSERT_EQ(status, ERR_FAILURE);
      ASSERT_EQ(out.size(), 1u);
      continue;
    }
    ASSERT_EQ(status, ERR_NONE);
    const size_t arrived = size < 10 ? 0 : (size - 10) / sizeof(Record);
    ASSERT_EQ(out.size(), arrived < kCount ? arrived : kCount);
    if (!out.empty()) {
      ASSERT_EQ(0, std::memcmp(out.data(), bytes.data() + 10, out.size() * sizeof(Record)));
    }
  }
}

template <typename Row>
class RecordReaders : public ::testing::Test {};

// One row of every family the server reads: u16, u32 and enumerations, the code page, the
// 12-byte records, the statuses, the texts, the settings, the configurations, the command
// record, the extension's records, the device infos, a file-operation record, and the records
// of variable length.
using RecordRows =
    ::testing::Types<Method::GetZMRNumber, Method::GetFeatureIdentifier, Method::GetButtonEvent,
                     Method::GetBarcodeTriggerButton, Method::GetEventMode,
                     Method::GetClientProtocolVersion, Method::ReadCodepage,
                     Method::GetDeviceStatus01, Method::GetButtonKeyboardEvent,
                     Method::GetDeviceStatusVariableLength, Method::GetSerialNumber,
                     Method::GetProductString, Method::TransferSettings,
                     Method::GetDeviceConfiguration01, Method::GetDeviceConfiguration02,
                     Method::SetCommandModeEx, Method::GetClientInfo, Method::GetDeviceInfo01,
                     Method::GetDeviceInfo02, Method::ExtensionGetKRTSettingsExtended,
                     Method::DeleteFileOnDevice, Method::GetDeviceConfigurationVariableLength,
                     Method::GetProtocolFeatures, Method::GetDeviceInfoVariableLength,
                     Method::GetDeviceInfoFromIdVariableLength>;
TYPED_TEST_SUITE(RecordReaders, RecordRows);

TYPED_TEST(RecordReaders, EveryLengthGivesTheFamilysStatusAndContent) {
  CheckRecordEveryLength<TypeParam>();
}

TEST(ActionAndListReaders, EveryLengthGivesTheFamilysStatusAndContent) {
  CheckActionEveryLength<Method::Close>();
  CheckActionEveryLength<Method::SetGQTConfiguration>();
  CheckActionEveryLength<Method::SetDeviceConfigurationVariableLength>();
  CheckListEveryLength<Method::GetAllDeviceDescriptions>();
  CheckListEveryLength<Method::GetAll3rdPartyDevices>();
}

TEST(ResponseReaders, FullResponseSizesAreThoseOfTheFamilyTable) {
  EXPECT_EQ(RemoteResponseReader<Method::Close>::kFullResponseSize, 6u);
  EXPECT_EQ(RemoteResponseReader<Method::GetZMRNumber>::kFullResponseSize, 8u);
  EXPECT_EQ(RemoteResponseReader<Method::GetButtonEvent>::kFullResponseSize, 10u);
  EXPECT_EQ(RemoteResponseReader<Method::ReadCodepage>::kFullResponseSize, 11u);
  EXPECT_EQ(RemoteResponseReader<Method::GetButtonBrowserEvent>::kFullResponseSize, 18u);
  EXPECT_EQ(RemoteResponseReader<Method::GetDeviceStatusVariableLength>::kFullResponseSize, 22u);
  EXPECT_EQ(RemoteResponseReader<Method::GetSerialNumber>::kFullResponseSize, 31u);
  EXPECT_EQ(RemoteResponseReader<Method::GetProductString>::kFullResponseSize, 46u);
  EXPECT_EQ(RemoteResponseReader<Method::TransferSettings>::kFullResponseSize, 74u);
  EXPECT_EQ(RemoteResponseReader<Method::GetDeviceConfiguration01>::kFullResponseSize, 78u);
  EXPECT_EQ(RemoteResponseReader<Method::GetDeviceConfiguration02>::kFullResponseSize, 82u);
  EXPECT_EQ(RemoteResponseReader<Method::SetCommandModeEx>::kFullResponseSize, 102u);
  EXPECT_EQ(RemoteResponseReader<Method::GetClientInfo>::kFullResponseSize, 518u);
  EXPECT_EQ(RemoteResponseReader<Method::GetDeviceInfoFromId01>::kFullResponseSize, 822u);
  EXPECT_EQ(RemoteResponseReader<Method::GetDeviceInfoFromId02>::kFullResponseSize, 842u);
  EXPECT_EQ(RemoteResponseReader<Method::ExtensionGetKRTSettingsExtended>::kFullResponseSize,
            4926u);
  EXPECT_EQ(RemoteResponseReader<Method::GetProtocolFeatures>::kFamily,
            RemoteResultFamily::Tolerant);
  EXPECT_EQ(RemoteResponseReader<Method::GetAllDeviceDescriptions>::kFamily,
            RemoteResultFamily::List);
}

// Another method's answer, or the dispatcher's 301, fails the call whatever its length and
// result, and hands none of its bytes to the caller.
TEST(ResponseReaders, WrongIdAndDispatcherErrorGiveFailureAndLeaveTheResult) {
  struct Row {
    uint16_t methodId;
    const char* log;
  };
  const Row rows[] = {
      {6, "invalid methodId in ImplementRemoteResult::ProcessResponse"},
      {0, "invalid methodId in ImplementRemoteResult::ProcessResponse"},
      {ToWire(HidManagerRemoteMethodId::Container),
       "invalid methodId in ImplementRemoteResult::ProcessResponse"},
      {ToWire(HidManagerRemoteMethodId::DispatcherErrorInvalidState),
       "HidManagerRemoteMethodId::DispatcherErrorInvalidState"},
  };
  for (const Row& row : rows) {
    for (uint32_t result : {ERR_NONE, kFailedStatus}) {
      SCOPED_TRACE(row.methodId);
      kvxtest::ClearLogRecords();
      const std::vector<uint8_t> bytes = Response(row.methodId, result, 40);
      uint16_t zmr = 0x1234;
      EXPECT_EQ(RemoteResponseReader<Method::GetZMRNumber>::Read(bytes.data(), bytes.size(), zmr),
                ERR_FAILURE);
      EXPECT_EQ(zmr, 0x1234);
      EXPECT_EQ(RemoteResponseReader<Method::Close>::Read(bytes.data(), bytes.size()), ERR_FAILURE);
      std::vector<_KVXUSB_DeviceDescription> list(2);
      EXPECT_EQ(RemoteResponseReader<Method::GetAllDeviceDescriptions>::Read(bytes.data(),
                                                                             bytes.size(), list),
                ERR_FAILURE);
      EXPECT_EQ(list.size(), 2u);
      EXPECT_TRUE(kvxtest::LogContains("", row.log));
    }
  }
}

// A list's count is the peer's word: only records that arrived are taken, whatever it says.
TEST(ResponseReaders, ListCountNeverReachesBeyondTheResponse) {
  for (uint32_t count : {0u, 1u, 2u, 1000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(count);
    const std::vector<uint8_t> bytes =
        Response(ToWire(HidManagerRemoteMethodId::GetAllDeviceDescriptions), ERR_NONE,
                 10 + 2 * sizeof(_KVXUSB_DeviceDescription) + 7, count, true);
    std::vector<_KVXUSB_DeviceDescription> list;
    EXPECT_EQ(RemoteResponseReader<Method::GetAllDeviceDescriptions>::Read(bytes.data(),
                                                                           bytes.size(), list),
              ERR_NONE);
    EXPECT_EQ(list.size(), count < 2 ? count : 2u);
  }
}

// Texts of the peer reach the caller cut to its buffer and terminated, with or without a NUL
// in the field.
TEST(PeerTexts, AreCutToTheBufferWithANul) {
  struct Row {
    const char* field;  // the field's bytes (25 of them); "X*" stands for 25 letters, no NUL
    size_t bufferSize;
    const char* expected;
    bool fits;
  };
  const std::string noNul(25, 'X');
  const Row rows[] = {
      {"SN-0042", 25, "SN-0042", true},
      {"SN-0042", 8, "SN-0042", true},
      {"SN-0042", 7, "SN-004", false},
      {"SN-0042", 1, "", false},
      {"", 25, "", true},
      {"X*", 25, "XXXXXXXXXXXXXXXXXXXXXXXX", false},
      {"X*", 5, "XXXX", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.field) + " in " + std::to_string(row.bufferSize));
    RemoteProtocol::HidManagerRemote_GetSerialNumber serial;
    std::memset(&serial, 0, sizeof(serial));
    const std::string text = std::string(row.field) == "X*" ? noNul : row.field;
    std::memcpy(serial.text, text.data(), text.size());
    std::vector<char> buffer(row.bufferSize + 4, '#');
    EXPECT_EQ(ServerRemote::CopyPeerText(buffer.data(), row.bufferSize, serial.text), row.fits);
    EXPECT_STREQ(buffer.data(), row.expected);
    for (size_t at = row.bufferSize; at < buffer.size(); ++at) EXPECT_EQ(buffer[at], '#') << at;
  }
  char untouched = '#';
  EXPECT_FALSE(ServerRemote::CopyPeerText(&untouched, 0, "abc", 3));
  EXPECT_EQ(untouched, '#');
}

TEST(CommandModeEx, SendsTheModesBytesAndCopiesBackNoMore) {
  struct Row {
    uint32_t mode;
    uint32_t data1Size;
    uint32_t data2Size;
  };
  const Row rows[] = {{1101, 4, 0}, {1103, 4, 4}, {1105, 16, 16}, {1107, 63, 0},
                      {1108, 1, 0}, {1109, 0, 0}, {1102, 0, 0},   {0, 0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    kvxtest::ClearLogRecords();
    uint8_t block1[64];
    uint8_t block2[20];
    for (size_t i = 0; i < sizeof(block1); ++i) block1[i] = static_cast<uint8_t>(0x40 + i);
    for (size_t i = 0; i < sizeof(block2); ++i) block2[i] = static_cast<uint8_t>(0x80 + i);
    const auto sent = ServerRemote::BuildCommandModeExRecord(row.mode, block1, block2);
    EXPECT_EQ(sent.Mode, row.mode);
    EXPECT_EQ(sent.Data1Size, row.data1Size);
    EXPECT_EQ(sent.Data2Size, row.data2Size);
    for (size_t i = 0; i < sizeof(sent.Data1); ++i) {
      EXPECT_EQ(sent.Data1[i], i < row.data1Size ? block1[i] : 0) << i;
    }
    for (size_t i = 0; i < sizeof(sent.Data2); ++i) {
      EXPECT_EQ(sent.Data2[i], i < row.data2Size ? block2[i] : 0) << i;
    }
    const bool known = ServerRemote::CommandModeExSizesFor(row.mode).has_value();
    EXPECT_EQ(kvxtest::LogContains("", "unsupported mode in HidManagerRemote_SetCommandModeEx"),
              !known);

    // The peer answers full fields and claims the largest sizes.
    RemoteProtocol::HidManagerRemote_SetCommandModeEx answered;
    std::memset(&answered, 0xA5, sizeof(answered));
    answered.Data1Size = answered.Data2Size = 0xFFFFFFFFu;
    uint8_t back1[64 + 8];
    uint8_t back2[20 + 8];
    std::memset(back1, 0, sizeof(back1));
    std::memset(back2, 0, sizeof(back2));
    ServerRemote::CopyCommandModeExBack(sent, answered, back1, back2);
    for (size_t i = 0; i < sizeof(back1); ++i) EXPECT_EQ(back1[i], i < row.data1Size ? 0xA5 : 0);
    for (size_t i = 0; i < sizeof(back2); ++i) EXPECT_EQ(back2[i], i < row.data2Size ? 0xA5 : 0);
  }
}

TEST(CommandModeEx, CopyBackStaysInsideTheFieldsWhateverTheSizes) {
  RemoteProtocol::HidManagerRemote_SetCommandModeEx sent;
  RemoteProtocol::HidManagerRemote_SetCommandModeEx answered;
  std::memset(&sent, 0, sizeof(sent));
  std::memset(&answered, 0x5A, sizeof(answered));
  sent.Data1Size = sent.Data2Size = 1000;
  answered.Data1Size = answered.Data2Size = 1000;
  uint8_t back1[64 + 8];
  uint8_t back2[20 + 8];
  std::memset(back1, 0, sizeof(back1));
  std::memset(back2, 0, sizeof(back2));
  ServerRemote::CopyCommandModeExBack(sent, answered, back1, back2);
  for (size_t i = 0; i < sizeof(back1); ++i) EXPECT_EQ(back1[i], i < 64 ? 0x5A : 0) << i;
  for (size_t i = 0; i < sizeof(back2); ++i) EXPECT_EQ(back2[i], i < 20 ? 0x5A : 0) << i;
  // A peer answering smaller sizes gets only those back.
  answered.Data1Size = 3;
  answered.Data2Size = 0;
  std::memset(back1, 0, sizeof(back1));
  std::memset(back2, 0, sizeof(back2));
  ServerRemote::CopyCommandModeExBack(sent, answered, back1, back2);
  for (size_t i = 0; i < sizeof(back1); ++i) EXPECT_EQ(back1[i], i < 3 ? 0x5A : 0) << i;
  for (size_t i = 0; i < sizeof(back2); ++i) EXPECT_EQ(back2[i], 0) << i;
}

// The bytes of the requests, as the dispatcher receives them.
TEST(RequestForms, PlainBelowTheContainerAndWrappedAbove) {
  using ServerRemote::BuildOpenRequest;
  using ServerRemote::BuildRemoteRequest;
  using ServerRemote::OpenArguments;
  struct Row {
    const char* name;
    ServerRemote::RemoteRequest request;
    const char* hex;
  };
  const Row rows[] = {
      {"open, all switches 1", BuildOpenRequest(OpenArguments{5, 1}), "01000500000001000000"},
      {"open, orvello 2",
       BuildOpenRequest(OpenArguments{5, 1, ORVELLO_SUPPORT_ALL}),
       "2600050000000100000002000000"},
      {"open, quenmark 2",
       BuildOpenRequest(OpenArguments{5, 1, ORVELLO_SUPPORT_NONE, QUENMARK_SUPPORT_ALL}),
       "900112000000a40105000000010000000100000002000000"},
      {"open, dolvane4 0",
       BuildOpenRequest(OpenArguments{5, 1, ORVELLO_SUPPORT_ALL, QUENMARK_SUPPORT_NONE,
                                      DOLVANE4_SUPPORT_ONLY}),
       "900116000000ac010500000001000000020000000100000000000000"},
      {"probe 42", BuildRemoteRequest<Method::BasicFileOperationsSupported>(0),
       "2a0000000000"},
      {"probe 436", BuildRemoteRequest<Method::GetProtocolFeatures>(0),
       "900106000000b40100000000"},
      {"GQT flags", BuildRemoteRequest<Method::SetGQTConfiguration>(0, uint32_t{0x11}),
       "90010a000000a2010000000011000000"},
      {"device info 439", BuildRemoteRequest<Method::GetDeviceInfoVariableLength>(2),
       "900106000000b70102000000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(row.request.Ready());
    EXPECT_EQ(HexOf(row.request.bytes), row.hex);
  }
}

TEST(RequestForms, MessagesOf4951BytesOrMoreAreRefused) {
  struct Row {
    size_t payloadSize;
    uint32_t status;
  };
  // The whole message is the container's head, the request's head and the payload.
  const Row rows[] = {{0, ERR_NONE}, {4938, ERR_NONE}, {4939, 26}, {100000, 26}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.payloadSize);
    kvxtest::ClearLogRecords();
    const std::vector<uint8_t> payload(row.payloadSize, 0x33);
    const ServerRemote::RemoteRequest request =
        ServerRemote::BuildContainerRequest(430, 9, payload.data(), payload.size());
    EXPECT_EQ(request.status, row.status);
    EXPECT_EQ(request.bytes.size(), row.status == ERR_NONE ? row.payloadSize + 12 : 0u);
    EXPECT_EQ(kvxtest::LogContains("", "Message too big ImplementRemoteFunction::Call"),
              row.status != ERR_NONE);
  }
  // The largest request of the rows still fits.
  const RemoteProtocol::HidManagerRemote_CopyFileToDeviceWriteChunk_Request chunk{};
  EXPECT_TRUE(ServerRemote::BuildRemoteRequest<Method::CopyFileToDeviceWriteChunk>(0, chunk).Ready());
}

}  // namespace

namespace {

TEST(FirmwareUpload, ChunksOfAtMost1500BytesTheLastMarked) {
  struct Row {
    uint32_t length;
    std::vector<uint32_t> chunkSizes;
  };
  const Row rows[] = {{0, {0}}, {1, {1}}, {1500, {1500}}, {1501, {1500, 1}},
                      {3000, {1500, 1500}}, {3001, {1500, 1500, 1}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    std::vector<uint8_t> image(row.length);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + 1);
    const auto start = ServerRemote::BuildFirmwareStart(image.data(), row.length);
    EXPECT_EQ(start.TotalSize, row.length);
    std::vector<uint32_t> sizes;
    std::vector<uint8_t> sent;
    uint32_t position = 0;
    for (;;) {
      const auto chunk = ServerRemote::BuildFirmwareChunk(image.data(), row.length, position);
      const uint32_t size = chunk.DataSize;
      sizes.push_back(size);
      sent.insert(sent.end(), chunk.Data, chunk.Data + size);
      for (size_t at = size; at < sizeof(chunk.Data); ++at) ASSERT_EQ(chunk.Data[at], 0) << at;
      if (chunk.IsLastChunk) break;
      ASSERT_LT(sizes.size(), 10u);
    }
    EXPECT_EQ(sizes, row.chunkSizes);
    EXPECT_EQ(sent, image);
  }
}

TEST(FirmwareUpload, TheStartCarriesTheImagesSha1) {
  // The digest of "abc".
  const uint8_t abc[] = {'a', 'b', 'c'};
  const auto start = ServerRemote::BuildFirmwareStart(abc, 3);
  EXPECT_EQ(HexOf(std::vector<uint8_t>(start.Sha1, start.Sha1 + 20)),
            "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
