// The simulated nine-byte command microphone.
#include "SimBus/SimNineByteMicrophone.h"

#include <algorithm>

#include "SimMicrophoneTables.h"

namespace simbus {

namespace {

constexpr uint8_t kPremiumFlag = 0x80;      // 0x83 byte 8
constexpr uint8_t kAcknowledged = 1;        // byte 8 of the firmware answers
constexpr size_t kHistoryRecords = 8;       // the answers that follow the history count
constexpr size_t kSerialCharacters = 8;
const char kPtl5000Prefix[] = "PTL5000";

void PutWord(std::array<uint8_t, 9>& data, size_t at, uint16_t word) {
  data[at] = static_cast<uint8_t>(word >> 8);
  data[at + 1] = static_cast<uint8_t>(word & 0xFF);
}

}  // namespace

SimNineByteMicrophone::SimNineByteMicrophone(const SimMicrophoneSpec& spec) : m_spec(spec) {
  InitialiseIdentity();
}

void SimNineByteMicrophone::InitialiseIdentity() {
  using namespace simcmd;
  const SimPremiumModel* premium = FindPremiumModel(m_spec.model);
  Register& configuration = At(kConfiguration, 0);
  configuration[1] = m_spec.flags;
  configuration[8] = premium != nullptr ? kPremiumFlag : 0;

  const uint16_t modelWord = premium != nullptr && premium->e != 0 ? premium->e : m_spec.model;
  PutWord(At(kModelNumber, 0), 7, modelWord);
  if (premium != nullptr) {
    Register& info = At(kModelInfo, 0);
    info[1] = premium->a != 0 ? 1 : 0;  // headset
    PutWord(info, 2, premium->b);
    PutWord(info, 4, premium->c);
    PutWord(info, 6, premium->d);
    Register& config96 = At(kConfiguration96, 0);
    PutWord(config96, 7, premium->a);
    if (premium->ptl5000) PutWord(config96, 5, premium->model);
  }

  Register& serial = At(kSerial, 0);
  for (size_t i = 0; i < kSerialCharacters && i < m_spec.serial.size(); ++i) {
    serial[1 + i] = static_cast<uint8_t>(m_spec.serial[i]);
  }
  Register& firmware = At(kFirmwareVersions, 0);
  firmware[5] = m_spec.fwMajor;
  PutWord(firmware, 7, m_spec.fwMinor);
  Register& status = At(kStatus, 0);
  status[1] = m_spec.status[0];
  status[3] = m_spec.status[1];
  status[5] = m_spec.status[2];
  status[6] = m_spec.status[3];
}

std::wstring SimNineByteMicrophone::UsbSerialString() const {
  std::string text = m_spec.serial;
  const SimPremiumModel* premium = FindPremiumModel(m_spec.model);
  if (premium != nullptr && premium->ptl5000 && text.rfind(kPtl5000Prefix, 0) != 0) {
    text = kPtl5000Prefix + text;
  }
  return std::wstring(text.begin(), text.end());
}

SimNineByteMicrophone::Register& SimNineByteMicrophone::At(uint8_t code, uint8_t key) {
  return m_registers[RegisterKey(code, key)];
}

SimStep SimNineByteMicrophone::AnswerStep(uint8_t code, const Register& data) const {
  Bytes report(std::max<size_t>(m_spec.reportLength, data.size() + 1), 0);
  report[1] = code;
  std::copy(data.begin() + 1, data.end(), report.begin() + 2);
  return SimStep{0, report};
}

std::vector<SimStep> SimNineByteMicrophone::Respond(const Bytes& written) {
  using namespace simcmd;
  Register payload = {};
  if (written.size() < payload.size() + 1 || written[0] != 0) return {};
  std::copy(written.begin() + 1, written.begin() + 1 + payload.size(), payload.begin());
  std::lock_guard<std::mutex> lock(m_lock);
  const uint8_t code = payload[0];
  switch (code) {
    case kCodepage:
      return Codepage(payload);
    case kFirmwareData:
      return FirmwareChunk(payload);
    case kUpgradeAllowed:
      return UpgradePermission(payload);
    case kChecksum: {
      Register answer = {};
      answer[8] = m_checksumAccepted ? kAcknowledged : 0;
      return {AnswerStep(code, answer)};
    }
    case kFirmwareHistory:
      return FirmwareHistory();
    default:
      return Command(payload, code);
  }
}

// A set stores its bits of the payload; a query answers what is stored.
std::vector<SimStep> SimNineByteMicrophone::Command(const Register& payload, uint8_t code) {
  if (const SimSetting* setting = FindSettingBySet(code)) {
    const uint8_t key = setting->setKeyByte != 0 ? payload[setting->setKeyByte] : 0;
    Register& stored = At(setting->get != 0 ? setting->get : setting->set, key);
    for (size_t i = 1; i < stored.size(); ++i) {
      const uint8_t mask = setting->written[i];
      stored[i] = static_cast<uint8_t>((stored[i] & ~mask) | (payload[i] & mask));
    }
    return {};
  }
  if (const SimSetting* setting = FindSettingByGet(code)) {
    const uint8_t key = setting->getKeyByte != 0 ? payload[setting->getKeyByte] : 0;
    return {AnswerStep(code, At(code, key))};
  }
  return {};
}

// Code pages are kept by their first value (byte 6); byte 6 = 0xFF asks for those of byte 7.
std::vector<SimStep> SimNineByteMicrophone::Codepage(const Register& payload) {
  using namespace simcmd;
  if (payload[6] != kAskCodepage) {
    m_codepages[payload[6]] = payload;
    return {};
  }
  return {AnswerStep(kCodepageAnswer, CodepageAnswer(payload[7]))};
}

// Bytes 6-8 as written for that first value; a value never written gives just itself.
SimNineByteMicrophone::Register SimNineByteMicrophone::CodepageAnswer(uint8_t first) const {
  Register answer = {};
  auto known = m_codepages.find(first);
  if (known == m_codepages.end()) {
    answer[6] = first;
  } else {
    std::copy(known->second.begin() + 6, known->second.end(), answer.begin() + 6);
  }
  return answer;
}

std::vector<SimStep> SimNineByteMicrophone::FirmwareChunk(const Register& payload) {
  m_firmwareData.insert(m_firmwareData.end(), payload.begin() + 1, payload.end());
  if (++m_firmwareChunks % kChunksPerAcknowledgement != 0) return {};
  Register answer = {};
  answer[8] = kAcknowledged;
  return {AnswerStep(simcmd::kFirmwareData, answer)};
}

// The size is in bytes 5-8, big-endian; the permission starts a new image.
std::vector<SimStep> SimNineByteMicrophone::UpgradePermission(const Register& payload) {
  m_announcedSize = 0;
  for (size_t i = 5; i <= 8; ++i) m_announcedSize = (m_announcedSize << 8) | payload[i];
  m_firmwareData.clear();
  m_firmwareChunks = 0;
  Register answer = {};
  answer[8] = m_upgradeAllowed ? kAcknowledged : 0;
  return {AnswerStep(simcmd::kUpgradeAllowed, answer)};
}

// The count (none), then the eight record answers the query always reads.
std::vector<SimStep> SimNineByteMicrophone::FirmwareHistory() {
  const Register empty = {};
  std::vector<SimStep> steps(1 + kHistoryRecords, AnswerStep(simcmd::kFirmwareHistory, empty));
  return steps;
}

void SimNineByteMicrophone::SetUpgradeAllowed(bool allowed) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_upgradeAllowed = allowed;
}

void SimNineByteMicrophone::SetChecksumAccepted(bool accepted) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_checksumAccepted = accepted;
}

Bytes SimNineByteMicrophone::StoredAnswer(uint8_t query, uint8_t key) const {
  std::lock_guard<std::mutex> lock(m_lock);
  Register data = {};
  if (query == simcmd::kCodepageAnswer) {
    data = CodepageAnswer(key);
  } else {
    auto known = m_registers.find(RegisterKey(query, key));
    if (known != m_registers.end()) data = known->second;
  }
  return Bytes(data.begin() + 1, data.end());
}

Bytes SimNineByteMicrophone::FirmwareData() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_firmwareData;
}

uint32_t SimNineByteMicrophone::AnnouncedImageSize() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_announcedSize;
}

SimDeviceSpec MicrophoneDevice(const std::shared_ptr<SimNineByteMicrophone>& microphone) {
  const SimMicrophoneSpec& spec = microphone->Spec();
  SimDeviceSpec device = CommandChannelDevice(spec.vendor, spec.product, spec.reportLength,
                                              spec.reportLength);
  device.versionNumber = spec.version;
  device.serialNumber = microphone->UsbSerialString();
  device.responder = [microphone](const Bytes& written) { return microphone->Respond(written); };
  return device;
}

}  // namespace simbus
