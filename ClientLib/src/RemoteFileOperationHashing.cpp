#include "RemoteFileOperationHashing.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <new>
#include <utility>
#include <vector>

#include "CommonLib/Log.h"

namespace RemoteFileOperationDetail {

namespace {
// How long the caller waits for a buffer before it looks whether the thread is still there, and
// the idle thread for work before it looks at the stop flag again.
constexpr DWORD kThreadCheckMs = 500;
}  // namespace

struct ChunkHasher::Buffer {
  Buffer() : bytes(new uint8_t[kBufferSize]) {}
  size_t Room() const { return kBufferSize - size; }
  const std::unique_ptr<uint8_t[]> bytes;  // not cleared: only the first `size` are used
  size_t size = 0;
};

// What the thread works on. The lock guards the lists, the count and `failed`; it is held only
// to move a buffer or read a flag, never while hashing. The hash is the thread's while any
// buffer is in its hands, else the caller's. `stopping` is set without the lock: the owner may
// be destroyed while the process ends, when a thread that ExitProcess ended may still hold it;
// a wake-up that comes between the thread's look at the flag and its wait is made up for by
// the wait's bound.
struct ChunkHasher::Shared {
  Shared() { ::InitializeConditionVariable(&changed); }

  // Hashes the buffers handed over, in order, until `stopping`.
  DWORD Run();
  void GiveBack(std::unique_ptr<Buffer> buffer, bool hashed);

  SHA256 hash;
  CriticalSection lock;
  CONDITION_VARIABLE changed;  // a buffer was handed over or given back, or the stop came
  std::deque<std::unique_ptr<Buffer>> toHash;
  std::vector<std::unique_ptr<Buffer>> empty;
  size_t inHand = 0;  // handed over and not yet given back
  bool failed = false;
  std::atomic<bool> stopping{false};
};

DWORD ChunkHasher::Shared::Run() {
  for (;;) {
    std::unique_ptr<Buffer> buffer;
    bool skip = false;
    {
      std::unique_lock<CriticalSection> guard(lock);
      while (toHash.empty() && !stopping) {
        ::SleepConditionVariableCS(&changed, lock.Get(), kThreadCheckMs);
      }
      if (stopping) return 0;
      buffer = std::move(toHash.front());
      toHash.pop_front();
      skip = failed;  // bytes after a failed update have no digest to go into
    }
    const bool hashed =
        skip || hash.Update(buffer->bytes.get(), static_cast<uint32_t>(buffer->size));
    GiveBack(std::move(buffer), hashed);
  }
}

void ChunkHasher::Shared::GiveBack(std::unique_ptr<Buffer> buffer, bool hashed) {
  buffer->size = 0;
  {
    std::lock_guard<CriticalSection> guard(lock);
    if (!hashed) failed = true;
    empty.push_back(std::move(buffer));
    --inHand;
  }
  ::WakeAllConditionVariable(&changed);
}

ChunkHasher::ChunkHasher() : m_shared(std::make_shared<Shared>()) {}

ChunkHasher::~ChunkHasher() {
  if (m_threadState == ThreadState::kNotStarted) return;
  m_shared->stopping = true;
  ::WakeAllConditionVariable(&m_shared->changed);
  // At most the buffer in the thread's hands is hashed before it sees the flag.
  m_thread.Stop(true);
}

bool ChunkHasher::Open() { return m_shared->hash.Update(nullptr, 0); }

bool ChunkHasher::Add(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    if (!m_filling) m_filling = TakeEmptyBuffer();
    if (!m_filling) return HashHere(bytes, size);
    const size_t part = std::min(size, m_filling->Room());
    std::memcpy(m_filling->bytes.get() + m_filling->size, bytes, part);
    m_filling->size += part;
    bytes += part;
    size -= part;
    if (m_filling->Room() == 0) Submit();
  }
  return !Failed();
}

ChunkHasher::Outcome ChunkHasher::Finish(uint8_t digest[SHA256::kDigestSize]) {
  // The last part of the copy is hashed here: handing it to the thread would only add the way
  // there.
  if (m_filling && m_filling->size > 0) {
    HashHere(m_filling->bytes.get(), m_filling->size);
    m_filling->size = 0;
  } else {
    WaitUntilHashed();
  }
  if (Failed()) return Outcome::kHashFailed;
  return m_shared->hash.Finish(digest) ? Outcome::kDigest : Outcome::kFinishFailed;
}

void ChunkHasher::Submit() {
  std::unique_ptr<Buffer> buffer = std::move(m_filling);
  if (!ThreadRunning()) {
    HashHere(buffer->bytes.get(), buffer->size);
    buffer->size = 0;
    m_filling = std::move(buffer);  // the one buffer there is
    return;
  }
  {
    std::lock_guard<CriticalSection> guard(m_shared->lock);
    m_shared->toHash.push_back(std::move(buffer));
    ++m_shared->inHand;
  }
  ::WakeAllConditionVariable(&m_shared->changed);
}

bool ChunkHasher::ThreadRunning() {
  if (m_threadState != ThreadState::kNotStarted) return m_threadState == ThreadState::kRunning;
  m_threadState = ThreadState::kUnavailable;
  std::shared_ptr<Shared> shared = m_shared;
  if (!m_thread.Start([shared]() { return shared->Run(); })) {
    KVX_LOG_ERROR("", "the hashing thread did not start: hashing on the caller's thread");
    return false;
  }
  m_threadState = ThreadState::kRunning;
  return true;
}

std::unique_ptr<ChunkHasher::Buffer> ChunkHasher::TakeEmptyBuffer() {
  std::unique_lock<CriticalSection> guard(m_shared->lock);
  for (;;) {
    if (!m_shared->empty.empty()) {
      std::unique_ptr<Buffer> buffer = std::move(m_shared->empty.back());
      m_shared->empty.pop_back();
      return buffer;
    }
    if (m_buffersMade < kBufferCount || m_shared->inHand == 0) {
      try {
        std::unique_ptr<Buffer> buffer = std::make_unique<Buffer>();
        ++m_buffersMade;
        return buffer;
      } catch (const std::bad_alloc&) {
        // Without room for another buffer the bytes are hashed where they are.
        if (m_shared->inHand == 0) return nullptr;
      }
    }
    // Every buffer is with the thread: the next it gives back is ours.
    if (!WaitForReturn(guard)) return nullptr;
  }
}

bool ChunkHasher::HashHere(const uint8_t* data, size_t size) {
  WaitUntilHashed();
  if (Failed()) return false;  // bytes after a failed update have no digest to go into
  if (!m_shared->hash.Update(data, static_cast<uint32_t>(size))) SetFailed();
  return !Failed();
}

void ChunkHasher::WaitUntilHashed() {
  std::unique_lock<CriticalSection> guard(m_shared->lock);
  while (m_shared->inHand > 0) {
    if (!WaitForReturn(guard)) return;
  }
}

bool ChunkHasher::WaitForReturn(std::unique_lock<CriticalSection>& lock) {
  if (::SleepConditionVariableCS(&m_shared->changed, lock.mutex()->Get(), kThreadCheckMs) ||
      ::GetLastError() != ERROR_TIMEOUT ||
      ::WaitForSingleObject(m_thread.GetThreadHandle(), 0) != WAIT_OBJECT_0) {
    return true;  // given back, or still at work: look again
  }
  // The thread is gone with buffers in its hands: their bytes never reach the hash.
  KVX_LOG_ERROR("", "the hashing thread ended before it hashed every chunk");
  m_threadState = ThreadState::kUnavailable;
  m_shared->failed = true;
  m_shared->inHand = 0;
  m_shared->toHash.clear();
  return false;
}

bool ChunkHasher::Failed() const {
  std::lock_guard<CriticalSection> guard(m_shared->lock);
  return m_shared->failed;
}

void ChunkHasher::SetFailed() {
  std::lock_guard<CriticalSection> guard(m_shared->lock);
  m_shared->failed = true;
}

}  // namespace RemoteFileOperationDetail
