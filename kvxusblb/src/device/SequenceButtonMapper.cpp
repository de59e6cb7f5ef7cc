// SequenceButtonMapper: the Classic-style and US-style button mappers.
#include "device/SequenceButtonMapper.h"

#include <algorithm>

#include "device/ButtonMessages.h"

namespace {

// In direct mode the messages 2..7 are sent 22 higher.
constexpr uint32_t kDirectFirst = 2;
constexpr uint32_t kDirectLast = 7;
// Both ends are included: 2 goes out as 24 and 7 as 29, while 8 stays 8.
constexpr uint32_t kDirectOffset = 22;
// Play states in which a release ends the recording (UpdatePlayState's record states).
constexpr uint32_t kRecordingStateFirst = 5;
constexpr uint32_t kRecordingStateLast = 9;

void Store(uint32_t* pMessage, uint32_t message) {
  if (pMessage != nullptr) *pMessage = message;
}

}  // namespace

bool SequenceButtonMapper::Profile::Accepts(uint32_t usage) const {
  // The last check holds whatever the profile says, so an accepted usage is always below
  // kUsageListSize.
  if (usage < firstUsage || usage > lastUsage || usage >= kUsageListSize) return false;
  // A skippedFirst of 0 means the profile has no gap.
  return !(skippedFirst != 0 && usage >= skippedFirst && usage <= skippedLast);
}

bool SequenceButtonMapper::Profile::Excludes(uint32_t message) const {
  return std::find(excludedFromReleaseSequence.begin(), excludedFromReleaseSequence.end(),
                   message) != excludedFromReleaseSequence.end();
}

SequenceButtonMapper::Profile SequenceButtonMapper::MicrophoneProfile() {
  Profile profile;
  profile.firstUsage = 1;
  profile.lastUsage = 9;
  // These are press messages, not release messages: an 8 here concerns the button whose release
  // sends 9.
  profile.excludedFromReleaseSequence = {8, 10, 18, 22};
  return profile;
}

SequenceButtonMapper::Profile SequenceButtonMapper::RecorderProfile() {
  Profile profile;
  profile.firstUsage = 1;
  profile.lastUsage = 16;
  profile.skippedFirst = 13;
  profile.skippedLast = 15;
  // Usage 16 lies beyond the gap, so its press is mapped, but its release is dropped before the
  // table is asked.
  profile.ignoredReleaseUsage = 16;
  profile.excludedFromReleaseSequence = {8, 10, 30, 32, 34, 36, 38};
  return profile;
}

void SequenceButtonMapper::Send(Device& device, uint32_t message) {
  if (message != kMsgNone) device.SendButtonMessage(message);
}

// PrepareClassic must have run for the same report, since it sets the playing flag and multiChange
// used here. The result is 1 on every path; what happened is told through pMessage and the
// messages sent.
int SequenceButtonMapper::MapClassic(Device& device, const Profile& profile, uint32_t usage,
                                      bool pressed, uint32_t& multiChange, uint32_t* pMessage) {
  if (!profile.Accepts(usage) || (!pressed && usage == profile.ignoredReleaseUsage)) {
    Store(pMessage, kMsgNone);
    return 1;
  }
  uint32_t entry = device.ButtonTableMessage(usage);
  if (!pressed) {
    uint32_t message = entry + 1;
    Store(pMessage, message);
    // Cleared so that a record pressed after this takes the stopped path below.
    if (message == kMsgPlayReleased) m_playing = 0;
    Send(device, message);
    return 1;
  }
  Store(pMessage, entry);
  // Tested before multiChange, so a record press is sent even when several buttons changed, and
  // the flag stays set for a later stop or play.
  if (entry == kMsgRecord && m_sequenceEnabled != 0) {
    // Recording starts from a stopped device, or interrupts playing.
    if (m_playing == 0) {
      Send(device, kMsgStopReleased);
      Send(device, kMsgRecord);
      Send(device, kMsgStop);
    } else {
      device.SendRecordSequence();
    }
    return 1;
  }
  if (multiChange != 0 && (entry == kMsgStop || entry == kMsgPlay)) {
    // Several buttons changed at once (the slide switch passing positions): the first stop
    // or play of the report is only the switch on its way.
    multiChange = 0;
    return 1;
  }
  Send(device, entry);
  return 1;
}

int SequenceButtonMapper::MapUs(Device& device, const Profile& profile, uint32_t usage,
                                 bool pressed, uint32_t& multiChange, uint32_t* pMessage) {
  if (!profile.Accepts(usage) || (!pressed && usage == profile.ignoredReleaseUsage)) {
    Store(pMessage, kMsgNone);
    return 1;
  }
  uint32_t entry = device.ButtonTableMessage(usage);
  uint32_t message = pressed ? entry : entry + 1;
  Store(pMessage, message);
  if (pressed) {
    if (multiChange == 0) {
      if (message == kMsgRecord && m_sequenceEnabled != 0) {
        device.SendRecordSequence();
        // This path returns before the common call at the end, so the state has to be remembered
        // here.
        device.RememberPlayState(kMsgRecord);
        return 1;
      }
    } else if (message == kMsgStop || message == kMsgPlay || message == kMsgRecord) {
      // Record is swallowed here too, unlike in MapClassic. If stop and then record arrive in one
      // report, stop is dropped, and record finds the flag cleared and gets the record sequence.
      multiChange = 0;
      if (profile.rememberOnMultiChange) device.RememberPlayState(message);
      return 1;
    }
  } else {
    // Checked against the press message and sent ahead of the release message. Direct mode leaves
    // the sequence out.
    if (m_sequenceEnabled != 0 && m_directMode == 0 && !profile.Excludes(entry)) {
      device.SendReleaseSequence();
    }
    if (message == kMsgReturnReleased) {
      Send(device, kMsgReturnReleased);
      // Back to what was held with the return button; a held record goes back as stop.
      message = m_rememberedMessage == kMsgRecord ? kMsgStop : m_rememberedMessage;
      // Nothing was held with it: there is nothing to go back to.
      if (message == 0) return 1;
    }
  }
  if (message != kMsgNone) {
    uint32_t sent = message;
    // Only the copy is shifted: a 5 goes out as 27, but the play state below is remembered as 5.
    if (m_directMode != 0 && sent >= kDirectFirst && sent <= kDirectLast) sent += kDirectOffset;
    device.SendButtonMessage(sent);
  }
  device.RememberPlayState(message);
  return 1;
}

void SequenceButtonMapper::PrepareClassic(Device& device, const UsageList& newlyPressed,
                                          uint32_t count, uint32_t changeCount,
                                          uint32_t& multiChange) {
  // Keeps a count larger than the list from reading past its end.
  uint32_t valid = std::min<uint32_t>(count, kUsageListSize);
  for (uint32_t i = 0; i < valid; ++i) {
    if (newlyPressed[i] == 0) continue;
    uint32_t message = device.ButtonTableMessage(newlyPressed[i]);
    if (message == kMsgPlay) {
      m_playing = 1;
      // The first play or stop in the list decides. This happens before the buttons are mapped, so
      // a record in the same report already sees the new state.
      break;
    }
    if (message == kMsgStop) {
      m_playing = 0;
      break;
    }
  }
  multiChange = changeCount > 1 ? 1 : 0;
}

void SequenceButtonMapper::PrepareUs(Device& device, const UsageList& newlyPressed,
                                     const UsageList& pressed, uint32_t count,
                                     uint32_t changeCount, uint32_t& multiChange) {
  uint32_t valid = std::min<uint32_t>(count, kUsageListSize);
  bool returnPressed = false;
  for (uint32_t i = 0; i < valid && !returnPressed; ++i) {
    // A zero is an empty slot and is skipped without asking the table.
    returnPressed =
        newlyPressed[i] != 0 && device.ButtonTableMessage(newlyPressed[i]) == kMsgReturn;
  }
  if (returnPressed) {
    // Looks through all held buttons, not just the new ones, because the other button was usually
    // down before return. Return itself is in this list as well and must be passed over.
    for (uint16_t usage : pressed) {
      if (usage == 0) continue;
      uint32_t message = device.ButtonTableMessage(usage);
      if (message != 0 && message != kMsgReturn) {
        m_rememberedMessage = message;
        break;
      }
    }
  }
  multiChange = changeCount > 1 ? 1 : 0;
}

void SequenceButtonMapper::SendClassicRecordSequence(Device& device) {
  // Ends playing first, then starts recording, then sends play; MapClassic's sequence for a
  // stopped device is built the same way around stop.
  Send(device, kMsgPlayReleased);
  Send(device, kMsgRecord);
  Send(device, kMsgPlay);
}

void SequenceButtonMapper::SendClassicReleaseSequence(Device& device) {
  Send(device, kMsgPlayReleased);
}

void SequenceButtonMapper::SendUsRecordSequence(Device& device) {
  if (m_directMode != 0) {
    // One message replaces the five below.
    Send(device, kMsgDirectRecordSequence);
    return;
  }
  for (uint32_t message :
       {kMsgPlayReleased, kMsgRecord, kMsgRecordReleased, kMsgPlay, kMsgPlayReleased}) {
    Send(device, message);
  }
}

void SequenceButtonMapper::SendUsReleaseSequence(Device& device, uint32_t playState) {
  // Both ends count: states 5 and 9 send record, while 4 and 10 send nothing.
  if (playState >= kRecordingStateFirst && playState <= kRecordingStateLast) {
    Send(device, kMsgRecord);
  }
}
