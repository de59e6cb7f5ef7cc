// The Citrix and VMware channels on their stand-ins: the same table of behaviour, each vendor's
// texts and entry points.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ChannelTransport/FarEndNames.h"
#include "FarEndTestServer/FarEndTestServer.h"
#include "LogRecords.h"
#include "ServerLib/Remote/CitrixChannel.h"
#include "ServerLib/Remote/VMwareChannel.h"
#include "StandIns/StandInModule.h"

using kvxtest::FarEndTestServer;
using kvxtest::LogContains;
using kvxtest::Packet;
using kvxtest::StandInModule;

namespace {

constexpr wchar_t kFarEnd[] = L"VendorChannels";
constexpr DWORD kCurrentSession = static_cast<DWORD>(-1);

struct Vendor {
  const char* name;       // as in the texts: "Citrix channel already open"
  const char* className;  // as in the traces
  const wchar_t* dll;
  const wchar_t* folder;
  const wchar_t* noOpenFolder;  // a build without the channel-open entry point
  const wchar_t* noFreeFolder;  // a build without the free and write entry points
  std::shared_ptr<IRemoteChannel> (*make)();
  const char* openEntry;
  const char* writeEntry;
  const char* closeEntry;
  const char* queryEntry;
  const char* freeEntry;
  const char* queryFailedText;
  bool writeFailureIsValue;

  std::string Trace(const char* operation) const {
    return std::string(className) + "::" + operation;
  }
};

void PrintTo(const Vendor& vendor, std::ostream* out) { *out << vendor.name; }

template <typename Channel>
std::shared_ptr<IRemoteChannel> Make() {
  // Destroyed as its own class: the interface has no virtual destructor.
  return std::make_shared<Channel>();
}

const Vendor kVendors[] = {
    {"Citrix", "CitrixChannel", L"wfapi64.dll", L"wfapi64", L"wfapi64-no-open", L"wfapi64-no-free",
     &Make<CitrixChannel>, "WFVirtualChannelOpen", "WFVirtualChannelWrite", "WFVirtualChannelClose",
     "WFQuerySessionInformationW", "WFFreeMemory",
     "WFQuerySessionInformation failed in CitrixChannel::GetSessionId", true},
    {"VMware", "VMwareChannel", L"vdp_rdpvcbridge.dll", L"vdp_rdpvcbridge",
     L"vdp_rdpvcbridge-no-open", L"vdp_rdpvcbridge-no-free", &Make<VMwareChannel>,
     "VDP_VirtualChannelOpen", "VDP_VirtualChannelWrite", "VDP_VirtualChannelClose",
     "VDP_QuerySessionInformationW", "VDP_FreeMemory",
     "QuerySessionInformation failed in VMwareChannel::GetSessionId", false},
};

class VendorChannels : public ::testing::TestWithParam<Vendor> {
 protected:
  void SetUp() override {
    ::SetEnvironmentVariableW(ChannelTransport::kFarEndVariable, kFarEnd);
    ::SetEnvironmentVariableW(ChannelTransport::kSessionIdVariable, nullptr);
    Pick(GetParam().folder);
    kvxtest::ClearLogRecords();
  }
  void TearDown() override {
    ::SetEnvironmentVariableW(ChannelTransport::kFarEndVariable, nullptr);
  }

  void Pick(const wchar_t* folder) {
    standIn.reset();
    standIn = std::make_unique<StandInModule>(folder, GetParam().dll);
    ASSERT_TRUE(standIn->Loaded());
    ASSERT_TRUE(standIn->control.Complete());
  }
  const StandInControl& Control() const { return standIn->control; }

  std::unique_ptr<StandInModule> standIn;
};

TEST_P(VendorChannels, ProbeOnTheSecondChannelReachesTheFarEndAsOnePacket) {
  const Vendor& v = GetParam();
  FarEndTestServer farEnd(kFarEnd, {"KvxCtr2"});
  {
    std::shared_ptr<IRemoteChannel> channel = v.make();
    ASSERT_TRUE(channel->Open(RemoteChannelId::SecondChannel));
    EXPECT_TRUE(channel->Write("*", 1));
    StandInCall open = Control().LastCall(v.openEntry);
    EXPECT_EQ(open.server, 0u);
    EXPECT_EQ(open.session, kCurrentSession);
    EXPECT_STREQ(open.name, "KvxCtr2");
    EXPECT_EQ(Control().LastCall(v.writeEntry).length, 1u);
  }
  EXPECT_EQ(farEnd.WaitForPackets("KvxCtr2", 1, 2000), (std::vector<Packet>{{0x2a}}));
  EXPECT_EQ(Control().CallCount(v.closeEntry), 1u);
  EXPECT_EQ(Control().OpenChannels(), 0u);

  for (const std::string& trace :
       {v.Trace(v.className), v.Trace("Open"), v.Trace("Write"), v.Trace("Close"),
        v.Trace((std::string("~") + v.className).c_str()),
        std::string("IRemoteChannel::GetChannelName")}) {
    EXPECT_TRUE(LogContains("TRACE", trace)) << trace;
  }
  EXPECT_TRUE(LogContains("PARAM", "channelId=2"));
  EXPECT_TRUE(LogContains("PARAM", "size=1"));
  EXPECT_TRUE(LogContains("VALUE", "CHANNEL_NAME=KvxCtr2"));
  EXPECT_TRUE(kvxtest::LogContains("TRACE", v.Trace("Open")));
  for (const std::string& line : kvxtest::LogLines()) {
    if (line.find(v.Trace("Open")) != std::string::npos) {
      EXPECT_EQ(line.rfind("TRACE|MrvSrv.LIB|", 0), 0u) << line;
    }
  }
}

TEST_P(VendorChannels, FirstChannelOpensOnlyWhenTheFarEndOffersIt) {
  const Vendor& v = GetParam();
  struct Case {
    const char* name;
    std::vector<std::string> offered;
    bool opens;
  } cases[] = {
      {"second channel only", {"KvxCtr2"}, false},
      {"first channel aliased", {"KvxCtr2", "KvxCtrl"}, true},
  };
  for (const Case& c : cases) {
    FarEndTestServer farEnd(kFarEnd, c.offered);
    kvxtest::ClearLogRecords();
    std::shared_ptr<IRemoteChannel> channel = v.make();
    EXPECT_EQ(channel->Open(RemoteChannelId::FirstChannel), c.opens) << c.name;
    EXPECT_STREQ(Control().LastCall(v.openEntry).name, "KvxCtrl") << c.name;
    EXPECT_EQ(LogContains("ERRCODE",
                          std::to_string(ERROR_FILE_NOT_FOUND) + " " + v.openEntry + " failed"),
              !c.opens)
        << c.name;
  }
}

TEST_P(VendorChannels, SecondOpenFailsAndTheFirstHandleStaysInUse) {
  const Vendor& v = GetParam();
  FarEndTestServer farEnd(kFarEnd, {"KvxCtr2"});
  std::shared_ptr<IRemoteChannel> channel = v.make();
  ASSERT_TRUE(channel->Open(RemoteChannelId::SecondChannel));
  EXPECT_FALSE(channel->Open(RemoteChannelId::SecondChannel));
  EXPECT_TRUE(LogContains("ERROR", std::string(v.name) + " channel already open"));
  EXPECT_EQ(Control().CallCount(v.openEntry), 1u);
  EXPECT_TRUE(channel->Write("*", 1));
  EXPECT_EQ(farEnd.WaitForPackets("KvxCtr2", 1, 2000).size(), 1u);

  // Closed, it closes no more and may be opened again.
  channel->Close();
  channel->Close();
  EXPECT_EQ(Control().CallCount(v.closeEntry), 1u);
  EXPECT_EQ(kvxtest::CountLogRecords("TRACE", v.Trace("Close")), 2);
  EXPECT_TRUE(channel->Open(RemoteChannelId::SecondChannel));
}

TEST_P(VendorChannels, WriteFailuresAreReportedAsFalse) {
  const Vendor& v = GetParam();
  FarEndTestServer farEnd(kFarEnd, {"KvxCtr2"});
  struct Case {
    const char* name;
    DWORD failure;        // of the write entry point; 0: none
    DWORD writtenReport;  // bytes the write reports; UINT32_MAX: real
    std::string level;
    std::string text;
  } cases[] = {
      {"the call fails", ERROR_ACCESS_DENIED, UINT32_MAX,
       v.writeFailureIsValue ? "VALUE" : "ERRCODE",
       v.writeFailureIsValue ? std::string(v.writeEntry) + " failed=5"
                             : std::string("5 ") + v.writeEntry + " failed"},
      {"nothing written", 0, 0, "ERROR",
       std::string("failed to write all data to ") + v.name + " channel"},
      {"more than asked written", 0, 3, "ERROR",
       std::string("failed to write all data to ") + v.name + " channel"},
  };
  std::shared_ptr<IRemoteChannel> channel = v.make();
  ASSERT_TRUE(channel->Open(RemoteChannelId::SecondChannel));
  for (const Case& c : cases) {
    Control().SetFailure(v.writeEntry, c.failure);
    Control().SetWrittenReport(c.writtenReport);
    kvxtest::ClearLogRecords();
    EXPECT_FALSE(channel->Write("*", 1)) << c.name;
    EXPECT_TRUE(LogContains(c.level, c.text)) << c.name << ": " << kvxtest::ReadLogRecords();
  }
  EXPECT_TRUE(farEnd.Packets("KvxCtr2").empty());
}

TEST_P(VendorChannels, OpenFailureOfTheCallLeavesTheChannelClosed) {
  const Vendor& v = GetParam();
  FarEndTestServer farEnd(kFarEnd, {"KvxCtr2"});
  std::shared_ptr<IRemoteChannel> channel = v.make();
  Control().SetFailure(v.openEntry, ERROR_ACCESS_DENIED);
  EXPECT_FALSE(channel->Open(RemoteChannelId::SecondChannel));
  EXPECT_TRUE(LogContains("ERRCODE", std::string("5 ") + v.openEntry + " failed"));
  Control().SetFailure(v.openEntry, 0);
  EXPECT_TRUE(channel->Open(RemoteChannelId::SecondChannel));
}

TEST_P(VendorChannels, SessionIdNeedsExactlyFourBytesAndTheAnswerIsFreedOnce) {
  const Vendor& v = GetParam();
  struct Case {
    DWORD bytes;
    bool answers;
  } cases[] = {{4, true}, {0, false}, {2, false}, {8, false}};
  std::shared_ptr<IRemoteChannel> channel = v.make();  // never opened: not needed for the id
  for (const Case& c : cases) {
    Control().Reset();
    Control().SetInfoAnswer(kStandInSessionIdClass, 7, c.bytes);
    kvxtest::ClearLogRecords();
    std::optional<uint32_t> id = channel->GetSessionId();
    EXPECT_EQ(id.has_value(), c.answers) << c.bytes;
    if (c.answers) {
      EXPECT_EQ(*id, 7u);
      EXPECT_TRUE(LogContains("VALUE", v.Trace("GetSessionId") + "=7"));
    } else {
      EXPECT_TRUE(LogContains(
          "ERRCODE", std::to_string(c.bytes) + " invalid data size in " + v.Trace("GetSessionId")))
          << c.bytes;
    }
    StandInCall query = Control().LastCall(v.queryEntry);
    EXPECT_EQ(query.server, 0u);
    EXPECT_EQ(query.session, kCurrentSession);
    EXPECT_EQ(query.infoClass, 4);
    EXPECT_EQ(Control().Allocations(), 1u) << c.bytes;
    EXPECT_EQ(Control().Frees(), 1u) << c.bytes;
    EXPECT_EQ(Control().BadFrees(), 0u) << c.bytes;
  }
}

TEST_P(VendorChannels, SessionIdComesFromTheEnvironmentAndAFailedQueryFreesNothing) {
  const Vendor& v = GetParam();
  std::shared_ptr<IRemoteChannel> channel = v.make();
  ::SetEnvironmentVariableW(ChannelTransport::kSessionIdVariable, L"3");
  EXPECT_EQ(channel->GetSessionId(), std::optional<uint32_t>(3));
  ::SetEnvironmentVariableW(ChannelTransport::kSessionIdVariable, nullptr);

  Control().Reset();
  Control().SetFailure(v.queryEntry, ERROR_ACCESS_DENIED);
  kvxtest::ClearLogRecords();
  EXPECT_EQ(channel->GetSessionId(), std::nullopt);
  EXPECT_TRUE(LogContains("ERRCODE", std::string("5 ") + v.queryFailedText));
  EXPECT_EQ(Control().CallCount(v.freeEntry), 0u);
}

TEST_P(VendorChannels, MissingEntryPointsAreReportedWithoutACall) {
  const Vendor& v = GetParam();
  FarEndTestServer farEnd(kFarEnd, {"KvxCtr2"});
  {
    Pick(v.noOpenFolder);
    std::shared_ptr<IRemoteChannel> channel = v.make();
    EXPECT_FALSE(channel->Open(RemoteChannelId::SecondChannel));
    EXPECT_TRUE(LogContains("ERROR", std::string(v.openEntry) + " not found"));
    EXPECT_EQ(farEnd.Connections("KvxCtr2"), 0u);
  }
  {
    Pick(v.noFreeFolder);
    kvxtest::ClearLogRecords();
    std::shared_ptr<IRemoteChannel> channel = v.make();
    EXPECT_EQ(channel->GetSessionId(), std::nullopt);
    EXPECT_TRUE(LogContains("ERROR", std::string(v.freeEntry) + " not found"));
    EXPECT_EQ(Control().CallCount(v.queryEntry), 0u);
    ASSERT_TRUE(channel->Open(RemoteChannelId::SecondChannel));
    EXPECT_FALSE(channel->Write("*", 1));
    EXPECT_TRUE(LogContains("ERROR", std::string(v.writeEntry) + " not found"));
  }
}

TEST_P(VendorChannels, WithoutTheLibraryNothingOpensAndNoSessionIsKnown) {
  const Vendor& v = GetParam();
  standIn.reset();
  ::SetDllDirectoryW(kvxtest::StandInFolder(L"none").c_str());
  kvxtest::ClearLogRecords();
  {
    std::shared_ptr<IRemoteChannel> channel = v.make();
    EXPECT_FALSE(channel->Open(RemoteChannelId::SecondChannel));
    EXPECT_EQ(channel->GetSessionId(), std::nullopt);
    EXPECT_FALSE(channel->Write("*", 1));
  }
  ::SetDllDirectoryW(nullptr);
  EXPECT_TRUE(LogContains("ERROR", std::string(v.openEntry) + " not found"));
  EXPECT_TRUE(LogContains("ERROR", std::string(v.queryEntry) + " not found"));
  EXPECT_TRUE(LogContains("ERROR", std::string(v.writeEntry) + " not found"));
  EXPECT_EQ(::GetModuleHandleW(v.dll), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Vendors, VendorChannels, ::testing::ValuesIn(kVendors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RemoteChannelNames, AreTheTablesNames) {
  struct Case {
    RemoteChannelId id;
    const char* name;
  } cases[] = {{RemoteChannelId::FirstChannel, "KvxCtrl"},
               {RemoteChannelId::SecondChannel, "KvxCtr2"},
               {RemoteChannelId::ExtensionChannel, "KvxXSbE"}};
  for (const Case& c : cases) EXPECT_STREQ(IRemoteChannel::GetChannelName(c.id), c.name);
  try {
    IRemoteChannel::GetChannelName(static_cast<RemoteChannelId>(4));
    ADD_FAILURE() << "no exception for an id outside the table";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid unordered_map<K, T> key");
  }
}

}  // namespace
