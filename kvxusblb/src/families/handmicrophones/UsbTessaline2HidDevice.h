// The second-generation hand microphone: buttons, LEDs and identity over the nine-byte command
// channel of the same HID path its reports arrive on.
//
// The device is identified once, on the first open after arrival or a close (model number,
// serial number); the model chooses the button mapper (Classic style, or US style on the US
// models), whether the record button's sequence is on and whether the code page exists. The
// button table is fixed: the device's own assignments live in the device.
//
// Reports: buttons (kind 0x80, or the raw button mask in raw mode) and barcodes (0x85, collected
// until the text ends; the message's dwParam2 is the text's length). A report too short for
// its kind is dropped with a log.
//
// Threads: reports are handled on the reader thread; the operations run on the caller's thread
// under the device manager's lock, every command under the machine-wide command mutex. The
// record-sequence and direct-mode switches are shared by both (atomic in the mapper).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "device/FamilyDescriptor.h"
#include "device/SequenceButtonMapper.h"
#include "device/command/CommandInterface.h"
#include "families/handmicrophones/BarcodeAssembler.h"
#include "families/handmicrophones/ButtonReplay.h"
#include "families/handmicrophones/MicrophoneReports.h"
#include "families/handmicrophones/UsbTessalineHidDevice.h"

class UsbTessaline2HidDevice : public UsbTessalineHidDevice,
                               protected SequenceButtonMapper::Device {
  static constexpr ButtonDefault kButtons[] = {
      {1, 6},   {2, 2},   {3, 20},  {4, 14},  {5, 12},  {6, 10},  {7, 8},   {8, 42},  {9, 0},
      {10, 0},  {11, 22}, {12, 44}, {13, 46}, {14, 48}, {15, 50}, {16, 18}, {17, 40}};
  static constexpr uint32_t kDeviceType = 2;

 public:
  // "5276" is the type name of a model without a name of its own.
  static constexpr FamilyDescriptor kFamily =
      DescribeFamily("UsbTessaline2HidDevice", "5276", kDeviceType, 1, 17, kButtons);

  UsbTessaline2HidDevice();
  ~UsbTessaline2HidDevice() override = default;

  BOOL OpenHidDevice(const char* path, DWORD deviceInstance, BOOL overlapped) override;  // 1
  BOOL CloseHidDevice() override;                                            // 3
  uint32_t GetDeviceId() override;                                           // 6
  const char* GetDeviceTypeName() override;                                  // 10
  HidManagerError SetLedMode(uint32_t ledMode) override;                     // 11
  // LED patterns for the application's states; 13 (identify) is not supported.
  HidManagerError DisplayState(uint32_t state) override;                     // 12
  HidManagerError SetCommandMode(uint32_t command, uint32_t mode) override;  // 13
  // Buttons 1..18 are accepted and nothing is stored: the table is fixed.
  HidManagerError AssignButtonToMessage(uint32_t button, uint32_t message,
                                        uint32_t third) override;           // 14
  BOOL SaveDeviceData(HKEY key) override;                                    // 21
  BOOL LoadDeviceData(HKEY key) override;                                    // 22
  HidManagerError SetDirectMode(uint32_t on) override;                       // 24
  HidManagerError GetDirectMode(uint32_t* pOn) override;                     // 25
  HidManagerError GetZMRNumber(uint16_t* pNumber) override;                  // 28
  // The stored number changes only when the device took the new one.
  HidManagerError SetZMRNumber(uint16_t number) override;                    // 29
  HidManagerError GetSerialNumber(char* buffer, uint32_t size) override;     // 32
  // Exactly 8 characters, zero-padded; on success also the stored serial.
  HidManagerError SetSerialNumber(const char* serial) override;              // 33
  HidManagerError SetTest(uint32_t value) override;                          // 34
  HidManagerError SetLED(uint32_t led, uint32_t offset, uint32_t state) override;  // 39
  HidManagerError AssignButtonToEvent(ConfigButtons button, ConfigEvents event) override;  // 40
  HidManagerError GetButtonEvent(ConfigButtons button, ConfigEvents* pEvent) override;     // 41
  // Devices below HID version 551 have no TL2 mode: logged, 0, nothing sent.
  HidManagerError SetTL2Mode(uint32_t mode) override;                        // 46
  HidManagerError GetTL2Mode(uint32_t* pMode) override;                      // 47
  HidManagerError SetBarcodeTriggerButton(ConfigButtons button, int32_t on) override;   // 58
  HidManagerError GetBarcodeTriggerButton(ConfigButtons button, int32_t* pOn) override;  // 59
  // The record form holds the flags word's bits in its flag fields and the trackball
  // sensitivity at offset 0.
  HidManagerError GetDeviceConfiguration(_KVXUSB_DeviceConfiguration* pConfig) override;  // 60
  HidManagerError GetDeviceConfiguration(uint32_t* pFlags) override;         // 61
  HidManagerError SetDeviceConfiguration(_KVXUSB_DeviceConfiguration config) override;  // 62
  HidManagerError SetDeviceConfiguration(uint32_t flags) override;           // 63
  // Devices from HID version 265 on.
  HidManagerError SetTrackballSensitivity(TrackballSensitivity sensitivity) override;  // 64
  HidManagerError GetTrackballSensitivity(TrackballSensitivity* pSensitivity) override;  // 67
  // Only the models with a code page.
  HidManagerError WriteCodepage(uint16_t first, uint16_t second, uint8_t third) override;  // 68
  HidManagerError ReadCodepage(uint16_t* pFirst, uint16_t* pSecond,
                               uint8_t* pThird) override;                    // 69
  // The block's first 9 bytes are sent as a query; the answer replaces them.
  HidManagerError TransferSettings(uint32_t code, uint8_t* pBlock) override;  // 71
  BOOL MapButtonAndSendMessage(uint32_t usage, BOOL pressed, uint32_t* pMessage) override;  // 75
  BOOL HandleDeviceReport() override;                                        // 81
  // Identifies the device over the command channel; 1 on success.
  virtual BOOL Initialize();                                                 // 85
  // One button report: in raw mode the button mask, else releases, then new presses, through
  // the model's mapper.
  virtual BOOL HandleButtonEvents(const kvxusb::ButtonBytes& bytes);         // 86

  uint32_t GetSequenceEnabled() const { return m_sequence.SequenceEnabled(); }
  bool UsesUsMapper() const { return !m_classicMapper; }
  bool HasCodepage() const { return m_codepage; }

 protected:
  // SequenceButtonMapper::Device
  uint32_t ButtonTableMessage(uint32_t usage) override;
  void SendButtonMessage(uint32_t message) override;
  void SendRecordSequence() override;
  void SendReleaseSequence() override;
  void RememberPlayState(uint32_t message) override;

  // The messages the live mapper would send for the recorded button pairs (the device's last
  // button events), in sending order; nothing is sent. The replay keeps its own playing,
  // multi-change, remembered-message and play-state values between calls and uses the live
  // button table, mapper style, record-sequence switch and direct mode.
  std::vector<uint16_t> ReplayButtonEvents(const std::array<uint8_t, 8>& events);

  // HandleButtonEvents without its guard: the count of new presses, none in raw mode.
  std::optional<uint32_t> WalkButtonReport(const kvxusb::ButtonBytes& bytes);

  // A barcode report: the text, once complete, goes out with its length as dwParam2.
  void HandleBarcodeEvents(const uint8_t* report, size_t length);

  CommandInterface m_hidCommandInterface;
  uint16_t m_wZMRNumber = 0;
  char m_szSerialNumber[9] = {};
  bool m_classicMapper = true;
  bool m_codepage = false;
  SequenceButtonMapper m_sequence;
  SequenceButtonMapper::Profile m_profile;

 private:
  // Whether the model's record button keeps its plain message (no record sequence).
  bool KeepsPlainRecordButton() const;
  void ApplyModelSettings();
  void HandleRawButtons(const kvxusb::ButtonBytes& bytes);

  bool m_needsInitialize = true;
  kvxusb::ButtonStates m_previousButtons = {};
  kvxusb::BarcodeAssembler m_barcode;
  kvxusb::ButtonReplay m_replay;
};
