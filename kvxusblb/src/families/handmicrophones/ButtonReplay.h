// A replay of the button changes a microphone recorded (its last button events): each pair of
// bytes is walked like a button report through a mapper of the live device's style, and the
// messages that mapper would send are collected instead of sent.
//
// The replay keeps its own playing flag, remembered message, multi-change flag and play state
// from one replay to the next; the button table, the record-sequence switch and direct mode
// are the live device's, handed in with each replay. Each replay starts from no button held.
//
// Runs on the caller's thread under the device manager's lock, never on the reader thread, so
// it needs no lock of its own. OS-free.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "device/SequenceButtonMapper.h"
#include "families/handmicrophones/MicrophoneButtonWalk.h"
#include "families/handmicrophones/MicrophoneReports.h"

namespace kvxusb {

class ButtonReplay : private SequenceButtonMapper::Device {
 public:
  static constexpr size_t kRecordedBytes = 8;
  using Recorded = std::array<uint8_t, kRecordedBytes>;

  // What the replay takes from the live device.
  struct Live {
    ButtonMessageOf messageOf;
    const SequenceButtonMapper::Profile* profile = nullptr;
    bool classicMapper = true;
    uint32_t sequenceEnabled = 1;
    uint32_t directMode = 0;
  };

  // The pairs (b1, b0), (b3, b2), (b5, b4), (b7, b6) in this order: the first byte of a pair
  // holds buttons 1..8, the second buttons 11..18. Returns the messages in sending order.
  std::vector<uint16_t> Replay(const Recorded& recorded, const Live& live);

  uint32_t PlayState() const { return m_playState; }
  uint32_t Playing() const { return m_mapper.Playing(); }

 private:
  void WalkReport(const ButtonStates& held, const Live& live);

  // SequenceButtonMapper::Device: the live table, messages collected.
  uint32_t ButtonTableMessage(uint32_t usage) override;
  void SendButtonMessage(uint32_t message) override;
  void SendRecordSequence() override;
  void SendReleaseSequence() override;
  void RememberPlayState(uint32_t message) override;

  SequenceButtonMapper m_mapper;
  uint32_t m_multiChange = 0;
  uint32_t m_playState = 0;
  ButtonStates m_previous = {};
  // Valid during a replay only.
  const Live* m_live = nullptr;
  std::vector<uint16_t> m_messages;
};

}  // namespace kvxusb
