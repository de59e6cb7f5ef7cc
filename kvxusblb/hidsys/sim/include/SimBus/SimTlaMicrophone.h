// A simulated wireless hand microphone: the far end of its 64-byte command protocol, as a
// responder on the simulated bus, and the text form of its description.
//
// A request travels in an output report (report id 0, then the command byte and 63 data bytes);
// a query's answer is an input report with the command echoed in frame byte 0 and its data from
// frame byte 1 on. The device
//   - answers the model number (0x87, big-endian), serial number (0x86, 8 characters),
//     firmware version (0x91), button event (0x81, the byte as stored, flag included),
//     configuration (0x83, 14 bytes) and device status (0x88, fields at bytes 1, 3 and 5)
//     queries, the upgrade permission (0x90, byte 1 its refusal: 0 allowed) and the checksum
//     (0x0A, byte 1 its checksum answer: 1 not confirmed);
//   - keeps what the model (0x07), serial (0x06), LED (0x02), button event (0x01),
//     configuration (0x03) and test (0x99) commands write, counts identify commands (0x0B) and
//     collects firmware data (0x09, reset by each permission query); these are not answered;
//   - busy, answers every query with 19; a muted command is never answered; with events set,
//     sends that many status reports (0x9D, the current status) before each answer.
// Scripted answers of the bus (OnOutputReport with a matcher) still come first.
//
// Text form (the words a script gives after the device's name):
//   PRODUCT as=tla [vendor=V] [version=V] [serial=TEXT] [model=N] [fw=M.m] [status=a,b,c]
//           [refuse=N] [checksum=N] [busy=0|1] [events=N] [mute=CMD] [input=N]
// status: the device status fields 0, 1 and 2; input: the input report length (report id
// included, 2..65), to model a device with short reports.
//
// Threads: every member may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "SimBus/SimHidBus.h"

namespace simbus {

struct SimTlaMicrophoneSpec {
  uint16_t product = 3000;
  uint16_t vendor = 0x0911;
  uint16_t version = 0x0100;
  std::string serial = "TLA00001";  // at most 8 characters
  uint16_t model = 3000;            // the parser's default: PRODUCT
  uint8_t fwMajor = 1;
  uint8_t fwMinor = 2;
  std::array<uint8_t, 3> status = {0, 0, 1};
  uint8_t upgradeRefusal = 0;
  uint8_t checksumAnswer = 0;
  bool busy = false;
  uint8_t eventsBeforeAnswer = 0;
  std::optional<uint8_t> mutedCommand;
  uint16_t inputReportLength = 65;
};

// Fills `spec` from the words (PRODUCT first). False with a one-line reason in `error` on a
// missing or bad product, an unknown key, a bad value or an "as" other than "tla".
bool ParseTlaMicrophoneSpec(const std::vector<std::string>& words, SimTlaMicrophoneSpec& spec,
                            std::string& error);
bool ParseTlaMicrophoneSpecText(const std::string& text, SimTlaMicrophoneSpec& spec,
                                std::string& error);
// Whether a description's words ask for a wireless microphone ("as=tla" among them).
bool IsTlaMicrophoneText(const std::string& text);

class SimTlaMicrophone {
 public:
  static constexpr size_t kFrameBytes = 64;
  static constexpr size_t kChunkBytes = 63;
  static constexpr size_t kConfigurationBytes = 14;
  static constexpr size_t kButtonCount = 18;
  static constexpr size_t kOutputReportLength = 1 + kFrameBytes;

  explicit SimTlaMicrophone(const SimTlaMicrophoneSpec& spec);

  const SimTlaMicrophoneSpec& Spec() const { return m_spec; }

  // The answer to one written output report (report id first).
  std::vector<SimStep> Respond(const Bytes& written);

  // Reports the device sends on its own, of this device's input length: a status report
  // (bytes 2, 4, 5, 6) and a button report (byte 2 buttons 11..18, byte 3 buttons 1..8).
  Bytes StatusReport(uint8_t field0, uint8_t field1, uint8_t gap, uint8_t field2) const;
  Bytes ButtonReport(uint8_t buttons11to18, uint8_t buttons1to8) const;

  void SetBusy(bool busy);
  void SetUpgradeRefusal(uint8_t refusal);
  void SetChecksumAnswer(uint8_t answer);
  // The command never answered from now on; none: all are.
  void SetMutedCommand(std::optional<uint8_t> command);
  // A button's event byte as the device holds it (128 and up: the flag is set).
  void SetButtonEventByte(uint8_t button, uint8_t value);
  void SetConfiguration(const std::array<uint8_t, kConfigurationBytes>& bytes);

  // ---- Observation ----
  uint16_t Model() const;
  std::string Serial() const;
  std::array<uint8_t, 2> LedBytes() const;
  uint8_t ButtonEventByte(uint8_t button) const;
  std::array<uint8_t, kConfigurationBytes> Configuration() const;
  int IdentifyCount() const;
  std::string TestText() const;
  // The 63 data bytes of every firmware chunk since the last permission query, in order.
  Bytes FirmwareData() const;

 private:
  using Frame = std::array<uint8_t, kFrameBytes>;

  SimStep Answer(uint8_t command, const Bytes& data) const;
  std::vector<SimStep> WithEvents(SimStep answer) const;
  std::optional<SimStep> Query(const Frame& request);
  void Command(const Frame& request);

  const SimTlaMicrophoneSpec m_spec;
  mutable std::mutex m_lock;
  bool m_busy;
  uint8_t m_upgradeRefusal;
  uint8_t m_checksumAnswer;
  std::optional<uint8_t> m_muted;
  uint16_t m_model;
  std::string m_serial;
  std::array<uint8_t, 2> m_led = {};
  std::array<uint8_t, kButtonCount + 1> m_buttonEvents = {};
  std::array<uint8_t, kConfigurationBytes> m_configuration = {};
  int m_identifies = 0;
  std::string m_testText;
  Bytes m_firmwareData;
};

// The wireless microphone's HID interface (vendor collection, 65-byte output reports, input
// reports of its length) answering through it; the device keeps the microphone alive.
SimDeviceSpec TlaMicrophoneDevice(const std::shared_ptr<SimTlaMicrophone>& microphone);

}  // namespace simbus
