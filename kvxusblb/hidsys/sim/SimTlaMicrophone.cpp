// The simulated wireless microphone and the text form of its description.
#include "SimBus/SimTlaMicrophone.h"

#include <algorithm>
#include <sstream>

#include "SimSpecText.h"

namespace simbus {

namespace {

constexpr uint8_t kBusyAnswer = 19;
constexpr uint8_t kStatusReport = 0x9D;
constexpr uint8_t kButtonReport = 0x80;
constexpr size_t kSerialCharacters = 8;

// The commands answered; all others are taken without an answer.
bool IsQuery(uint8_t command) {
  constexpr uint8_t kQueries[] = {0x87, 0x86, 0x91, 0x81, 0x83, 0x88, 0x90, 0x0A};
  return std::find(std::begin(kQueries), std::end(kQueries), command) != std::end(kQueries);
}

// ---- Text form ---------------------------------------------------------------------------------

using spectext::ParseInto;

bool ParseStatus(const std::string& text, SimTlaMicrophoneSpec& spec) {
  std::istringstream in(text);
  std::vector<std::string> parts;
  for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
  if (parts.size() != spec.status.size()) return false;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!ParseInto(parts[i], spec.status[i])) return false;
  }
  return true;
}

bool ParseFlag(const std::string& text, bool& flag) {
  if (text != "0" && text != "1") return false;
  flag = text == "1";
  return true;
}

bool ParseMuted(const std::string& text, SimTlaMicrophoneSpec& spec) {
  uint8_t command = 0;
  if (!ParseInto(text, command)) return false;
  spec.mutedCommand = command;
  return true;
}

bool ParseInputLength(const std::string& text, SimTlaMicrophoneSpec& spec) {
  uint16_t length = 0;
  if (!ParseInto(text, length) || length < 2 || length > 65) return false;
  spec.inputReportLength = length;
  return true;
}

const spectext::Option<SimTlaMicrophoneSpec> kOptions[] = {
    {"as", [](const std::string& v, SimTlaMicrophoneSpec&) { return v == "tla"; }},
    {"vendor", [](const std::string& v, SimTlaMicrophoneSpec& s) { return ParseInto(v, s.vendor); }},
    {"version",
     [](const std::string& v, SimTlaMicrophoneSpec& s) { return ParseInto(v, s.version); }},
    {"serial",
     [](const std::string& v, SimTlaMicrophoneSpec& s) {
       return spectext::ParseSerialText(v, s.serial);
     }},
    {"model", [](const std::string& v, SimTlaMicrophoneSpec& s) { return ParseInto(v, s.model); }},
    {"fw",
     [](const std::string& v, SimTlaMicrophoneSpec& s) {
       return spectext::ParseVersion(v, s.fwMajor, s.fwMinor);
     }},
    {"status", ParseStatus},
    {"refuse",
     [](const std::string& v, SimTlaMicrophoneSpec& s) { return ParseInto(v, s.upgradeRefusal); }},
    {"checksum",
     [](const std::string& v, SimTlaMicrophoneSpec& s) { return ParseInto(v, s.checksumAnswer); }},
    {"busy", [](const std::string& v, SimTlaMicrophoneSpec& s) { return ParseFlag(v, s.busy); }},
    {"events",
     [](const std::string& v, SimTlaMicrophoneSpec& s) {
       return ParseInto(v, s.eventsBeforeAnswer) && s.eventsBeforeAnswer <= 16;
     }},
    {"mute", ParseMuted},
    {"input", ParseInputLength},
};

}  // namespace

bool ParseTlaMicrophoneSpec(const std::vector<std::string>& words, SimTlaMicrophoneSpec& spec,
                            std::string& error) {
  return spectext::ParseSpecWords(
      words, kOptions,
      "expects PRODUCT as=tla [vendor=V] [version=V] [serial=TEXT] [model=N] [fw=M.m] "
      "[status=a,b,c] [refuse=N] [checksum=N] [busy=0|1] [events=N] [mute=CMD] [input=N]",
      spec, error);
}

bool ParseTlaMicrophoneSpecText(const std::string& text, SimTlaMicrophoneSpec& spec,
                                std::string& error) {
  return ParseTlaMicrophoneSpec(spectext::WordsOf(text), spec, error);
}

bool IsTlaMicrophoneText(const std::string& text) {
  const std::vector<std::string> words = spectext::WordsOf(text);
  return std::find(words.begin(), words.end(), "as=tla") != words.end();
}

// ---- The device ----------------------------------------------------------------------------------

SimTlaMicrophone::SimTlaMicrophone(const SimTlaMicrophoneSpec& spec)
    : m_spec(spec),
      m_busy(spec.busy),
      m_upgradeRefusal(spec.upgradeRefusal),
      m_checksumAnswer(spec.checksumAnswer),
      m_muted(spec.mutedCommand),
      m_model(spec.model),
      m_serial(spec.serial.substr(0, kSerialCharacters)) {}

SimStep SimTlaMicrophone::Answer(uint8_t command, const Bytes& data) const {
  Bytes report(1 + kFrameBytes, 0);
  report[1] = command;
  std::copy(data.begin(), data.begin() + std::min(data.size(), kFrameBytes - 1),
            report.begin() + 2);
  report.resize(m_spec.inputReportLength);
  return SimStep{0, report};
}

Bytes SimTlaMicrophone::StatusReport(uint8_t field0, uint8_t field1, uint8_t gap,
                                     uint8_t field2) const {
  Bytes report(1 + kFrameBytes, 0);
  report[1] = kStatusReport;
  report[2] = field0;
  report[4] = field1;
  report[5] = gap;
  report[6] = field2;
  report.resize(m_spec.inputReportLength);
  return report;
}

Bytes SimTlaMicrophone::ButtonReport(uint8_t buttons11to18, uint8_t buttons1to8) const {
  Bytes report(1 + kFrameBytes, 0);
  report[1] = kButtonReport;
  report[2] = buttons11to18;
  report[3] = buttons1to8;
  report.resize(m_spec.inputReportLength);
  return report;
}

std::vector<SimStep> SimTlaMicrophone::WithEvents(SimStep answer) const {
  const Bytes event = StatusReport(m_spec.status[0], m_spec.status[1], 0, m_spec.status[2]);
  std::vector<SimStep> steps(m_spec.eventsBeforeAnswer, SimStep{0, event});
  steps.push_back(std::move(answer));
  return steps;
}

std::vector<SimStep> SimTlaMicrophone::Respond(const Bytes& written) {
  if (written.size() < kOutputReportLength || written[0] != 0) return {};
  Frame request = {};
  std::copy(written.begin() + 1, written.begin() + 1 + kFrameBytes, request.begin());
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_muted && *m_muted == request[0]) return {};
  if (!IsQuery(request[0])) {
    Command(request);
    return {};
  }
  if (m_busy) return WithEvents(Answer(kBusyAnswer, {}));
  const std::optional<SimStep> answer = Query(request);
  if (!answer) return {};
  return WithEvents(*answer);
}

std::optional<SimStep> SimTlaMicrophone::Query(const Frame& request) {
  const uint8_t command = request[0];
  switch (command) {
    case 0x87:
      return Answer(command, {static_cast<uint8_t>(m_model >> 8),
                              static_cast<uint8_t>(m_model & 0xFF)});
    case 0x86:
      return Answer(command, Bytes(m_serial.begin(), m_serial.end()));
    case 0x91:
      return Answer(command, {m_spec.fwMajor, m_spec.fwMinor});
    case 0x81:
      return Answer(command, {request[1] <= kButtonCount ? m_buttonEvents[request[1]]
                                                         : uint8_t{0}});
    case 0x83:
      return Answer(command, Bytes(m_configuration.begin(), m_configuration.end()));
    case 0x88:
      return Answer(command, {m_spec.status[0], 0, m_spec.status[1], 0, m_spec.status[2]});
    case 0x90:
      m_firmwareData.clear();
      return Answer(command, {m_upgradeRefusal});
    case 0x0A:
      return Answer(command, {m_checksumAnswer});
    default:
      return std::nullopt;
  }
}

void SimTlaMicrophone::Command(const Frame& request) {
  const uint8_t* data = request.data() + 1;
  switch (request[0]) {
    case 0x07:
      m_model = static_cast<uint16_t>((data[0] << 8) | data[1]);
      break;
    case 0x06:
      m_serial.assign(reinterpret_cast<const char*>(data),
                      std::find(data, data + kSerialCharacters, 0) - data);
      break;
    case 0x02:
      m_led = {data[0], data[1]};
      break;
    case 0x01:
      if (data[0] <= kButtonCount) m_buttonEvents[data[0]] = data[1];
      break;
    case 0x03:
      std::copy(data, data + kConfigurationBytes, m_configuration.begin());
      break;
    case 0x0B:
      ++m_identifies;
      break;
    case 0x99:
      m_testText.assign(reinterpret_cast<const char*>(data),
                        std::find(data, data + kChunkBytes, 0) - data);
      break;
    case 0x09:
      m_firmwareData.insert(m_firmwareData.end(), data, data + kChunkBytes);
      break;
    default:
      break;
  }
}

void SimTlaMicrophone::SetBusy(bool busy) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_busy = busy;
}

void SimTlaMicrophone::SetUpgradeRefusal(uint8_t refusal) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_upgradeRefusal = refusal;
}

void SimTlaMicrophone::SetChecksumAnswer(uint8_t answer) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_checksumAnswer = answer;
}

void SimTlaMicrophone::SetMutedCommand(std::optional<uint8_t> command) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_muted = command;
}

void SimTlaMicrophone::SetButtonEventByte(uint8_t button, uint8_t value) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (button <= kButtonCount) m_buttonEvents[button] = value;
}

void SimTlaMicrophone::SetConfiguration(const std::array<uint8_t, kConfigurationBytes>& bytes) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_configuration = bytes;
}

uint16_t SimTlaMicrophone::Model() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_model;
}

std::string SimTlaMicrophone::Serial() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_serial;
}

std::array<uint8_t, 2> SimTlaMicrophone::LedBytes() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_led;
}

uint8_t SimTlaMicrophone::ButtonEventByte(uint8_t button) const {
  std::lock_guard<std::mutex> lock(m_lock);
  return button <= kButtonCount ? m_buttonEvents[button] : 0;
}

std::array<uint8_t, SimTlaMicrophone::kConfigurationBytes> SimTlaMicrophone::Configuration()
    const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_configuration;
}

int SimTlaMicrophone::IdentifyCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_identifies;
}

std::string SimTlaMicrophone::TestText() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_testText;
}

Bytes SimTlaMicrophone::FirmwareData() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_firmwareData;
}

SimDeviceSpec TlaMicrophoneDevice(const std::shared_ptr<SimTlaMicrophone>& microphone) {
  const SimTlaMicrophoneSpec& spec = microphone->Spec();
  SimDeviceSpec device = CommandChannelDevice(spec.vendor, spec.product, spec.inputReportLength,
                                              SimTlaMicrophone::kOutputReportLength);
  device.versionNumber = spec.version;
  device.serialNumber = std::wstring(spec.serial.begin(), spec.serial.end());
  device.responder = [microphone](const Bytes& written) { return microphone->Respond(written); };
  return device;
}

}  // namespace simbus
