// The readers of the device-operation extension's answers on bytes from the next hop: each
// refusal with its logged reason, sizes that add up only in 32 bits, counts beyond the data,
// texts without an end.
#define KVX_LOG_TAG "Test.LIB"
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "LogRecords.h"
#include "RemoteProtocol/WireBytes.h"
#include "ServerLib/Remote/RemoteExtensionAnswers.h"

namespace {

using Bytes = std::vector<uint8_t>;
using RemoteProtocol::WriteWire;

// A wire form of the extended record: sizes as given, record bytes 0x5A, content size and
// check consistent unless the caller changes them afterwards.
Bytes ExtendedWire(uint32_t infoSize, uint32_t statusSize) {
  Bytes wire(44 + size_t{infoSize} + statusSize, 0x5A);
  WriteWire(wire.data(), infoSize + 28 + statusSize);
  WriteWire(wire.data() + 4, infoSize);
  WriteWire(wire.data() + 8, statusSize);
  WriteWire(wire.data() + wire.size() - 4, ~infoSize ^ statusSize);
  return wire;
}

Bytes Answer(uint16_t id, uint32_t code, const Bytes& data = {}) {
  Bytes answer;
  RemoteProtocol::AppendWire(answer, id);
  RemoteProtocol::AppendWire(answer, code);
  answer.insert(answer.end(), data.begin(), data.end());
  return answer;
}

TEST(RemoteExtensionAnswers, ARawAnswerIsTakenOnlyForItsOwnRequest) {
  const struct {
    const char* label;
    uint16_t requestId;
    Bytes response;
    bool hasData;
    uint32_t code;
    const char* logged;
  } rows[] = {
      {"its own answer", 430, Answer(430, 5, {1, 2, 3}), true, 5, "responseData.size()"},
      {"head only", 433, Answer(433, 0), true, 0, "responseData.size()"},
      {"shorter than the head", 430, Bytes{0xae, 0x01, 0, 0}, false, 11, "response too short"},
      {"the dispatcher's 301", 430, Answer(301, 0, {1}), false, 11,
       "HidManagerRemoteMethodId::DispatcherErrorInvalidState"},
      {"another method", 430, Answer(431, 0, {1}), false, 11, "invalid methodId"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    kvxtest::ClearLogRecords();
    const ServerRemote::RawAnswer answer =
        ServerRemote::ReadRawAnswer(row.requestId, row.response.data(), row.response.size());
    EXPECT_EQ(answer.data.has_value(), row.hasData);
    EXPECT_EQ(answer.code, row.code);
    if (answer.data) {
      EXPECT_EQ(answer.data->size(), row.response.size() - 6);
    }
    EXPECT_TRUE(kvxtest::LogContains("", row.logged));
  }
}

TEST(RemoteExtensionAnswers, AnExtendedRecordIsTakenOnlyWhenItsSizesHoldTogether) {
  Bytes badCheck = ExtendedWire(840, 16);
  badCheck.back() ^= 1;
  Bytes badContent = ExtendedWire(840, 16);
  WriteWire(badContent.data(), uint32_t{885});
  Bytes longer = ExtendedWire(840, 16);
  longer.push_back(0);
  // 0xFFFFFF00 + 28 + 0x100 is 28 in 32 bits, and the total 44: a 44-byte answer would pass
  // checks made in 32 bits and have the copies read gigabytes past it.
  Bytes wrapping(44, 0);
  WriteWire(wrapping.data(), uint32_t{28});
  WriteWire(wrapping.data() + 4, uint32_t{0xFFFFFF00});
  WriteWire(wrapping.data() + 8, uint32_t{0x100});
  WriteWire(wrapping.data() + 40, ~uint32_t{0xFFFFFF00} ^ 0x100u);
  const struct {
    const char* label;
    Bytes data;
    const char* logged;
  } refused[] = {
      {"shorter than 44 bytes", Bytes(43, 0), "43 not enough data in buffer in"},
      {"content size off", badContent, "invalid part sizes (840, 16, 885) in"},
      {"one byte more", longer, "invalid total buffer size (840, 16, 901) in"},
      {"sizes that wrap", wrapping, "invalid part sizes (4294967040, 256, 28) in"},
      {"check word", badCheck, "safety check failed in"},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.label);
    kvxtest::ClearLogRecords();
    EXPECT_FALSE(ServerRemote::DeviceInfoExtendedToLocal(row.data.data(), row.data.size()));
    EXPECT_TRUE(kvxtest::LogContains(
        "", std::string(row.logged) +
                " RemoteDeviceInfoExtendedT<struct _KVXUSB_DeviceInfo,struct "
                "_KVXUSB_DeviceStatus>::ToLocal"));
  }

  // A longer status record from a newer peer: only the 16 bytes this side knows are taken.
  Bytes newer = ExtendedWire(840, 20);
  ASSERT_EQ(newer.size(), 904u);
  for (size_t i = 0; i < 20; ++i) newer[40 + 840 + i] = static_cast<uint8_t>(i + 1);
  const auto record = ServerRemote::DeviceInfoExtendedToLocal(newer.data(), newer.size());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->status.dwStatus[0], 0x04030201u);
  EXPECT_EQ(record->status.dwStatus[3], 0x100F0E0Du);
  EXPECT_EQ(record->zmrNumber, 0x5A5Au);
}

TEST(RemoteExtensionAnswers, ACombinedResultHoldsOnlyTheDescriptionsThatArrived) {
  Bytes data;
  for (uint32_t field : {0u, 1u, 3u}) RemoteProtocol::AppendWire(data, field);
  data.resize(data.size() + 2 * 20 + 7, 0x33);  // two whole entries and a piece of a third
  kvxtest::ClearLogRecords();
  const auto result = ServerRemote::CombinedInitializationToLocal(data.data(), data.size());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->result, 0u);
  EXPECT_TRUE(result->descriptionsRead);
  EXPECT_EQ(result->descriptions.size(), 2u);
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "2 fewer descriptions than counted"));

  EXPECT_FALSE(ServerRemote::CombinedInitializationToLocal(data.data(), 11));
}

TEST(RemoteExtensionAnswers, TheClientTextEndsAtItsFirstNulInsideTheField) {
  RemoteProtocol::GetClientInfoResponse answer{};
  const std::u16string version = u"10.0.19045";
  std::memcpy(answer.text, version.data(), version.size() * sizeof(char16_t));
  answer.text[version.size() + 1] = u'x';  // behind the NUL: not part of the text
  EXPECT_EQ(ServerRemote::ClientInfoText(answer), version);

  for (char16_t& unit : answer.text) unit = u'A';
  EXPECT_FALSE(ServerRemote::ClientInfoText(answer));
  answer.text[255] = 0;
  EXPECT_EQ(ServerRemote::ClientInfoText(answer), std::u16string(255, u'A'));
}

}  // namespace
