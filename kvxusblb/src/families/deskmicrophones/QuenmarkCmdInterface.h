// The desk microphone's command channel: 64-byte request/answer frames over the device's HID
// path (QuenmarkFrames), under the exchange rules of QuenmarkExchange.
//
// Every operation that sends is one exchange: take the machine-wide command mutex, reopen the
// path (closing it first when open), exchange one request and its answer, close the path, leave
// the mutex. `Initialize` reads the firmware version, the model number and the serial number
// once (a failed read does not fail it); the stored getters answer from those without device
// access, and a successful set updates the stored value.
//
// Lock order: the device manager's lock, then the command mutex. The caller never holds the
// mutex while it sends a device message.
//
// Threads: one exchange at a time per object (the mutex serialises them, also across
// processes). Answers are read into buffers of the device's InputReportByteLength - 1 bytes.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "CommonLib/ScopedHandle2.h"
#include "device/HidInterface.h"
#include "device/command/CommandInterface.h"
#include "families/deskmicrophones/QuenmarkExchange.h"
#include "families/deskmicrophones/QuenmarkFrames.h"
#include "kvxusblb/HidManagerBase.h"

class QuenmarkCmdInterface : private HidInterface,
                             private kvxusb::quenmark::QuenmarkTransport {
 public:
  // Where the command mutex is taken and for how long (tests shorten the wait and use a name
  // of their own), and how long the identity reads wait before their second attempt.
  struct Settings {
    CommandInterface::MutexSettings mutex;
    DWORD retryWaitMs = 1000;
  };

  QuenmarkCmdInterface();
  explicit QuenmarkCmdInterface(const Settings& settings);
  ~QuenmarkCmdInterface() override;

  // Identifies the device at `path`: 1, or 0 when the path is too long, the mutex can't be
  // had or the path can't be opened.
  int Initialize(const char* path);
  // Closes the path (the next exchange reopens it).
  void Close();
  // A channel of its own to the same path, with the same settings and stored identity: the
  // upgrade thread's, which may outlive this object.
  std::unique_ptr<QuenmarkCmdInterface> SecondChannel() const;

  // ---- Stored at initialisation ----
  uint16_t GetZMRNumber() const { return m_wZMRNumber; }
  // The serial; 22 when it does not fit `size` bytes with its NUL.
  HidManagerError GetSerialNumber(char* buffer, size_t size) const;
  const char* SerialNumber() const { return m_szSerialNumber.data(); }
  void GetFirmwareVersion(uint16_t& major, uint16_t& minor) const {
    major = m_firmwareMajor;
    minor = m_firmwareMinor;
  }

  // ---- Commands ----
  HidManagerError SetZMRNumber(uint16_t model);
  // 22 without device access for a null text or one longer than 8 characters.
  HidManagerError SetSerialNumber(const char* text);
  HidManagerError SetDeviceConfiguration(const kvxusb::quenmark::ConfigurationValues& values);
  HidManagerError GetDeviceConfiguration(kvxusb::quenmark::ConfigurationValues& values);
  HidManagerError ResetToFactoryDefaults();
  // 0 when the device takes an image of `size` bytes; its refusal refined to 39-42.
  HidManagerError IsFWUpgradeAllowed(uint32_t size);
  // The caller's 64 bytes are the whole request (bytes 0 and 1 the pair the answer must
  // echo); the answer read replaces them, zero-padded, also when the exchange failed.
  HidManagerError SetTest(uint8_t* block);
  // One firmware chunk (QuenmarkExchange::SendFirmwareChunk); 0 also when the mutex or the
  // path can't be had.
  uint32_t UpgradeFirmware(const kvxusb::quenmark::Frame& request, bool wait);

 private:
  using Frame = kvxusb::quenmark::Frame;
  using QuenmarkExchange = kvxusb::quenmark::QuenmarkExchange;

  // QuenmarkTransport.
  bool WriteFrame(const Frame& request) override;
  bool ReadAnswer(std::vector<uint8_t>& answer) override;
  uint32_t TickCount() override;

  // Runs `body` as one exchange; 36 without the mutex, 10 when the path can't be opened.
  using ExchangeBody = std::function<HidManagerError(QuenmarkExchange& exchange)>;
  HidManagerError Exchange(const ExchangeBody& body);
  // One request; on success `decode` reads its answer (false: the answer was too short, 17).
  using AnswerDecoder = std::function<bool(const std::vector<uint8_t>& answer)>;
  HidManagerError Query(const Frame& request, const AnswerDecoder& decode);
  HidManagerError Command(const Frame& request);
  bool OpenDevice();

  // The initial reads, inside Initialize's hold.
  void ReadFirmwareVersion(QuenmarkExchange& exchange);
  void ReadModelNumber(QuenmarkExchange& exchange);
  void ReadSerialNumber(QuenmarkExchange& exchange);
  HidManagerError ReadInto(QuenmarkExchange& exchange, const Frame& request,
                           const AnswerDecoder& decode);

  const Settings m_settings;
  char m_szPath[MAX_PATH] = {};
  bool m_bOpen = false;
  ScopedHandle2 m_hCmdMutex;
  uint16_t m_firmwareMajor = 0;
  uint16_t m_firmwareMinor = 0;
  uint16_t m_wZMRNumber = 0;
  kvxusb::quenmark::SerialText m_szSerialNumber{};
};
