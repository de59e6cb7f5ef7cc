// A simulated recorder with a command collection (products 5000, 9500, 8000, 8001): the far end
// of the 64-byte recorder protocol, as a responder on the simulated bus.
//
// A command travels in an output report (report id 0, then the 64-byte frame, byte 0 the
// command); an answer is an input report (report id 0, then 64 bytes, byte 0 echoing the
// command). The device
//   - answers the identity query (0x82) from its description and keeps what 0x02 writes;
//   - keeps the settings blocks written with 0x01, 0x11, 0x12, 0x21, 0x22, 0x25, 0x26, 0x27 and
//     0x29 and answers them to the reads 0x81, 0x91, 0x92, 0xA1, 0xA2, 0xA5, 0xA6, 0xA7, 0xA9
//     (0x98 answers zeros);
//   - answers the file queries (0x8F: the file fields of its description; 0x8D: the flags byte),
//     accepts the file texts 0x0D, 0x0E and 0x0F (answer bytes 1-2 = 0x8000) and answers a
//     delete (0x10) with 1 from firmware 3.90 on;
//   - answers the code-page query (0x8B) with what 0x0B wrote;
//   - takes the write-only commands (LEDs, modes, clock, test) without an answer.
// Scripted answers of the bus (OnOutputReport with a matcher) still come first.
//
// Threads: every member may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SimBus/SimHidBus.h"

namespace simbus {

struct SimRecorderSpec {
  USHORT vendor = 0x0911;
  USHORT product = 9500;
  USHORT version = 0x0390;  // the USB release number
  uint16_t model = 9500;
  uint8_t identityByte3 = 0;
  std::string productString = "KRT9500";
  uint8_t feature = 0;
  uint32_t serial = 12345678;
  uint8_t fwMajor = 3;
  uint8_t fwMinor = 90;
  uint8_t fwNumber = 1;
  // The 0x8F answer's bytes 1-24 (file fields); shorter texts are zero-padded.
  std::string fileFields;
  // Settings block 0x81 as answered until one is written with 0x01 (byte 0 is the answer's
  // code; shorter: zero-padded).
  std::vector<uint8_t> settings;
  // Composite device id shared with the recorder's disk; empty: one of its own.
  std::string compositeId;
};

class SimCommandRecorder {
 public:
  using Frame = std::array<uint8_t, 64>;

  explicit SimCommandRecorder(const SimRecorderSpec& spec);

  const SimRecorderSpec& Spec() const { return m_spec; }
  // The responder: the answer steps to one written output report.
  std::vector<SimStep> Respond(const Bytes& written);
  // The settings block stored under a read code (0x81 ...), byte 0 excluded (zeros if never).
  Frame StoredBlock(uint8_t readCode) const;
  // The identity as last written (or described).
  Frame Identity() const;

 private:
  SimStep Answer(const Frame& frame) const;
  void InitialiseIdentity();

  const SimRecorderSpec m_spec;
  mutable std::mutex m_lock;
  Frame m_identity = {};
  std::map<uint8_t, Frame> m_blocks;  // by write code
  std::array<uint8_t, 3> m_codepage = {};
};

// The recorder's HID interface (65-byte input and output reports) answering as `recorder`.
SimDeviceSpec CommandRecorderDevice(const std::shared_ptr<SimCommandRecorder>& recorder);

// The disk a recorder of `spec` shows on its composite device ("CORVANE " "KRT<model>"), with
// no drive letter yet.
SimDiskSpec CommandRecorderDisk(const SimRecorderSpec& spec);

// The text form of a description, as a host script gives it:
//   PRODUCT as=krt3 [vendor=V] [version=V] [serial=N] [model=N] [fw=M.m]
// (the model defaults to the product, the serial is the identity's decimal number). False with
// a one-line reason in `error` for anything else.
bool ParseCommandRecorderSpecText(const std::string& text, SimRecorderSpec& spec,
                                  std::string& error);
// Whether a description's words name this device (as=krt3).
bool IsCommandRecorderText(const std::string& text);

}  // namespace simbus
