// The button messages (dwParam1 of KVXUSB_MSG_BUTTON) that the button mappers treat in a
// special way. What a number means is the caller's business; the names are those of the
// default assignments. A press sends a button's table entry, its release the entry + 1.
#pragma once

#include <cstdint>

// A computed 1 is "no message": it is stored as the mapper's result but never sent.
constexpr uint32_t kMsgNone = 1;
constexpr uint32_t kMsgStop = 2;
constexpr uint32_t kMsgStopReleased = 3;
constexpr uint32_t kMsgPlay = 4;
constexpr uint32_t kMsgPlayReleased = 5;
constexpr uint32_t kMsgRecord = 6;
constexpr uint32_t kMsgRecordReleased = 7;
constexpr uint32_t kMsgReturn = 14;
constexpr uint32_t kMsgReturnReleased = 15;
// A message that brings its own start and end: no start message before its press, no idle
// message after its release (on the foot switches and the transcription box).
constexpr uint32_t kMsgSelfFramed = 20;
constexpr uint32_t kMsgSelfFramedReleased = 21;
// The whole record sequence of the US mapper in one message, in direct mode.
constexpr uint32_t kMsgDirectRecordSequence = 28;

// The frame of the foot switches and the transcription box: the start message goes before
// the first press, the idle message after the last release.
constexpr uint32_t kMsgPedalsStart = kMsgStopReleased;
constexpr uint32_t kMsgPedalsIdle = kMsgStop;

// The message of one button change: the table entry on a press, entry + 1 on a release.
constexpr uint32_t ChangeMessage(uint32_t entry, bool pressed) {
  return pressed ? entry : entry + 1;
}

// The play state a button message leads to (UsbHidDevice::UpdatePlayState); other messages
// leave `state` as it is. A replay of recorded buttons keeps a play state of its own with it.
constexpr uint32_t PlayStateAfter(uint32_t state, uint32_t message) {
  switch (message) {
    case 2: return 1;
    case 4: return 2;
    case 6: return 6;
    case 12: return 4;
    case 14: return 3;
    default: return state;
  }
}
