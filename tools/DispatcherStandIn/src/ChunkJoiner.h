// Joins the chunks in which the far end's channel writer cuts each message back into messages.
//
// The writer cuts a message into chunks of at most the chunk size, in order, and never puts two
// messages into one chunk. So a chunk shorter than the chunk size ends a message; a message
// whose length is a multiple of the chunk size ends when it reaches the length its own bytes
// announce (handshake reply, container, device event, a first-generation answer).
//
// A message that grows beyond the bound is dropped whole, up to its end.
//
// OS-free: the native fuzzers build it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class ChunkJoiner {
 public:
  // Client id and the longest pipe message the server reads.
  static constexpr size_t kDefaultMaxMessageSize = 4 + 210000;

  explicit ChunkJoiner(size_t chunkSize, size_t maxMessageSize = kDefaultMaxMessageSize);

  // Takes one chunk; gives the message it completes, if any.
  std::optional<std::vector<uint8_t>> Add(const uint8_t* chunk, size_t size);

  // Forgets a message begun (the channel was dropped).
  void Reset();

  size_t PendingBytes() const { return m_pending.size(); }
  uint32_t DroppedMessages() const { return m_dropped; }

  // The whole length of a channel message (client id included) that starts with these bytes;
  // none while the bytes do not tell yet.
  static std::optional<uint64_t> AnnouncedLength(const uint8_t* data, size_t size);

 private:
  std::optional<std::vector<uint8_t>> EndMessage();

  size_t m_chunkSize;
  size_t m_maxMessageSize;
  std::vector<uint8_t> m_pending;
  bool m_overflowed = false;
  uint32_t m_dropped = 0;
};
