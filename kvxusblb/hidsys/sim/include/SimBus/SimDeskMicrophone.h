// A simulated desk microphone: the far end of its 64-byte command protocol, as a responder on
// the simulated bus, and the text form of its description.
//
// A request travels in an output report (report id 0, then command, sub-command, two zero
// bytes and 60 data bytes); the answer is an input report with the command and sub-command
// echoed, the status in frame byte 2 and the data from frame byte 4 on. The device
//   - answers the model number (0x82/1, little-endian), serial number (0x82/2) and firmware
//     version (0x82/3) queries and the configuration query (0x81/2, four values);
//   - keeps what the model (0x02/1, big-endian), serial (0x02/2) and configuration (0x01/2)
//     commands write, and restores its configuration on 0x01/1;
//   - answers the upgrade permission (0x03/1) with its refusal detail, and takes firmware data
//     (0x03/2), answering after every 16th chunk and after the last whole chunk of the size
//     announced;
//   - answers every other request with status 1 (not supported);
//   - with a status set, answers everything with it and stores nothing; with events set, sends
//     that many microphone-status event reports before each answer.
// Scripted answers of the bus (OnOutputReport with a matcher) still come first.
//
// Text form (the words a script gives after the device's name):
//   PRODUCT as=desk [vendor=V] [version=V] [serial=TEXT] [model=N] [fw=M.m] [status=N]
//           [mic=N] [events=N] [refuse=N] [chunk=N] [input=N]
// status: the answer status byte; mic: the microphone status its event reports carry; events:
// event reports before each answer; refuse: the permission answer's detail (0: allowed);
// chunk: data 0 of its firmware answers; input: the input report length (report id included,
// 2..65), to model a device with short reports.
//
// Threads: every member may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SimBus/SimHidBus.h"

namespace simbus {

struct SimDeskMicrophoneSpec {
  uint16_t product = 1010;
  uint16_t vendor = 0x0911;
  uint16_t version = 0x0100;
  std::string serial = "DESK0001";  // at most 8 characters
  uint16_t model = 1010;            // the parser's default: PRODUCT
  uint8_t fwMajor = 2;
  uint8_t fwMinor = 5;
  uint8_t answerStatus = 0;
  uint8_t microphoneStatus = 0;
  uint8_t eventsBeforeAnswer = 0;
  uint8_t upgradeRefusal = 0;
  uint8_t chunkAnswer = 0;
  uint16_t inputReportLength = 65;
};

// Fills `spec` from the words (PRODUCT first). False with a one-line reason in `error` on a
// missing or bad product, an unknown key, a bad value or an "as" other than "desk".
bool ParseDeskMicrophoneSpec(const std::vector<std::string>& words, SimDeskMicrophoneSpec& spec,
                             std::string& error);
bool ParseDeskMicrophoneSpecText(const std::string& text, SimDeskMicrophoneSpec& spec,
                                 std::string& error);
// Whether a description's words ask for a desk microphone ("as=desk" among them).
bool IsDeskMicrophoneText(const std::string& text);

class SimDeskMicrophone {
 public:
  static constexpr size_t kFrameBytes = 64;
  static constexpr size_t kChunkBytes = 60;
  static constexpr size_t kChunksPerAnswer = 16;
  static constexpr size_t kOutputReportLength = 1 + kFrameBytes;

  explicit SimDeskMicrophone(const SimDeskMicrophoneSpec& spec);

  const SimDeskMicrophoneSpec& Spec() const { return m_spec; }

  // The answer to one written output report (report id first).
  std::vector<SimStep> Respond(const Bytes& written);

  // A microphone-status event report of this device's input length.
  Bytes StatusEventReport(uint8_t microphoneStatus) const;

  void SetAnswerStatus(uint8_t status);
  void SetUpgradeRefusal(uint8_t detail);
  // Data byte 0 of the answers to the chunks the host waits for.
  void SetChunkAnswer(uint8_t answer);

  // ---- Observation ----
  uint16_t Model() const;
  std::string Serial() const;
  std::array<uint8_t, 4> Configuration() const;
  int ResetCount() const;
  // The data of every firmware chunk since the last permission query, in order.
  Bytes FirmwareData() const;
  uint32_t AnnouncedImageSize() const;

 private:
  using Frame = std::array<uint8_t, kFrameBytes>;

  SimStep Answer(const Frame& request, uint8_t status, const Bytes& data) const;
  std::vector<SimStep> WithEvents(SimStep answer) const;
  std::vector<SimStep> Handle(const Frame& request);
  std::vector<SimStep> FirmwareChunk(const Frame& request);

  const SimDeskMicrophoneSpec m_spec;
  mutable std::mutex m_lock;
  uint8_t m_answerStatus;
  uint8_t m_upgradeRefusal;
  uint8_t m_chunkAnswer;
  uint16_t m_model;
  std::string m_serial;
  std::array<uint8_t, 4> m_configuration = {};
  int m_resets = 0;
  Bytes m_firmwareData;
  size_t m_chunks = 0;
  uint32_t m_announcedSize = 0;
};

// The desk microphone's HID interface (vendor collection, 65-byte output reports, input
// reports of its length) answering through it; the device keeps the microphone alive.
SimDeviceSpec DeskMicrophoneDevice(const std::shared_ptr<SimDeskMicrophone>& microphone);

}  // namespace simbus
