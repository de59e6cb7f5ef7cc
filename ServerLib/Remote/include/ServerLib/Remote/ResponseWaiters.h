// Which incoming response belongs to the request a caller waits for. A caller arms its waiter
// (empty, expecting its request's method id) before it writes the request; the pipe reader
// then keeps only that answer, or a dispatcher 301 on waiter 0, and drops everything else with
// a log: a late answer of a timed-out request, a duplicate, an answer nobody asked for. So no
// stale response fails or feeds a later call. A late answer that carries the next request's
// id cannot be told apart (the wire has no request ids).
//
// When the reader's end of the pipe is reached, the waiting caller is woken without a response
// and every later request fails at once, until Reset (a new connection).
//
// The table holds no lock: its owner calls it under a lock of its own (the reader on its thread,
// callers on theirs) and signals the waiter's event after Offer has delivered.
//
// OS-free: built natively for the fuzzers as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace ServerRemote {

// File operations (39-47) wait on waiter 1, everything else (301 included) on waiter 0.
uint32_t GetResponseWaiterKey(uint16_t methodId);

constexpr uint32_t kWaiterCount = 2;

enum class OfferResult : uint8_t {
  Delivered,  // kept for the caller waiting on the key: signal its event
  Unawaited,  // nobody waits for this id (late, unknown, wrong id): dropped
  Duplicate,  // the waiter already holds its response: dropped
  Short,      // not even a method id: dropped
};

struct Offered {
  OfferResult result;
  uint32_t key;
};

class ResponseWaiters {
 public:
  // Empties the method's waiter and expects the method's answer. False, with nothing armed, once
  // the reader's end was reached.
  bool Arm(uint16_t methodId);

  // The pipe reader's message: kept when its waiter expects it and holds nothing yet.
  Offered Offer(const uint8_t* message, size_t size);

  // After the waiter's event: the response, or none when the caller was woken by the reader's
  // end. The waiter expects nothing afterwards.
  std::optional<std::vector<uint8_t>> Take(uint32_t key);

  // After a time-out: an answer arriving later is dropped.
  void Disarm(uint32_t key);

  // The reader's end: returns the keys of the armed waiters, whose callers must be woken.
  std::vector<uint32_t> EndOfStream();
  bool Ended() const { return m_ended; }

  // A new connection: nothing armed, nothing held, not ended.
  void Reset();

 private:
  struct Waiter {
    bool armed = false;
    uint16_t expectedId = 0;
    std::optional<std::vector<uint8_t>> response;
  };

  Waiter m_waiters[kWaiterCount];
  bool m_ended = false;
};

}  // namespace ServerRemote
