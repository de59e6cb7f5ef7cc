// The command channel of the recorders with a command collection (Krt3HidDevice,
// Krt4HidDevice): 64-byte frames over the recorder's HID path (report id 0, then the frame).
//
// Every operation is one exchange: take the machine-wide command mutex, open the path (closing
// it first when open), write the command and, for a query, read its answer over the button and
// status reports the recorder sends in between (for up to 2000 ms), close the path after a
// successful exchange, leave the mutex. Status codes: 18 a failed write, 17 a failed read or an
// answer that does not echo the command (or is too short for what is read from it), 36 busy.
//
// Initialize reads the identity record once; the getters answer from it without device access.
// The serial number is kept whole (a u32 has up to 10 decimal digits). The setters change the
// stored identity only after the whole record was written, so a failed set leaves nothing for
// a later set to write.
//
// Lock order: the device manager's lock, then the command mutex. The caller never holds the
// mutex while it sends a device message.
//
// Threads: one exchange at a time per object (the mutex serialises them, also across
// processes).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CommonLib/ScopedHandle2.h"
#include "device/HidInterface.h"
#include "device/command/CmdMutex.h"
#include "families/recorders/Krt3FileCommands.h"
#include "families/recorders/Krt3Protocol.h"
#include "kvxusblb/HidManagerBase.h"

class Krt3CommandInterface : private HidInterface {
 public:
  // Where the command mutex is taken and for how long an exchange waits for it.
  struct MutexSettings {
    const wchar_t* name = CmdMutex::kName;
    DWORD waitMs = CmdMutex::kWaitMs;
  };
  // How long button and status reports are read over before an answer counts as missing.
  static constexpr DWORD kReadOverMs = 2000;
  // Which answers are such reports, and the text logged for each one read over.
  struct EventFilter {
    bool (*isEvent)(uint8_t code);
    const char* logText;
  };

  Krt3CommandInterface();
  explicit Krt3CommandInterface(const MutexSettings& mutex);
  ~Krt3CommandInterface() override;

  // Reads the identity of the recorder at `path`. 1 on success (a failed read of the identity
  // gives 0 too); 0 when the path can't be opened or carry a frame.
  int Initialize(const char* path);
  void Close();

  // ---- Stored at initialisation ----
  uint16_t GetZMRNumber() const { return m_identity.model; }
  // The serial number as decimal text, whole.
  const std::string& GetSerialNumber() const { return m_serialText; }
  const char* GetProductString() const { return m_identity.product.data(); }
  uint8_t GetFeatureIdentifier() const { return m_identity.feature; }
  const char* GetFirmwareVersion() const { return m_firmwareText; }
  uint8_t GetFirmwareNumber() const { return m_identity.firmwareNumber; }

  // ---- Identity (22 for a value the record can't carry, nothing written) ----
  HidManagerError SetZMRNumber(uint16_t model);
  HidManagerError SetSerialNumber(const char* text);
  HidManagerError SetProductString(const char* text);
  HidManagerError SetFeatureIdentifier(uint32_t identifier);

  // ---- Commands ----
  HidManagerError SetLed(uint32_t led, uint32_t state);
  // A write-only command.
  HidManagerError SendCommand(uint8_t command);
  // The clock frame: started, filled value by value, written whole after the sixth.
  void StartClock();
  HidManagerError PutClockValue(int32_t position, uint32_t value, bool last);
  HidManagerError WriteCodepage(uint8_t a, uint8_t b, uint8_t c);
  HidManagerError ReadCodepage(uint8_t id, uint8_t& a, uint8_t& b, uint8_t& c);
  // A settings transfer of the caller's 64-byte block; a read copies the answer back into it.
  HidManagerError TransferSettings(const krt3::SettingsTransfer& transfer, uint8_t* block);
  // A file command already built; `readAnswer` false: written only.
  HidManagerError RunFileCommand(uint32_t mode, const krt3::FileCommand& command, bool readAnswer,
                                 uint8_t* block1, uint8_t* block2);
  HidManagerError SetTest(const char* text);

 private:
  using Answer = std::vector<uint8_t>;
  using ExchangeBody = std::function<HidManagerError()>;

  HidManagerError Exchange(const ExchangeBody& body);
  bool OpenDevice();
  void CloseDevice();
  bool CanCarryFrame() const;
  HidManagerError WriteFrame(const krt3::Frame& frame);
  bool ReadOne(Answer& answer);
  // Reads the answer to `command`, over the reports `filter` names (for up to kReadOverMs).
  HidManagerError ReadAnswer(uint8_t command, const EventFilter& filter, bool checkEcho,
                             Answer& answer);
  HidManagerError Query(const krt3::Frame& frame, Answer& answer);
  HidManagerError WriteIdentity(const krt3::Identity& identity);
  void StoreIdentity(const krt3::Identity& identity);

  const MutexSettings m_mutexSettings;
  char m_szPath[MAX_PATH] = {};
  bool m_bOpen = false;
  ScopedHandle2 m_hCmdMutex;
  krt3::Identity m_identity;
  std::string m_serialText;
  char m_firmwareText[krt3::kFirmwareTextChars + 1] = {};
  uint8_t m_ledMask = 0xFF;
  krt3::ClockFrame m_clock;
};
