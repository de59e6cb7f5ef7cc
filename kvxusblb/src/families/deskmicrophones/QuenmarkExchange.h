// The desk microphone's exchange rules over any channel that writes a 64-byte request and
// reads an answer: the event reports read over while waiting for an answer (for 2000 ms at
// most), the echo check and the status of each outcome (18 write failed, 17 read failed or
// wrong echo, 12 not supported, 36 rejected, 0 success). Event reports read over here are not
// delivered as events.
//
// The caller holds the command mutex and has opened the channel; the exchange neither opens
// nor closes it.
//
// OS-free: the channel and the clock come from the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "families/deskmicrophones/QuenmarkFrames.h"
#include "kvxusblb/HidManagerBase.h"

namespace kvxusb::quenmark {

class QuenmarkTransport {
 public:
  // Writes one request as an output report; false on failure.
  virtual bool WriteFrame(const Frame& request) = 0;
  // Reads one answer (an input report without its report id) into `answer`, sized by the
  // channel; false on failure.
  virtual bool ReadAnswer(std::vector<uint8_t>& answer) = 0;
  // A millisecond clock (GetTickCount); it may wrap.
  virtual uint32_t TickCount() = 0;

 protected:
  ~QuenmarkTransport() = default;
};

class QuenmarkExchange {
 public:
  // How long event reports are read over before the answer in hand is used.
  static constexpr uint32_t kEventFilterMs = 2000;
  // A firmware chunk's outcome when its write or its answer failed.
  static constexpr uint32_t kChunkFailed = 0;

  explicit QuenmarkExchange(QuenmarkTransport& transport) : m_transport(transport) {}

  // One request and its answer: 0, 12, 17, 18 or 36. The answer read (also a failing one) is
  // kept for Answer().
  HidManagerError Transfer(const Frame& request);
  // One firmware chunk: without `wait` only written (100, or 0 when the write failed); with
  // `wait` its answer is read and checked, and its data 0 decides (ChunkResultOf; 0 when
  // reading or the echo failed).
  uint32_t SendFirmwareChunk(const Frame& request, bool wait);

  // The last answer read, as received (empty before the first).
  const std::vector<uint8_t>& Answer() const { return m_answer; }

 private:
  // Reads again while the answer is an event and the filter time lasts; false when a re-read
  // failed.
  bool FilterAsyncEvents();

  QuenmarkTransport& m_transport;
  std::vector<uint8_t> m_answer;
};

}  // namespace kvxusb::quenmark
