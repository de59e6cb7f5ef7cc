// The command channel of a second- or third-generation hand microphone: the nine-byte
// request/answer protocol over the device's HID path.
//
// Every operation is one exchange: take the machine-wide command mutex, open the path, write
// the command (and read and validate its answer when it is a query), close the path, leave the
// mutex. The exchange rules (which unsolicited reports are read over, when a query is written
// again, the status of each outcome) are CommandExchange's; this class is its transport.
// `Initialize` identifies the model variant and reads the model number, serial number and
// firmware versions once; the stored getters answer from those without device access.
//
// Lock order: the device manager's lock, then the command mutex. The caller never holds the
// mutex while it sends a device message, and never runs an exchange inside the device list's
// lock: an exchange may wait up to the mutex's time-out for another process.
//
// Threads: one exchange at a time per object (the mutex serialises them, also across
// processes). Answers are read into buffers of the device's InputReportByteLength - 1 bytes.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "CommonLib/ScopedHandle2.h"
#include "device/HidInterface.h"
#include "device/command/CmdMutex.h"
#include "device/command/CommandAnswer.h"
#include "device/command/CommandAnswers.h"
#include "device/command/CommandExchange.h"
#include "device/command/CommandPayload.h"
#include "device/command/CommandRequests.h"
#include "device/command/DeviceIdentity.h"
#include "device/command/LedStates.h"
#include "device/command/SerialText.h"
#include "kvxusblb/DeviceRecords.h"
#include "kvxusblb/HidManagerBase.h"

class CommandInterface : private HidInterface, private kvxusb::CommandTransport {
 public:
  // Where the command mutex is taken and for how long an exchange waits for it (tests
  // shorten the wait and use a name of their own).
  struct MutexSettings {
    const wchar_t* name = CmdMutex::kName;
    DWORD waitMs = CmdMutex::kWaitMs;
    const CmdMutexCalls* calls = nullptr;  // null: the real ones
  };

  // The shortest input and output report that carries a command frame (report id + 9 bytes).
  static constexpr size_t kFrameReportLength = 1 + kvxusb::kCommandSize;

  CommandInterface();
  explicit CommandInterface(const MutexSettings& mutex);
  ~CommandInterface() override;

  // Identifies the device at `path` (family hint 2: its firmware version is not read). 1 on
  // success; 0 when the mutex or the path can't be had or the reports can't carry a frame.
  int Initialize(const char* path, uint32_t familyHint);
  // A second channel to the same device, for a thread that must not share this object (the
  // firmware upgrade's): the path, mutex settings, identity and versions of this one, with no
  // exchange of its own yet. Each of its exchanges opens the path itself, under the mutex.
  std::unique_ptr<CommandInterface> SecondChannel() const;

  // Closes the channel a failed exchange left open (a successful one closes it itself). Not
  // while another thread may run an exchange: the owner's close has stopped its threads.
  void CloseDevice();

  // ---- Stored at initialisation ----
  uint32_t GetZMRNumber() const { return m_wZMRNumber; }
  const char* GetSerialNumber() const { return m_szSerialNumber.data(); }
  const kvxusb::FirmwareVersions& GetFirmwareVersion() const { return m_firmware; }
  uint8_t GetAdvancedDeviceFlags() const { return m_identity.advancedFlags; }
  const kvxusb::DeviceIdentity& GetIdentity() const { return m_identity; }
  USHORT GetProductId() const { return GetAttributes().ProductID; }

  // ---- Identity ----
  HidManagerError SetZMRNumber(uint32_t model);
  HidManagerError SetSerialNumber(const char* text);
  HidManagerError SendZMRInfo();
  HidManagerError UpdateRCFirmwareVersion(uint16_t& remoteControl);

  // ---- Plain commands ----
  HidManagerError SetTest(uint8_t value);
  HidManagerError IdentifyDevice();
  HidManagerError ResetToFactoryDefaults();
  HidManagerError SetUpgradeMode();
  HidManagerError SetKeyboardMode(uint8_t mode);
  HidManagerError SetTL2Mode(uint8_t mode);
  HidManagerError WriteCodepage(uint8_t a, uint8_t b, uint8_t c);
  // A state of 101 clears every LED; 0..3 set the LED's field; anything else writes nothing
  // and gives 0 (a larger value would spill into the neighbouring LED's bits).
  HidManagerError SetLED(uint32_t led, uint32_t offset, uint32_t state);

  // ---- Buttons ----
  HidManagerError GetButtonEvent(uint32_t button, uint32_t& event);
  HidManagerError GetBarcodeTriggerButton(uint32_t button, bool& trigger);
  HidManagerError SetButtonEvent(uint32_t button, uint32_t event);
  HidManagerError SetBarcodeTriggerButton(uint32_t button, bool on);
  HidManagerError GetButtonKeyboardEvent(uint32_t button, kvxusb::requests::KeyValues& keys);
  HidManagerError SetButtonKeyboardEvent(uint32_t button, const kvxusb::requests::KeyValues& keys);
  HidManagerError GetButtonBrowserEvent(uint32_t button, kvxusb::answers::BrowserEvent& event);
  HidManagerError SetButtonBrowserEvent(uint32_t button, const kvxusb::requests::KeyValues& keys,
                                        bool flag);
  HidManagerError GetButtonNewModesEvent(uint32_t mode, uint32_t button,
                                         kvxusb::answers::NewModesEvent& event);
  HidManagerError SetButtonNewModesEvent(uint32_t mode, uint32_t button,
                                         const kvxusb::requests::KeyValues& keys, bool flag);
  HidManagerError GetLastButtonEvents(std::array<uint8_t, 8>& events);

  // ---- Configuration and status ----
  HidManagerError GetDeviceConfiguration(uint8_t& flags);
  HidManagerError GetTrackballSensitivity(uint8_t& sensitivity);
  HidManagerError SetDeviceConfiguration(uint8_t flags);
  HidManagerError SetTrackballSensitivity(uint32_t sensitivity);
  // 0, 1, 2 and 255 are valid and come back unchanged; any other value gives 255.
  static uint32_t GetValidTrackBallSensitivity(uint32_t sensitivity);
  // The third generation's whole configuration record, under one hold of the mutex. The set
  // validates the record before its first write, so a refused record changes nothing.
  HidManagerError GetDeviceConfigurationTL3(KVXUSB_DeviceConfiguration& record);
  HidManagerError SetDeviceConfigurationTL3(const KVXUSB_DeviceConfiguration& record);
  HidManagerError GetKeyboardMode(uint8_t& mode);
  HidManagerError GetTL2Mode(uint8_t& mode);
  HidManagerError GetTrkballQuality(uint8_t& quality);
  HidManagerError GetDeviceStatus(KVXUSB_DeviceStatus& status);
  // a in/out, b in/out, c out: the code-page values of the page that starts with `a`.
  HidManagerError ReadCodepage(uint8_t& a, uint8_t& b, uint8_t& c);
  // Sends the caller's 9-byte payload as a query; the validated answer replaces the block
  // (at most the smaller of answer and block is copied).
  HidManagerError TransferSettings(uint8_t* block, size_t size);

  // ---- Firmware ----
  HidManagerError IsFWUpgradeAllowed(uint32_t size);
  HidManagerError TransferFWData(const kvxusb::CommandPayload& chunk, bool waitForAcknowledgement);
  HidManagerError TransferChecksum();
  HidManagerError GetFirmwareHistory(std::array<std::array<uint8_t, 8>, 8>& records,
                                     uint32_t& count);

 private:
  // CommandTransport.
  bool WriteCommand(const kvxusb::CommandPayload& command) override;
  bool ReadAnswer(std::vector<uint8_t>& answer) override;
  uint32_t TickCount() override;

  // Runs `body` (given the exchange) as one exchange; ERR_DEVICE_BUSY without the mutex,
  // ERR_DEVICE_NOT_OPEN when the path can't be opened. The channel is closed on success and
  // stays open after a failure until the next exchange reopens it.
  using ExchangeBody = std::function<HidManagerError(kvxusb::CommandExchange& exchange)>;
  HidManagerError Exchange(const ExchangeBody& body);
  HidManagerError QueryOnce(const kvxusb::CommandPayload& query,
                            std::optional<kvxusb::CommandAnswer>& answer);
  HidManagerError WriteOnce(const kvxusb::CommandPayload& command);
  // A request a caller's values could not build: ERR_INVALID_PARAMETER, nothing written.
  HidManagerError WriteBuilt(const std::optional<kvxusb::CommandPayload>& command);
  bool OpenDevice();
  bool CanCarryFrame() const;

  // Identification, inside Initialize's hold.
  void IdentifyVariant(kvxusb::CommandExchange& exchange);
  void ReadUSBSerialForDeviceIdentification();
  void ReadVersionsAndNumbers(kvxusb::CommandExchange& exchange, uint32_t familyHint);
  void LogIdentity() const;

  HidManagerError ChangePremiumModel(uint32_t model);
  bool HasConfigurationA4() const;
  HidManagerError ReadPremiumConfiguration(kvxusb::CommandExchange& exchange,
                                           KVXUSB_DeviceConfiguration& record);
  HidManagerError WritePremiumConfiguration(kvxusb::CommandExchange& exchange,
                                            const KVXUSB_DeviceConfiguration& record);
  HidManagerError QueryButtonEvent(uint32_t button, kvxusb::answers::ButtonEvent& event);
  // The per-button key query of `code`, its answer decoded; ERR_INVALID_PARAMETER for a button
  // it can't carry.
  template <typename Decoded>
  using KeysDecoder = std::optional<Decoded> (*)(const uint8_t* data, size_t length);
  template <typename Decoded>
  HidManagerError QueryButtonKeys(KVXUSB_CMD code, uint32_t button, KeysDecoder<Decoded> decoder,
                                  Decoded& decoded);
  HidManagerError QueryConfiguration(kvxusb::answers::Configuration& configuration);
  // A query without data whose answer is one byte at `index`.
  HidManagerError QueryByte(KVXUSB_CMD code, size_t index, uint8_t& value);

  const MutexSettings m_mutexSettings;
  char m_szPath[MAX_PATH] = {};
  bool m_bOpen = false;
  ScopedHandle2 m_hCmdMutex;
  kvxusb::LedStates m_ledStates;
  kvxusb::DeviceIdentity m_identity;
  uint32_t m_wZMRNumber = 0;
  kvxusb::SerialText m_szSerialNumber{};
  kvxusb::FirmwareVersions m_firmware;
};
