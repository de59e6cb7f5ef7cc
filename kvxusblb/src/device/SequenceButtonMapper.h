// The record-sequence button mappers of the Classic microphones and of the pocket recorders
// that share their button behaviour.
//
// Two styles:
//   - Classic: pressing the button assigned 6 (record) with the record sequence enabled sends
//     a whole sequence instead (3, 6, 2 when not playing; the device's record sequence when
//     playing); a report with several new presses swallows the first 2 or 4 it maps; the
//     release of 4 (5) ends playing.
//   - US: the record button sends the device's record sequence, releases send the device's
//     release sequence while recording, the button assigned 14 returns to the message that
//     was held with it when released, and in direct mode 2..7 are sent as 24..29.
//
// The mapper keeps the state these need (record-sequence switch, playing, direct mode, the
// remembered message); the device keeps the button table, the multi-change flag and the play
// state and does the sending, through the Device interface it implements.
//
// Runs on the device's report reader thread; the record-sequence and direct-mode switches are
// also set from the caller's thread (under the device manager's lock), so they are atomic.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

class SequenceButtonMapper {
 public:
  static constexpr size_t kUsageListSize = 20;
  using UsageList = std::array<uint16_t, kUsageListSize>;  // HID usages, 0: empty

  // What the mapper needs from its device.
  class Device {
   public:
    // The primary table's message of a usage (0 for a usage past the table).
    virtual uint32_t ButtonTableMessage(uint32_t usage) = 0;
    // Sends KVXUSB_MSG_BUTTON with the message.
    virtual void SendButtonMessage(uint32_t message) = 0;
    // The device's record and release sequences.
    virtual void SendRecordSequence() = 0;
    virtual void SendReleaseSequence() = 0;
    // The device's play state after `message` (UpdatePlayState).
    virtual void RememberPlayState(uint32_t message) = 0;

   protected:
    ~Device() = default;
  };

  // Which usages a device maps and which of its messages the US release sequence leaves out.
  struct Profile {
    uint32_t firstUsage = 1;
    uint32_t lastUsage = 9;
    // Usages inside the range that are not mapped (0, 0: none).
    uint32_t skippedFirst = 0;
    uint32_t skippedLast = 0;
    // A usage whose release is not mapped (0: none).
    uint32_t ignoredReleaseUsage = 0;
    std::vector<uint32_t> excludedFromReleaseSequence;
    // US style: whether a 2, 4 or 6 swallowed by a multi-change report still counts for the
    // play state (the command-collection recorders only clear the flag).
    bool rememberOnMultiChange = true;

    bool Accepts(uint32_t usage) const;
    bool Excludes(uint32_t message) const;
  };
  // The Classic microphones: usages 1..9.
  static Profile MicrophoneProfile();
  // The first recorder generation: usages 1..16 except 13..15, the release of 16 not mapped.
  static Profile RecorderProfile();

  // Maps one changed usage; `*pMessage` receives the computed message (1 for a usage outside
  // the profile). Always 1.
  int MapClassic(Device& device, const Profile& profile, uint32_t usage, bool pressed,
                  uint32_t& multiChange, uint32_t* pMessage);
  int MapUs(Device& device, const Profile& profile, uint32_t usage, bool pressed,
             uint32_t& multiChange, uint32_t* pMessage);

  // Before the usages of a report are mapped: `newlyPressed` holds the report's new presses,
  // `pressed` all usages held now, `count` how many entries of the lists are valid.
  void PrepareClassic(Device& device, const UsageList& newlyPressed, uint32_t count,
                      uint32_t changeCount, uint32_t& multiChange);
  void PrepareUs(Device& device, const UsageList& newlyPressed, const UsageList& pressed,
                 uint32_t count, uint32_t changeCount, uint32_t& multiChange);

  // The sequences of the two styles (the devices' SendRecordSequence/SendReleaseSequence).
  void SendClassicRecordSequence(Device& device);
  void SendClassicReleaseSequence(Device& device);
  void SendUsRecordSequence(Device& device);
  void SendUsReleaseSequence(Device& device, uint32_t playState);

  // The command modes that switch the record sequence on and off.
  static constexpr uint32_t kModeSequenceOn = 202;
  static constexpr uint32_t kModeSequenceOff = 203;
  static bool IsSequenceMode(uint32_t mode) {
    return mode == kModeSequenceOn || mode == kModeSequenceOff;
  }
  // Switches the record sequence for one of the two modes; false (nothing changed) for others.
  bool ApplySequenceMode(uint32_t mode) {
    if (!IsSequenceMode(mode)) return false;
    SetSequenceEnabled(mode == kModeSequenceOn ? 1 : 0);
    return true;
  }

  uint32_t SequenceEnabled() const { return m_sequenceEnabled.load(); }
  void SetSequenceEnabled(uint32_t value) { m_sequenceEnabled.store(value); }
  uint32_t Playing() const { return m_playing; }
  uint32_t DirectMode() const { return m_directMode.load(); }
  void SetDirectMode(uint32_t on) { m_directMode.store(on); }
  uint32_t RememberedMessage() const { return m_rememberedMessage; }

 private:
  static void Send(Device& device, uint32_t message);

  std::atomic<uint32_t> m_sequenceEnabled{1};
  uint32_t m_playing = 0;
  std::atomic<uint32_t> m_directMode{0};
  uint32_t m_rememberedMessage = 0;
};
