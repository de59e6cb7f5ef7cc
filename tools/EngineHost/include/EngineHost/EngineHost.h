// A test double of the client engine: loads the plug-in library by path, calls `Load` and the
// driver procedures, delivers packets through the registered data-arrival procedure and polls,
// all on one engine thread; offers an ICA window on a thread of its own; records every chunk
// the plug-in writes and every misuse of the output buffer; and fails its answers on demand.
//
// Every public operation may be called from any thread; the calls into the plug-in are made on
// the engine thread and the caller waits for them.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "EngineHost/EngineOptions.h"
#include "EngineHost/EngineThread.h"
#include "EngineHost/IcaWindow.h"
#include "EngineHost/WrittenChunk.h"
#include "VdSdk/VdEngine.h"

namespace enginehost {

// One engine call the plug-in made.
struct EngineCallRecord {
  uint16_t function = 0;
  uint32_t informationClass = 0;
  uint32_t recordLength = 0;
  uint16_t sizeArgument = 0;
  int status = 0;
};

class EngineHost {
 public:
  explicit EngineHost(EngineOptions options = {});
  // Closes the driver when it is open, destroys the ICA window, calls the unload procedure and,
  // with EngineOptions::unloadOnExit, frees the library.
  ~EngineHost();

  EngineHost(const EngineHost&) = delete;
  EngineHost& operator=(const EngineHost&) = delete;

  // The options in use; changes apply to the next engine call of the plug-in.
  EngineOptions Options() const;
  void SetOptions(const EngineOptions& options);

  // LoadLibrary, `Load` and the load procedure. 0, the status of `Load`, or
  // VD_STATUS_INVALID_PARAMETER when the library or its entry is missing (error() says which).
  int LoadPlugin(const std::wstring& path);
  // The same with a `Load` entry of this process (a plug-in linked into the test program).
  int LoadEntry(VdLoadFn load);
  const std::string& LoadError() const { return m_loadError; }
  HMODULE Module() const { return m_module; }

  // The driver procedures.
  int Open();
  int Close();
  int Poll();
  // DriverInfo with a buffer of `byteCount` bytes that starts filled with `fill`; the buffer and
  // the byte count after the call come back.
  int Info(uint16_t byteCount, std::vector<uint8_t>& buffer, uint16_t& byteCountAfter,
           uint8_t fill = 0xCC);
  int QueryInformation(VdInformation* info, uint16_t* size);
  int SetInformation(VdInformation* info, uint16_t* size);
  int QueryLastError(VdLastErrorRecord& record);
  // Any slot of the procedure table with raw arguments.
  int CallProcedure(uint16_t slot, void* record, uint16_t* size);

  // Delivers one packet through the registered data-arrival procedure. VD_STATUS_INVALID_PARAMETER
  // without a registered hook or for a packet longer than 65535 bytes.
  int Deliver(const std::vector<uint8_t>& packet);
  // How long the polls of PollUntilNoData may go on without a chunk being written.
  static constexpr std::chrono::milliseconds kDefaultStallLimit{30000};
  // Polls until the plug-in reports no data (returns 21), however many polls that takes, or until
  // `stallLimit` passed without any chunk written (returns the last status).
  int PollUntilNoData(std::chrono::milliseconds stallLimit = kDefaultStallLimit);
  // Delivers and then polls until no data; the status of PollUntilNoData, or Deliver's failure.
  int DeliverAndDrain(const std::vector<uint8_t>& packet);
  // Pumps the engine thread's messages and polls until no data, again and again for `ms`.
  void PumpAndPoll(unsigned ms);

  // The ICA window (null when there is none).
  IcaWindow* Window() { return m_window.get(); }
  // Destroys the ICA window on its thread; false when there was none.
  bool DestroyIcaWindow();

  // Failures of the output-buffer procedures.
  void FailReserve(int times, int status = VD_STATUS_ERROR_RETRY);
  void FailAppendHeader(int times, int status = VD_STATUS_ERROR_RETRY);
  void FailAppend(int times, int status = VD_STATUS_ERROR_RETRY);
  void FailWrite(int times, int status = VD_STATUS_ERROR_RETRY);

  // What the plug-in wrote, in order; Take... empties the record.
  std::vector<WrittenChunk> Written() const;
  std::vector<WrittenChunk> TakeWritten();
  // Concatenation of the data of every chunk written so far.
  std::vector<uint8_t> WrittenBytes() const;
  // Every OutBufReserve size asked for, failed ones included (with EngineOptions::keepWritten).
  std::vector<uint16_t> Reservations() const;
  // Chunks written so far, kept or not.
  uint64_t ChunksWritten() const;
  // Called on the engine thread for every chunk written (with EngineOptions::keepWritten off,
  // the chunk's storage is reused once the observer returns).
  void SetChunkObserver(std::function<void(const WrittenChunk&)> observer);
  // Misuses of the engine interface seen so far (texts).
  std::vector<std::string> Violations() const;
  // Engine calls made so far.
  std::vector<EngineCallRecord> EngineCalls() const;
  void ClearRecords();

  // What the plug-in registered.
  bool WriteHookRegistered() const;
  std::string OpenedChannelName() const;
  uint16_t ChannelNumber() const;
  VdDriverRecord& DriverRecord() { return m_driver; }

  // Runs a function on the engine thread.
  void RunOnEngineThread(const std::function<void()>& function) { m_engine.Run(function); }

 private:
  struct OutputState {
    bool reserved = false;
    bool headerAppended = false;
    WrittenChunk chunk;
  };

  static int EngineCall(VdDriverRecord* driver, uint16_t function, VdInformation* info,
                        uint16_t* size);
  static int OutBufReserve(void* context, uint16_t size);
  static int AppendVdHeader(void* context, uint16_t channel, uint16_t size);
  static int OutBufAppend(void* context, const uint8_t* data, uint16_t size);
  static int OutBufWrite(void* context);

  int AnswerEngineCall(uint16_t function, VdInformation* info, uint16_t* size);
  int AnswerOpenChannel(VdInformation& info, const EngineOptions& options);
  int AnswerWriteHook(VdInformation& info, const EngineOptions& options);
  int AnswerIcaWindow(VdInformation& info, const EngineOptions& options);
  bool ConsumeFailure(FailureCount& failure, int& status);
  void Violation(const std::string& text);
  void CheckEngineThread(const char* procedure);
  int CallOnEngine(uint16_t slot, void* record, uint16_t* size);
  int CallLoad(VdLoadFn load);  // engine thread

  EngineThread m_engine;
  std::unique_ptr<IcaWindow> m_window;
  HMODULE m_module = nullptr;
  std::string m_loadError;
  const VdDriverProcedure* m_procedures = nullptr;
  uint16_t m_procedureCount = 0;
  VdDriverRecord m_driver{};
  bool m_open = false;

  mutable std::mutex m_lock;  // everything below
  EngineOptions m_options;
  FailureCount m_failReserve, m_failHeader, m_failAppend, m_failWrite;
  OutputState m_output;
  std::vector<uint8_t> m_spareChunkData;  // with keepWritten off: the last chunk's storage
  std::vector<WrittenChunk> m_written;
  uint64_t m_chunksWritten = 0;
  std::vector<uint16_t> m_reservations;
  std::vector<std::string> m_violations;
  std::vector<EngineCallRecord> m_calls;
  std::function<void(const WrittenChunk&)> m_observer;
  std::string m_channelName;
  bool m_hookRegistered = false;
  void* m_pVdData = nullptr;
  VdDataArrivalFn m_dataArrival = nullptr;
  uint16_t m_hookChannel = 0;
};

}  // namespace enginehost
