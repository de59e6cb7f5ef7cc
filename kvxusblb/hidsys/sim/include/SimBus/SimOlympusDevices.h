// Simulated devices of the other maker (USB vendor 0x07B4), as data tables:
//   - the button devices (DS recorders, foot switches): a consumer collection with an output
//     report, whose input report carries its button bytes 1..3 (the recorders read bytes 1
//     and 2, the foot switches bytes 2 and 3);
//   - the RM microphones: the same collection with 64-byte reports, answering the name
//     (0xE0/5) and serial (0xE0/6) queries: the answer echoes the command and sub-command in
//     its bytes 8 and 9 and carries the text from byte 11 (report bytes counted without the
//     report id);
//   - a DS recorder's disk: inquiry "OLYMPUS " + "DVR...", on the recorder's composite device.
//
// OS-free apart from the bus types.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "SimBus/SimHidBus.h"

namespace simbus {

constexpr USHORT kOlympusVendorId = 0x07B4;
// Report bytes with the report id.
constexpr USHORT kOlympusButtonReportLength = 4;
constexpr USHORT kOlympusRmReportLength = 65;

// A DS recorder or foot switch; `compositeId` as SimDeviceSpec::compositeId.
SimDeviceSpec OlympusButtonDevice(USHORT productId, const std::string& compositeId = "");

class SimRmMicrophone {
 public:
  // At most 8 name and 9 serial characters are answered.
  SimRmMicrophone(std::string name, std::string serial);
  // The answer to one written output report (report id first); none for unknown queries.
  std::vector<SimStep> Respond(const Bytes& written) const;

 private:
  std::string m_name;
  std::string m_serial;
};

// An RM microphone of `productId` (663-666) answering through `microphone`.
SimDeviceSpec RmMicrophoneDevice(USHORT productId,
                                 const std::shared_ptr<SimRmMicrophone>& microphone);

// The disk of a DS recorder on `compositeId`, mounted as `letter` (0: not mounted).
SimDiskSpec OlympusRecorderDisk(const std::string& compositeId, char letter,
                                const std::string& product = "DVR");

}  // namespace simbus
