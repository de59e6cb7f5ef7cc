// EngineHost.exe in its far-end mode, seen from the session side: this program connects to the
// channel pipes itself (no dispatcher in between), speaks the protocol's handshake and requests,
// and drives the far end's simulated devices and channel through the control pipe.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "EngineHost/HexText.h"
#include "EngineHost/testing/FarEndHost.h"
#include "kvxusblb/testing/HexBytes.h"

namespace {

using enginehosttest::FarEndHost;
using enginehosttest::FarEndNameOfThisTest;
using enginehosttest::HostOutcome;
using enginehosttest::MessagePipe;
using enginehosttest::StartFarEnd;

using kvxtest::Hex;

std::string HexOf(const std::optional<std::vector<uint8_t>>& message) {
  return message ? enginehost::ToHex(*message) : std::string("(none)");
}

constexpr DWORD kAnswerMs = 10000;
// How long the tests listen for messages that must not come.
constexpr DWORD kSilenceMs = 500;

// The session's handshake (client id 0, protocol version 1) and the plug-in's reply.
constexpr char kHandshake[] = "00000000 0000 01000000";
constexpr char kHandshakeReply[] = "00000000" "0100" "01000000" "00" "01000000";
// Method 407 in a container for remote client 1, and its answer: protocol level 5.
constexpr char kVersionRequest[] = "01000000 9001 06000000 9701 00000000";
constexpr char kVersionAnswer[] = "01000000" "9001" "0a000000" "9701" "00000000" "05000000";

// The main connection after its handshake.
std::unique_ptr<MessagePipe> HandshakenChannel(FarEndHost& farEnd) {
  std::unique_ptr<MessagePipe> channel = farEnd.ConnectChannel();
  if (!channel) {
    ADD_FAILURE() << "the channel pipe did not appear";
    return nullptr;
  }
  EXPECT_TRUE(channel->Write(Hex(kHandshake)));
  EXPECT_EQ(kHandshakeReply, HexOf(channel->Read(kAnswerMs)));
  return channel;
}

void ExpectEndsCleanly(FarEndHost& farEnd) {
  HostOutcome outcome = farEnd.Finish();
  EXPECT_EQ(0u, outcome.exitCode) << outcome.err;
}

TEST(EngineHostFarEnd, RequestsArePipeMessagesAndSoAreTheirAnswers) {
  std::unique_ptr<FarEndHost> farEnd = StartFarEnd();
  ASSERT_TRUE(farEnd->Controlled());
  std::unique_ptr<MessagePipe> channel = HandshakenChannel(*farEnd);
  ASSERT_TRUE(channel);
  ASSERT_TRUE(channel->Write(Hex(kVersionRequest)));
  EXPECT_EQ(kVersionAnswer, HexOf(channel->Read(kAnswerMs)));
  ExpectEndsCleanly(*farEnd);
}

// With MaximumWriteSize 10 the plug-in writes chunks of at most 9 bytes: the 15-byte reply
// leaves as two messages.
TEST(EngineHostFarEnd, EveryChunkThePlugInWritesIsOneMessage) {
  std::unique_ptr<FarEndHost> farEnd = StartFarEnd(L"--max-write 10");
  ASSERT_TRUE(farEnd->Controlled());
  std::unique_ptr<MessagePipe> channel = farEnd->ConnectChannel();
  ASSERT_TRUE(channel);
  ASSERT_TRUE(channel->Write(Hex(kHandshake)));
  const std::string reply = kHandshakeReply;
  EXPECT_EQ(reply.substr(0, 18), HexOf(channel->Read(kAnswerMs)));
  EXPECT_EQ(reply.substr(18), HexOf(channel->Read(kAnswerMs)));
  ExpectEndsCleanly(*farEnd);
}

// A foot switch (product 0x1844) plugged on the far end after Open and Activate: its arrival
// reaches the session as event 200 of 298 bytes behind the client id, a press as button events.
TEST(EngineHostFarEnd, AFootSwitchPluggedThroughTheControlPipeSendsItsEvents) {
  std::unique_ptr<FarEndHost> farEnd = StartFarEnd();
  ASSERT_TRUE(farEnd->Controlled());
  std::unique_ptr<MessagePipe> channel = HandshakenChannel(*farEnd);
  ASSERT_TRUE(channel);
  ASSERT_TRUE(channel->Write(Hex("01000000 0100 00000000 00000000")));
  EXPECT_EQ("01000000" "0100" "00000000", HexOf(channel->Read(kAnswerMs)));
  ASSERT_TRUE(channel->Write(Hex("01000000 0300 00000000")));
  EXPECT_EQ("01000000" "0300" "00000000", HexOf(channel->Read(kAnswerMs)));

  EXPECT_EQ("ok", farEnd->Control("plug pedal 6212 buttons=3"));
  const std::vector<uint8_t> eventStart = Hex("01000000 c800 00000000");
  std::optional<std::vector<uint8_t>> arrival = channel->ReadStartingWith(eventStart, kAnswerMs);
  ASSERT_TRUE(arrival);
  EXPECT_EQ(4u + 298u, arrival->size());
  // devInstance 256, devId 0x18440911, uMsg 3 (device change), dwParam1 40 (arrival).
  EXPECT_EQ("01000000" "c800" "00000000" "00010000" "11094418" "03000000" "2800000000000000",
            enginehost::ToHex(std::vector<uint8_t>(arrival->begin(), arrival->begin() + 30)));

  EXPECT_EQ("ok", farEnd->Control("report pedal 0001"));
  std::optional<std::vector<uint8_t>> press =
      channel->ReadStartingWith(Hex("01000000 c800 00000000 00010000 11094418 01000000"), kAnswerMs);
  ASSERT_TRUE(press) << "no button event after the press";
  EXPECT_EQ(4u + 298u, press->size());
  EXPECT_EQ("ok", farEnd->Control("unplug pedal"));
  ExpectEndsCleanly(*farEnd);
}

// `timing` sums up the serving thread's time since the last call: the handshake was one packet
// delivered and its reply one chunk written.
TEST(EngineHostFarEnd, TimingCountsPacketsAndChunksSinceTheLastCall) {
  std::unique_ptr<FarEndHost> farEnd = StartFarEnd(L"");
  ASSERT_TRUE(farEnd->Controlled());
  std::unique_ptr<MessagePipe> channel = HandshakenChannel(*farEnd);
  ASSERT_TRUE(channel);
  EXPECT_TRUE(std::regex_match(farEnd->Control("timing"),
                               std::regex("ok\ndelivered 1 packets in [0-9]+ us, wrote 1 chunks in "
                                          "[0-9]+ us")));
  EXPECT_EQ("ok\ndelivered 0 packets in 0 us, wrote 0 chunks in 0 us", farEnd->Control("timing"));
  ExpectEndsCleanly(*farEnd);
}

// The server library's probe (open, "*", close) on the plug-in's channel, and on "KvxCtrl"
// where the far end serves the channel under that name too: the plug-in writes nothing for it
// and the main connection goes on as before.
TEST(EngineHostFarEnd, AProbeLeavesTheMainConnectionAlone) {
  const struct {
    const wchar_t* arguments;
    const char* probed;
  } cases[] = {
      {L"", "KvxCtr2"},
      {L"--alias-channel KvxCtrl", "KvxCtrl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.probed);
    std::unique_ptr<FarEndHost> farEnd = StartFarEnd(c.arguments);
    ASSERT_TRUE(farEnd->Controlled());
    std::unique_ptr<MessagePipe> channel = HandshakenChannel(*farEnd);
    ASSERT_TRUE(channel);
    EXPECT_EQ("ok\nin " + HexOf(Hex(kHandshake)) + "\nout " + kHandshakeReply,
              farEnd->Control("traffic"));
    {
      std::unique_ptr<MessagePipe> probe = farEnd->ConnectChannel(c.probed);
      ASSERT_TRUE(probe);
      ASSERT_TRUE(probe->Write(std::string("*")));
      EXPECT_EQ("(none)", HexOf(probe->Read(kSilenceMs)));
    }
    EXPECT_EQ("(none)", HexOf(channel->Read(kSilenceMs)));
    // The plug-in got the probe as one packet and wrote nothing for it.
    EXPECT_EQ("ok\nin 2a", farEnd->Control("traffic"));
    ASSERT_TRUE(channel->Write(Hex(kVersionRequest)));
    EXPECT_EQ(kVersionAnswer, HexOf(channel->Read(kAnswerMs)));
    ExpectEndsCleanly(*farEnd);
  }
}

// A pipe message is one packet as long as a packet can be (65535 bytes); a longer one is
// dropped whole and the connection goes on.
TEST(EngineHostFarEnd, PipeMessagesLongerThanAPacketAreDropped) {
  std::unique_ptr<FarEndHost> farEnd = StartFarEnd();
  ASSERT_TRUE(farEnd->Controlled());
  std::unique_ptr<MessagePipe> channel = HandshakenChannel(*farEnd);
  ASSERT_TRUE(channel);
  const struct {
    size_t size;  // the version request padded with zeros (the plug-in ignores the padding)
    bool answered;
  } cases[] = {{65535, true}, {65536, false}, {200000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<uint8_t> request = Hex(kVersionRequest);
    request.resize(c.size);
    ASSERT_TRUE(channel->Write(request));
    EXPECT_EQ(c.answered ? kVersionAnswer : "(none)",
              HexOf(channel->Read(c.answered ? kAnswerMs : kSilenceMs)));
  }
  ASSERT_TRUE(channel->Write(Hex(kVersionRequest)));
  EXPECT_EQ(kVersionAnswer, HexOf(channel->Read(kAnswerMs)));
  ExpectEndsCleanly(*farEnd);
}

TEST(EngineHostFarEnd, OnlyAnAliasedFarEndServesTheFirstChannel) {
  std::unique_ptr<FarEndHost> farEnd = StartFarEnd();
  ASSERT_TRUE(farEnd->Controlled());
  EXPECT_EQ(nullptr, farEnd->ConnectChannel("KvxCtrl", 300));
  ExpectEndsCleanly(*farEnd);
}

// Two session-side connections that both talk: the answers follow the one that spoke last.
TEST(EngineHostFarEnd, TheOutputGoesToTheConnectionThatSpokeLast) {
  std::unique_ptr<FarEndHost> farEnd = StartFarEnd();
  ASSERT_TRUE(farEnd->Controlled());
  std::unique_ptr<MessagePipe> first = HandshakenChannel(*farEnd);
  ASSERT_TRUE(first);
  std::unique_ptr<MessagePipe> second = farEnd->ConnectChannel();
  ASSERT_TRUE(second);
  ASSERT_TRUE(second->Write(Hex(kVersionRequest)));
  EXPECT_EQ(kVersionAnswer, HexOf(second->Read(kAnswerMs)));
  EXPECT_EQ("(none)", HexOf(first->Read(kSilenceMs)));
  ExpectEndsCleanly(*farEnd);
}

// reconnect: the session's connection breaks; a new one is served, with a handshake of its own.
TEST(EngineHostFarEnd, ReconnectDropsTheChannelAndServesItAnew) {
  std::unique_ptr<FarEndHost> farEnd = StartFarEnd();
  ASSERT_TRUE(farEnd->Controlled());
  std::unique_ptr<MessagePipe> channel = HandshakenChannel(*farEnd);
  ASSERT_TRUE(channel);
  EXPECT_EQ("ok", farEnd->Control("reconnect"));
  EXPECT_EQ("(none)", HexOf(channel->Read(kAnswerMs)));
  EXPECT_TRUE(channel->Broken());

  std::unique_ptr<MessagePipe> again = HandshakenChannel(*farEnd);
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->Write(Hex(kVersionRequest)));
  EXPECT_EQ(kVersionAnswer, HexOf(again->Read(kAnswerMs)));
  ExpectEndsCleanly(*farEnd);
}

// DriverClose and DriverOpen as the engine calls them: a closed driver gets no packets; the
// channel stays served throughout.
TEST(EngineHostFarEnd, TheDriverClosesAndOpensAgainOnRequest) {
  std::unique_ptr<FarEndHost> farEnd = StartFarEnd();
  ASSERT_TRUE(farEnd->Controlled());
  std::unique_ptr<MessagePipe> channel = HandshakenChannel(*farEnd);
  ASSERT_TRUE(channel);
  EXPECT_EQ("ok", farEnd->Control("DriverClose"));
  ASSERT_TRUE(channel->Write(Hex(kVersionRequest)));
  EXPECT_EQ("(none)", HexOf(channel->Read(kSilenceMs)));
  EXPECT_EQ("ok", farEnd->Control("DriverOpen"));
  ASSERT_TRUE(channel->Write(Hex(kHandshake)));
  EXPECT_EQ(kHandshakeReply, HexOf(channel->Read(kAnswerMs)));
  ASSERT_TRUE(channel->Write(Hex(kVersionRequest)));
  EXPECT_EQ(kVersionAnswer, HexOf(channel->Read(kAnswerMs)));
  const std::string traffic = farEnd->Control("traffic");
  EXPECT_NE(std::string::npos, traffic.find("\nignored " + HexOf(Hex(kVersionRequest)) + "\n"))
      << traffic;
  ExpectEndsCleanly(*farEnd);
}

TEST(EngineHostFarEnd, EveryControlLineIsAnswered) {
  std::unique_ptr<FarEndHost> farEnd = StartFarEnd();
  ASSERT_TRUE(farEnd->Controlled());
  const struct {
    const char* line;
    const char* answer;
  } cases[] = {
      {"# a comment", "ok"},
      {"", "ok"},
      {"melt", "error: unknown command 'melt'"},
      {"plug", "error: expects NAME PRODUCT"},
      {"unplug nobody", "error: no device named nobody"},
      {"reconnect now", "error: takes no arguments"},
      {"DriverOpen 1", "error: takes no arguments"},
      {"plug pedal 6212", "ok"},
      {"report pedal zz", "error: "},
      {"unplug pedal", "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string answer = farEnd->Control(c.line);
    EXPECT_EQ(0u, answer.rfind(c.answer, 0)) << answer;
  }
  EXPECT_EQ("error: a control line holds at most 65536 bytes",
            farEnd->Control("# " + std::string(70000, 'x')));
  EXPECT_EQ("ok", farEnd->Control("# still answering"));
  ExpectEndsCleanly(*farEnd);
}

// Closing the control pipe ends the far end, and its channel is no longer served.
TEST(EngineHostFarEnd, ClosingTheControlPipeEndsTheHost) {
  std::unique_ptr<FarEndHost> farEnd = StartFarEnd();
  ASSERT_TRUE(farEnd->Controlled());
  std::unique_ptr<MessagePipe> channel = HandshakenChannel(*farEnd);
  ASSERT_TRUE(channel);
  HostOutcome outcome = farEnd->Finish(30000);
  EXPECT_EQ(0u, outcome.exitCode) << outcome.err;
  EXPECT_NE(std::string::npos, outcome.out.find("serves channel KvxCtr2")) << outcome.out;
  EXPECT_EQ("(none)", HexOf(channel->Read(kSilenceMs)));
  EXPECT_TRUE(channel->Broken());
  EXPECT_EQ(nullptr, farEnd->ConnectChannel("KvxCtr2", 300));
}

// The far end's HKEY_LOCAL_MACHINE is a scratch key of its own: what a test writes to the
// machine's key for its other processes misses it, what it writes to the scratch key reaches it.
TEST(EngineHostFarEnd, TheFarEndHasAMachineKeyOfItsOwn) {
  std::unique_ptr<FarEndHost> farEnd = StartFarEnd();
  ASSERT_TRUE(farEnd->Controlled());
  const std::wstring name = farEnd->Name();
  const std::wstring key = L"Software\\KvxFarEndTest\\" + name;
  const std::string keyText(key.begin(), key.end());
  const std::wstring scratch = enginehost::FarEndMachineKeyPath(name) + L"\\" + key;
  const wchar_t machine[] = L"machine";
  const wchar_t own[] = L"own";
  ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"Seen", REG_SZ,
                                           machine, sizeof(machine)));
  EXPECT_EQ("ok\nmachine-value absent", farEnd->Control("machine-value " + keyText + " Seen"));
  ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CURRENT_USER, scratch.c_str(), L"Seen", REG_SZ,
                                           own, sizeof(own)));
  EXPECT_EQ("ok\nmachine-value own", farEnd->Control("machine-value " + keyText + " Seen"));
  ExpectEndsCleanly(*farEnd);
  HKEY left = nullptr;
  EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER,
                                         enginehost::FarEndMachineKeyPath(name).c_str(), 0,
                                         KEY_READ, &left));
  if (left) RegCloseKey(left);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
}

// --dll-folder: a library the plug-in loads by name is looked for in that folder before the
// system's.
TEST(EngineHostFarEnd, ADllFolderIsSearchedForLibrariesLoadedByName) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + FarEndNameOfThisTest();
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  const std::wstring copy = folder + L"\\kvxfarendprobe.dll";
  ASSERT_TRUE(CopyFileW((enginehosttest::BinFolder() + L"XKVXLOG.dll").c_str(), copy.c_str(), FALSE));
  const struct {
    std::wstring arguments;
    const char* answer;
  } cases[] = {
      {L"--dll-folder \"" + folder + L"\"", "ok\nload-library "},
      {L"", "error: LoadLibrary failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    auto farEnd = std::make_unique<FarEndHost>(FarEndNameOfThisTest(), c.arguments);
    ASSERT_TRUE(farEnd->Controlled());
    const std::string answer = farEnd->Control("load-library kvxfarendprobe.dll");
    EXPECT_EQ(0u, answer.rfind(c.answer, 0)) << answer;
    if (!c.arguments.empty()) {
      const std::wstring name = FarEndNameOfThisTest();
      EXPECT_NE(std::string::npos,
                answer.find(std::string(name.begin(), name.end()) + "\\kvxfarendprobe.dll"))
          << answer;
    }
    ExpectEndsCleanly(*farEnd);
  }
  DeleteFileW(copy.c_str());
  RemoveDirectoryW(folder.c_str());
}

TEST(EngineHostFarEnd, BadFarEndCommandLinesAreRefused) {
  const struct {
    const wchar_t* arguments;
    const char* reason;
  } cases[] = {
      {L"--far-end \"a b\"", "--far-end expects a name"},
      {L"--far-end x\\y", "--far-end expects a name"},
      {L"--far-end x --registry-scope s", "--registry-scope belongs to --script"},
      {L"--far-end x --alias-channel Kvx.trl", "--alias-channel expects"},
      {L"--script s.txt --alias-channel KvxCtrl", "--alias-channel belongs to --far-end"},
      {L"--script s.txt --machine-value \"K\\N=dword:1\"", "--machine-value needs --registry-scope"},
      {L"--script s.txt --registry-scope a.b", "--registry-scope expects a name"},
      {L"--far-end x --machine-value \"NoKey=dword:1\"", "a machine value is KEY\\NAME"},
      {L"--far-end x --machine-value \"K\\N=dword:-1\"", "dword: expects a decimal number"},
      {L"--far-end x --machine-value \"K\\N=binary:00\"", "dword:NUMBER or sz:TEXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    HostOutcome outcome = enginehosttest::RunEngineHost(c.arguments);
    EXPECT_EQ(2u, outcome.exitCode);
    EXPECT_NE(std::string::npos, outcome.err.find(c.reason)) << outcome.err;
  }
}

}  // namespace
