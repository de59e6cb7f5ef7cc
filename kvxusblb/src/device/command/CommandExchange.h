// The answer rules of the command protocol, over any channel that writes a command and reads an
// answer: how a query's answer is validated, which unsolicited reports are read over and for
// how long, and the status each outcome gives (17 read or validation failure, 18 write failure,
// 36 busy, 10 not acknowledged).
//
// The caller holds the command mutex and has opened the channel; the exchange neither opens nor
// closes it. Unsolicited reports read over here are not delivered as events.
//
// OS-free: the channel and the clock come from the caller.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "device/command/CommandAnswer.h"
#include "device/command/CommandPayload.h"
#include "device/command/DeviceIdentity.h"
#include "kvxusblb/HidManagerBase.h"

namespace kvxusb {

class CommandTransport {
 public:
  // Writes one command as an output report; false on failure.
  virtual bool WriteCommand(const CommandPayload& command) = 0;
  // Reads one answer (an input report without its report id) into `answer`, sized by the
  // channel; false on failure.
  virtual bool ReadAnswer(std::vector<uint8_t>& answer) = 0;
  // A millisecond clock (GetTickCount); it may wrap.
  virtual uint32_t TickCount() = 0;

 protected:
  ~CommandTransport() = default;
};

class CommandExchange {
 public:
  // How long unsolicited reports are read over before the answer counts as wrong.
  static constexpr uint32_t kReadOverMs = 2000;

  // `versions` decide whether a query is written again before a re-read.
  CommandExchange(CommandTransport& transport, const FirmwareVersions& versions)
      : m_transport(transport), m_versions(versions) {}

  // Writes a command that has no answer: 0 or 18.
  HidManagerError Write(const CommandPayload& command);
  // Writes a query and reads its echo (ReadAndValidate): 0 with `answer` set, 17, 18 or 36.
  HidManagerError Query(const CommandPayload& query, std::optional<CommandAnswer>& answer);
  // The code-page query, answered with code 0x84: 0 with `answer` set, 17, 18 or 36.
  HidManagerError QueryCodepage(const CommandPayload& query, std::optional<CommandAnswer>& answer);
  // One chunk of firmware data; with `waitForAcknowledgement` its answer must confirm it:
  // 0, 10, 17 or 18.
  HidManagerError TransferFirmwareData(const CommandPayload& chunk, bool waitForAcknowledgement);
  // The firmware history: the count (at most 8) and the eight records that follow.
  HidManagerError ReadFirmwareHistory(std::array<std::array<uint8_t, 8>, 8>& records,
                                      uint32_t& count);
  // Copies the last answer read, as received, into a caller's block of `size` bytes: at most
  // the smaller of the two (a 64-byte answer never overruns a 9-byte block). The bytes copied.
  size_t CopyLastAnswer(uint8_t* block, size_t size) const;

 private:
  using SkipRule = bool (*)(uint8_t code);

  bool ReadOne(std::optional<CommandAnswer>& answer);
  // Reads answers while they are reports `skip` names and the read-over time lasts.
  HidManagerError ReadSkipping(SkipRule skip, std::optional<CommandAnswer>& answer);
  // The status of an answer that should carry `expected`: 0, 36 or 17.
  static HidManagerError Validate(const std::optional<CommandAnswer>& answer, uint8_t expected);
  bool WithinReadOver(uint32_t start) const;

  CommandTransport& m_transport;
  const FirmwareVersions m_versions;
  std::vector<uint8_t> m_buffer;
};

}  // namespace kvxusb
