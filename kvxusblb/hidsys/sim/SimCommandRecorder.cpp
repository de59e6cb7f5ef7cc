// The simulated recorder with a command collection.
#include "SimBus/SimCommandRecorder.h"

#include <algorithm>
#include <cstring>

#include "SimSpecText.h"

namespace simbus {

namespace {

constexpr uint8_t kSetIdentity = 0x02;
constexpr uint8_t kWriteCodepage = 0x0B;
constexpr uint8_t kGetIdentity = 0x82;
constexpr uint8_t kReadCodepage = 0x8B;
constexpr uint8_t kFileFlags = 0x8D;
constexpr uint8_t kFileInfo = 0x8F;
constexpr uint8_t kDelete = 0x10;
constexpr uint8_t kZeroBlock = 0x98;
// A block written under a code is read back under the same code with this bit set: 0x21 writes,
// 0xA1 reads.
constexpr uint8_t kReadBit = 0x80;
constexpr uint16_t kAnsweredDeleteVersion = 0x035A;  // 3.90
constexpr size_t kReportLength = 65;

// Serves both directions: Respond passes a write code as it came and a read code with its top bit
// removed, so adding a case here makes that block writable and readable at once.
bool IsSettingsWrite(uint8_t code) {
  switch (code) {
    case 0x01: case 0x11: case 0x12: case 0x21: case 0x22:
    case 0x25: case 0x26: case 0x27: case 0x29:
      return true;
    default:
      return false;
  }
}

bool IsFileText(uint8_t code) { return code == 0x0D || code == 0x0E || code == 0x0F; }

// ---- Text form ---------------------------------------------------------------------------------

using spectext::ParseInto;

// The "as" entry stores nothing; it only refuses a text that names another kind of device.
const spectext::Option<SimRecorderSpec> kOptions[] = {
    {"as", [](const std::string& v, SimRecorderSpec&) { return v == "krt3"; }},
    {"vendor", [](const std::string& v, SimRecorderSpec& s) { return ParseInto(v, s.vendor); }},
    {"version", [](const std::string& v, SimRecorderSpec& s) { return ParseInto(v, s.version); }},
    {"serial", [](const std::string& v, SimRecorderSpec& s) { return ParseInto(v, s.serial, 10); }},
    {"model", [](const std::string& v, SimRecorderSpec& s) { return ParseInto(v, s.model); }},
    {"fw",
     [](const std::string& v, SimRecorderSpec& s) {
       return spectext::ParseVersion(v, s.fwMajor, s.fwMinor);
     }},
};

}  // namespace

SimCommandRecorder::SimCommandRecorder(const SimRecorderSpec& spec) : m_spec(spec) {
  InitialiseIdentity();
  if (!spec.settings.empty()) {
    // The given settings become block 0x01, as if the host had written them. Longer settings are
    // cut to the frame and shorter ones are followed by zeros. Their first byte sits in the code's
    // place, so a 0x81 read replaces it.
    Frame block = {};
    const size_t length = std::min(block.size(), spec.settings.size());
    std::copy(spec.settings.begin(), spec.settings.begin() + length, block.begin());
    m_blocks[0x01] = block;
  }
}

void SimCommandRecorder::InitialiseIdentity() {
  m_identity[0] = kGetIdentity;
  // Model and serial go low byte first: model 0x0E74 is sent as 0x74, 0x0E.
  m_identity[1] = static_cast<uint8_t>(m_spec.model & 0xFF);
  m_identity[2] = static_cast<uint8_t>(m_spec.model >> 8);
  m_identity[3] = m_spec.identityByte3;
  // The limit of 40 keeps the text in bytes 4 to 43, clear of the feature byte at 44. A text of 40
  // characters or more has no terminator.
  std::memcpy(&m_identity[4], m_spec.productString.data(),
              std::min<size_t>(40, m_spec.productString.size()));
  m_identity[44] = m_spec.feature;
  for (size_t i = 0; i < 4; ++i) {
    m_identity[45 + i] = static_cast<uint8_t>(m_spec.serial >> (8 * i));
  }
  m_identity[49] = m_spec.fwMajor;
  m_identity[50] = m_spec.fwMinor;
  m_identity[51] = m_spec.fwNumber;
}

// Puts report number 0 in front of the 64-byte frame, which gives the 65 bytes that Respond also
// expects from the host.
SimStep SimCommandRecorder::Answer(const Frame& frame) const {
  Bytes report(kReportLength, 0);
  std::copy(frame.begin(), frame.end(), report.begin() + 1);
  return SimStep{0, report};
}

// Takes one output report and returns the answers to it; an empty list means the device stays
// silent. Reports that are short or carry a report number other than 0 are dropped before any
// state is touched. The lock covers the whole exchange, so StoredBlock and Identity see a write
// either complete or not at all.
std::vector<SimStep> SimCommandRecorder::Respond(const Bytes& written) {
  if (written.size() < kReportLength || written[0] != 0) return {};
  Frame frame = {};
  std::copy(written.begin() + 1, written.begin() + kReportLength, frame.begin());
  std::lock_guard<std::mutex> lock(m_lock);
  const uint8_t code = frame[0];
  Frame answer = {};
  answer[0] = code;
  if (code == kGetIdentity) return {Answer(m_identity)};
  if (code == kSetIdentity) {
    // The entire frame replaces the identity, firmware bytes 49 and 50 included, so this write can
    // change how a later delete is answered. Byte 0 is set back to the read code because the
    // identity is sent out as stored.
    m_identity = frame;
    m_identity[0] = kGetIdentity;
    return {};
  }
  if (IsSettingsWrite(code)) {
    m_blocks[code] = frame;
    return {};
  }
  if (code == kZeroBlock) return {Answer(answer)};
  if ((code & kReadBit) != 0 && IsSettingsWrite(code & 0x7F)) {
    auto stored = m_blocks.find(static_cast<uint8_t>(code & 0x7F));
    // A block that was not written reads as zeros. The code is set after the copy, since the
    // stored frame still begins with its write code.
    if (stored != m_blocks.end()) answer = stored->second;
    answer[0] = code;
    return {Answer(answer)};
  }
  switch (code) {
    case kWriteCodepage:
      // Only bytes 1 to 3 are kept, and a read returns them at the same positions.
      std::copy(frame.begin() + 1, frame.begin() + 4, m_codepage.begin());
      return {};
    case kReadCodepage:
      std::copy(m_codepage.begin(), m_codepage.end(), answer.begin() + 1);
      return {Answer(answer)};
    case kFileInfo:
      // Fills at most bytes 1 to 24 of the answer; shorter fields leave zeros behind them.
      std::memcpy(&answer[1], m_spec.fileFields.data(),
                  std::min<size_t>(24, m_spec.fileFields.size()));
      return {Answer(answer)};
    case kFileFlags:
      answer[1] = 1;
      return {Answer(answer)};
    case kDelete: {
      // Major in the high byte and minor in the low one make versions compare as plain numbers:
      // 3.89 is 0x0359, below 0x035A, and gets no answer, while 3.90 gets one. The version comes
      // from the current identity, not from the description.
      const uint16_t version = static_cast<uint16_t>((m_identity[49] << 8) | m_identity[50]);
      if (version < kAnsweredDeleteVersion) return {};
      answer[1] = 1;
      return {Answer(answer)};
    }
    default:
      break;
  }
  if (IsFileText(code)) {
    answer[2] = 0x80;
    return {Answer(answer)};
  }
  return {};
}

// Accepts the read or the write code of a block, as the top bit is removed: 0x81 and 0x01 give the
// same one. Byte 0 is cleared because it holds a code, not a setting. A block that was not written
// comes back as all zeros.
SimCommandRecorder::Frame SimCommandRecorder::StoredBlock(uint8_t readCode) const {
  std::lock_guard<std::mutex> lock(m_lock);
  auto stored = m_blocks.find(static_cast<uint8_t>(readCode & 0x7F));
  Frame block = stored != m_blocks.end() ? stored->second : Frame{};
  block[0] = 0;
  return block;
}

SimCommandRecorder::Frame SimCommandRecorder::Identity() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_identity;
}

SimDeviceSpec CommandRecorderDevice(const std::shared_ptr<SimCommandRecorder>& recorder) {
  const SimRecorderSpec& spec = recorder->Spec();
  SimDeviceSpec device = CommandChannelDevice(spec.vendor, spec.product, 65, 65);
  device.versionNumber = spec.version;
  device.serialNumber = L"KRT" + std::to_wstring(spec.serial);
  device.compositeId = spec.compositeId;
  // The lambda holds a shared pointer, so the recorder lives at least as long as a device that can
  // still call it. The serial text above is taken from the description and does not follow a later
  // identity write.
  device.responder = [recorder](const Bytes& written) { return recorder->Respond(written); };
  return device;
}

// Vendor, product and composite id come from the same fields as in CommandRecorderDevice; keep the
// two in step so that disk and command channel carry matching ids.
SimDiskSpec CommandRecorderDisk(const SimRecorderSpec& spec) {
  SimDiskSpec disk;
  disk.vendor = "CORVANE";
  disk.product = "KRT" + std::to_string(spec.model);
  disk.revision = "0100";
  disk.vendorId = spec.vendor;
  disk.productId = spec.product;
  disk.compositeId = spec.compositeId;
  return disk;
}

bool ParseCommandRecorderSpecText(const std::string& text, SimRecorderSpec& spec,
                                  std::string& error) {
  if (!spectext::ParseSpecWords(
          spectext::WordsOf(text), kOptions,
          "expects PRODUCT as=krt3 [vendor=V] [version=V] [serial=N] [model=N] [fw=M.m]", spec,
          error)) {
    return false;
  }
  // Derived after parsing, because the model option may have replaced the default: model=3700
  // gives "KRT3700".
  spec.productString = "KRT" + std::to_string(spec.model);
  return true;
}

bool IsCommandRecorderText(const std::string& text) {
  const std::vector<std::string> words = spectext::WordsOf(text);
  // Compares whole words, so "as=krt3x" does not match.
  return std::find(words.begin(), words.end(), "as=krt3") != words.end();
}

}  // namespace simbus
