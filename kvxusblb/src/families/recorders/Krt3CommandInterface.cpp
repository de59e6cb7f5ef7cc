// The recorders' command channel: the exchange around each operation and the identity.
#include "families/recorders/Krt3CommandInterface.h"

#include <cstdio>
#include <cstring>

#include "CommonLib/Log.h"

namespace {

// A report carries a frame: the report id and 64 bytes.
constexpr USHORT kFrameReportLength = 1 + krt3::kFrameSize;
constexpr size_t kTestTextChars = 63;

// The reports read over while waiting for an answer, and what each skipped one logs.
const Krt3CommandInterface::EventFilter kAnswerFilter = {
    krt3::IsEventReport,
    "Received button/status event instead of proper answer. Write and Read again"};
const Krt3CommandInterface::EventFilter kCodepageFilter = {
    krt3::IsCodepageEventReport,
    "Received button/status event instead of proper answer. Read again"};

void LogFormatted(const char* format, const char* text) {
  char line[96];
  std::snprintf(line, sizeof(line), format, text);
  KVX_LOG_INFO(line);
}

}  // namespace

Krt3CommandInterface::Krt3CommandInterface() : Krt3CommandInterface(MutexSettings()) {}

Krt3CommandInterface::Krt3CommandInterface(const MutexSettings& mutex) : m_mutexSettings(mutex) {}

Krt3CommandInterface::~Krt3CommandInterface() {
  CloseDevice();
  m_hCmdMutex.Reset();
}

// ---- Exchange ----------------------------------------------------------------------------------

bool Krt3CommandInterface::OpenDevice() {
  CloseDevice();
  if (!OpenHidDevice(m_szPath, 0)) return false;
  m_bOpen = true;
  return true;
}

void Krt3CommandInterface::CloseDevice() {
  if (!m_bOpen) return;
  CloseHidDevice();
  m_bOpen = false;
}

void Krt3CommandInterface::Close() { CloseDevice(); }

bool Krt3CommandInterface::CanCarryFrame() const {
  return GetCaps().InputReportByteLength >= kFrameReportLength &&
         GetCaps().OutputReportByteLength >= kFrameReportLength;
}

HidManagerError Krt3CommandInterface::Exchange(const ExchangeBody& body) {
  CmdMutex mutex(&m_hCmdMutex, m_mutexSettings.name, m_mutexSettings.waitMs);
  if (const HidManagerError status = mutex.Status()) return status;
  if (m_szPath[0] == '\0' || !OpenDevice()) return ERR_DEVICE_NOT_OPEN;
  if (!CanCarryFrame()) {
    KVX_LOG_ERROR("", "the recorder's reports can't carry a command");
    return ERR_FAILURE;
  }
  const HidManagerError status = body();
  if (status == ERR_NONE) CloseDevice();
  return status;
}

HidManagerError Krt3CommandInterface::WriteFrame(const krt3::Frame& frame) {
  if (WriteCustomData(frame.data(), frame.size()) != 0) return ERR_NONE;
  KVX_LOG_ERROR("", "WriteCustomData() failed (ERR_WRITE_REPORT)");
  return ERR_WRITE_REPORT;
}

bool Krt3CommandInterface::ReadOne(Answer& answer) {
  answer.assign(GetCaps().InputReportByteLength - 1u, 0);
  return ReadCustomData(answer.data(), answer.size()) != 0;
}

HidManagerError Krt3CommandInterface::ReadAnswer(uint8_t command, const EventFilter& filter,
                                                 bool checkEcho, Answer& answer) {
  if (!ReadOne(answer)) {
    KVX_LOG_ERROR("", "ReadCustomData() failed");
    return ERR_READ_REPORT;
  }
  const DWORD start = ::GetTickCount();
  while (filter.isEvent(answer[0]) && ::GetTickCount() - start < kReadOverMs) {
    KVX_LOG_INFO(filter.logText);
    if (!ReadOne(answer)) {
      KVX_LOG_ERROR("", "ReadCustomData() failed in repeated read");
      return ERR_READ_REPORT;
    }
  }
  if (answer[0] == krt3::kBusy) return ERR_DEVICE_BUSY;
  if (checkEcho && answer[0] != command) {
    KVX_LOG_ERROR("", "ReadCustomData() failed (Invalid Parameter)");
    return ERR_READ_REPORT;
  }
  return ERR_NONE;
}

HidManagerError Krt3CommandInterface::Query(const krt3::Frame& frame, Answer& answer) {
  if (const HidManagerError status = WriteFrame(frame)) return status;
  return ReadAnswer(frame[0], kAnswerFilter, true, answer);
}

// ---- Identity ----------------------------------------------------------------------------------

int Krt3CommandInterface::Initialize(const char* path) {
  if (path == nullptr) return 0;
  ::strncpy_s(m_szPath, sizeof(m_szPath), path, _TRUNCATE);
  StoreIdentity(krt3::Identity());
  const HidManagerError status = Exchange([&] {
    Answer answer;
    HidManagerError read = Query(krt3::CommandFrame(krt3::kGetIdentity), answer);
    if (read != ERR_NONE) return read;
    const auto identity = krt3::DecodeIdentity(answer.data(), answer.size());
    if (!identity) return ERR_READ_REPORT;
    StoreIdentity(*identity);
    return ERR_NONE;
  });
  if (status == ERR_DEVICE_NOT_OPEN || status == ERR_DEVICE_BUSY || status == ERR_FAILURE) {
    CloseDevice();
    return 0;
  }
  if (status != ERR_NONE) KVX_LOG_ERROR_CODE(status, " GetDeviceType() failed");
  KVX_LOG_INFO("Successfully initialized CmdInterface");
  char model[32];
  std::snprintf(model, sizeof(model), "ZMR number: %d", m_identity.model);
  KVX_LOG_INFO(model);
  LogFormatted("FW Version: %s", m_firmwareText);
  CloseDevice();
  return status == ERR_NONE ? 1 : 0;
}

void Krt3CommandInterface::StoreIdentity(const krt3::Identity& identity) {
  m_identity = identity;
  const bool known = identity.model != 0 || identity.serial != 0 || identity.firmwareMajor != 0 ||
                     identity.firmwareMinor != 0;
  m_serialText = known ? krt3::SerialText(identity.serial) : std::string();
  const std::string firmware =
      known ? krt3::FirmwareText(identity.firmwareMajor, identity.firmwareMinor) : std::string();
  std::snprintf(m_firmwareText, sizeof(m_firmwareText), "%s", firmware.c_str());
}

HidManagerError Krt3CommandInterface::WriteIdentity(const krt3::Identity& identity) {
  const HidManagerError status =
      Exchange([&] { return WriteFrame(krt3::EncodeIdentity(identity)); });
  if (status == ERR_NONE) StoreIdentity(identity);
  return status;
}

HidManagerError Krt3CommandInterface::SetZMRNumber(uint16_t model) {
  krt3::Identity identity = m_identity;
  identity.model = model;
  return WriteIdentity(identity);
}

HidManagerError Krt3CommandInterface::SetSerialNumber(const char* text) {
  const auto serial = krt3::ParseSerialText(text);
  if (!serial) return ERR_INVALID_PARAMETER;
  krt3::Identity identity = m_identity;
  identity.serial = *serial;
  return WriteIdentity(identity);
}

HidManagerError Krt3CommandInterface::SetProductString(const char* text) {
  const auto product = krt3::ProductString(text);
  if (!product) return ERR_INVALID_PARAMETER;
  krt3::Identity identity = m_identity;
  identity.product = *product;
  return WriteIdentity(identity);
}

HidManagerError Krt3CommandInterface::SetFeatureIdentifier(uint32_t identifier) {
  if (identifier > krt3::kMaxFeatureIdentifier) return ERR_INVALID_PARAMETER;
  krt3::Identity identity = m_identity;
  identity.feature = static_cast<uint8_t>(identifier);
  return WriteIdentity(identity);
}

// ---- Commands ----------------------------------------------------------------------------------

HidManagerError Krt3CommandInterface::SetLed(uint32_t led, uint32_t state) {
  const krt3::LedMask mask = krt3::LedMaskFor(m_ledMask, led, state);
  krt3::Frame frame = krt3::CommandFrame(krt3::kSetLeds);
  frame[1] = mask.sent;
  const HidManagerError status = Exchange([&] { return WriteFrame(frame); });
  if (status == ERR_NONE && mask.stored) m_ledMask = mask.sent;
  return status;
}

HidManagerError Krt3CommandInterface::SendCommand(uint8_t command) {
  return Exchange([&] { return WriteFrame(krt3::CommandFrame(command)); });
}

void Krt3CommandInterface::StartClock() { m_clock.Start(); }

HidManagerError Krt3CommandInterface::PutClockValue(int32_t position, uint32_t value, bool last) {
  if (!m_clock.Put(position, value)) return ERR_FAILURE;
  if (!last) return ERR_NONE;
  return Exchange([&] { return WriteFrame(m_clock.Bytes()); });
}

HidManagerError Krt3CommandInterface::WriteCodepage(uint8_t a, uint8_t b, uint8_t c) {
  krt3::Frame frame = krt3::CommandFrame(krt3::kWriteCodepage);
  frame[1] = a;
  frame[2] = b;
  frame[3] = c;
  return Exchange([&] { return WriteFrame(frame); });
}

HidManagerError Krt3CommandInterface::ReadCodepage(uint8_t id, uint8_t& a, uint8_t& b,
                                                   uint8_t& c) {
  krt3::Frame frame = krt3::CommandFrame(krt3::kReadCodepage);
  frame[1] = id;
  return Exchange([&] {
    if (const HidManagerError status = WriteFrame(frame)) return status;
    Answer answer;
    const HidManagerError status =
        ReadAnswer(krt3::kReadCodepage, kCodepageFilter, true, answer);
    if (status != ERR_NONE) return status;
    if (answer.size() < 4) return ERR_READ_REPORT;
    a = answer[1];
    b = answer[2];
    c = answer[3];
    return ERR_NONE;
  });
}

HidManagerError Krt3CommandInterface::TransferSettings(const krt3::SettingsTransfer& transfer,
                                                       uint8_t* block) {
  if (block == nullptr) return ERR_INVALID_PARAMETER;
  const krt3::Frame frame = krt3::SettingsFrame(transfer, block);
  return Exchange([&] {
    if (const HidManagerError status = WriteFrame(frame)) return status;
    if (!transfer.read) return ERR_NONE;
    Answer answer;
    const HidManagerError status =
        ReadAnswer(frame[0], kAnswerFilter, transfer.checkEcho, answer);
    if (status != ERR_NONE) return status;
    if (answer.size() < krt3::kFrameSize) return ERR_READ_REPORT;
    std::memcpy(block, answer.data(), krt3::kFrameSize);
    return ERR_NONE;
  });
}

HidManagerError Krt3CommandInterface::RunFileCommand(uint32_t mode,
                                                     const krt3::FileCommand& command,
                                                     bool readAnswer, uint8_t* block1,
                                                     uint8_t* block2) {
  return Exchange([&] {
    if (const HidManagerError status = WriteFrame(command.frame)) return status;
    if (!readAnswer) return ERR_NONE;
    Answer answer;
    HidManagerError status = ReadAnswer(command.frame[0], kAnswerFilter, true, answer);
    if (status != ERR_NONE) return status;
    status = krt3::FileAnswerStatus(command.answer, answer.data(), answer.size());
    if (status == krt3::kDeleteRefused) KVX_LOG_ERROR("", "Delete file failed in device");
    if (status != ERR_NONE) return status;
    if (!krt3::DecodeFileAnswer(mode, answer.data(), answer.size(), block1, block2)) {
      return ERR_READ_REPORT;
    }
    return ERR_NONE;
  });
}

HidManagerError Krt3CommandInterface::SetTest(const char* text) {
  if (text == nullptr || text[0] == '\0') return ERR_INVALID_PARAMETER;
  krt3::Frame frame = krt3::CommandFrame(krt3::kSetTest);
  std::memcpy(frame.data() + 1, text, strnlen(text, kTestTextChars));
  return Exchange([&] { return WriteFrame(frame); });
}
