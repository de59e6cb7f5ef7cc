#include "EngineHost/EngineHost.h"

#include <chrono>
#include <cstring>

namespace enginehost {
namespace {

// The plug-in reads neither record; the engine passes something of a plausible size.
struct OpaqueRecord {
  uint8_t bytes[32] = {};
};

std::string ChannelNameFrom(const char* name) {
  if (!name) return std::string();
  size_t length = 0;
  while (length < 16 && name[length] != '\0') ++length;
  return std::string(name, length);
}

}  // namespace

EngineHost::EngineHost(EngineOptions options) : m_options(options) {
  m_driver.channelMask = options.channelMask;
  m_driver.engine = this;
  if (options.createIcaWindow) m_window = std::make_unique<IcaWindow>();
}

EngineHost::~EngineHost() {
  try {
    if (m_open) Close();
  } catch (...) {
  }
  m_window.reset();
  try {
    if (m_procedures && m_procedureCount > VD_PROC_UNLOAD) {
      CallOnEngine(VD_PROC_UNLOAD, nullptr, nullptr);
    }
    if (m_module && Options().unloadOnExit) {
      m_engine.Run([this] { FreeLibrary(m_module); });
    }
  } catch (...) {
  }
}

EngineOptions EngineHost::Options() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_options;
}

void EngineHost::SetOptions(const EngineOptions& options) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_options = options;
  m_driver.channelMask = options.channelMask;
}

int EngineHost::LoadPlugin(const std::wstring& path) {
  int status = VD_STATUS_INVALID_PARAMETER;
  m_engine.Run([&] {
    m_module = LoadLibraryW(path.c_str());
    if (!m_module) {
      m_loadError = "LoadLibrary failed with error " + std::to_string(GetLastError());
      return;
    }
    auto load = reinterpret_cast<VdLoadFn>(
        reinterpret_cast<void*>(GetProcAddress(m_module, VD_LOAD_ENTRY_NAME)));
    if (!load) {
      m_loadError = "the library exports no \"Load\"";
      return;
    }
    status = CallLoad(load);
  });
  return status;
}

int EngineHost::LoadEntry(VdLoadFn load) {
  int status = VD_STATUS_INVALID_PARAMETER;
  m_engine.Run([&] { status = CallLoad(load); });
  return status;
}

int EngineHost::CallLoad(VdLoadFn load) {
  if (!load) {
    m_loadError = "no Load entry";
    return VD_STATUS_INVALID_PARAMETER;
  }
  VdLoadRecord record{};
  record.recordSize = sizeof(record);
  record.engineCall = &EngineHost::EngineCall;
  int status = load(&record);
  if (status != VD_STATUS_SUCCESS) {
    m_loadError = "Load returned " + std::to_string(status);
    return status;
  }
  if (!record.procedures || record.procedureCount < VD_PROC_COUNT) {
    m_loadError = "Load handed over " + std::to_string(record.procedureCount) + " procedures";
    return VD_STATUS_INVALID_PARAMETER;
  }
  m_procedures = record.procedures;
  m_procedureCount = record.procedureCount;
  status = m_procedures[VD_PROC_LOAD](&m_driver, nullptr, nullptr);
  if (status != VD_STATUS_SUCCESS) {
    m_loadError = "the load procedure returned " + std::to_string(status);
  }
  return status;
}

int EngineHost::CallOnEngine(uint16_t slot, void* record, uint16_t* size) {
  if (!m_procedures || slot >= m_procedureCount || !m_procedures[slot]) {
    return VD_STATUS_INVALID_PARAMETER;
  }
  int status = VD_STATUS_INVALID_PARAMETER;
  m_engine.Run([&] { status = m_procedures[slot](&m_driver, record, size); });
  return status;
}

int EngineHost::CallProcedure(uint16_t slot, void* record, uint16_t* size) {
  return CallOnEngine(slot, record, size);
}

int EngineHost::Open() {
  OpaqueRecord record;
  uint16_t size = sizeof(record);
  int status = CallOnEngine(VD_PROC_OPEN, &record, &size);
  m_open = m_open || status == VD_STATUS_SUCCESS;
  return status;
}

int EngineHost::Close() {
  OpaqueRecord record;
  uint16_t size = sizeof(record);
  int status = CallOnEngine(VD_PROC_CLOSE, &record, &size);
  m_open = false;
  return status;
}

int EngineHost::Poll() {
  OpaqueRecord record;
  uint16_t size = sizeof(record);
  return CallOnEngine(VD_PROC_POLL, &record, &size);
}

int EngineHost::Info(uint16_t byteCount, std::vector<uint8_t>& buffer, uint16_t& byteCountAfter,
                     uint8_t fill) {
  buffer.assign(byteCount, fill);
  VdInfoRequest request{};
  request.buffer = buffer.empty() ? nullptr : buffer.data();
  request.byteCount = byteCount;
  int status = CallOnEngine(VD_PROC_INFO, &request, nullptr);
  byteCountAfter = request.byteCount;
  return status;
}

int EngineHost::QueryInformation(VdInformation* info, uint16_t* size) {
  return CallOnEngine(VD_PROC_QUERY_INFORMATION, info, size);
}

int EngineHost::SetInformation(VdInformation* info, uint16_t* size) {
  return CallOnEngine(VD_PROC_SET_INFORMATION, info, size);
}

int EngineHost::QueryLastError(VdLastErrorRecord& record) {
  VdInformation info{};
  info.informationClass = VD_CLASS_LAST_ERROR;
  info.recordLength = sizeof(record);
  info.record = &record;
  uint16_t size = sizeof(info);
  return QueryInformation(&info, &size);
}

int EngineHost::Deliver(const std::vector<uint8_t>& packet) {
  if (packet.size() > 0xFFFF) return VD_STATUS_INVALID_PARAMETER;
  VdDataArrivalFn arrival;
  void* pVdData;
  uint16_t channel;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    arrival = m_dataArrival;
    pVdData = m_pVdData;
    channel = m_hookChannel;
  }
  if (!arrival) return VD_STATUS_INVALID_PARAMETER;
  int status = VD_STATUS_SUCCESS;
  m_engine.Run([&] {
    status = arrival(pVdData, channel, packet.empty() ? nullptr : packet.data(),
                     static_cast<uint16_t>(packet.size()));
  });
  return status;
}

int EngineHost::PollUntilNoData(std::chrono::milliseconds stallLimit) {
  // An answer of many small chunks takes as many polls as it has chunks; only polls that no
  // longer get anything written count against the limit. The clock is read now and then only.
  constexpr uint64_t kPollsBetweenClockReads = 256;
  int status = VD_STATUS_NO_DATA;
  m_engine.Run([&] {
    uint64_t chunksSeen = ChunksWritten();
    auto lastProgress = std::chrono::steady_clock::now();
    for (uint64_t polls = 1;; ++polls) {
      status = Poll();
      if (status == VD_STATUS_NO_DATA) return;
      if (polls % kPollsBetweenClockReads != 0) continue;
      const auto now = std::chrono::steady_clock::now();
      const uint64_t chunks = ChunksWritten();
      if (chunks != chunksSeen) {
        chunksSeen = chunks;
        lastProgress = now;
      } else if (now - lastProgress >= stallLimit) {
        return;
      }
    }
  });
  return status;
}

int EngineHost::DeliverAndDrain(const std::vector<uint8_t>& packet) {
  // One visit to the engine thread for both, as the engine polls right after a delivery.
  int status = VD_STATUS_SUCCESS;
  m_engine.Run([&] {
    status = Deliver(packet);
    if (status != VD_STATUS_SUCCESS && !WriteHookRegistered()) return;
    status = PollUntilNoData();
  });
  return status;
}

void EngineHost::PumpAndPoll(unsigned ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    m_engine.Run([this] {
      EngineThread::PumpMessages();
      if (m_procedures) PollUntilNoData();
    });
    Sleep(5);
  } while (std::chrono::steady_clock::now() < deadline);
}

bool EngineHost::DestroyIcaWindow() { return m_window && m_window->Destroy(); }

void EngineHost::FailReserve(int times, int status) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_failReserve = {times, status};
}
void EngineHost::FailAppendHeader(int times, int status) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_failHeader = {times, status};
}
void EngineHost::FailAppend(int times, int status) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_failAppend = {times, status};
}
void EngineHost::FailWrite(int times, int status) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_failWrite = {times, status};
}

std::vector<WrittenChunk> EngineHost::Written() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_written;
}

std::vector<WrittenChunk> EngineHost::TakeWritten() {
  std::lock_guard<std::mutex> guard(m_lock);
  std::vector<WrittenChunk> taken;
  taken.swap(m_written);
  return taken;
}

std::vector<uint8_t> EngineHost::WrittenBytes() const {
  std::lock_guard<std::mutex> guard(m_lock);
  std::vector<uint8_t> bytes;
  for (const auto& chunk : m_written) bytes.insert(bytes.end(), chunk.data.begin(), chunk.data.end());
  return bytes;
}

std::vector<uint16_t> EngineHost::Reservations() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_reservations;
}

uint64_t EngineHost::ChunksWritten() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_chunksWritten;
}

void EngineHost::SetChunkObserver(std::function<void(const WrittenChunk&)> observer) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_observer = std::move(observer);
}

std::vector<std::string> EngineHost::Violations() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_violations;
}

std::vector<EngineCallRecord> EngineHost::EngineCalls() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_calls;
}

void EngineHost::ClearRecords() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_written.clear();
  m_reservations.clear();
  m_violations.clear();
  m_calls.clear();
}

bool EngineHost::WriteHookRegistered() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_hookRegistered;
}

std::string EngineHost::OpenedChannelName() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_channelName;
}

uint16_t EngineHost::ChannelNumber() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_options.channelNumber;
}

// ---------------------------------------------------------------------------------------------
// The engine's side of the interface.

void EngineHost::Violation(const std::string& text) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_violations.push_back(text);
}

void EngineHost::CheckEngineThread(const char* procedure) {
  if (!m_engine.IsEngineThread()) {
    Violation(std::string(procedure) + " called on thread " + std::to_string(GetCurrentThreadId()) +
              ", not on the engine thread");
  }
}

bool EngineHost::ConsumeFailure(FailureCount& failure, int& status) {
  if (failure.times <= 0) return false;
  --failure.times;
  status = failure.status;
  return true;
}

int EngineHost::EngineCall(VdDriverRecord* driver, uint16_t function, VdInformation* info,
                           uint16_t* size) {
  if (!driver || !driver->engine) return VD_STATUS_INVALID_PARAMETER;
  return static_cast<EngineHost*>(driver->engine)->AnswerEngineCall(function, info, size);
}

int EngineHost::AnswerEngineCall(uint16_t function, VdInformation* info, uint16_t* size) {
  CheckEngineThread("the engine call");
  EngineCallRecord call;
  call.function = function;
  call.sizeArgument = size ? *size : 0;
  int status = VD_STATUS_INVALID_PARAMETER;
  EngineOptions options = Options();
  if (!info) {
    Violation("engine call without an information record");
  } else {
    call.informationClass = info->informationClass;
    call.recordLength = info->recordLength;
    if (!size || *size != sizeof(VdInformation)) {
      Violation("engine call whose size argument is not " + std::to_string(sizeof(VdInformation)));
    }
    if (function == VD_ENGINE_QUERY_INFORMATION && info->informationClass == VD_CLASS_OPEN_CHANNEL) {
      status = AnswerOpenChannel(*info, options);
    } else if (function == VD_ENGINE_SET_INFORMATION &&
               info->informationClass == VD_CLASS_WRITE_HOOK) {
      status = AnswerWriteHook(*info, options);
    } else if (function == VD_ENGINE_QUERY_INFORMATION &&
               info->informationClass == VD_CLASS_ICA_WINDOW) {
      status = AnswerIcaWindow(*info, options);
    } else {
      Violation("engine call " + std::to_string(function) + " with unknown class " +
                std::to_string(info->informationClass));
    }
  }
  call.status = status;
  std::lock_guard<std::mutex> guard(m_lock);
  m_calls.push_back(call);
  return status;
}

int EngineHost::AnswerOpenChannel(VdInformation& info, const EngineOptions& options) {
  if (!info.record || info.recordLength < sizeof(VdOpenChannelRecord)) {
    Violation("open-channel query with a short record");
    return VD_STATUS_INVALID_PARAMETER;
  }
  auto* record = static_cast<VdOpenChannelRecord*>(info.record);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_channelName = ChannelNameFrom(record->channelName);
  }
  if (options.openChannelStatus != VD_STATUS_SUCCESS) return options.openChannelStatus;
  record->channelNumber = options.channelNumber;
  return VD_STATUS_SUCCESS;
}

int EngineHost::AnswerWriteHook(VdInformation& info, const EngineOptions& options) {
  if (!info.record || info.recordLength < sizeof(VdWriteHookRecord)) {
    Violation("write-hook registration with a short record");
    return VD_STATUS_INVALID_PARAMETER;
  }
  if (options.writeHookStatus != VD_STATUS_SUCCESS) return options.writeHookStatus;
  auto* record = static_cast<VdWriteHookRecord*>(info.record);
  if (record->channel != options.channelNumber) {
    Violation("write hook for channel " + std::to_string(record->channel) + ", opened was " +
              std::to_string(options.channelNumber));
  }
  if (!record->dataArrival) Violation("write hook without a data-arrival procedure");
  record->outputContext = this;
  record->outBufReserve = &EngineHost::OutBufReserve;
  record->outBufAppend = &EngineHost::OutBufAppend;
  record->outBufWrite = &EngineHost::OutBufWrite;
  record->appendVdHeader = &EngineHost::AppendVdHeader;
  record->maximumWriteSize = options.maximumWriteSize;
  std::lock_guard<std::mutex> guard(m_lock);
  m_pVdData = record->pVdData;
  m_dataArrival = record->dataArrival;
  m_hookChannel = record->channel;
  m_hookRegistered = record->dataArrival != nullptr;
  return VD_STATUS_SUCCESS;
}

int EngineHost::AnswerIcaWindow(VdInformation& info, const EngineOptions& options) {
  if (!info.record || info.recordLength < sizeof(VdIcaWindowRecord)) {
    Violation("ICA-window query with a short record");
    return VD_STATUS_INVALID_PARAMETER;
  }
  if (options.icaWindowStatus != VD_STATUS_SUCCESS) return options.icaWindowStatus;
  auto* record = static_cast<VdIcaWindowRecord*>(info.record);
  if (options.reportedWindow) {
    record->window = reinterpret_cast<void*>(*options.reportedWindow);
  } else {
    record->window = m_window ? m_window->Window() : nullptr;
  }
  return VD_STATUS_SUCCESS;
}

int EngineHost::OutBufReserve(void* context, uint16_t size) {
  auto* host = static_cast<EngineHost*>(context);
  host->CheckEngineThread("OutBufReserve");
  std::lock_guard<std::mutex> guard(host->m_lock);
  if (host->m_options.keepWritten) host->m_reservations.push_back(size);
  int status;
  if (host->ConsumeFailure(host->m_failReserve, status)) return status;
  // A new reservation abandons whatever an earlier, failed attempt left.
  host->m_output = OutputState{};
  if (!host->m_options.keepWritten) {
    host->m_output.chunk.data.swap(host->m_spareChunkData);
    host->m_output.chunk.data.clear();
  }
  host->m_output.reserved = true;
  host->m_output.chunk.reservedSize = size;
  return VD_STATUS_SUCCESS;
}

int EngineHost::AppendVdHeader(void* context, uint16_t channel, uint16_t size) {
  auto* host = static_cast<EngineHost*>(context);
  host->CheckEngineThread("AppendVdHeader");
  std::unique_lock<std::mutex> guard(host->m_lock);
  int status;
  if (host->ConsumeFailure(host->m_failHeader, status)) return status;
  OutputState& output = host->m_output;
  std::vector<std::string> problems;
  if (!output.reserved) problems.push_back("AppendVdHeader without a reservation");
  if (output.headerAppended) problems.push_back("AppendVdHeader twice for one reservation");
  if (channel != host->m_options.channelNumber) {
    problems.push_back("AppendVdHeader for channel " + std::to_string(channel));
  }
  if (output.reserved && size + VD_CHANNEL_HEADER_SIZE > output.chunk.reservedSize) {
    problems.push_back("AppendVdHeader of " + std::to_string(size) + " bytes after reserving " +
                       std::to_string(output.chunk.reservedSize));
  }
  output.headerAppended = true;
  output.chunk.channel = channel;
  output.chunk.headerSize = size;
  for (auto& p : problems) host->m_violations.push_back(p);
  return VD_STATUS_SUCCESS;
}

int EngineHost::OutBufAppend(void* context, const uint8_t* data, uint16_t size) {
  auto* host = static_cast<EngineHost*>(context);
  host->CheckEngineThread("OutBufAppend");
  std::lock_guard<std::mutex> guard(host->m_lock);
  int status;
  if (host->ConsumeFailure(host->m_failAppend, status)) return status;
  OutputState& output = host->m_output;
  if (!output.headerAppended) host->m_violations.push_back("OutBufAppend without a header");
  if (!data && size > 0) {
    host->m_violations.push_back("OutBufAppend with no data");
    return VD_STATUS_INVALID_PARAMETER;
  }
  output.chunk.data.insert(output.chunk.data.end(), data, data + size);
  if (output.chunk.data.size() > output.chunk.headerSize) {
    host->m_violations.push_back("OutBufAppend beyond the header's size");
  }
  return VD_STATUS_SUCCESS;
}

int EngineHost::OutBufWrite(void* context) {
  auto* host = static_cast<EngineHost*>(context);
  host->CheckEngineThread("OutBufWrite");
  std::function<void(const WrittenChunk&)> observer;
  WrittenChunk observed;
  bool keep = true;
  {
    std::lock_guard<std::mutex> guard(host->m_lock);
    int status;
    if (host->ConsumeFailure(host->m_failWrite, status)) return status;
    OutputState& output = host->m_output;
    if (!output.headerAppended) host->m_violations.push_back("OutBufWrite without a header");
    if (output.chunk.data.size() != output.chunk.headerSize) {
      host->m_violations.push_back("OutBufWrite of " + std::to_string(output.chunk.data.size()) +
                                   " bytes under a header of " +
                                   std::to_string(output.chunk.headerSize));
    }
    if (output.chunk.data.empty()) host->m_violations.push_back("OutBufWrite of an empty chunk");
    if (output.chunk.data.size() + 1 > host->m_options.maximumWriteSize) {
      host->m_violations.push_back("chunk of " + std::to_string(output.chunk.data.size()) +
                                   " bytes with MaximumWriteSize " +
                                   std::to_string(host->m_options.maximumWriteSize));
    }
    ++host->m_chunksWritten;
    observer = host->m_observer;
    if (!host->m_options.keepWritten) {
      observed = std::move(output.chunk);
    } else {
      // Only an observer needs a copy of its own; the record takes the chunk itself.
      if (observer) observed = output.chunk;
      host->m_written.push_back(std::move(output.chunk));
    }
    output = OutputState{};
    keep = host->m_options.keepWritten;
  }
  if (observer) observer(observed);
  if (!keep) {
    std::lock_guard<std::mutex> guard(host->m_lock);
    host->m_spareChunkData.swap(observed.data);
  }
  return VD_STATUS_SUCCESS;
}

}  // namespace enginehost
