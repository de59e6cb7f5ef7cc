// The wireless microphone's command channel: 64-byte request/answer frames over the device's
// HID path (TlaFrames), under the exchange rules of TlaExchange.
//
// Every operation that sends is one exchange: take the machine-wide command mutex, reopen the
// path (closing it first when open), send one request (and read its answer for a query),
// close the path, leave the mutex. Nothing is stored from the device except the LED state
// bytes, which the LED command always sends as a pair.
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
#include "families/handmicrophones/TlaExchange.h"
#include "families/handmicrophones/TlaFrames.h"
#include "families/handmicrophones/TlaLedStates.h"
#include "kvxusblb/DeviceRecords.h"
#include "kvxusblb/HidManagerBase.h"

class TLACmdInterface : private HidInterface, private kvxusb::tla::TlaTransport {
 public:
  using MutexSettings = CommandInterface::MutexSettings;

  TLACmdInterface();
  explicit TLACmdInterface(const MutexSettings& mutex);
  ~TLACmdInterface() override;

  // Stores `path` and opens it once to see that it can be: 1, or 0 when the path is too
  // long, the mutex can't be had or the path can't be opened. The path is closed again.
  int Initialize(const char* path);
  void Close();
  // A channel of its own to the same path and mutex: the upgrade thread's, which may outlive
  // this object.
  std::unique_ptr<TLACmdInterface> SecondChannel() const;

  // ---- Identity ----
  HidManagerError GetZMRNumber(uint16_t& model);
  HidManagerError SetZMRNumber(uint16_t model);
  HidManagerError GetSerialNumber(kvxusb::tla::SerialText& serial);
  // The first 8 characters go out; 22 without device access for a null text.
  HidManagerError SetSerialNumber(const char* text);
  HidManagerError GetFirmwareVersion(kvxusb::tla::FirmwareVersion& version);

  // ---- LEDs, buttons, identify ----
  // A refused state (TlaLedStates) sends nothing and gives 0.
  HidManagerError SetLED(uint32_t led, uint32_t kind, uint32_t state);
  HidManagerError GetButtonEvent(uint8_t button, kvxusb::tla::ButtonEvent& event);
  // Reads the current event first; the one already held is not written again (0). The
  // device's flag is kept. 22 for button 18 or more.
  HidManagerError SetButtonEvent(uint8_t button, uint8_t event);
  HidManagerError IdentifyDevice();

  // ---- Configuration and status ----
  // Fills the mapped fields of `record` (the others are left alone).
  HidManagerError GetDeviceConfiguration(KVXUSB_DeviceConfiguration& record);
  // 22 without device access for a record the device can't hold.
  HidManagerError SetDeviceConfiguration(const KVXUSB_DeviceConfiguration& record);
  HidManagerError GetDeviceStatus(kvxusb::tla::DeviceStatus& status);
  // 22 without device access for a null text; at most 63 characters go out.
  HidManagerError SetTest(const char* text);

  // ---- Firmware upgrade ----
  // 0 allowed, 35 refused, or the exchange's failure.
  HidManagerError IsFWUpgradeAllowed();
  // One chunk of at most 63 bytes, zero-padded: 0 or the write's failure.
  HidManagerError SendFirmwareChunk(const uint8_t* chunk, size_t size);
  // 0 confirmed, 10 not confirmed, or the exchange's failure.
  HidManagerError Checksum();

 private:
  using Frame = kvxusb::tla::Frame;
  using TlaExchange = kvxusb::tla::TlaExchange;

  // TlaTransport.
  bool WriteFrame(const Frame& request) override;
  bool ReadAnswer(std::vector<uint8_t>& answer) override;
  uint32_t TickCount() override;

  // Runs `body` as one exchange; 36 without the mutex, 10 when the path can't be opened.
  using ExchangeBody = std::function<HidManagerError(TlaExchange& exchange)>;
  HidManagerError Exchange(const ExchangeBody& body);
  // One query; on success `decode` reads its answer (false: the answer was too short, 17).
  using AnswerDecoder = std::function<bool(const std::vector<uint8_t>& answer)>;
  HidManagerError Query(const Frame& request, const AnswerDecoder& decode);
  HidManagerError Command(const Frame& request);
  bool OpenDevice();

  const MutexSettings m_mutexSettings;
  char m_szPath[MAX_PATH] = {};
  bool m_bOpen = false;
  ScopedHandle2 m_hCmdMutex;
  kvxusb::tla::TlaLedStates m_ledStates;
};
