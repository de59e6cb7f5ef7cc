#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#define KVX_LOG_TAG "Test.LIB"
#include "CommonLib/SHA1.h"
#include "CommonLib/SHA256.h"
#include "LogRecords.h"

namespace {

std::string Hex(const uint8_t* bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

const uint8_t* Bytes(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

std::string Sha1Of(const std::string& message, size_t chunk) {
  SHA1 sha;
  for (size_t at = 0; at < message.size(); at += chunk) {
    const size_t size = std::min(chunk, message.size() - at);
    sha.Input(Bytes(message) + at, static_cast<uint32_t>(size));
  }
  uint8_t digest[SHA1::kDigestSize];
  if (!sha.Result(digest)) return "<failed>";
  return Hex(digest, sizeof(digest));
}

std::string Sha256Of(const std::string& message, size_t chunk) {
  SHA256 sha;
  // Always at least one Update, so the empty message is hashed too.
  size_t at = 0;
  do {
    const size_t size = std::min(chunk, message.size() - at);
    if (!sha.Update(message.data() + at, static_cast<uint32_t>(size))) return "<update failed>";
    at += size;
  } while (at < message.size());
  uint8_t digest[SHA256::kDigestSize];
  if (!sha.Finish(digest)) return "<failed>";
  return Hex(digest, sizeof(digest));
}

struct DigestCase {
  const char* name;
  std::string message;
  const char* sha1;
  const char* sha256;
};

const std::string kTwoBlockMessage = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

class Digests : public ::testing::TestWithParam<DigestCase> {};

TEST_P(Digests, OneShotAndChunkedMatchTheKnownDigests) {
  const DigestCase& c = GetParam();
  for (size_t chunk : {c.message.size() + 1, size_t{1}, size_t{63}, size_t{64}, size_t{1000}}) {
    EXPECT_EQ(Sha1Of(c.message, chunk), c.sha1) << "chunk " << chunk;
    EXPECT_EQ(Sha256Of(c.message, chunk), c.sha256) << "chunk " << chunk;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, Digests,
    ::testing::Values(
        DigestCase{"Empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
                   "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        DigestCase{"Abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
                   "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the first block.
        DigestCase{"FiftySixBytes", kTwoBlockMessage, "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
                   "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        DigestCase{"MillionA", std::string(1000000, 'a'),
                   "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
                   "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}),
    [](const auto& info) { return info.param.name; });

TEST(Sha1, ResultIsRepeatable) {
  SHA1 sha;
  sha.Input(Bytes("abc"), 3);
  uint8_t first[20];
  uint8_t second[20];
  ASSERT_TRUE(sha.Result(first));
  ASSERT_TRUE(sha.Result(second));
  EXPECT_EQ(Hex(first, 20), Hex(second, 20));
}

TEST(Sha1, InputAfterResultCorruptsUntilReset) {
  SHA1 sha;
  sha.Input(Bytes("abc"), 3);
  uint8_t digest[20];
  ASSERT_TRUE(sha.Result(digest));
  sha.Input(Bytes("d"), 1);
  EXPECT_FALSE(sha.Result(digest));
  EXPECT_FALSE(sha.Result(digest));
  sha.Reset();
  sha.Input(Bytes("abc"), 3);
  ASSERT_TRUE(sha.Result(digest));
  EXPECT_EQ(Hex(digest, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Sha1, EmptyInputAfterResultChangesNothing) {
  SHA1 sha;
  uint8_t digest[20];
  ASSERT_TRUE(sha.Result(digest));
  sha.Input(Bytes(""), 0);
  EXPECT_TRUE(sha.Result(digest));
}

TEST(Sha256, FinishWithoutUpdateFails) {
  kvxtest::ClearLogRecords();
  SHA256 sha;
  uint8_t digest[32];
  EXPECT_FALSE(sha.Finish(digest));
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "BCryptFinishHash failed"));
}

TEST(Sha256, SecondFinishFails) {
  SHA256 sha;
  ASSERT_TRUE(sha.Update("abc", 3));
  uint8_t digest[32];
  ASSERT_TRUE(sha.Finish(digest));
  EXPECT_FALSE(sha.Finish(digest));
}

TEST(Sha256, MovedHashContinuesWhereTheSourceStopped) {
  SHA256 source;
  ASSERT_TRUE(source.Update("a", 1));
  SHA256 target(std::move(source));
  ASSERT_TRUE(target.Update("bc", 2));
  uint8_t digest[32];
  ASSERT_TRUE(target.Finish(digest));
  EXPECT_EQ(Hex(digest, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_FALSE(source.Finish(digest));
}

TEST(Sha256, NullDataWithALengthFails) {
  SHA256 sha;
  EXPECT_FALSE(sha.Update(nullptr, 4));
}

}  // namespace
