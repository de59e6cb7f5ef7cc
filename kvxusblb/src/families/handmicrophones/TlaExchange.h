// The wireless microphone's exchange rules over any channel that writes a 64-byte request and
// reads an answer: a write-only command is one write (18 when it fails); a query also reads
// its answer, reads over the button and status events the device sends meanwhile (for
// 2000 ms after the first answer at most), and checks the echo (17 a failed read or a wrong
// answer, 36 a busy device, 0 success). Events read over here are not delivered as events.
//
// The caller holds the command mutex and has opened the channel; the exchange neither opens
// nor closes it.
//
// OS-free: the channel and the clock come from the caller.
#pragma once

#include <cstdint>
#include <vector>

#include "families/handmicrophones/TlaFrames.h"
#include "kvxusblb/HidManagerBase.h"

namespace kvxusb::tla {

class TlaTransport {
 public:
  // Writes one request as an output report; false on failure.
  virtual bool WriteFrame(const Frame& request) = 0;
  // Reads one answer (an input report without its report id) into `answer`, sized by the
  // channel; false on failure.
  virtual bool ReadAnswer(std::vector<uint8_t>& answer) = 0;
  // A millisecond clock (GetTickCount); it may wrap.
  virtual uint32_t TickCount() = 0;

 protected:
  ~TlaTransport() = default;
};

class TlaExchange {
 public:
  static constexpr uint32_t kEventFilterMs = 2000;

  explicit TlaExchange(TlaTransport& transport) : m_transport(transport) {}

  // A command without an answer: 0 or 18.
  HidManagerError Write(const Frame& request);
  // A query: 0, 17, 18 or 36. The answer read (also a failing one) is kept for Answer().
  HidManagerError ReadAndValidate(const Frame& request);

  const std::vector<uint8_t>& Answer() const { return m_answer; }

 private:
  // Reads again while the answer is an event and the filter time lasts; false when a re-read
  // failed.
  bool SkipEvents();

  TlaTransport& m_transport;
  std::vector<uint8_t> m_answer;
};

}  // namespace kvxusb::tla
