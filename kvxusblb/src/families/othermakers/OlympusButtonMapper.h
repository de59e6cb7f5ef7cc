// The two button mappers of the other maker's devices, on a button table of 20 entries: a press
// sends the button's entry m, a release m + 1, and a computed 1 is never sent.
//
//   - Classic style: the first held button with message 4 marks playing, one with 2 ends it; a
//     report with several new presses swallows the first 2, 4 or 14 it maps; the release of 4
//     (5) ends playing. The foot switches send 2 after every 5.
//   - US style: a report with several new presses swallows the first 2, 4 or 6; the release of
//     the button assigned 14 sends 15 and then the message held with it (6 sent as 2); direct
//     mode sends 2..7 as 24..29.
//
// Before each change the device calls Prepare with this report's and the previous report's
// held buttons; the mapper keeps the flags both styles need. Runs on the reader thread only.
// OS-free.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

class OlympusButtonMapper {
 public:
  static constexpr size_t kButtons = 20;
  using Held = std::array<bool, kButtons>;
  using Table = std::array<uint32_t, kButtons>;
  using Send = std::function<void(uint32_t message)>;

  enum class Style { Classic, Us };

  // Before one change: `newPresses` counts the report's new presses.
  void Prepare(Style style, const Table& table, const Held& now, const Held& before,
               uint32_t newPresses);

  // Maps one change of `button` (1..lastButton; others give 1 and send nothing). Returns the
  // message computed (1: none). `pedalFrame`: the foot switches' 2 after each 5.
  uint32_t MapClassic(const Table& table, uint32_t lastButton, uint32_t button, bool pressed,
                      bool pedalFrame, const Send& send);
  uint32_t MapUs(const Table& table, uint32_t lastButton, uint32_t button, bool pressed,
                 bool directMode, const Send& send);

  bool Playing() const { return m_playing; }
  bool MultiChange() const { return m_multiChange; }
  uint32_t RememberedMessage() const { return m_remembered; }
  // The play state of the last message handled by the US style (UpdatePlayState's input).
  uint32_t LastPlayMessage() const { return m_lastPlayMessage; }

 private:
  bool m_playing = false;
  bool m_multiChange = false;
  uint32_t m_remembered = 0;
  uint32_t m_lastPlayMessage = 0;
};
