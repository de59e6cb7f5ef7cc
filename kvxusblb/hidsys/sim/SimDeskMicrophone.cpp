// The simulated desk microphone and the text form of its description.
#include "SimBus/SimDeskMicrophone.h"

#include <algorithm>

#include "SimSpecText.h"

namespace simbus {

namespace {

// Reports carry the report number in front of the frame, so the first data byte is byte 5 of a
// report.
constexpr size_t kDataOffset = 4;  // in the frame
constexpr uint8_t kStatusNotSupported = 1;
constexpr uint8_t kStatusRejected = 2;
constexpr uint8_t kEventCommand = 0x83;
constexpr uint8_t kMicrophoneStatusEvent = 1;

// ---- Text form ---------------------------------------------------------------------------------

using spectext::ParseInto;

bool ParseFirmware(const std::string& text, SimDeskMicrophoneSpec& spec) {
  return spectext::ParseVersion(text, spec.fwMajor, spec.fwMinor);
}

bool ParseSerial(const std::string& text, SimDeskMicrophoneSpec& spec) {
  return spectext::ParseSerialText(text, spec.serial);
}

bool ParseInputLength(const std::string& text, SimDeskMicrophoneSpec& spec) {
  uint16_t length = 0;
  // At least the report number and one frame byte, at most 65 bytes. The local variable keeps a
  // refused length out of the description.
  if (!ParseInto(text, length) || length < 2 || length > 65) return false;
  spec.inputReportLength = length;
  return true;
}

const spectext::Option<SimDeskMicrophoneSpec> kOptions[] = {
    {"as", [](const std::string& v, SimDeskMicrophoneSpec&) { return v == "desk"; }},
    {"vendor", [](const std::string& v, SimDeskMicrophoneSpec& s) { return ParseInto(v, s.vendor); }},
    {"version",
     [](const std::string& v, SimDeskMicrophoneSpec& s) { return ParseInto(v, s.version); }},
    {"serial", ParseSerial},
    {"model", [](const std::string& v, SimDeskMicrophoneSpec& s) { return ParseInto(v, s.model); }},
    {"fw", ParseFirmware},
    {"status",
     [](const std::string& v, SimDeskMicrophoneSpec& s) { return ParseInto(v, s.answerStatus); }},
    {"mic",
     [](const std::string& v, SimDeskMicrophoneSpec& s) {
       return ParseInto(v, s.microphoneStatus);
     }},
    {"events",
     [](const std::string& v, SimDeskMicrophoneSpec& s) {
       // The count is stored before the limit is tested, so after a refusal the description holds
       // the refused value and should not be used.
       return ParseInto(v, s.eventsBeforeAnswer) && s.eventsBeforeAnswer <= 16;
     }},
    {"refuse",
     [](const std::string& v, SimDeskMicrophoneSpec& s) { return ParseInto(v, s.upgradeRefusal); }},
    {"chunk",
     [](const std::string& v, SimDeskMicrophoneSpec& s) { return ParseInto(v, s.chunkAnswer); }},
    {"input", ParseInputLength},
};

}  // namespace

bool ParseDeskMicrophoneSpec(const std::vector<std::string>& words, SimDeskMicrophoneSpec& spec,
                             std::string& error) {
  return spectext::ParseSpecWords(
      words, kOptions,
      "expects PRODUCT as=desk [vendor=V] [version=V] [serial=TEXT] [model=N] [fw=M.m] "
      "[status=N] [mic=N] [events=N] [refuse=N] [chunk=N] [input=N]",
      spec, error);
}

bool ParseDeskMicrophoneSpecText(const std::string& text, SimDeskMicrophoneSpec& spec,
                                 std::string& error) {
  return ParseDeskMicrophoneSpec(spectext::WordsOf(text), spec, error);
}

bool IsDeskMicrophoneText(const std::string& text) {
  const std::vector<std::string> words = spectext::WordsOf(text);
  return std::find(words.begin(), words.end(), "as=desk") != words.end();
}

// ---- The device ----------------------------------------------------------------------------------

SimDeskMicrophone::SimDeskMicrophone(const SimDeskMicrophoneSpec& spec)
    : m_spec(spec),
      m_answerStatus(spec.answerStatus),
      m_upgradeRefusal(spec.upgradeRefusal),
      m_chunkAnswer(spec.chunkAnswer),
      m_model(spec.model),
      m_serial(spec.serial.substr(0, 8)) {}

// Builds an answer that repeats the request's two command bytes, so the host can match it to what
// it asked. The status follows, then the data from frame byte 4, cut to what the frame can hold.
SimStep SimDeskMicrophone::Answer(const Frame& request, uint8_t status, const Bytes& data) const {
  Bytes report(1 + kFrameBytes, 0);
  report[1] = request[0];
  report[2] = request[1];
  report[3] = status;
  std::copy(data.begin(), data.begin() + std::min(data.size(), kFrameBytes - kDataOffset),
            report.begin() + 1 + kDataOffset);
  // Cuts the report to the described input length. With a length of 6 the host still gets both
  // command bytes, the status and the first data byte; with 2 it gets only the first command byte.
  report.resize(m_spec.inputReportLength);
  return SimStep{0, report};
}

Bytes SimDeskMicrophone::StatusEventReport(uint8_t microphoneStatus) const {
  Bytes report(1 + kFrameBytes, 0);
  report[1] = kEventCommand;
  report[2] = kMicrophoneStatusEvent;
  // Byte 5 is the first data position, the same place where Answer puts its data.
  report[5] = microphoneStatus;
  report.resize(m_spec.inputReportLength);
  return report;
}

// Queues the described number of status events ahead of the answer, so a host has to read past
// them to reach it. With a count of zero the answer stands alone.
std::vector<SimStep> SimDeskMicrophone::WithEvents(SimStep answer) const {
  std::vector<SimStep> steps(m_spec.eventsBeforeAnswer,
                             SimStep{0, StatusEventReport(m_spec.microphoneStatus)});
  steps.push_back(std::move(answer));
  return steps;
}

// Takes the lock for the entire request. Handle and FirmwareChunk run under it and must use the
// fields directly: calling a public getter or setter from them would lock the same mutex twice.
std::vector<SimStep> SimDeskMicrophone::Respond(const Bytes& written) {
  if (written.size() < kOutputReportLength || written[0] != 0) return {};
  Frame request = {};
  std::copy(written.begin() + 1, written.begin() + 1 + kFrameBytes, request.begin());
  std::lock_guard<std::mutex> lock(m_lock);
  // Chunks go first because most of them get no answer, even while a failure status is set;
  // FirmwareChunk puts that status into the answers it does send.
  if (request[0] == 0x03 && request[1] == 2) return FirmwareChunk(request);
  // With a failure status set, the request is not carried out: a reset, for example, is neither
  // done nor counted.
  if (m_answerStatus != 0) return WithEvents(Answer(request, m_answerStatus, {}));
  // Relies on Handle returning exactly one step in each case; an empty list there would make
  // front() undefined.
  return WithEvents(Handle(request).front());
}

std::vector<SimStep> SimDeskMicrophone::Handle(const Frame& request) {
  const uint8_t* data = request.data() + kDataOffset;
  // Joins both command bytes into one case value: 0x82 followed by 0x01 becomes 0x8201.
  const uint16_t pair = static_cast<uint16_t>((request[0] << 8) | request[1]);
  switch (pair) {
    case 0x8201:
      return {Answer(request, 0, {static_cast<uint8_t>(m_model & 0xFF),
                                  static_cast<uint8_t>(m_model >> 8)})};
    case 0x8202:
      return {Answer(request, 0, Bytes(m_serial.begin(), m_serial.end()))};
    case 0x8203:
      return {Answer(request, 0, {m_spec.fwMajor, m_spec.fwMinor})};
    case 0x0201:
      m_model = static_cast<uint16_t>((data[0] << 8) | data[1]);
      return {Answer(request, 0, {})};
    case 0x0202:
      // The serial ends at the first zero or after eight bytes, whichever comes first: "AB12"
      // followed by zeros is stored as four characters, and eight non-zero bytes need no
      // terminator.
      m_serial.assign(reinterpret_cast<const char*>(data),
                      std::find(data, data + 8, 0) - data);
      return {Answer(request, 0, {})};
    case 0x0101:
      // A reset clears only the configuration; model, serial and received firmware stay.
      m_configuration = {};
      ++m_resets;
      return {Answer(request, 0, {})};
    case 0x0102:
      std::copy(data, data + m_configuration.size(), m_configuration.begin());
      return {Answer(request, 0, {})};
    case 0x8102:
      return {Answer(request, 0, Bytes(m_configuration.begin(), m_configuration.end()))};
    case 0x0301:
      // The size arrives low byte first: 00 10 00 00 is 4096. The top byte is widened before the
      // shift so that a value of 0x80 or more does not reach the sign bit of an int.
      m_announcedSize = static_cast<uint32_t>(data[0] | (data[1] << 8) | (data[2] << 16) |
                                              (static_cast<uint32_t>(data[3]) << 24));
      // An announcement starts the collection afresh even when the answer then refuses it. The
      // refusal detail is sent as data in both cases, and zero means accepted.
      m_firmwareData.clear();
      m_chunks = 0;
      return {Answer(request, m_upgradeRefusal != 0 ? kStatusRejected : 0, {m_upgradeRefusal})};
    default:
      return {Answer(request, kStatusNotSupported, {})};
  }
}

// Chunks are answered where the host waits: every 16th and the last whole one announced.
std::vector<SimStep> SimDeskMicrophone::FirmwareChunk(const Frame& request) {
  // The whole data part is kept, including padding after the image's end.
  m_firmwareData.insert(m_firmwareData.end(), request.begin() + kDataOffset, request.end());
  ++m_chunks;
  // The division drops a partial chunk at the end. For an image of 40 whole chunks the answers
  // come after chunks 16, 32 and 40; if half a chunk follows, it gets none.
  const bool last = m_chunks == m_announcedSize / kChunkBytes;
  if (m_chunks % kChunksPerAnswer != 0 && !last) return {};
  return WithEvents(Answer(request, m_answerStatus, {m_chunkAnswer}));
}

// Applies from the next request on and overrides the described status; zero restores normal
// handling. The lock lets a test change it while another thread is in Respond.
void SimDeskMicrophone::SetAnswerStatus(uint8_t status) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_answerStatus = status;
}

// Looked at only when an upgrade is announced, so a change does not stop one already accepted.
void SimDeskMicrophone::SetUpgradeRefusal(uint8_t detail) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_upgradeRefusal = detail;
}

// Sets the data byte of later chunk answers; their status byte still comes from SetAnswerStatus.
void SimDeskMicrophone::SetChunkAnswer(uint8_t answer) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_chunkAnswer = answer;
}

uint16_t SimDeskMicrophone::Model() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_model;
}

// Returns a copy made under the lock, so a later serial write does not alter what the caller
// holds.
std::string SimDeskMicrophone::Serial() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_serial;
}

std::array<uint8_t, 4> SimDeskMicrophone::Configuration() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_configuration;
}

int SimDeskMicrophone::ResetCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_resets;
}

// Holds the chunks received since the last announcement. Because chunks are stored whole, it can
// be longer than AnnouncedImageSize, and only that many bytes belong to the image.
Bytes SimDeskMicrophone::FirmwareData() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_firmwareData;
}

uint32_t SimDeskMicrophone::AnnouncedImageSize() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_announcedSize;
}

SimDeviceSpec DeskMicrophoneDevice(const std::shared_ptr<SimDeskMicrophone>& microphone) {
  const SimDeskMicrophoneSpec& spec = microphone->Spec();
  SimDeviceSpec device = CommandChannelDevice(spec.vendor, spec.product, spec.inputReportLength,
                                              SimDeskMicrophone::kOutputReportLength);
  device.versionNumber = spec.version;
  // This is the described serial in full, while the one answered to command 0x8202 is cut to eight
  // characters and can be rewritten by the host.
  device.serialNumber = std::wstring(spec.serial.begin(), spec.serial.end());
  // The captured shared pointer keeps the microphone alive for as long as the device can pass it
  // reports.
  device.responder = [microphone](const Bytes& written) { return microphone->Respond(written); };
  return device;
}

}  // namespace simbus
