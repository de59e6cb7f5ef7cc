// A simulated second- or third-generation hand microphone: the far end of the nine-byte
// command protocol, as a responder on the simulated bus.
//
// A command travels in an output report (report id 0, then the 9-byte payload: the command
// code and 8 data bytes); a query is answered by an input report carrying the answer code and 8
// data bytes, both padded with zeros to the report length. The device
//   - identifies as its model: 0x83 (premium in byte 8 bit 7, the advanced flags in byte 1),
//     0x87 (the model number, or on premium models the number the model change writes), 0x8B
//     and 0x96 (the model words of the premium models), 0x86 (the serial number) and 0x91
//     (the firmware version), and on model 5000 a USB serial number string starting "PTL5000";
//   - keeps what each set command writes, so the matching get answers it (per button where the
//     command names one);
//   - acknowledges every 32nd firmware data report since the last upgrade permission query and
//     answers the permission (0x90) and checksum (0x0A) queries as configured;
//   - answers the status query (0x88) with the four status fields and the firmware history
//     (0x92) with no entries;
//   - ignores report ids other than 0 and commands it does not know.
// Scripted answers of the bus (OnOutputReport with a matcher) still come first.
//
// Threads: every member may be called from any thread.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "SimBus/SimHidBus.h"
#include "SimBus/SimMicrophoneSpec.h"

namespace simbus {

class SimNineByteMicrophone {
 public:
  // The acknowledged firmware data reports: every this many.
  static constexpr size_t kChunksPerAcknowledgement = 32;

  explicit SimNineByteMicrophone(const SimMicrophoneSpec& spec);

  const SimMicrophoneSpec& Spec() const { return m_spec; }
  // The USB serial number string.
  std::wstring UsbSerialString() const;

  // The answer to one written output report (report id first).
  std::vector<SimStep> Respond(const Bytes& written);

  // What the upgrade permission and checksum queries answer (both yes at start).
  void SetUpgradeAllowed(bool allowed);
  void SetChecksumAccepted(bool accepted);

  // ---- Observation ----
  // The 8 data bytes a query answers now; `key` is the button of the per-button queries and
  // the first value for the codepage answer (0x84).
  Bytes StoredAnswer(uint8_t query, uint8_t key = 0) const;
  // The data bytes of every firmware data report since the last permission query, in order.
  Bytes FirmwareData() const;
  // The image size the last permission query announced.
  uint32_t AnnouncedImageSize() const;

 private:
  using Register = std::array<uint8_t, 9>;  // byte 0 unused, bytes 1..8 as answered
  using RegisterKey = std::pair<uint8_t, uint8_t>;  // query code, button (0: none)

  void InitialiseIdentity();
  Register& At(uint8_t code, uint8_t key);
  SimStep AnswerStep(uint8_t code, const Register& data) const;
  std::vector<SimStep> Command(const Register& payload, uint8_t code);
  std::vector<SimStep> Codepage(const Register& payload);
  Register CodepageAnswer(uint8_t first) const;
  std::vector<SimStep> FirmwareChunk(const Register& payload);
  std::vector<SimStep> UpgradePermission(const Register& payload);
  std::vector<SimStep> FirmwareHistory();

  const SimMicrophoneSpec m_spec;
  mutable std::mutex m_lock;
  std::map<RegisterKey, Register> m_registers;
  std::map<uint8_t, Register> m_codepages;  // by first value
  bool m_upgradeAllowed = true;
  bool m_checksumAccepted = true;
  Bytes m_firmwareData;
  size_t m_firmwareChunks = 0;
  uint32_t m_announcedSize = 0;
};

// The microphone's HID interface (vendor collection, reports of its length) answering through
// it; the device keeps the microphone alive.
SimDeviceSpec MicrophoneDevice(const std::shared_ptr<SimNineByteMicrophone>& microphone);

}  // namespace simbus
