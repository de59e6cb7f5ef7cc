// The clock sequence of the pocket recorders: SetCommandMode with mode 214 starts it and the
// next six calls carry the six clock values as their modes (214 itself always starts anew, so
// it is never a clock value).
//
// One sequence is kept per recorder generation for the whole process, so the seven calls may
// reach a recorder through any selector. It advances once per HID-manager call, not once per
// recorder: a call with selector 0 reaches every recorder, and each of them must get the same
// step of the sequence (and so, in the end, the whole clock command). The first recorder a
// call reaches advances it; the others of the same call (same FanOutCall number) are given the
// step it took. A call made outside a device list's fan-out (number 0) always advances it.
//
// A clock sequence must still not interleave with another recorder's SetCommandMode.
//
// OS-free; the step decision is taken under a small lock of its own.
#pragma once

#include <cstdint>
#include <mutex>

class RecorderClockSequence {
 public:
  static constexpr uint32_t kStartMode = 214;
  static constexpr int32_t kValueCount = 6;

  enum class StepKind {
    None,   // the call is an ordinary mode
    Start,  // mode 214: a new sequence
    Value,  // clock value `position` (1..6)
  };
  struct Step {
    StepKind kind = StepKind::None;
    int32_t position = 0;
    bool IsLastValue() const { return kind == StepKind::Value && position == kValueCount; }
  };

  // What the call of `mode` numbered `call` does on the recorder asking.
  Step Take(uint32_t mode, uint64_t call);
  // Abandons a sequence in progress (a failed write): the next call is an ordinary mode.
  void Reset();
  // The value expected next (1..6), 0 while no sequence is in progress.
  int32_t NextPosition() const;

 private:
  Step Advance(uint32_t mode);

  mutable std::mutex m_lock;
  int32_t m_next = 0;
  uint64_t m_lastCall = 0;
  Step m_lastStep;
};
