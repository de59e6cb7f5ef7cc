// The pipe messages the server end sorts (events, reconnect signals, responses, short ones), the
// callback parameters it takes from a peer's event, and the drive paths it rewrites for the
// session.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#define KVX_LOG_TAG "Test.LIB"
#include "LogRecords.h"
#include "ServerLib/Remote/KrtPathConverter.h"
#include "ServerLib/Remote/RemoteDeviceRecords.h"
#include "ServerLib/Remote/RemoteEventIntake.h"
#include "ServerLib/Remote/RemoteEventQueue.h"

namespace {

using RemoteProtocol::DeviceCallbackParams;
using ServerRemote::ClientDriveForm;
using ServerRemote::PipeMessageKind;
using ServerRemote::RemoteEvent;
using ServerRemote::SessionKind;

std::vector<uint8_t> Message(uint16_t methodId, size_t size) {
  std::vector<uint8_t> bytes(size, 0x61);
  if (size >= 2) std::memcpy(bytes.data(), &methodId, 2);
  return bytes;
}

TEST(PipeMessages, AreSortedByIdAndLength) {
  struct Row {
    uint16_t methodId;
    size_t firstSize;
    size_t lastSize;
    PipeMessageKind kind;
    const char* log;
  };
  const Row rows[] = {
      {200, 0, 5, PipeMessageKind::Dropped, "not enough data in response"},
      {5, 0, 5, PipeMessageKind::Dropped, "not enough data in response"},
      {200, 6, 297, PipeMessageKind::Dropped, "not enough data in buffer"},
      {200, 298, 310, PipeMessageKind::DeviceEvent, nullptr},
      {300, 6, 20, PipeMessageKind::Reconnect, nullptr},
      {301, 6, 20, PipeMessageKind::Response, nullptr},
      {5, 6, 20, PipeMessageKind::Response, nullptr},
      {400, 6, 20, PipeMessageKind::Response, nullptr},
  };
  for (const Row& row : rows) {
    for (size_t size = row.firstSize; size <= row.lastSize; ++size) {
      SCOPED_TRACE(std::to_string(row.methodId) + " of " + std::to_string(size));
      kvxtest::ClearLogRecords();
      const std::vector<uint8_t> bytes = Message(row.methodId, size);
      RemoteEvent event;
      std::memset(&event, 0x77, sizeof(event));
      ASSERT_EQ(ServerRemote::ClassifyPipeMessage(bytes.data(), bytes.size(), event), row.kind);
      if (row.log != nullptr) {
        ASSERT_TRUE(kvxtest::LogContains("ERRCODE", row.log));
      }
      if (row.kind == PipeMessageKind::DeviceEvent) {
        EXPECT_EQ(event.id, 200);
        EXPECT_EQ(0, std::memcmp(&event.DeviceCallback, bytes.data() + 6, 292));
      }
      if (row.kind == PipeMessageKind::Reconnect) {
        EXPECT_EQ(event.id, 300);
        const uint32_t which = event.DeviceCallback.StringParamReplaceWhichParam;
        EXPECT_EQ(which, 0u);
      }
    }
  }
}

// What the callback receives for a peer's event.
enum class Param : uint8_t { Peer, Zero, Text };

struct EventRow {
  const char* name;
  uint32_t uMsg;
  uint64_t dwParam1;
  uint64_t dwParam2;
  uint32_t which;
  const char* text;
  ClientDriveForm form;
  Param param1;
  Param param2;
  const char* expectedText;
};

constexpr uint64_t kPeerAddress = 0x00007FF612345678ull;

RemoteEvent EventOf(const EventRow& row) {
  RemoteEvent event;
  std::memset(&event, 0, sizeof(event));
  event.id = 200;
  DeviceCallbackParams& p = event.DeviceCallback;
  p.devInstance = 256;
  p.devId = 0x18440911;
  p.uMsg = row.uMsg;
  p.dwParam1 = row.dwParam1;
  p.dwParam2 = row.dwParam2;
  p.StringParamReplaceWhichParam = row.which;
  std::memcpy(p.StringParam, row.text, std::strlen(row.text) + 1);  // texts of the rows are short
  return event;
}

uint64_t Expected(Param param, uint64_t peer, const RemoteEvent& event) {
  switch (param) {
    case Param::Zero:
      return 0;
    case Param::Text:
      return reinterpret_cast<uintptr_t>(event.DeviceCallback.StringParam);
    default:
      return peer;
  }
}

TEST(DeviceEvents, ParametersNeverCarryThePeersAddresses) {
  const ClientDriveForm none = ClientDriveForm::Unchanged;
  const ClientDriveForm ts = ClientDriveForm::TsClient;
  const EventRow rows[] = {
      {"a button", 1, 0x18, 7, 0, "", none, Param::Peer, Param::Peer, ""},
      {"a plug", 3, 40, 0, 0, "", none, Param::Peer, Param::Zero, ""},
      {"a plug with a stale address", 3, 40, kPeerAddress, 0, "", none, Param::Peer, Param::Zero,
       ""},
      {"a plug after resume, address", 3, 42, kPeerAddress, 0, "", none, Param::Peer,
       Param::Zero, ""},
      {"a plug with its description", 3, 40, kPeerAddress, 2, "desc", none, Param::Peer,
       Param::Text, "desc"},
      {"an unplug keeps its value", 3, 41, 9, 0, "", none, Param::Peer, Param::Peer, ""},
      {"a barcode", 4, 0, 0, 1, "4006381333931", none, Param::Text, Param::Peer,
       "4006381333931"},
      {"a barcode without its text", 4, kPeerAddress, 3, 0, "", none, Param::Zero, Param::Peer,
       ""},
      {"a drive", 5, 0, 0, 1, "F:\\", ts, Param::Text, Param::Peer, "\\\\tsclient\\F\\"},
      {"a drive in a session without conversion", 5, 0, 0, 1, "F:\\KRT\\", none, Param::Text,
       Param::Peer, "F:\\KRT\\"},
      {"a drive text standing for the second", 5, kPeerAddress, 0, 2, "F:\\", ts, Param::Zero,
       Param::Text, "F:\\"},
      {"a drive without its text", 5, kPeerAddress, 4, 0, "", ts, Param::Zero, Param::Peer, ""},
      {"another maker's device", 11, 1, kPeerAddress, 2, "rec", none, Param::Peer, Param::Text,
       "rec"},
      {"another maker's device, no record", 11, 1, kPeerAddress, 0, "", none, Param::Peer,
       Param::Zero, ""},
  };
  for (const EventRow& row : rows) {
    SCOPED_TRACE(row.name);
    RemoteEvent event = EventOf(row);
    const auto call = ServerRemote::PrepareDeviceCallback(event, row.form);
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->devInstance, 256u);
    EXPECT_EQ(call->devId, 0x18440911u);
    EXPECT_EQ(call->uMsg, row.uMsg);
    EXPECT_EQ(call->param1, Expected(row.param1, row.dwParam1, event));
    EXPECT_EQ(call->param2, Expected(row.param2, row.dwParam2, event));
    EXPECT_STREQ(event.DeviceCallback.StringParam, row.expectedText);
  }
}

TEST(DeviceEvents, ATextWithoutNulIsTerminatedInItsLastPlace) {
  RemoteEvent event;
  std::memset(&event, 'Z', sizeof(event));
  event.id = 200;
  event.DeviceCallback.uMsg = 4;
  event.DeviceCallback.StringParamReplaceWhichParam = 1;
  const auto call = ServerRemote::PrepareDeviceCallback(event, ClientDriveForm::TsClient);
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(call->param1)), 259u);
  EXPECT_EQ(event.DeviceCallback.StringParam[259], '\0');
}

TEST(DeviceEvents, AnUnknownTextParameterDropsTheEvent) {
  for (uint32_t which : {3u, 4u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(which);
    kvxtest::ClearLogRecords();
    const EventRow row{"", 5, 0, 0, which, "F:\\", ClientDriveForm::TsClient,
                       Param::Peer, Param::Peer, ""};
    RemoteEvent event = EventOf(row);
    EXPECT_FALSE(ServerRemote::PrepareDeviceCallback(event, row.form).has_value());
    EXPECT_TRUE(kvxtest::LogContains(
        "ERRCODE", "invalid re.DeviceCallback.StringParamReplaceWhichParam value"));
    EXPECT_STREQ(event.DeviceCallback.StringParam, "F:\\");
  }
}

TEST(ClientDriveForms, FollowTheModeAndTheSession) {
  using Mode = HidManagerMode;
  struct Row {
    Mode mode;
    bool citrixFlag;
    SessionKind session;
    ClientDriveForm form;
  };
  const auto ts = ClientDriveForm::TsClient;
  const auto client = ClientDriveForm::Client;
  const auto none = ClientDriveForm::Unchanged;
  const Row rows[] = {
      {Mode::WTSCompatibility, false, SessionKind::Local, ts},
      {Mode::VMwareCompatibility, false, SessionKind::Local, ts},
      {Mode::WTS2, true, SessionKind::Citrix, ts},
      {Mode::VMware2, false, SessionKind::Local, ts},
      {Mode::WTS1, false, SessionKind::Local, ts},
      {Mode::VMware1, false, SessionKind::Local, ts},
      {Mode::CitrixCompatibility, true, SessionKind::Local, client},
      {Mode::CitrixCompatibility, false, SessionKind::Citrix, none},
      {Mode::Citrix2, true, SessionKind::WTS, client},
      {Mode::Citrix2, false, SessionKind::Citrix, none},
      {Mode::Citrix1, true, SessionKind::Local, client},
      {Mode::Citrix1, false, SessionKind::Local, none},
      {Mode::RegistryCompatibility, false, SessionKind::WTS, ts},
      {Mode::RegistryCompatibility, false, SessionKind::VMware, ts},
      {Mode::RegistryCompatibility, true, SessionKind::Citrix, client},
      {Mode::RegistryCompatibility, false, SessionKind::Citrix, none},
      {Mode::RegistryCompatibility, true, SessionKind::Local, none},
      {Mode::Local, true, SessionKind::WTS, none},
      {Mode::ReturnErrorInsteadOfLocalFallback, true, SessionKind::WTS, none},
      {Mode::Disconnected, true, SessionKind::WTS, none},
      {Mode::NotSupported, true, SessionKind::WTS, none},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.mode));
    EXPECT_EQ(ServerRemote::ClientDriveFormFor(row.mode, row.citrixFlag, row.session), row.form);
  }
}

TEST(KrtPaths, AreRewrittenForTheSessionOrLeftAsTheyWere) {
  struct Row {
    const char* path;
    uint32_t size;
    ClientDriveForm form;
    const char* expected;
    const char* error;
  };
  const auto ts = ClientDriveForm::TsClient;
  const auto client = ClientDriveForm::Client;
  const Row rows[] = {
      {"E:\\DICT", 260, ts, "\\\\tsclient\\E\\DICT\\", nullptr},
      {"E:\\DICT", 260, client, "\\\\client\\E$\\DICT\\", nullptr},
      {"F:\\KRT\\", 260, ts, "\\\\tsclient\\F\\KRT\\", nullptr},
      {"F:\\KRT\\", 260, client, "\\\\client\\F$\\KRT\\", nullptr},
      {"F:\\", 260, ts, "\\\\tsclient\\F\\", nullptr},
      {"e:\\a\\b", 260, ts, "\\\\tsclient\\e\\a\\b\\", nullptr},
      {"F:\\KRT\\", 260, ClientDriveForm::Unchanged, "F:\\KRT\\", nullptr},
      {"\\\\server\\share", 260, ts, "\\\\server\\share", nullptr},
      {"\\\\tsclient\\F\\", 260, client, "\\\\tsclient\\F\\", nullptr},
      {"", 260, ts, "", nullptr},
      {"KRT\\DICT", 260, ts, "KRT\\DICT", "drive letter not found"},
      {"\\KRT", 260, ts, "\\KRT", "drive letter not found"},
      {"F:", 260, ts, "F:", "drive letter not found"},
      {"F:KRT", 260, ts, "F:KRT", "drive letter not found"},
      // "\\tsclient\E\DICT\" is 18 characters: it needs 19 places.
      {"E:\\DICT", 19, ts, "\\\\tsclient\\E\\DICT\\", nullptr},
      {"E:\\DICT", 18, ts, "E:\\DICT", "converted path does not fit, left unchanged"},
      {"E:\\DICT", 8, client, "E:\\DICT", "converted path does not fit, left unchanged"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.path) + " in " + std::to_string(row.size));
    kvxtest::ClearLogRecords();
    std::vector<char> buffer(row.size + 8, '#');
    std::memcpy(buffer.data(), row.path, std::strlen(row.path) + 1);
    const bool changed = ServerRemote::ConvertKRTPath(buffer.data(), row.size, row.form);
    EXPECT_STREQ(buffer.data(), row.expected);
    EXPECT_EQ(changed, std::string(row.path) != row.expected);
    for (size_t at = row.size; at < buffer.size(); ++at) EXPECT_EQ(buffer[at], '#') << at;
    if (row.error != nullptr) {
      EXPECT_TRUE(kvxtest::LogContains("", row.error));
    } else {
      EXPECT_FALSE(kvxtest::LogContains("ERROR", ""));
      EXPECT_FALSE(kvxtest::LogContains("ERRCODE", ""));
    }
  }
}

TEST(KrtPaths, NullAndUnterminatedBuffersAreLeftAlone) {
  EXPECT_FALSE(ServerRemote::ConvertKRTPath(nullptr, 260, ClientDriveForm::TsClient));
  char full[3] = {'E', ':', '\\'};
  EXPECT_FALSE(ServerRemote::ConvertKRTPath(full, sizeof(full), ClientDriveForm::TsClient));
  EXPECT_EQ(std::string(full, 3), "E:\\");
  char empty[1] = {'\0'};
  EXPECT_FALSE(ServerRemote::ConvertKRTPath(empty, 0, ClientDriveForm::TsClient));
}

}  // namespace

namespace {

TEST(RemoteEventQueue, KeepsOrderCapsTheFloodAndClears) {
  ServerRemote::RemoteEventQueue queue;
  RemoteEvent event;
  std::memset(&event, 0, sizeof(event));
  kvxtest::ClearLogRecords();
  for (uint32_t i = 0; i < ServerRemote::RemoteEventQueue::kCapacity + 5; ++i) {
    event.id = 200;
    event.DeviceCallback.devInstance = i;
    EXPECT_EQ(queue.Push(event), i < ServerRemote::RemoteEventQueue::kCapacity) << i;
  }
  EXPECT_EQ(queue.Size(), ServerRemote::RemoteEventQueue::kCapacity);
  EXPECT_EQ(queue.Dropped(), 5u);
  EXPECT_EQ(kvxtest::CountLogRecords("ERRCODE", "event queue full, event dropped"), 5);
  for (uint32_t i = 0; i < 3; ++i) {
    const auto popped = queue.Pop();
    ASSERT_TRUE(popped.has_value());
    const uint32_t devInstance = popped->DeviceCallback.devInstance;
    EXPECT_EQ(devInstance, i);
  }
  // Room again after pops; Clear leaves nothing for the next pass.
  EXPECT_TRUE(queue.Push(event));
  queue.Clear();
  EXPECT_EQ(queue.Size(), 0u);
  EXPECT_FALSE(queue.Pop().has_value());
}

}  // namespace

namespace {

// Device infos of every wire version reach the caller zero-filled behind the version's bytes,
// with their device text terminated and rewritten.
TEST(DeviceInfoRecords, OlderVersionsFillTheLeadingBytesAndTheTextIsPrepared) {
  KVXUSB_DeviceInfo_01 v1;
  std::memset(&v1, 'Q', sizeof(v1));
  std::memcpy(v1.strDeviceData, "F:\\", 4);
  _KVXUSB_DeviceInfo info;
  std::memset(&info, 0x5C, sizeof(info));
  ServerRemote::CopyIntoCallerRecord(v1, info);
  ServerRemote::PrepareDeviceInfoText(info, ClientDriveForm::TsClient);
  EXPECT_STREQ(info.strDeviceData, "\\\\tsclient\\F\\");
  const auto* bytes = reinterpret_cast<const uint8_t*>(&info);
  for (size_t at = sizeof(v1); at < sizeof(info); ++at) EXPECT_EQ(bytes[at], 0) << at;
  EXPECT_EQ(info.DevicePath[0], 'Q');

  // A current record whose text fills its field: cut in its last place, left unconverted
  // (a path without a drive root).
  _KVXUSB_DeviceInfo full;
  std::memset(&full, 'R', sizeof(full));
  _KVXUSB_DeviceInfo copy;
  ServerRemote::CopyIntoCallerRecord(full, copy);
  ServerRemote::PrepareDeviceInfoText(copy, ClientDriveForm::Client);
  EXPECT_EQ(std::strlen(copy.strDeviceData), sizeof(copy.strDeviceData) - 1);

  KVXUSB_DeviceStatus_01 status;
  std::memset(&status, 0x11, sizeof(status));
  _KVXUSB_DeviceStatus widened;
  std::memset(&widened, 0x99, sizeof(widened));
  ServerRemote::CopyIntoCallerRecord(status, widened);
  const auto* statusBytes = reinterpret_cast<const uint8_t*>(&widened);
  for (size_t at = 0; at < sizeof(widened); ++at) {
    EXPECT_EQ(statusBytes[at], at < sizeof(status) ? 0x11 : 0) << at;
  }
}

}  // namespace
