// Which response reaches a waiting caller: only the outstanding request's answer (or a 301 on
// waiter 0); late, duplicate and unawaited answers are dropped and never fail a later call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#define KVX_LOG_TAG "Test.LIB"
#include "LogRecords.h"
#include "RemoteProtocol/WireBytes.h"
#include "ServerLib/Remote/ResponseWaiters.h"

namespace {

using ServerRemote::OfferResult;
using ServerRemote::ResponseWaiters;

constexpr uint16_t k301 = 301;

std::vector<uint8_t> Answer(uint16_t methodId, uint32_t result = 0) {
  std::vector<uint8_t> bytes;
  RemoteProtocol::AppendWire(bytes, methodId);
  RemoteProtocol::AppendWire(bytes, result);
  return bytes;
}

OfferResult Offer(ResponseWaiters& waiters, uint16_t methodId, uint32_t result = 0) {
  const std::vector<uint8_t> bytes = Answer(methodId, result);
  return waiters.Offer(bytes.data(), bytes.size()).result;
}

// The method id of the response a caller takes from the key, 0 when none.
uint16_t TakenId(ResponseWaiters& waiters, uint32_t key) {
  auto response = waiters.Take(key);
  if (!response || response->size() < 2) return 0;
  return RemoteProtocol::ReadWire<uint16_t>(response->data());
}

TEST(ResponseWaiterKey, FileOperationsWaitOnOneEverythingElseOnZero) {
  for (uint16_t id = 0; id < 1000; ++id) {
    EXPECT_EQ(ServerRemote::GetResponseWaiterKey(id), id >= 39 && id <= 47 ? 1u : 0u) << id;
  }
}

// One request armed, the pipe delivering a sequence of answers.
struct Scenario {
  const char* name;
  uint16_t armed;  // 0: nothing armed
  std::vector<std::pair<uint16_t, OfferResult>> offers;
  uint16_t taken;  // the id the caller receives, 0 for none
  const char* log;
};

TEST(ResponseWaiters, KeepOnlyTheOutstandingRequestsAnswer) {
  const Scenario scenarios[] = {
      {"its answer", 5, {{5, OfferResult::Delivered}}, 5, nullptr},
      {"another id first", 5, {{6, OfferResult::Unawaited}, {5, OfferResult::Delivered}}, 5,
       "unawaited response dropped"},
      {"a duplicate", 5, {{5, OfferResult::Delivered}, {5, OfferResult::Duplicate}}, 5,
       "response buffer is not empty"},
      {"the dispatcher's 301", 5, {{k301, OfferResult::Delivered}}, k301, nullptr},
      {"301 after the answer", 5, {{5, OfferResult::Delivered}, {k301, OfferResult::Duplicate}},
       5, "response buffer is not empty"},
      {"a file operation's answer", 41, {{41, OfferResult::Delivered}}, 41, nullptr},
      {"301 does not reach a file operation", 41, {{k301, OfferResult::Unawaited}}, 0,
       "unawaited response dropped"},
      {"another file operation", 41, {{40, OfferResult::Unawaited}}, 0,
       "unawaited response dropped"},
      {"waiter 0 while a file operation waits", 41, {{5, OfferResult::Unawaited}}, 0,
       "unawaited response dropped"},
      {"nothing armed", 0, {{5, OfferResult::Unawaited}, {k301, OfferResult::Unawaited}}, 0,
       "unawaited response dropped"},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    kvxtest::ClearLogRecords();
    ResponseWaiters waiters;
    if (scenario.armed != 0) {
      ASSERT_TRUE(waiters.Arm(scenario.armed));
    }
    for (const auto& offer : scenario.offers) EXPECT_EQ(Offer(waiters, offer.first), offer.second);
    const uint32_t key = ServerRemote::GetResponseWaiterKey(scenario.armed);
    EXPECT_EQ(TakenId(waiters, key), scenario.taken);
    if (scenario.log != nullptr) {
      EXPECT_TRUE(kvxtest::LogContains("ERRCODE", scenario.log));
    }
    // Taken: the waiter expects nothing more.
    EXPECT_EQ(Offer(waiters, scenario.armed == 0 ? 5 : scenario.armed), OfferResult::Unawaited);
  }
}

TEST(ResponseWaiters, ALateAnswerNeverReachesTheNextCall) {
  ResponseWaiters waiters;
  // GetZMRNumber times out; its answer comes while GetSerialNumber waits.
  ASSERT_TRUE(waiters.Arm(5));
  waiters.Disarm(0);
  EXPECT_EQ(Offer(waiters, 5), OfferResult::Unawaited);
  ASSERT_TRUE(waiters.Arm(6));
  EXPECT_EQ(Offer(waiters, 5), OfferResult::Unawaited);
  EXPECT_EQ(Offer(waiters, 6), OfferResult::Delivered);
  EXPECT_EQ(TakenId(waiters, 0), 6);
}

TEST(ResponseWaiters, ArmingEmptiesAHeldResponse) {
  ResponseWaiters waiters;
  ASSERT_TRUE(waiters.Arm(5));
  EXPECT_EQ(Offer(waiters, 5), OfferResult::Delivered);
  // The caller gave up before taking it; the next request starts empty.
  ASSERT_TRUE(waiters.Arm(5));
  EXPECT_EQ(Offer(waiters, 5, 7), OfferResult::Delivered);
  auto response = waiters.Take(0);
  ASSERT_TRUE(response);
  EXPECT_EQ(RemoteProtocol::ReadWire<uint32_t>(response->data() + 2), 7u);
}

TEST(ResponseWaiters, TheReadersEndWakesTheCallerAndFailsLaterRequests) {
  ResponseWaiters waiters;
  ASSERT_TRUE(waiters.Arm(21));
  EXPECT_EQ(waiters.EndOfStream(), std::vector<uint32_t>{0});
  EXPECT_TRUE(waiters.Ended());
  EXPECT_FALSE(waiters.Take(0).has_value());
  EXPECT_FALSE(waiters.Arm(6));
  EXPECT_FALSE(waiters.Arm(41));
  EXPECT_EQ(Offer(waiters, 6), OfferResult::Unawaited);
  // A new connection.
  waiters.Reset();
  EXPECT_TRUE(waiters.Arm(6));
  EXPECT_EQ(Offer(waiters, 6), OfferResult::Delivered);
  EXPECT_EQ(TakenId(waiters, 0), 6);
}

TEST(ResponseWaiters, MessagesWithoutAnIdAndBadKeysAreHarmless) {
  ResponseWaiters waiters;
  ASSERT_TRUE(waiters.Arm(5));
  const uint8_t one = 5;
  EXPECT_EQ(waiters.Offer(&one, 1).result, OfferResult::Short);
  EXPECT_EQ(waiters.Offer(nullptr, 0).result, OfferResult::Short);
  EXPECT_FALSE(waiters.Take(2).has_value());
  waiters.Disarm(7);
  EXPECT_EQ(Offer(waiters, 5), OfferResult::Delivered);
}

}  // namespace
