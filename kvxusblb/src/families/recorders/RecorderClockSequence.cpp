#include "families/recorders/RecorderClockSequence.h"

RecorderClockSequence::Step RecorderClockSequence::Take(uint32_t mode, uint64_t call) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (call != 0 && call == m_lastCall) return m_lastStep;
  m_lastStep = Advance(mode);
  m_lastCall = call;
  return m_lastStep;
}

RecorderClockSequence::Step RecorderClockSequence::Advance(uint32_t mode) {
  Step step;
  if (mode == kStartMode) {
    m_next = 1;
    step.kind = StepKind::Start;
    return step;
  }
  if (m_next < 1) return step;
  step.kind = StepKind::Value;
  step.position = m_next;
  m_next = m_next >= kValueCount ? 0 : m_next + 1;
  return step;
}

void RecorderClockSequence::Reset() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_next = 0;
}

int32_t RecorderClockSequence::NextPosition() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_next;
}
