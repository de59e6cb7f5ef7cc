// The channel writer on its own, over recording output-buffer procedures.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <numeric>
#include <thread>

#include "CitrixClient/ChannelWriter.h"

namespace {

// Runs ChannelWriter against output procedures that record instead of sending. A test attaches the
// writer to a RecordingOutput, queues bytes with Enqueue and calls Poll; the procedures gather one
// chunk in current from Reserve to Write, and Write files it in written, which is then compared
// with the queued messages. A fail counter makes that many of the next calls of its procedure
// fail. The recording has no lock, so each test polls from a single thread, even where other
// threads enqueue or drop.
struct RecordingOutput {
  std::vector<uint16_t> reservations;
  std::vector<std::vector<uint8_t>> written;
  std::vector<uint8_t> current;
  uint16_t headerChannel = 0;
  int failReserve = 0, failHeader = 0, failAppend = 0, failWrite = 0;

  static RecordingOutput& Of(void* context) { return *static_cast<RecordingOutput*>(context); }
  // The size is noted even when the reservation fails, so a retried chunk appears in reservations
  // once per attempt. Clearing current keeps a chunk whose Write failed from being doubled when it
  // is tried again.
  static int Reserve(void* c, uint16_t size) {
    auto& o = Of(c);
    o.reservations.push_back(size);
    o.current.clear();
    // Only a counter above zero fails, and it goes on falling below zero: set to 2, the calls
    // return 1, 1 and then 0.
    return o.failReserve-- > 0 ? 1 : 0;
  }
  static int Header(void* c, uint16_t channel, uint16_t) {
    Of(c).headerChannel = channel;
    return Of(c).failHeader-- > 0 ? 2 : 0;
  }
  static int Append(void* c, const uint8_t* data, uint16_t size) {
    // Reserve, Header, Append and Write fail with 1, 2, 3 and 4, so the status from a poll tells
    // which step stopped it.
    if (Of(c).failAppend-- > 0) return 3;
    Of(c).current.insert(Of(c).current.end(), data, data + size);
    return 0;
  }
  static int Write(void* c) {
    // A failed write records nothing, so written holds just the chunks the output accepted.
    if (Of(c).failWrite-- > 0) return 4;
    Of(c).written.push_back(Of(c).current);
    return 0;
  }

  OutputProcedures Procedures() {
    OutputProcedures p;
    // A plain pointer to this object, which must stay at its address for as long as the writer may
    // call the procedures.
    p.context = this;
    p.outBufReserve = Reserve;
    p.appendVdHeader = Header;
    p.outBufAppend = Append;
    p.outBufWrite = Write;
    return p;
  }
};

// The bytes count up from first and wrap after 255. As 999 is no multiple of 256, neighbouring
// chunks of that size start with different values (0, then 231), and a swapped or lost chunk shows
// in the comparison.
std::vector<uint8_t> Message(size_t size, uint8_t first = 0) {
  std::vector<uint8_t> bytes(size);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// An error status does not stop the loop, as a failed chunk is offered again at the next poll. The
// bound ends the loop if the writer never runs dry; the caller's checks then have to notice.
void Drain(ChannelWriter& writer) {
  for (int i = 0; i < 100000 && writer.Poll() != VD_STATUS_NO_DATA; ++i) {
  }
}

TEST(ChannelWriter, CutsEachMessageIntoChunksOfMaximumWriteSizeLessOne) {
  // The edges of the cut: at 1000, 999 bytes just fill a chunk and 1000 leave one over; 2 is the
  // smallest accepted size, 65532 the largest. An empty message is accepted but queues no chunk.
  struct Case {
    uint16_t maximumWriteSize;
    size_t size;
    std::vector<size_t> chunks;
  } cases[] = {
      {1000, 2500, {999, 999, 502}}, {1000, 999, {999}}, {1000, 1000, {999, 1}},
      {2, 3, {1, 1, 1}},             {8, 1, {1}},         {65532, 65531, {65531}},
      {65532, 65532, {65531, 1}},    {100, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.maximumWriteSize << "/" << c.size);
    RecordingOutput output;
    ChannelWriter writer;
    ASSERT_TRUE(writer.Attach(9, output.Procedures(), c.maximumWriteSize));
    auto message = Message(c.size);
    ASSERT_TRUE(writer.Enqueue(message.data(), static_cast<uint32_t>(message.size())));
    EXPECT_EQ(c.chunks.size(), writer.QueuedChunks());
    Drain(writer);
    std::vector<size_t> sizes;
    std::vector<uint8_t> joined;
    for (const auto& chunk : output.written) {
      sizes.push_back(chunk.size());
      joined.insert(joined.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(c.chunks, sizes);
    EXPECT_EQ(message, joined);
    std::vector<uint16_t> reservations;
    // A reservation is four bytes larger than the chunk. At the largest write size that is 65531 +
    // 4 = 65535, the most a uint16_t holds.
    for (size_t s : c.chunks) reservations.push_back(static_cast<uint16_t>(s + 4));
    EXPECT_EQ(reservations, output.reservations);
    if (!c.chunks.empty()) {
      EXPECT_EQ(9, output.headerChannel);
    }
  }
}

TEST(ChannelWriter, RefusesWriteSizesWithoutRoomOrBeyondTheReservation) {
  // With 0 and 1 no data byte fits once one is taken off; from 65533 on the reservation would be
  // at least 65532 + 4 = 65536, too much for a uint16_t. After a refused Attach the writer must
  // behave as if never attached.
  for (uint16_t size : {0, 1, 65533, 65534, 65535}) {
    SCOPED_TRACE(size);
    RecordingOutput output;
    ChannelWriter writer;
    EXPECT_FALSE(writer.Attach(1, output.Procedures(), size));
    uint8_t byte = 1;
    EXPECT_FALSE(writer.Enqueue(&byte, 1));
    EXPECT_EQ(0u, writer.QueuedChunks());
    EXPECT_EQ(VD_STATUS_NO_DATA, writer.Poll());
  }
}

TEST(ChannelWriter, RefusesIncompleteOutputProcedures) {
  RecordingOutput output;
  OutputProcedures procedures = output.Procedures();
  // One missing procedure is enough for a refusal, and the size of 100, valid by itself, must not
  // be kept.
  procedures.outBufWrite = nullptr;
  ChannelWriter writer;
  EXPECT_FALSE(writer.Attach(1, procedures, 100));
  EXPECT_EQ(0, writer.MaximumChunkSize());
}

TEST(ChannelWriter, NothingIsQueuedBeforeAttachOrAfterDetach) {
  ChannelWriter writer;
  uint8_t byte = 1;
  EXPECT_FALSE(writer.Enqueue(&byte, 1));
  RecordingOutput output;
  ASSERT_TRUE(writer.Attach(1, output.Procedures(), 100));
  writer.Detach();
  EXPECT_FALSE(writer.Enqueue(&byte, 1));
  EXPECT_EQ(0u, writer.QueuedChunks());
}

TEST(ChannelWriter, AFailedStepKeepsTheChunkForTheNextPoll) {
  struct Case {
    const char* name;
    // A pointer to member picks the counter, so one loop body serves all four steps. Only the
    // reserve failure is translated; the numbers of the other three come back from Poll unchanged.
    int RecordingOutput::*failure;
    int status;
  } cases[] = {{"reserve", &RecordingOutput::failReserve, VD_STATUS_ERROR_RETRY},
               {"header", &RecordingOutput::failHeader, 2},
               {"append", &RecordingOutput::failAppend, 3},
               {"write", &RecordingOutput::failWrite, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingOutput output;
    ChannelWriter writer;
    ASSERT_TRUE(writer.Attach(1, output.Procedures(), 5));
    auto message = Message(10);
    ASSERT_TRUE(writer.Enqueue(message.data(), 10));
    // Two polls fail on the first chunk, the third writes it, and Drain sends the rest: 4 + 4 + 2
    // bytes at a maximum of 5.
    output.*(c.failure) = 2;
    EXPECT_EQ(c.status, writer.Poll());
    EXPECT_EQ(c.status, writer.Poll());
    EXPECT_TRUE(writer.HasPendingChunk());
    EXPECT_EQ(VD_STATUS_SUCCESS, writer.Poll());
    Drain(writer);
    std::vector<uint8_t> joined;
    for (const auto& chunk : output.written) joined.insert(joined.end(), chunk.begin(), chunk.end());
    EXPECT_EQ(message, joined);
    EXPECT_EQ(3u, output.written.size());
    EXPECT_EQ(8, output.reservations[0]);
    // The third attempt at the first chunk, again 4 + 4 bytes. Had the failed polls moved on to
    // later chunks, the last chunk's 2 + 4 = 6 would stand here.
    EXPECT_EQ(8, output.reservations[2]);
  }
}

TEST(ChannelWriter, ADropTakesTheQueueAndThePendingChunk) {
  for (bool requested : {false, true}) {
    SCOPED_TRACE(requested ? "RequestDrop" : "DropAll");
    RecordingOutput output;
    ChannelWriter writer;
    ASSERT_TRUE(writer.Attach(1, output.Procedures(), 5));
    auto message = Message(10);
    ASSERT_TRUE(writer.Enqueue(message.data(), 10));
    // The first of three chunks is taken and stays pending when its write fails, while two stay
    // queued, so the drop meets both kinds.
    output.failWrite = 1;
    ASSERT_EQ(4, writer.Poll());
    ASSERT_TRUE(writer.HasPendingChunk());
    if (requested) {
      writer.RequestDrop();
    } else {
      writer.DropAll();
    }
    EXPECT_EQ(0u, writer.QueuedChunks());
    // The pending chunk is checked after this poll and not before it, which leaves room for a drop
    // that takes effect in the poll.
    EXPECT_EQ(VD_STATUS_NO_DATA, writer.Poll());
    EXPECT_FALSE(writer.HasPendingChunk());
    // What comes after the drop goes out whole.
    auto next = Message(3, 100);
    ASSERT_TRUE(writer.Enqueue(next.data(), 3));
    Drain(writer);
    ASSERT_EQ(1u, output.written.size());
    EXPECT_EQ(next, output.written[0]);
  }
}

// The poll skips the queue while it counts no chunk; drops of queued chunks, alone or one
// after another, must leave that count so that the next message is still written.
TEST(ChannelWriter, AfterDropsOfQueuedChunksTheNextMessageIsWritten) {
  enum Drop { kRequested, kAll };
  struct Case {
    const char* name;
    std::vector<Drop> drops;
  } cases[] = {{"RequestDrop", {kRequested}},
               {"DropAll", {kAll}},
               {"RequestDrop, then DropAll", {kRequested, kAll}},
               {"DropAll twice", {kAll, kAll}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingOutput output;
    ChannelWriter writer;
    ASSERT_TRUE(writer.Attach(1, output.Procedures(), 5));
    // Three rounds on one writer, so that a wrong count left by one drop carries over into the
    // next round and the final message.
    for (int round = 0; round < 3; ++round) {
      auto message = Message(20);  // five chunks: one written, four still queued
      ASSERT_TRUE(writer.Enqueue(message.data(), 20));
      ASSERT_EQ(VD_STATUS_SUCCESS, writer.Poll());
      for (Drop drop : c.drops) {
        if (drop == kRequested) {
          writer.RequestDrop();
        } else {
          writer.DropAll();
        }
      }
      EXPECT_EQ(VD_STATUS_NO_DATA, writer.Poll());
    }
    // One chunk was written in each round, so this is 3, and the next message must add exactly
    // one.
    const size_t before = output.written.size();
    auto next = Message(3, 100);
    ASSERT_TRUE(writer.Enqueue(next.data(), 3));
    EXPECT_EQ(VD_STATUS_SUCCESS, writer.Poll());
    ASSERT_EQ(before + 1, output.written.size());
    EXPECT_EQ(next, output.written.back());
  }
}

// A drop from another thread while the engine takes chunks: once both are done, a message
// queued afterwards is written, whatever the two did in between.
TEST(ChannelWriter, ADropRacingThePollLeavesTheWriterUsable) {
  RecordingOutput output;
  ChannelWriter writer;
  ASSERT_TRUE(writer.Attach(1, output.Procedures(), 5));
  for (int round = 0; round < 200; ++round) {
    auto message = Message(40);
    ASSERT_TRUE(writer.Enqueue(message.data(), 40));
    std::thread dropper([&writer] { writer.RequestDrop(); });
    // The message makes ten chunks, so these polls cannot empty it by themselves. The drop may
    // land before, between or after them, and the statuses go unchecked because they depend on
    // that.
    for (int i = 0; i < 4; ++i) writer.Poll();
    // Joined before the Drain, so that the request has been made when the last polls run; made
    // later, it could take the next message with it.
    dropper.join();
    Drain(writer);
    output.written.clear();
    auto next = Message(3, static_cast<uint8_t>(round));
    ASSERT_TRUE(writer.Enqueue(next.data(), 3));
    ASSERT_EQ(VD_STATUS_SUCCESS, writer.Poll()) << "round " << round;
    ASSERT_EQ(1u, output.written.size());
    EXPECT_EQ(next, output.written[0]);
    EXPECT_EQ(0u, writer.QueuedChunks());
  }
}

TEST(ChannelWriter, MessagesFromSeveralThreadsStayWholeAndInOrderPerSender) {
  RecordingOutput output;
  ChannelWriter writer;
  ASSERT_TRUE(writer.Attach(1, output.Procedures(), 4));  // 3-byte chunks
  constexpr int kSenders = 4, kMessages = 200;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&writer, s] {
      for (int m = 0; m < kMessages; ++m) {
        // Eight bytes: sender, message number, then six copies of the sender.
        uint8_t bytes[8] = {static_cast<uint8_t>(s), static_cast<uint8_t>(m)};
        std::memset(bytes + 2, s, 6);
        // The result is not checked here; a refused message would show in the total of 4 * 200 * 8
        // = 6400 bytes.
        writer.Enqueue(bytes, sizeof(bytes));
      }
    });
  }
  for (auto& t : senders) t.join();
  // No sender is left, so the first VD_STATUS_NO_DATA means everything is out: 800 messages of 3 +
  // 3 + 2 bytes are 2400 chunks, well under Drain's bound.
  Drain(writer);
  std::vector<uint8_t> joined;
  for (const auto& chunk : output.written) joined.insert(joined.end(), chunk.begin(), chunk.end());
  ASSERT_EQ(size_t{kSenders * kMessages * 8}, joined.size());
  std::vector<int> next(kSenders, 0);
  for (size_t at = 0; at < joined.size(); at += 8) {
    int sender = joined[at];
    // Must come before sender is used as an index into next, as a torn message could put another
    // byte here.
    ASSERT_LT(sender, kSenders);
    EXPECT_EQ(next[sender]++ & 0xFF, joined[at + 1]);
    for (int i = 2; i < 8; ++i) ASSERT_EQ(sender, joined[at + i]);
  }
}

// Chunks of whole messages as the output saw them, each message's chunks joined.
std::vector<uint8_t> Joined(const RecordingOutput& output, size_t from = 0) {
  std::vector<uint8_t> joined;
  for (size_t i = from; i < output.written.size(); ++i) {
    joined.insert(joined.end(), output.written[i].begin(), output.written[i].end());
  }
  return joined;
}

// The storage of a written message is taken again by the next message that fits; these
// sequences mix messages that fit the kept storage with ones that do not, and messages queued
// while earlier ones still wait, so that a reused storage still referred to by a queued chunk
// would show as damaged bytes.
TEST(ChannelWriter, ReusedStorageNeverChangesTheBytesOfAQueuedMessage) {
  struct Step {
    size_t size;   // a message of this size is queued, 0: no message
    // Counted polls must all succeed, so a step may not ask for more polls than chunks are
    // waiting. In the third case the first 3000 bytes make 4 chunks, of which one poll leaves 3.
    int polls;     // then this many polls, -1: until nothing is left
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"smaller after larger", {{5000, -1}, {1200, -1}, {10, -1}, {4999, -1}}},
      {"larger after smaller", {{100, -1}, {5000, -1}, {20000, -1}, {20001, -1}}},
      {"queued while the first waits", {{3000, 1}, {3000, 0}, {2000, 2}, {9000, 0}, {1, -1}}},
      {"reuse between chunks of one drain",
       {{4000, -1}, {3000, 1}, {3500, 1}, {100, 3}, {4000, -1}, {4000, 0}, {0, -1}}},
      {"beyond the largest kept storage",
       {{1024 * 1024 + 1, -1}, {1000, -1}, {1024 * 1024, -1}, {1024 * 1024, -1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingOutput output;
    ChannelWriter writer;
    ASSERT_TRUE(writer.Attach(3, output.Procedures(), 1000));
    std::vector<uint8_t> expected;
    uint8_t seed = 1;
    for (const auto& step : c.steps) {
      if (step.size > 0) {
        auto message = Message(step.size, seed);
        // Each message starts 37 further on, wrapping at 256, so the messages of a case differ
        // from one another at every offset, and bytes left over from an earlier one cannot pass
        // for the right ones.
        seed = static_cast<uint8_t>(seed + 37);
        ASSERT_TRUE(writer.Enqueue(message.data(), static_cast<uint32_t>(message.size())));
        expected.insert(expected.end(), message.begin(), message.end());
      }
      if (step.polls < 0) {
        Drain(writer);
      } else {
        for (int i = 0; i < step.polls; ++i) ASSERT_EQ(VD_STATUS_SUCCESS, writer.Poll());
      }
    }
    Drain(writer);
    for (const auto& chunk : output.written) ASSERT_LE(chunk.size(), 999u);
    EXPECT_TRUE(expected == Joined(output)) << "the chunks differ from the messages";
  }
}

TEST(ChannelWriter, ALongRunOfLargeMessagesComesOutWholeAndInOrder) {
  RecordingOutput output;
  ChannelWriter writer;
  ASSERT_TRUE(writer.Attach(3, output.Procedures(), 65532));
  constexpr int kMessages = 60;
  for (int m = 0; m < kMessages; ++m) {
    SCOPED_TRACE(m);
    // The size of a file chunk answer, the last one shorter.
    size_t size = m + 1 < kMessages ? 200006 : 1234;
    // 200006 bytes make three chunks of 65531 and one of 3413. Starting at m makes each message
    // differ by one from the previous at every offset, so storage that was not overwritten would
    // show.
    auto message = Message(size, static_cast<uint8_t>(m));
    const size_t before = output.written.size();
    ASSERT_TRUE(writer.Enqueue(message.data(), static_cast<uint32_t>(size)));
    Drain(writer);
    ASSERT_TRUE(message == Joined(output, before));
  }
}

TEST(ChannelWriter, ADropWhileStorageIsReusedLeavesNoRemainsInTheNextMessages) {
  for (bool requested : {false, true}) {
    SCOPED_TRACE(requested ? "RequestDrop" : "DropAll");
    RecordingOutput output;
    ChannelWriter writer;
    ASSERT_TRUE(writer.Attach(1, output.Procedures(), 100));
    auto first = Message(5000, 1);
    ASSERT_TRUE(writer.Enqueue(first.data(), 5000));
    Drain(writer);  // its storage is kept
    auto reusing = Message(4000, 2);
    auto queuedBehind = Message(3000, 3);
    ASSERT_TRUE(writer.Enqueue(reusing.data(), 4000));
    // This message would fit the kept 5000 bytes too, but it is queued while the one before still
    // waits, so it must not share that storage.
    ASSERT_TRUE(writer.Enqueue(queuedBehind.data(), 3000));
    ASSERT_EQ(VD_STATUS_SUCCESS, writer.Poll());
    ASSERT_EQ(VD_STATUS_SUCCESS, writer.Poll());
    output.failWrite = 1;
    ASSERT_EQ(4, writer.Poll());  // a chunk of the reusing message stays pending
    if (requested) {
      writer.RequestDrop();
    } else {
      writer.DropAll();
    }
    EXPECT_EQ(0u, writer.QueuedChunks());
    const size_t afterDrop = output.written.size();
    std::vector<uint8_t> expected;
    // No poll comes between the drop and the first Enqueue, so a requested drop has to spare what
    // is queued after the request. The sizes run from 2500 to 5300; only the last is larger than
    // the first message's 5000.
    for (int m = 0; m < 5; ++m) {
      auto next = Message(2500 + 700 * m, static_cast<uint8_t>(50 + m));
      ASSERT_TRUE(writer.Enqueue(next.data(), static_cast<uint32_t>(next.size())));
      expected.insert(expected.end(), next.begin(), next.end());
      // Messages 0 and 1 wait in the queue together, as do 2 and 3; the Drain after the loop sends
      // the last.
      if (m % 2 == 1) Drain(writer);
    }
    Drain(writer);
    EXPECT_TRUE(expected == Joined(output, afterDrop)) << "remains of the dropped messages";
  }
}

// Senders queue while the engine thread writes, so storage is handed back and taken again
// all the while; every message carries its sender and number in every byte pair.
TEST(ChannelWriter, ConcurrentSendersWhileTheEngineWritesGetTheirMessagesWholeAndInOrder) {
  RecordingOutput output;
  ChannelWriter writer;
  ASSERT_TRUE(writer.Attach(1, output.Procedures(), 500));
  constexpr int kSenders = 4, kMessages = 150;
  std::atomic<int> running{kSenders};
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&writer, &running, s] {
      for (int m = 0; m < kMessages; ++m) {
        // A message of at least 2 chunks; sizes vary so that some fit the kept storage.
        std::vector<uint8_t> bytes(2 * (600 + 97 * ((m * 7 + s) % 13)));
        for (size_t i = 0; i < bytes.size(); i += 2) {
          bytes[i] = static_cast<uint8_t>(s);
          bytes[i + 1] = static_cast<uint8_t>(m);
        }
        // Each message is queued whole, so a message's bytes are contiguous in the output.
        bytes[0] = static_cast<uint8_t>(0x80 | s);
        writer.Enqueue(bytes.data(), static_cast<uint32_t>(bytes.size()));
      }
      // Counted down after the sender's last Enqueue, so at 0 nothing more will be queued.
      running.fetch_sub(1);
    });
  }
  // running is read before the count: once it is 0 no new chunk can appear, so an empty queue ends
  // the loop. The Drain below takes whatever might be left.
  while (running.load() > 0 || writer.QueuedChunks() > 0) {
    if (writer.Poll() == VD_STATUS_NO_DATA) std::this_thread::yield();
  }
  for (auto& t : senders) t.join();
  Drain(writer);
  const std::vector<uint8_t> joined = Joined(output);
  std::vector<int> next(kSenders, 0);
  size_t at = 0;
  int messages = 0;
  while (at < joined.size()) {
    // Message sizes are even, so a start lies at an even offset. There only the first byte has the
    // top bit, as senders are below 4; message numbers from 128 on have it too, but stand at odd
    // offsets.
    ASSERT_NE(0, joined[at] & 0x80) << "no message starts at " << at;
    const int sender = joined[at] & 0x7F;
    ASSERT_LT(sender, kSenders);
    const int m = next[sender]++;
    // The same formula as in the sender, to be changed in both places. Message 3 of sender 1 gives
    // (21 + 1) % 13 = 9, so 2 * (600 + 873) = 2946 bytes.
    const size_t size = 2 * (600 + 97 * ((m * 7 + sender) % 13));
    ASSERT_LE(at + size, joined.size());
    for (size_t i = 0; i < size; i += 2) {
      if (i > 0) {
        ASSERT_EQ(sender, joined[at + i]) << "at " << at + i;
      }
      ASSERT_EQ(m & 0xFF, joined[at + i + 1]) << "at " << at + i + 1;
    }
    at += size;
    ++messages;
  }
  EXPECT_EQ(kSenders * kMessages, messages);
}

}  // namespace
