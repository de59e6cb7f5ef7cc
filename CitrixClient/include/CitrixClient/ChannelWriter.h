// The outgoing side of the virtual channel: senders cut each message into chunks that fit the
// engine's largest write and queue them; the engine's poll writes one chunk per call through the
// output-buffer procedures of the write hook.
//
// Threads: Enqueue and RequestDrop may run on any thread; Attach, Detach, Poll and DropAll only
// on the engine's thread, the single consumer of the queue and the only user of the engine's
// output buffer and of the pending chunk.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "CitrixClient/Buffer.h"
#include "CommonLib/ConcurrentQueue.h"
#include "VdSdk/VdEngine.h"

// The engine's output context and procedures, as the write hook handed them over.
struct OutputProcedures {
  void* context = nullptr;
  VdOutBufReserveFn outBufReserve = nullptr;
  VdAppendVdHeaderFn appendVdHeader = nullptr;
  VdOutBufAppendFn outBufAppend = nullptr;
  VdOutBufWriteFn outBufWrite = nullptr;

  bool IsComplete() const {
    return outBufReserve && appendVdHeader && outBufAppend && outBufWrite;
  }
};

class ChannelWriter {
 public:
  // The engine's MaximumWriteSize counts one more than the largest chunk; chunk + channel header
  // must fit a 16-bit reservation, and a chunk must hold at least one byte.
  static bool IsUsableMaximumWriteSize(uint16_t maximumWriteSize) {
    return maximumWriteSize >= VD_MIN_MAXIMUM_WRITE_SIZE &&
           maximumWriteSize <= VD_MAX_MAXIMUM_WRITE_SIZE;
  }

  // Queues the message as chunks of at most MaximumWriteSize - 1 bytes, in order; the chunks of
  // one message enter the queue together. A zero-length message queues nothing. False (nothing
  // queued) while no usable write size is known.
  bool Enqueue(const uint8_t* data, uint32_t size);

  // Engine thread: the channel and output procedures to write through from now on. False (and
  // nothing attached) for an unusable write size or incomplete procedures.
  bool Attach(uint16_t channelNumber, const OutputProcedures& procedures,
              uint16_t maximumWriteSize);
  // Engine thread: forget the output procedures; senders fail until the next Attach.
  void Detach();

  // Engine thread: writes at most one chunk. 21 when there is nothing to write (or nothing to
  // write through), 30 when the reservation failed, an output procedure's status when it
  // failed, else 0. After a failure the same chunk is written by the next poll.
  int Poll();

  // Engine thread: drops the queued chunks and the pending chunk now.
  void DropAll();
  // Any thread: drops the queued chunks now and the pending chunk at the next poll, so the
  // remains of one session never reach the next.
  void RequestDrop();

  // The largest chunk (MaximumWriteSize - 1), 0 while none is usable.
  uint16_t MaximumChunkSize() const { return m_maximumChunkSize.load(); }
  size_t QueuedChunks() const { return m_queue.Size(); }
  bool HasPendingChunk() const { return m_pending.message != nullptr; }

 private:
  // A piece of a queued message: the message's bytes are copied once and shared by its chunks.
  struct Chunk {
    std::shared_ptr<Buffer> message;
    uint32_t offset = 0;
    uint32_t size = 0;
    const uint8_t* Data() const { return message->Data() + offset; }
    bool EndsMessage() const { return offset + size == message->Size(); }
  };
  // The largest message storage kept for the next message.
  static constexpr uint32_t kLargestSpare = 1024 * 1024;

  // A copy of the message in the spare storage when there is one, else in new storage.
  std::shared_ptr<Buffer> CopyOfMessage(const uint8_t* data, uint32_t size);
  // Engine thread: keeps the storage of a message whose every chunk was written.
  void KeepAsSpare(std::shared_ptr<Buffer> message);

  // An engine polls all the time: while the queue is empty its poll does not take the queue's
  // lock (ConcurrentQueue), so it never makes a sender wait for it, nor waits for one itself.
  ConcurrentQueue<Chunk> m_queue;
  // Held while one message is cut and queued and while the queue is dropped, so a drop never
  // leaves the tail of a message behind.
  std::mutex m_messageLock;
  std::atomic<uint16_t> m_maximumChunkSize{0};
  std::atomic<bool> m_dropPendingChunk{false};

  // The storage of a written message, taken by the next message that fits, so a stream of
  // large messages (file chunks) does not allocate and free their size each time. Taken under
  // the message lock (then this one), given back by the engine thread.
  std::mutex m_spareLock;
  std::shared_ptr<Buffer> m_spare;

  // Engine thread only.
  Chunk m_pending;
  uint16_t m_channelNumber = 0;
  OutputProcedures m_output;
};
