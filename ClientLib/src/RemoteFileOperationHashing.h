// The running SHA-256 of a copy, made on a thread of its own so that the chunk's answer goes out
// while its bytes are hashed.
//
// The caller hands over each chunk's bytes as it reads or writes them; they are copied into one
// of a few buffers, and the thread hashes full buffers in the order they were filled, so the
// digest is that of every byte in the order handed over. Small chunks (a copy to the device
// moves 4900 bytes per request) gather in one buffer before the thread sees them. The caller
// waits only when every buffer is still being hashed, and at the end for the rest.
//
// The thread starts with the first full buffer; a copy of less than one buffer is hashed on the
// caller's thread at the end, and when the thread cannot be started every buffer is hashed on
// the caller's thread as it fills. Either way the digest is the same.
//
// A failed hash update is seen by the caller at its next Add or at Finish (the thread's update
// may fail after the chunk it belongs to was answered); from then on no digest can be made.
//
// Threads: one StoppableThread per hasher. The hash and the buffers it works on live in a block
// the thread shares, so a thread that outlives the owner's bounded stop still has them. The
// two sides meet under the block's lock and a condition variable rather than kernel events:
// handing a buffer over then costs no call to the system's object server, which would stand in
// the hash's way once per buffer. The thread watches a stop flag set with the wake-up. Not safe
// for concurrent use by several callers: one copy, one caller at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "CommonLib/CriticalSection.h"
#include "CommonLib/SHA256.h"
#include "CommonLib/StoppableThread.h"

namespace RemoteFileOperationDetail {

class ChunkHasher {
 public:
  // As large as the largest chunk from the device, so that each of its chunks fills one buffer.
  static constexpr size_t kBufferSize = 200000;
  // Buffers in the hands of the thread or filling at most at one time: enough that the thread
  // has the next one while the caller answers a chunk and waits for the next request.
  static constexpr size_t kBufferCount = 4;

  enum class Outcome {
    kDigest,       // every byte hashed, the digest written
    kHashFailed,   // an update failed: the bytes handed over have no digest
    kFinishFailed  // the updates went well, the digest could not be made
  };

  ChunkHasher();
  // Stops the thread; waits for the buffer in its hands at most, bounded.
  ~ChunkHasher();
  ChunkHasher(const ChunkHasher&) = delete;
  ChunkHasher& operator=(const ChunkHasher&) = delete;

  // Opens the hash, so that a copy of no bytes ends with the digest of none; false when the
  // platform's hash cannot be opened.
  bool Open();
  // Adds bytes after those handed over before. False when an update has failed, now or for
  // earlier bytes: no digest can be made for this copy any more.
  bool Add(const void* data, size_t size);
  // Waits until every byte handed over is hashed, then finishes the hash. Only once.
  Outcome Finish(uint8_t digest[SHA256::kDigestSize]);

 private:
  struct Buffer;
  struct Shared;
  enum class ThreadState { kNotStarted, kRunning, kUnavailable };

  // Hands the buffer being filled to the thread, or hashes it here without a thread.
  void Submit();
  bool ThreadRunning();
  // A buffer to fill: a free one, a new one while fewer than kBufferCount exist, else the first
  // the thread gives back; none when no memory is left for one.
  std::unique_ptr<Buffer> TakeEmptyBuffer();
  // Hashes bytes on this thread after everything handed over before.
  bool HashHere(const uint8_t* data, size_t size);
  // Waits until the thread has hashed every buffer handed to it.
  void WaitUntilHashed();
  // With the block's lock held: waits a while for the thread to give a buffer back; false when
  // the thread is gone (its buffers then count as failed).
  bool WaitForReturn(std::unique_lock<CriticalSection>& lock);
  bool Failed() const;
  void SetFailed();

  std::shared_ptr<Shared> m_shared;
  std::unique_ptr<Buffer> m_filling;  // the caller's, never seen by the thread
  size_t m_buffersMade = 0;
  StoppableThread m_thread;
  ThreadState m_threadState = ThreadState::kNotStarted;
};

}  // namespace RemoteFileOperationDetail
