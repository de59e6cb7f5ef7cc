// The methods that run a step of the remote client rather than one HID-manager operation:
// opening and closing, the firmware relay, the file operations, device information on connect
// and the device-operation extension.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#define KVX_LOG_TAG "Test.LIB"
#include "LogRecords.h"
#include "RemoteProtocol/FileOperationRecords.h"
#include "remote_method_fixture.h"

using namespace remote_method_test;
using namespace RemoteProtocol;
using ::testing::_;
using ::testing::InSequence;
using ::testing::Ref;
using ::testing::Return;
using ::testing::StrictMock;
using ::testing::Truly;

namespace {

// The selector of every open request here. The matcher below expects it back as the hidDevId of
// the RemoteOpenRequest handed to the client.
constexpr uint32_t kSel = 0;

// ---------------------------------------------------------------------------------------------
// Open methods.

struct OpenCase {
  const char* name;
  uint16_t id;
  // Bytes after the six-byte head of method id and selector; Cat gives each value the width of its
  // type, so the casts in the cases decide the layout.
  Bytes arguments;
  // The four switches the client has to see. A switch that the method's arguments do not carry is
  // expected as 1: method 38 sends two values, so quenmark and dolvane4 stay 1, while method 428
  // sends all four.
  int32_t olympus;
  uint32_t orvello;
  uint32_t quenmark;
  uint32_t dolvane4;
  // Follows from the method id: 1 and 38 answer plain, 420 and 428 in a container.
  bool answeredInContainer;
};

class OpenMethods : public ::testing::TestWithParam<OpenCase> {};

// The manager mock is strict and has no expectation, so a handler that called the manager itself,
// and not the client's OpenHidManager, would fail here. The 14 that the client returns has to come
// back as the status of the response.
TEST_P(OpenMethods, HandTheSwitchesToTheClientAndAnswerOpensStatus) {
  const OpenCase& c = GetParam();
  StrictMock<MockHidManager> manager;
  StrictMock<MockRemoteMethodClient> client;
  EXPECT_CALL(client, OpenHidManager(kClientId, Truly([&](const RemoteOpenRequest& r) {
                                       return r.methodId == c.id && r.hidDevId == 0 &&
                                              r.bOlympusSupport == c.olympus &&
                                              r.orvelloSupport == c.orvello &&
                                              r.quenmarkSupport == c.quenmark &&
                                              r.dolvane4Support == c.dolvane4;
                                     })))
      .WillOnce(Return(14));
  EXPECT_TRUE(Dispatch(client, manager, Request(c.id, kSel, c.arguments), c.answeredInContainer));
  ASSERT_EQ(client.sent.size(), 1u);
  // An open answer has no content: two bytes of method id and four of status.
  Bytes expected = Response(c.id, 14);
  EXPECT_EQ(client.sent[0], c.answeredInContainer ? Wrapped(expected) : expected);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, OpenMethods,
    ::testing::Values(
        OpenCase{"Open", 1, Cat(int32_t(1)), 1, 1, 1, 1, false},
        OpenCase{"OpenWithOrvelloSupport", 38, Cat(int32_t(0), uint32_t(0)), 0, 0, 1, 1, false},
        // An unsupported value travels on unchanged: the client logs and handles it.
        OpenCase{"OpenWithUnsupportedOrvelloValue", 38, Cat(int32_t(1), uint32_t(7)), 1, 7, 1, 1,
                 false},
        OpenCase{"OpenWithOrvelloAndQuenmark", 420, Cat(int32_t(1), uint32_t(2), uint32_t(0)), 1,
                 2, 0, 1, true},
        OpenCase{"OpenWithOrvelloQuenmarkDolvane4", 428,
                 Cat(int32_t(1), uint32_t(0), uint32_t(2), uint32_t(0)), 1, 0, 2, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The request's selector, 16, becomes the second argument of CloseHidManager. As with opening, any
// direct call to the strict manager mock fails the test.
TEST(Steps, CloseGoesThroughTheClient) {
  StrictMock<MockHidManager> manager;
  StrictMock<MockRemoteMethodClient> client;
  EXPECT_CALL(client, CloseHidManager(kClientId, 16u)).WillOnce(Return(16));
  EXPECT_TRUE(Dispatch(client, manager, Request(2, 16), false));
  ASSERT_EQ(client.sent.size(), 1u);
  EXPECT_EQ(client.sent[0], Response(2, 16));
}

// ---------------------------------------------------------------------------------------------
// Firmware relay.

TEST(Steps, FirmwareStartAndChunkReachTheRelay) {
  StrictMock<MockHidManager> manager;
  StrictMock<MockRemoteMethodClient> client;
  // Value-initialised so that members not set below hold zero; the matchers compare the whole
  // record byte by byte.
  HidManagerRemote_UpgradeFirmware_Start start = {};
  // The total is twice the 1500 bytes of the one chunk that follows, which is still marked as the
  // last. Dispatch is expected to pass both records on as they are and leave the sum to the
  // client.
  start.TotalSize = 3000;
  Bytes digest = Pattern(20);
  std::memcpy(start.Sha1, digest.data(), 20);
  HidManagerRemote_UpgradeFirmware_Chunk chunk = {};
  Bytes data = Pattern(1500, 4);
  // Copies 1500 bytes, so Data has to be at least that long.
  std::memcpy(chunk.Data, data.data(), data.size());
  chunk.DataSize = 1500;
  chunk.IsLastChunk = 1;

  EXPECT_CALL(client, FirmwareUpgradeBegin(Truly([&](const HidManagerRemote_UpgradeFirmware_Start& s) {
                return RecordBytes(s) == RecordBytes(start);
              })))
      .WillOnce(Return(0));
  // Unlike the start, a chunk also needs the manager and the selector, 300. Ref checks that it is
  // the very object given to Dispatch and not merely an equal one.
  EXPECT_CALL(client, FirmwareUpgradeAddChunk(Ref(manager), 300u,
                                              Truly([&](const HidManagerRemote_UpgradeFirmware_Chunk& k) {
                                                return RecordBytes(k) == RecordBytes(chunk);
                                              })))
      .WillOnce(Return(22));
  EXPECT_TRUE(Dispatch(client, manager, Request(35, 300, RecordBytes(start)), false));
  EXPECT_TRUE(Dispatch(client, manager, Request(36, 300, RecordBytes(chunk)), false));
  ASSERT_EQ(client.sent.size(), 2u);
  // Responses are recorded in the order of the two dispatches. The differing statuses, 0 and 22,
  // show that each answer carries the result of its own step.
  EXPECT_EQ(client.sent[0], Response(35, 0));
  EXPECT_EQ(client.sent[1], Response(36, 22));
}

// ---------------------------------------------------------------------------------------------
// File operations.

class MockFileOperations : public IRemoteFileOperations {
 public:
  MOCK_METHOD(void, GetFileList,
              (const HidManagerRemote_GetFileList_Request&, HidManagerRemote_GetFileList_BasicResponse&),
              (override));
  // The overloads differ in the response record and in the two trailing switches; the expectations
  // name the response type with An to say which one they mean.
  MOCK_METHOD(void, GetFileList,
              (const HidManagerRemote_GetFileList_Request&, HidManagerRemote_GetFileList_HeaderResponse&,
               bool, bool),
              (override));
  MOCK_METHOD(void, CopyFileFromDeviceOpen,
              (const HidManagerRemote_CopyFileFromDeviceOpen_Request&,
               HidManagerRemote_CopyFileFromDeviceOpen_Response&),
              (override));
  MOCK_METHOD(void, CopyFileFromDeviceReadChunk,
              (uint64_t, HidManagerRemote_CopyFileFromDeviceReadChunk_Response&), (override));
  MOCK_METHOD(void, DeleteFileOnDevice,
              (const HidManagerRemote_DeleteFileOnDevice_Request&,
               HidManagerRemote_DeleteFileOnDevice_Response&),
              (override));
  // Copying to the device opens with the same request and response records as copying from it, so
  // the two operations differ only in the method that gets called.
  MOCK_METHOD(void, CopyFileToDeviceOpen,
              (const HidManagerRemote_CopyFileFromDeviceOpen_Request&,
               HidManagerRemote_CopyFileFromDeviceOpen_Response&),
              (override));
  MOCK_METHOD(void, CopyFileToDeviceWriteChunk,
              (const HidManagerRemote_CopyFileToDeviceWriteChunk_Request&,
               HidManagerRemote_CopyFileToDeviceWriteChunk_Response&),
              (override));
};

// No two bytes are equal, so an id that was shifted, cut or byte-swapped on the way cannot match
// by accident.
constexpr uint64_t kTransferId = 0x1122334455667788ull;

// Aggregate initialisation relies on the member order: hidDevId first, then TransferId.
HidManagerRemote_GetFileList_Request ListRequest() { return {300, kTransferId}; }

// A file request whose name fills the whole field without a NUL.
HidManagerRemote_CopyFileFromDeviceOpen_Request UnterminatedFileRequest() {
  HidManagerRemote_CopyFileFromDeviceOpen_Request request;
  // Leaves no terminator in the field, which makes the handler responsible for ending the text
  // before it passes the request on.
  for (auto& unit : request.FileName) unit = u'A';
  request.hidDevId = 300;
  request.TransferId = kTransferId;
  return request;
}

// Accepts the request after the handler has ended the name: unit 259 must have become 0 while unit
// 258 still holds its 'A', so the name is not cut a character too early. The other two fields must
// arrive untouched.
bool IsTerminatedCopyOf(const HidManagerRemote_CopyFileFromDeviceOpen_Request& r) {
  return r.FileName[258] == u'A' && r.FileName[259] == 0 && r.hidDevId == 300 &&
         r.TransferId == kTransferId;
}

// Bytes not set here travel as zero. The matcher for method 47 looks at TransferId and DataSize
// only.
HidManagerRemote_CopyFileToDeviceWriteChunk_Request WriteChunk() {
  HidManagerRemote_CopyFileToDeviceWriteChunk_Request request = {};
  request.TransferId = kTransferId;
  request.Kind = 0;
  request.DataSize = 4900;
  return request;
}

struct FileCase {
  const char* name;
  uint16_t id;
  Bytes arguments;
  // Size of the response record in bytes, without the six-byte head. The whole record is sent with
  // and without a file client, so both tests build their expected content from this value.
  uint32_t contentSize;
  // The form of the answer. One test sends the request in this form and the other in the opposite
  // one, so each method is tried with both.
  bool answeredInContainer;
  // Sets the operation's expectation; the operation writes its transfer id echo at offset 0.
  std::function<void(MockFileOperations&)> expect;
};

// Writes one field and leaves the rest of the response alone. Since the test expects zeros after
// the id, this also shows that the handler hands over a cleared record.
template <typename Response>
void EchoTransferId(Response& response) {
  response.TransferId = kTransferId;
}

std::vector<FileCase> FileCases() {
  // Builds the expectation shared by methods 45, 429, 434 and 435. They take the same request and
  // answer the same 52113 bytes; what tells them apart is the pair of switches passed to
  // GetFileList.
  auto headerList = [](bool folders, bool olympusHeaders) {
    // Captured by value because the inner lambda runs inside a test, long after headerList has
    // returned.
    return [folders, olympusHeaders](MockFileOperations& f) {
      EXPECT_CALL(f, GetFileList(Truly([](const HidManagerRemote_GetFileList_Request& r) {
                                   return r.hidDevId == 300 && r.TransferId == kTransferId;
                                 }),
                                 ::testing::An<HidManagerRemote_GetFileList_HeaderResponse&>(),
                                 folders, olympusHeaders))
          .WillOnce([](auto&, HidManagerRemote_GetFileList_HeaderResponse& r, bool, bool) {
            EchoTransferId(r);
          });
    };
  };
  return {
      {"GetFileList", 39, RecordBytes(ListRequest()), 53613, false,
       [](MockFileOperations& f) {
         // Method 39 has to reach the overload with the basic response, which has no switches.
         EXPECT_CALL(f, GetFileList(Truly([](const HidManagerRemote_GetFileList_Request& r) {
                                      return r.TransferId == kTransferId;
                                    }),
                                    ::testing::An<HidManagerRemote_GetFileList_BasicResponse&>()))
             .WillOnce([](auto&, HidManagerRemote_GetFileList_BasicResponse& r) {
               EchoTransferId(r);
             });
       }},
      {"CopyFileFromDeviceOpen", 40, RecordBytes(UnterminatedFileRequest()), 2020, false,
       [](MockFileOperations& f) {
         // The request goes out unterminated, so this matches only if the handler has ended the
         // name first.
         EXPECT_CALL(f, CopyFileFromDeviceOpen(Truly(IsTerminatedCopyOf), _))
             .WillOnce([](auto&, HidManagerRemote_CopyFileFromDeviceOpen_Response& r) {
               EchoTransferId(r);
             });
       }},
      {"CopyFileFromDeviceReadChunk", 41, Cat(kTransferId), 200013, false,
       [](MockFileOperations& f) {
         // The argument is the bare eight-byte transfer id and not a record, so it can be matched
         // by value.
         EXPECT_CALL(f, CopyFileFromDeviceReadChunk(kTransferId, _))
             .WillOnce([](uint64_t, HidManagerRemote_CopyFileFromDeviceReadChunk_Response& r) {
               EchoTransferId(r);
             });
       }},
      {"DeleteFileOnDevice", 43, RecordBytes(UnterminatedFileRequest()), 2012, false,
       [](MockFileOperations& f) {
         // The delete request converts to the open request, which lets the same builder and the
         // same check serve both.
         EXPECT_CALL(f, DeleteFileOnDevice(Truly(IsTerminatedCopyOf), _))
             .WillOnce([](auto&, HidManagerRemote_DeleteFileOnDevice_Response& r) {
               EchoTransferId(r);
             });
       }},
      {"GetFileListWithHeaders", 45, RecordBytes(ListRequest()), 52113, false,
       headerList(false, false)},
      {"CopyFileToDeviceOpen", 46, RecordBytes(UnterminatedFileRequest()), 2020, false,
       [](MockFileOperations& f) {
         EXPECT_CALL(f, CopyFileToDeviceOpen(Truly(IsTerminatedCopyOf), _))
             .WillOnce([](auto&, HidManagerRemote_CopyFileFromDeviceOpen_Response& r) {
               EchoTransferId(r);
             });
       }},
      {"CopyFileToDeviceWriteChunk", 47, RecordBytes(WriteChunk()), 2012, false,
       [](MockFileOperations& f) {
         // The size is checked along with the id, so a request whose fields were decoded at wrong
         // offsets does not pass.
         EXPECT_CALL(f, CopyFileToDeviceWriteChunk(
                            Truly([](const HidManagerRemote_CopyFileToDeviceWriteChunk_Request& r) {
                              return r.TransferId == kTransferId && r.DataSize == 4900;
                            }),
                            _))
             .WillOnce([](auto&, HidManagerRemote_CopyFileToDeviceWriteChunk_Response& r) {
               EchoTransferId(r);
             });
       }},
      {"GetFileListWithHeadersAndOlympusFolders", 429, RecordBytes(ListRequest()), 52113, true,
       headerList(true, false)},
      {"GetFileListWithHeadersAndOlympusDSSHeaders", 434, RecordBytes(ListRequest()), 52113, true,
       headerList(false, true)},
      {"GetFileListWithHeadersAndOlympusFoldersAndOlympusDSSHeaders", 435,
       RecordBytes(ListRequest()), 52113, true, headerList(true, true)},
  };
}

class FileMethods : public ::testing::TestWithParam<FileCase> {};

// FileOperations returning null means the client has no file operations. The caller still gets a
// record of full length, all zero, so it can read the answer by its usual layout; status 11 tells
// it that nothing was done.
TEST_P(FileMethods, WithoutAFileClientAnswer11AndAZeroRecord) {
  const FileCase& c = GetParam();
  StrictMock<MockHidManager> manager;
  StrictMock<MockRemoteMethodClient> client;
  EXPECT_CALL(client, FileOperations(kClientId)).WillOnce(Return(nullptr));
  // Messages of earlier cases would otherwise satisfy the LogContains check at the end.
  kvxtest::ClearLogRecords();
  EXPECT_TRUE(Dispatch(client, manager, Request(c.id, 300, c.arguments), c.answeredInContainer));
  ASSERT_EQ(client.sent.size(), 1u);
  Bytes expected = Response(c.id, 11, Bytes(c.contentSize, 0));
  EXPECT_EQ(client.sent[0], c.answeredInContainer ? Wrapped(expected) : expected);
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "RemoteFileOperationClient not found"));
}

TEST_P(FileMethods, WithAFileClientAnswer0AndItsRecord) {
  const FileCase& c = GetParam();
  StrictMock<MockHidManager> manager;
  StrictMock<MockRemoteMethodClient> client;
  StrictMock<MockFileOperations> files;
  EXPECT_CALL(client, FileOperations(kClientId)).WillOnce(Return(&files));
  c.expect(files);
  // The negation sends the request in the form the answer does not have: method 39 arrives wrapped
  // and answers plain, method 429 arrives plain and answers wrapped.
  EXPECT_TRUE(Dispatch(client, manager, Request(c.id, 300, c.arguments), !c.answeredInContainer));
  ASSERT_EQ(client.sent.size(), 1u);
  Bytes content(c.contentSize, 0);
  // The first eight bytes are the echoed transfer id; everything after them stays zero.
  WriteWire(content.data(), kTransferId);
  Bytes expected = Response(c.id, 0, content);
  EXPECT_EQ(client.sent[0], c.answeredInContainer ? Wrapped(expected) : expected);
}

INSTANTIATE_TEST_SUITE_P(Steps, FileMethods, ::testing::ValuesIn(FileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Device information on connect.

class EnableDeviceInfo : public ::testing::TestWithParam<int32_t> {};

// Method 425 has two receivers: the client gets a bool for this client id, the manager gets the
// number exactly as sent. The answer's status is the manager's.
TEST_P(EnableDeviceInfo, SetsTheClientsSwitchThenTheManagers) {
  StrictMock<MockHidManager> manager;
  StrictMock<MockRemoteMethodClient> client;
  {
    // Expectations created while this object lives must be met in the order written, so calling
    // the manager first would fail.
    InSequence order;
    EXPECT_CALL(client, SetDeviceInfoOnConnect(kClientId, GetParam() != 0));
    EXPECT_CALL(manager, EnableDeviceConnectedWithDeviceInfo(GetParam())).WillOnce(Return(0));
  }
  EXPECT_TRUE(Dispatch(client, manager, Request(425, 0, Cat(GetParam())), true));
  ASSERT_EQ(client.sent.size(), 1u);
  EXPECT_EQ(client.sent[0], Wrapped(Response(425, 0)));
}

// 2 and -1 show that any non-zero number counts as on for the client while the manager still
// receives 2 or -1 and not 1.
INSTANTIATE_TEST_SUITE_P(Steps, EnableDeviceInfo, ::testing::Values(0, 1, 2, -1));

// ---------------------------------------------------------------------------------------------
// Device-operation extension.

struct ExtensionLookupCase {
  uint16_t id;
  // Tells the client how to read the selector: as a position for method 430, as a device id for
  // 431.
  bool byIndex;
};

class ExtensionLookups : public ::testing::TestWithParam<ExtensionLookupCase> {};

// The client returns finished bytes and a status, and the handler forwards both without
// interpreting the record. A non-zero status, 16, does not suppress the 900 bytes.
TEST_P(ExtensionLookups, AnswerTheRawRecordWithTheLookupsStatus) {
  StrictMock<MockHidManager> manager;
  StrictMock<MockRemoteMethodClient> client;
  Bytes record = Pattern(900, 6);
  EXPECT_CALL(client, ExtensionGetDeviceInfo(Ref(manager), GetParam().byIndex, 2u))
      .WillOnce(Return(RemoteRawAnswer{16, record}));
  EXPECT_TRUE(Dispatch(client, manager, Request(GetParam().id, 2), true));
  ASSERT_EQ(client.sent.size(), 1u);
  EXPECT_EQ(client.sent[0], Wrapped(Response(GetParam().id, 16, record)));
  // Six bytes for the container, six for method id and status, then the record: 912 in all.
  EXPECT_EQ(client.sent[0].size(), 6u + 6u + 900u);
}

INSTANTIATE_TEST_SUITE_P(Steps, ExtensionLookups,
                         ::testing::Values(ExtensionLookupCase{430, true},
                                           ExtensionLookupCase{431, false}));

// Marks the first and the last byte of the table. For four by 41 by 30 one-byte entries,
// [3][40][29] lies at 3*1230 + 40*30 + 29 = 4919, the end of the 4920 bytes. The status 23 does
// not keep the record from being sent, and the unmarked bytes must arrive as zero.
TEST(Steps, RecorderSettingsAnswerTheWholeRecord) {
  StrictMock<MockHidManager> manager;
  StrictMock<MockRemoteMethodClient> client;
  EXPECT_CALL(client, ExtensionGetKRTSettingsExtended(Ref(manager), 300u, _))
      .WillOnce([](CHidManagerBase&, uint32_t, KRTSettingsExtended& settings) {
        settings.entries[0][0][0] = 0x5A;
        settings.entries[3][40][29] = 0xA5;
        return 23u;
      });
  EXPECT_TRUE(Dispatch(client, manager, Request(432, 300), false));
  ASSERT_EQ(client.sent.size(), 1u);
  Bytes content(4920, 0);
  content[0] = 0x5A;
  content[4919] = 0xA5;
  EXPECT_EQ(client.sent[0], Wrapped(Response(432, 23, content)));
}

struct CombinedCase {
  // Travels inside the content, as its first four bytes, and not as the status of the response.
  uint32_t combinedResult;
  bool switchesDeviceInfoOn;
};

class CombinedInitialization : public ::testing::TestWithParam<CombinedCase> {};

// The response status stays 0 even when the combined result is 18 or 12, so a caller has to look
// into the content to learn of a failure.
TEST_P(CombinedInitialization, AnswersResult0AndSwitchesDeviceInfoOnOnlyOnSuccess) {
  StrictMock<MockHidManager> manager;
  StrictMock<MockRemoteMethodClient> client;
  Bytes wire = Cat(GetParam().combinedResult, uint32_t(1), uint32_t(1), Pattern(20));
  EXPECT_CALL(client, ExtensionCombinedInitialization(Ref(manager)))
      .WillOnce(Return(RemoteRawAnswer{GetParam().combinedResult, wire}));
  // No expectation is set for a failed result, and the strict mock then rejects any call to
  // SetDeviceInfoOnConnect. On success the client alone is switched; in contrast to method 425 the
  // manager is not called.
  if (GetParam().switchesDeviceInfoOn) {
    EXPECT_CALL(client, SetDeviceInfoOnConnect(kClientId, true));
  }
  EXPECT_TRUE(Dispatch(client, manager, Request(433, 0), true));
  ASSERT_EQ(client.sent.size(), 1u);
  EXPECT_EQ(client.sent[0], Wrapped(Response(433, 0, wire)));
}

INSTANTIATE_TEST_SUITE_P(Steps, CombinedInitialization,
                         ::testing::Values(CombinedCase{0, true}, CombinedCase{18, false},
                                           CombinedCase{12, false}));

struct ClientInfoCase {
  std::wstring text;
  // How many 16-bit units of the text survive. The 300 nines are cut to 255.
  size_t expectedUnits;
};

class ClientInfo : public ::testing::TestWithParam<ClientInfoCase> {};

TEST_P(ClientInfo, AnswersTheVersionTextCutTo255Units) {
  StrictMock<MockHidManager> manager;
  StrictMock<MockRemoteMethodClient> client;
  EXPECT_CALL(client, ClientInfoText()).WillOnce(Return(GetParam().text));
  EXPECT_TRUE(Dispatch(client, manager, Request(437, 0), false));
  ASSERT_EQ(client.sent.size(), 1u);
  // The field has a fixed 256 units of two bytes. With 255 of them used, the text ends at byte 509
  // and bytes 510 and 511 stay zero as terminator.
  Bytes content(512, 0);
  for (size_t i = 0; i < GetParam().expectedUnits; ++i) {
    // wchar_t may be wider than 16 bits, so each character is narrowed to char16_t and placed at
    // twice its index.
    WriteWire(content.data() + 2 * i, static_cast<char16_t>(GetParam().text[i]));
  }
  EXPECT_EQ(client.sent[0], Wrapped(Response(437, 0, content)));
}

INSTANTIATE_TEST_SUITE_P(Steps, ClientInfo,
                         ::testing::Values(ClientInfoCase{L"10.0.19045", 10},
                                           ClientInfoCase{L"", 0},
                                           ClientInfoCase{std::wstring(300, L'9'), 255}));

}  // namespace
