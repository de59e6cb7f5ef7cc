// The firmware relay: an image announced by method 35 arrives in chunks of method 36 and is
// handed to the HID manager only when its size and SHA-1 digest match.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CommonLib/SHA1.h"
#include "LogRecords.h"
#include "support/ManagerFactoryDouble.h"
#include "support/RecordingRemoteClient.h"
#include "support/WireBytes.h"

using namespace clienttest;
using ::testing::_;
using ::testing::NiceMock;

namespace {

constexpr uint32_t kSelector = 256;

uint8_t PatternByte(uint32_t i) { return static_cast<uint8_t>(i * 7 + 3); }

Bytes Pattern(uint32_t offset, uint32_t size) {
  Bytes bytes(size);
  for (uint32_t i = 0; i < size; ++i) bytes[i] = PatternByte(offset + i);
  return bytes;
}

Bytes Digest(const Bytes& image) {
  SHA1 sha;
  sha.Input(image.data(), static_cast<uint32_t>(image.size()));
  Bytes digest(20);
  EXPECT_TRUE(sha.Result(digest.data()));
  return digest;
}

enum class StepKind { Start, Chunk, Handshake, DeleteAll };

struct Step {
  StepKind kind;
  uint32_t client = 1;
  uint32_t size = 0;       // Start: total size; Chunk: DataSize
  uint32_t offset = 0;     // Chunk: where its bytes lie in the pattern
  bool flag = false;       // Start: wrong digest; Chunk: last chunk
  uint32_t expected = 0;   // the response's result
  const char* log = nullptr;  // a text the step must log
};

Step Start(uint32_t total, uint32_t expected, bool wrongDigest = false, uint32_t client = 1) {
  return Step{StepKind::Start, client, total, 0, wrongDigest, expected, nullptr};
}
Step Chunk(uint32_t offset, uint32_t size, bool last, uint32_t expected, const char* log = nullptr,
           uint32_t client = 1) {
  return Step{StepKind::Chunk, client, size, offset, last, expected, log};
}
Step Handshake() { return Step{StepKind::Handshake}; }
Step DeleteAll() { return Step{StepKind::DeleteAll}; }

struct Upgrade {
  size_t manager;
  uint32_t hidDevId;
  Bytes image;
};

class RemoteClientFirmware : public ::testing::Test {
 protected:
  void SetUp() override {
    factory.SetBuilder([this] {
      auto mock = std::make_shared<NiceMock<MockHidManager>>();
      size_t index = built++;
      ON_CALL(*mock, UpgradeFirmware(_, _, _))
          .WillByDefault([this, index](uint32_t hidDevId, const uint8_t* image, uint32_t size) {
            upgrades.push_back(Upgrade{index, hidDevId, Bytes(image, image + size)});
            return upgradeStatus;
          });
      return mock;
    });
  }

  void Run(const Step& step) {
    kvxtest::ClearLogRecords();
    client.Clear();
    switch (step.kind) {
      case StepKind::Handshake:
        ASSERT_TRUE(client.Receive(Packet(0, ByteWriter().U16(0).U32(1))));
        return;
      case StepKind::DeleteAll:
        client.DeleteAllHidManagers();
        return;
      case StepKind::Start: {
        // Sizes the relay must refuse are never read: their digest does not matter.
        Bytes digest = step.size <= 65536 ? Digest(Pattern(0, step.size)) : Bytes(20, 0);
        if (step.flag) digest[0] ^= 0x01;
        ASSERT_TRUE(client.Receive(
            Packet(step.client, Request(35, kSelector, ByteWriter().U32(step.size).Append(digest)))));
        EXPECT_EQ(client.LastMessage(), Packet(step.client, ResponseHead(35, step.expected)));
        break;
      }
      case StepKind::Chunk: {
        Bytes data = Pattern(step.offset, step.size < 1500 ? step.size : 1500);
        data.resize(1500, 0);
        ASSERT_TRUE(client.Receive(Packet(
            step.client,
            Request(36, kSelector, ByteWriter().Append(data).U32(step.size).U8(step.flag ? 1 : 0)))));
        EXPECT_EQ(client.LastMessage(), Packet(step.client, ResponseHead(36, step.expected)));
        break;
      }
    }
    if (step.log) {
      EXPECT_TRUE(kvxtest::LogContains("", step.log)) << step.log;
    }
  }

  size_t built = 0;
  std::vector<Upgrade> upgrades;
  uint32_t upgradeStatus = 35;
  ManagerFactoryDouble factory;
  RecordingRemoteClient client;
};

TEST_F(RemoteClientFirmware, RelayStates) {
  const char* kNotRunning = "firmware upgrade is NOT running";
  const char* kNoSpace = "not enough free space in firmware buffer";
  struct Case {
    const char* name;
    std::vector<Step> steps;
    size_t upgradedImageSize;  // 0: UpgradeFirmware must not be called
  } const cases[] = {
      {"chunk without start", {Chunk(0, 100, true, 22, kNotRunning)}, 0},
      {"two chunks make the image",
       {Start(3000, 0), Chunk(0, 1500, false, 0), Chunk(1500, 1500, true, 35,
                                                        "pHidManager->UpgradeFirmware failed"),
        Chunk(0, 100, true, 22, kNotRunning)},
       3000},
      {"wrong digest, then a new start",
       {Start(3000, 0, true), Chunk(0, 1500, false, 0), Chunk(1500, 1500, true, 22, "hash match failed"),
        Chunk(0, 1, false, 22, kNoSpace), Start(1500, 0), Chunk(0, 1500, true, 35)},
       1500},
      {"short last chunk keeps the relay running",
       {Start(3000, 0), Chunk(0, 1500, true, 22, "not enough data firmware buffer"),
        Chunk(1500, 1500, true, 35)},
       3000},
      {"chunk larger than its record",
       {Start(3000, 0), Chunk(0, 1501, false, 22), Chunk(0, 1500, false, 0),
        Chunk(1500, 1500, true, 35)},
       3000},
      {"chunk beyond the announced size", {Start(1000, 0), Chunk(0, 1500, true, 22, kNoSpace)}, 0},
      {"data size near 4 GiB", {Start(1000, 0), Chunk(0, 0xFFFFFFFF, true, 22)}, 0},
      {"image above the cap",
       {Start(HidManagerRemoteClient::kMaxFirmwareImageSize + 1, 22),
        Chunk(0, 100, true, 22, kNotRunning)},
       0},
      {"announced size near 4 GiB", {Start(0xFFFFFFFF, 22), Chunk(0, 100, true, 22, kNotRunning)}, 0},
      {"handshake drops the transfer", {Start(3000, 0), Handshake(), Chunk(0, 1500, false, 22, kNotRunning)}, 0},
      {"deleting the managers drops the transfer",
       {Start(3000, 0), DeleteAll(), Chunk(0, 1500, false, 22, kNotRunning)}, 0},
      {"a later start abandons an earlier client's transfer",
       {Start(3000, 0, false, 1), Start(1500, 0, false, 2), Chunk(0, 1500, true, 35, nullptr, 2),
        Chunk(0, 1500, false, 22, kNotRunning, 1)},
       1500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    upgrades.clear();
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      Run(c.steps[i]);
    }
    if (c.upgradedImageSize == 0) {
      EXPECT_TRUE(upgrades.empty());
    } else {
      ASSERT_EQ(upgrades.size(), 1u);
      EXPECT_EQ(upgrades[0].hidDevId, kSelector);
      EXPECT_EQ(upgrades[0].image, Pattern(0, static_cast<uint32_t>(c.upgradedImageSize)));
    }
    client.DeleteAllHidManagers();  // also resets the relay for the next case
  }
}

TEST_F(RemoteClientFirmware, TheImageGoesToTheManagerOfTheClientThatSentTheLastChunk) {
  upgradeStatus = 0;
  Run(Start(1500, 0, false, 1));
  Run(Chunk(0, 1000, false, 0, nullptr, 1));
  // Client 2 finishes the transfer that client 1 started: the manager of client 2 gets it.
  Run(Chunk(1000, 500, true, 0, nullptr, 2));
  ASSERT_EQ(upgrades.size(), 1u);
  EXPECT_EQ(upgrades[0].manager, 1u);
  EXPECT_FALSE(kvxtest::LogContains("", "pHidManager->UpgradeFirmware failed"));
}

TEST_F(RemoteClientFirmware, ShortRequestsAreRefusedBeforeTheRelay) {
  Run(Start(1500, 0));
  kvxtest::ClearLogRecords();
  client.Clear();
  ASSERT_TRUE(client.Receive(Packet(1, Request(36, kSelector, Bytes(1504, 0xAA)))));
  EXPECT_EQ(client.LastMessage(), Packet(1, ResponseHead(36, 12)));
  ASSERT_TRUE(client.Receive(Packet(1, Request(35, kSelector, Bytes(23, 0)))));
  EXPECT_EQ(client.LastMessage(), Packet(1, ResponseHead(35, 12)));
  // The transfer announced before is still the one running.
  Run(Chunk(0, 1500, true, 35));
  EXPECT_EQ(upgrades.size(), 1u);
}

}  // namespace
