// The wrapper's mode decision over a block of arbitrary bytes: nothing is read outside the
// block (ASan), every text read from the telemetry stays within its field, a block that is not
// valid gives 12, a disconnect 11, and a decision with a mode leaves it in the block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ServerLib/HidManagerWrapperState.h"
#include "ServerLib/SessionModeDetection.h"

namespace {

// Calls abort rather than assert, so the checks also stop the run in a build that defines NDEBUG.
void Check(bool condition) {
  if (!condition) std::abort();
}

// Reads one byte at a time from what the block left over. Once the bytes run out it gives 0, so a
// short input still completes every choice below.
struct Input {
  const uint8_t* data;
  size_t size;
  uint8_t Next() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HidManagerWrapperState block;
  std::memset(static_cast<void*>(&block), 0, sizeof(block));
  // The block takes the front of the input; if the input is shorter, the rest of the block stays
  // zero and no bytes remain for the choices.
  const size_t blockBytes = size < sizeof(block) ? size : sizeof(block);
  std::memcpy(static_cast<void*>(&block), data, blockBytes);
  Input input{data + blockBytes, size - blockBytes};
  // Taken before the decision, which receives the block itself and can change it.
  const bool valid = block.IsValid();

  const auto source = static_cast<HidManagerWrapperState::DetectionSource>(input.Next() % 4);
  std::optional<uint64_t> event;
  // Zero means no event. Event 0 stays reachable because a byte of 10, for example, gives 10 % 10
  // = 0.
  if (const uint8_t code = input.Next(); code != 0) event = code % 10;
  SessionModeInputs inputs;
  const uint8_t flags = input.Next();
  // This byte is consumed only when bit 0 is set, so the flag also shifts the meaning of all later
  // bytes.
  if (flags & 1) inputs.override = static_cast<HidManagerMode>(input.Next() % 16);
  inputs.serverFlag = (flags & 2) != 0;
  inputs.sessionLocked = (flags & 4) != 0;
  inputs.telemetryWanted = (flags & 8) != 0;
  for (uint8_t events = input.Next() % 5; events > 0; --events) {
    PushSessionEvent(inputs.history, input.Next() % 10, 0);
  }
  // Both probe results are drawn up front, so the byte order does not depend on which callback
  // runs.
  const auto type = static_cast<SessionType>(input.Next() % 6);
  const auto found = static_cast<HidManagerMode>(input.Next() % 14);

  const SessionModeDecision decision = DecideSessionMode(
      block, source, event, inputs,
      [&](SessionTypeDetectionTelemetry& telemetry) {
        telemetry.Add(L"WTSQuerySessionInformationW", L"0");
        return type;
      },
      [&](SessionType, SessionTypeDetectionTelemetry& telemetry) {
        telemetry.Add(L"channel probe", L"1");
        return found;
      });

  // An empty mode fails this comparison too: an invalid block has to yield a decision.
  if (!valid) Check(decision.mode == HidManagerMode::NotSupported);
  if (valid && source == HidManagerWrapperState::DetectionSource::SessionDisconnected) {
    Check(decision.mode == HidManagerMode::Disconnected);
  }
  if (decision.mode) Check(block.LastMode() == *decision.mode && block.LastSource() == source);
  for (size_t i = 0; i < SessionTypeDetectionTelemetry::kEntryCount; ++i) {
    Check(block.telemetry.Key(i).size() <= SessionTypeDetectionTelemetry::kKeyCharacters);
    Check(block.telemetry.Value(i).size() <= SessionTypeDetectionTelemetry::kValueCharacters);
  }
  if (decision.telemetry) Check(decision.telemetry->count(L"trigger") == 1);
  return 0;
}
