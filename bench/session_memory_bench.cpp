// Whether a long session leaves the host process's memory flat: the simulated-bus build of the
// plug-in (bin/sim/XKVXNC2.DLL) in this process's engine host, a foot switch and a smart
// recorder with a small folder on the simulated bus, and a remote side that sends 1,000,000
// requests of a realistic mix (device count and information, LEDs, serial and product texts,
// button and status queries, protocol features, now and then a listing of the recorder's
// folder, with or without dictation headers) while the foot switch sends 100,000 button events.
// Every answer and every event is drained through the engine's poll, as the client engine does.
//
// The remote side hands the engine thread a round of 200 requests at a time, and the engine
// thread delivers each, polls until nothing is left and pumps its window messages between
// rounds, as an engine does on its own thread. The foot switch gets its next report when it is
// due and the events of the one before have come, so no report is lost to an outrun reader.
//
// The working set, the private bytes, the page-file usage, the committed private memory and the
// handle count are sampled at the end of each tenth of the requests; the goal compares the last
// tenth with the first, and a handle held at the last and not at the first is named with the
// tenth it appeared in. Where the time goes is printed per kind of request, beside an empty
// call to the engine thread (the host's handoff, paid once per round).
//
//   session_memory_bench.exe [requests] [events]
#include <windows.h>
#include <psapi.h>
#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#define KVX_LOG_TAG "SessionMemoryBench"
#include "BenchSupport/Goal.h"
#include "BenchSupport/JoinedChunks.h"
#include "BenchSupport/PluginOpen.h"
#include "BenchSupport/Timing.h"
#include "ClientLib/testing/ScopedRecorderDrive.h"
#include "EngineHost/EngineHost.h"
#include "FileInfoLib/testing/DictationFileBuilder.h"
#include "RemoteProtocol/DeviceCallbackParams.h"
#include "RemoteProtocol/HidManagerRemoteMethods.h"
#include "SimControl/SimBusControl.h"
#include "SimControl/SimDriveControl.h"
#include "kvxusblb/HidManagerBase.h"
#include "kvxusblb/testing/ScratchUserRegistry.h"

namespace {

using namespace RemoteProtocol;
using bench::Now;
using bench::TicksToMicroseconds;

constexpr long long kDefaultRequests = 1000000;
constexpr long long kDefaultEvents = 100000;
constexpr int kTenths = 10;
// The working set of the last tenth stays within this factor of the first tenth's.
constexpr double kGrowthGoal = 1.01;

constexpr uint32_t kClient = 1;
constexpr uint16_t kMaker = 0x0911;
constexpr uint16_t kFootSwitch = 6212;
// Pedal 1 down, then up: each report makes the foot switch send two button messages.
constexpr long long kEventsPerReport = 2;
constexpr size_t kEventMessageSize = 4 + kMessageHeadSize + sizeof(DeviceCallbackParams);
constexpr unsigned kSetupTimeoutMs = 10000;
constexpr int kHandoffSamples = 10000;
// A pause in every tenth: longer than the log writer's idle time, so that it ends and restarts.
constexpr unsigned kIdleMs = 700;

std::wstring SimPluginPath() {
  wchar_t self[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return L"";
  std::wstring path(self, length);
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"sim\\XKVXNC2.DLL";
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

template <typename T>
T ReadAt(const std::vector<uint8_t>& bytes, size_t offset) {
  T value{};
  if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// ---- memory of this process ----------------------------------------------------------------

struct MemorySample {
  SIZE_T workingSet = 0;
  SIZE_T privateBytes = 0;  // the system's PrivateUsage
  SIZE_T pagefile = 0;      // PagefileUsage
  SIZE_T committed = 0;     // committed private regions, by walking the address space
  DWORD handles = 0;
  // The handle values of this process, ascending, where the system's handle list was read.
  std::vector<uint16_t> handleValues;
};

SIZE_T CommittedPrivateBytes() {
  SIZE_T total = 0;
  MEMORY_BASIC_INFORMATION region;
  for (const char* at = nullptr;
       VirtualQuery(at, &region, sizeof(region)) == sizeof(region);
       at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
    if (region.RegionSize == 0) break;
  }
  return total;
}

// Samples this process. Some systems (Wine among them) answer GetProcessHandleCount with 0 and
// leave PrivateUsage empty: the handles are then counted in the system's handle list, and the
// committed private regions stand for the private bytes.
class MemorySampler {
 public:
  MemorySample Sample() {
    MemorySample sample;
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof(counters);
    if (GetProcessMemoryInfo(GetCurrentProcess(),
                             reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof(counters))) {
      sample.workingSet = counters.WorkingSetSize;
      sample.privateBytes = counters.PrivateUsage;
      sample.pagefile = counters.PagefileUsage;
    }
    sample.committed = CommittedPrivateBytes();
    ReadHandleList(sample.handleValues);
    if (!GetProcessHandleCount(GetCurrentProcess(), &sample.handles) || sample.handles == 0) {
      sample.handles = static_cast<DWORD>(sample.handleValues.size());
    }
    return sample;
  }

  // The kind of object a handle of this process refers to ("Event", "Thread", ...).
  std::string TypeOf(uint16_t value) const {
    if (m_queryObject == nullptr) return "?";
    alignas(8) uint8_t info[1024] = {};
    ULONG length = 0;
    const HANDLE handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
    if (m_queryObject(handle, kObjectTypeInformation, info, sizeof(info), &length) != 0) {
      return "?";
    }
    UNICODE_STRING name;
    std::memcpy(&name, info, sizeof(name));
    if (name.Buffer == nullptr) return "?";
    return Narrow(std::wstring(name.Buffer, name.Length / sizeof(wchar_t)));
  }

 private:
  using QuerySystemInformation = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
  using QueryObject = LONG(WINAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);
  static constexpr ULONG kSystemHandleInformation = 16;
  static constexpr ULONG kObjectTypeInformation = 2;
  static constexpr LONG kLengthMismatch = static_cast<LONG>(0xC0000004);
  struct HandleEntry {  // one row of the system's handle list
    ULONG ownerPid;
    BYTE objectType;
    BYTE flags;
    USHORT value;
    void* object;
    ULONG access;
  };

  void ReadHandleList(std::vector<uint16_t>& values) {
    values.clear();
    if (m_query == nullptr) return;
    ULONG needed = 0;
    LONG status = kLengthMismatch;
    for (int attempt = 0; attempt < 8; ++attempt) {
      // Room for what the last answer asked for and the handles made since.
      if (m_list.size() < size_t{needed} + 4096) m_list.resize(size_t{needed} + 65536);
      status = m_query(kSystemHandleInformation, m_list.data(), static_cast<ULONG>(m_list.size()),
                       &needed);
      if (status != kLengthMismatch) break;
      needed = std::max<ULONG>(needed, static_cast<ULONG>(2 * m_list.size()));
    }
    if (status != 0) return;
    ULONG count = 0;
    std::memcpy(&count, m_list.data(), sizeof(count));
    const size_t first = offsetof(Rows, entries);
    count = static_cast<ULONG>(
        std::min<size_t>(count, (m_list.size() - first) / sizeof(HandleEntry)));
    const DWORD self = GetCurrentProcessId();
    for (ULONG i = 0; i < count; ++i) {
      HandleEntry entry;
      std::memcpy(&entry, m_list.data() + first + i * sizeof(HandleEntry), sizeof(entry));
      if (entry.ownerPid == self) values.push_back(entry.value);
    }
    std::sort(values.begin(), values.end());
  }
  struct Rows {
    ULONG count;
    HandleEntry entries[1];
  };

  template <typename Function>
  static Function NtEntry(const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name)));
  }
  const QuerySystemInformation m_query =
      NtEntry<QuerySystemInformation>("NtQuerySystemInformation");
  const QueryObject m_queryObject = NtEntry<QueryObject>("NtQueryObject");
  std::vector<uint8_t> m_list;  // kept from one sample to the next
};

double Kib(SIZE_T bytes) { return static_cast<double>(bytes) / 1024.0; }

double Ratio(SIZE_T last, SIZE_T first) {
  return first == 0 ? 0.0 : static_cast<double>(last) / static_cast<double>(first);
}

// ---- what the remote side receives ------------------------------------------------------------

// The chunks of the engine's polls, joined in a buffer kept from one request to the next and
// split into messages: device events (200) and the one answer to the request in flight.
class Receiver {
 public:
  explicit Receiver(enginehost::EngineHost& engine) : m_engine(engine), m_joined(engine) {}

  struct Answer {
    bool found = false;
    uint16_t methodId = 0;
    uint32_t result = 0;
  };

  // Delivers one request; its answer, and every event that came with it to OnEvent.
  template <typename OnEvent>
  Answer Call(const std::vector<uint8_t>& packet, OnEvent&& onEvent) {
    m_joined.Clear();
    m_engine.DeliverAndDrain(packet);
    return Split(onEvent);
  }
  // Polls for `ms` without a request; events to OnEvent, false when anything else came.
  template <typename OnEvent>
  bool Poll(unsigned ms, OnEvent&& onEvent) {
    m_joined.Clear();
    m_engine.PumpAndPoll(ms);
    return !Split(onEvent).found && !m_malformed;
  }
  bool Malformed() const { return m_malformed; }

 private:
  // The size of the message at `at` from its head; 0 when it cannot be told.
  size_t MessageSize(size_t at) const {
    const std::vector<uint8_t>& bytes = m_joined.Bytes();
    const uint16_t methodId = ReadAt<uint16_t>(bytes, at + 4);
    if (methodId == kDeviceEventMethodId) return kEventMessageSize;
    if (methodId == RemoteContainerMessage::kMethodId) {
      return 4 + kMessageHeadSize + ReadAt<uint32_t>(bytes, at + 6);
    }
    const RemoteMethodInfo* info = HidManagerRemoteMethods::Find(methodId);
    return info == nullptr ? 0 : 4 + kMessageHeadSize + info->responseSize;
  }

  template <typename OnEvent>
  Answer Split(OnEvent& onEvent) {
    const std::vector<uint8_t>& bytes = m_joined.Bytes();
    Answer answer;
    for (size_t at = 0; at < bytes.size();) {
      const size_t size = MessageSize(at);
      if (size == 0 || at + size > bytes.size() || ReadAt<uint32_t>(bytes, at) != kClient) {
        m_malformed = true;
        break;
      }
      const bool wrapped = ReadAt<uint16_t>(bytes, at + 4) == RemoteContainerMessage::kMethodId;
      const size_t head = at + 4 + (wrapped ? kMessageHeadSize : 0);
      const uint16_t methodId = ReadAt<uint16_t>(bytes, head);
      if (methodId == kDeviceEventMethodId) {
        DeviceCallbackParams event;
        std::memcpy(&event, bytes.data() + head + kMessageHeadSize, sizeof(event));
        onEvent(event);
      } else if (answer.found) {
        m_malformed = true;  // two answers to one request
      } else {
        answer.found = true;
        answer.methodId = methodId;
        answer.result = ReadAt<uint32_t>(bytes, head + 2);
      }
      at += size;
    }
    return answer;
  }

  static constexpr uint16_t kDeviceEventMethodId = 200;
  enginehost::EngineHost& m_engine;
  bench::JoinedChunks m_joined;  // the engine thread fills it while Call or Poll waits
  bool m_malformed = false;
};

// ---- the requests of the mix ------------------------------------------------------------------

struct RequestKind {
  const char* name;
  std::vector<uint8_t> packet;
  size_t transferIdAt = 0;  // listings: where the transfer id is, renewed per request
  // The answer's result as the warm-up saw it; every later answer must be the same.
  bool resultKnown = false;
  uint32_t result = 0;
  long long count = 0;
  LONGLONG ticks = 0;
};

template <typename Row, typename... Args>
std::vector<uint8_t> Packet(uint32_t selector, const Args&... args) {
  std::vector<uint8_t> packet(4);
  std::memcpy(packet.data(), &kClient, 4);
  const std::vector<uint8_t> request = Row::EncodeRequest(selector, args...);
  packet.insert(packet.end(), request.begin(), request.end());
  return packet;
}

// The method a request packet asks for, inside its container when it has one.
uint16_t MethodOf(const std::vector<uint8_t>& packet) {
  const uint16_t outer = ReadAt<uint16_t>(packet, 4);
  return outer == RemoteContainerMessage::kMethodId ? ReadAt<uint16_t>(packet, 4 + kMessageHeadSize)
                                                    : outer;
}

template <typename Row>
RequestKind Listing(const char* name, uint32_t recorder) {
  RequestKind kind{name, Packet<Row>(0, HidManagerRemote_GetFileList_Request{recorder, 0})};
  kind.transferIdAt =
      4 + kMessageHeadSize + offsetof(HidManagerRemote_GetFileList_Request, TransferId);
  return kind;
}

// The kinds of request, and the order of one round of the mix (200 requests: mostly cheap
// queries and LED changes, one listing of each form).
struct RequestMix {
  std::vector<RequestKind> kinds;
  std::vector<size_t> round;
};

RequestMix BuildMix(uint32_t footSwitch, uint32_t recorder) {
  RequestMix mix;
  auto add = [&](RequestKind kind) {
    mix.kinds.push_back(std::move(kind));
    return mix.kinds.size() - 1;
  };
  const size_t count = add({"GetNumHidDevices (21)", Packet<Method::GetNumHidDevices>(0)});
  const size_t info = add({"GetDeviceInfo01 (24)", Packet<Method::GetDeviceInfo01>(0)});
  const size_t infoById =
      add({"GetDeviceInfoFromId02 (409)", Packet<Method::GetDeviceInfoFromId02>(footSwitch)});
  const size_t infoRecord =
      add({"GetDeviceInfoVariableLength (439)", Packet<Method::GetDeviceInfoVariableLength>(1)});
  const size_t ledsOff = add({"SetLED all off (7)", Packet<Method::SetLED>(0, 0, 0, 101)});
  const size_t ledOn = add({"SetLED one LED (7)", Packet<Method::SetLED>(
                                                      0, 0, 0, int32_t(LedCodeFor(0, 1)))});
  const size_t serial = add({"GetSerialNumber (6)", Packet<Method::GetSerialNumber>(footSwitch)});
  const size_t product =
      add({"GetProductString (29)", Packet<Method::GetProductString>(footSwitch)});
  const size_t button =
      add({"GetButtonMessage (34)", Packet<Method::GetButtonMessage>(footSwitch, 1u)});
  const size_t lastButtons =
      add({"GetLastButtonEvents (37)", Packet<Method::GetLastButtonEvents>(footSwitch)});
  const size_t status = add({"GetDeviceStatusVariableLength (404)",
                             Packet<Method::GetDeviceStatusVariableLength>(footSwitch)});
  const size_t descriptions =
      add({"GetAllDeviceDescriptions (427)", Packet<Method::GetAllDeviceDescriptions>(0)});
  const size_t features =
      add({"GetProtocolFeatures (436)", Packet<Method::GetProtocolFeatures>(0)});
  const size_t eventMode = add({"GetEventMode (402)", Packet<Method::GetEventMode>(footSwitch)});
  const size_t withInfo = add({"GetDeviceConnectedWithDeviceInfoEnabled (426)",
                               Packet<Method::GetDeviceConnectedWithDeviceInfoEnabled>(0)});
  const size_t list = add(Listing<Method::GetFileList>("GetFileList (39)", recorder));
  const size_t listHeaders =
      add(Listing<Method::GetFileListWithHeaders>("GetFileListWithHeaders (45)", recorder));

  const size_t cycle[] = {count,   info,      ledsOff,  serial, count,   infoById, button,
                          infoRecord, count,  status,   descriptions, product, count, features,
                          ledOn,   eventMode, withInfo, lastButtons,  count,   count};
  constexpr int kCycles = 10;
  for (int c = 0; c < kCycles; ++c) {
    for (size_t k : cycle) mix.round.push_back(k);
    // One listing of each form per round, in place of a device count.
    if (c == 0) mix.round.back() = list;
    if (c == kCycles / 2) mix.round.back() = listHeaders;
  }
  return mix;
}

// ---- the session ------------------------------------------------------------------------------

struct TenthRow {
  long long requests = 0;
  long long events = 0;
  double seconds = 0;
  MemorySample memory;
};

class Session {
 public:
  Session(enginehost::EngineHost& engine, const SimBusControl& bus)
      : m_receiver(engine), m_bus(bus) {}
  // The bus's number of the foot switch whose pedal the reports press.
  void UsePedal(int32_t pedal) { m_pedal = pedal; }

  // Delivers a request without keeping it in the mix's figures; the answer's result.
  bool Setup(const std::vector<uint8_t>& packet, uint32_t& result) {
    Receiver::Answer answer = m_receiver.Call(packet, [this](const DeviceCallbackParams& e) {
      OnSetupEvent(e);
    });
    result = answer.result;
    return answer.found && !m_receiver.Malformed();
  }
  // Polls until the foot switch has arrived and the recorder's drive is ready.
  bool WaitForDevices(unsigned timeoutMs) {
    for (unsigned waited = 0; waited < timeoutMs && (m_footSwitch == 0 || m_recorder == 0);
         waited += 50) {
      if (!m_receiver.Poll(50, [this](const DeviceCallbackParams& e) { OnSetupEvent(e); })) {
        return false;
      }
    }
    return m_footSwitch != 0 && m_recorder != 0;
  }
  uint32_t FootSwitch() const { return m_footSwitch; }
  uint32_t Recorder() const { return m_recorder; }

  void Run(RequestKind& kind) {
    if (kind.transferIdAt != 0) {
      ++m_transferId;
      std::memcpy(kind.packet.data() + kind.transferIdAt, &m_transferId, sizeof(m_transferId));
    }
    const LONGLONG start = Now();
    Receiver::Answer answer =
        m_receiver.Call(kind.packet, [this](const DeviceCallbackParams& e) { OnEvent(e); });
    kind.ticks += Now() - start;
    ++kind.count;
    ++m_requests;
    if (!answer.found || answer.methodId != MethodOf(kind.packet)) {
      ++m_answersWrong;
      return;
    }
    if (!kind.resultKnown) {
      kind.resultKnown = true;
      kind.result = answer.result;
    } else if (answer.result != kind.result) {
      ++m_answersWrong;
    }
  }

  // The next report when it is due (one per `requestsPerReport` requests) and the events of the
  // one before have all come: one report in flight, so the foot switch is never outrun.
  void PushReportWhenDue(long long requestsPerReport, long long reports) {
    if (m_reports >= reports || m_requests < m_reports * requestsPerReport) return;
    if (m_buttonEvents != m_reports * kEventsPerReport) return;
    const LONGLONG start = Now();
    m_bus.Report(m_pedal, (m_reports % 2 == 0) ? m_down : m_up);
    m_reportTicks += Now() - start;
    ++m_reports;
  }
  // Polls until the events of every report came; false on time-out.
  bool DrainEvents(unsigned timeoutMs) {
    for (unsigned waited = 0; waited < timeoutMs && m_buttonEvents < m_reports * kEventsPerReport;
         waited += 10) {
      m_receiver.Poll(10, [this](const DeviceCallbackParams& e) { OnEvent(e); });
    }
    return m_buttonEvents == m_reports * kEventsPerReport;
  }
  // The engine polls for `ms` with nothing asked; what comes must be events.
  void Idle(unsigned ms) {
    const LONGLONG start = Now();
    if (!m_receiver.Poll(ms, [this](const DeviceCallbackParams& e) { OnEvent(e); })) {
      ++m_answersWrong;
    }
    m_idleTicks += Now() - start;
    ++m_idles;
  }
  // What the bus kept of the LED reports written to the foot switch, taken as the device would.
  void TakeWrittenReports() { m_bus.TakeWritten(m_pedal, m_written); }

  long long Requests() const { return m_requests; }
  long long Reports() const { return m_reports; }
  long long ButtonEvents() const { return m_buttonEvents; }
  long long UnexpectedEvents() const { return m_unexpectedEvents; }
  long long WrongAnswers() const { return m_answersWrong + (m_receiver.Malformed() ? 1 : 0); }
  LONGLONG ReportTicks() const { return m_reportTicks; }
  LONGLONG IdleTicks() const { return m_idleTicks; }
  long long Idles() const { return m_idles; }
  void ForgetSetup() {
    m_requests = 0;
    m_reports = 0;
    m_buttonEvents = 0;
    m_unexpectedEvents = 0;
    m_answersWrong = 0;
    m_reportTicks = 0;
  }

 private:
  void OnSetupEvent(const DeviceCallbackParams& e) {
    if (e.uMsg == kDeviceMessageDeviceChange && e.dwParam1 == kConnectDeviceArrived &&
        (e.devId & 0xFFFF) == kMaker && (e.devId >> 16) == kFootSwitch) {
      m_footSwitch = e.devInstance;
    }
    if (e.uMsg == kDeviceMessageDriveReady) m_recorder = e.devInstance;
    if (e.uMsg == kButtonMessage) OnEvent(e);
  }

  // A button event belongs to the report in flight: the first of each report's pair is learned
  // from the first report of its direction, and every later one must be the same.
  void OnEvent(const DeviceCallbackParams& e) {
    if (e.uMsg != kButtonMessage || e.devInstance != m_footSwitch || m_reports == 0) {
      ++m_unexpectedEvents;
      return;
    }
    const long long inFlight = m_reports - 1;
    const long long index = m_buttonEvents - inFlight * kEventsPerReport;
    if (index < 0 || index >= kEventsPerReport) {
      ++m_unexpectedEvents;
      return;
    }
    uint64_t& expected = m_pair[inFlight % 2][index];
    if (expected == 0) expected = e.dwParam1;
    if (expected != e.dwParam1) ++m_unexpectedEvents;
    ++m_buttonEvents;
  }

  static constexpr uint32_t kButtonMessage = 1;
  Receiver m_receiver;
  const SimBusControl& m_bus;
  int32_t m_pedal = -1;
  const std::vector<uint8_t> m_down{0, 1}, m_up{0, 0};
  std::vector<std::vector<uint8_t>> m_written;
  uint32_t m_footSwitch = 0, m_recorder = 0;
  uint64_t m_transferId = 0;
  uint64_t m_pair[2][kEventsPerReport] = {};
  long long m_requests = 0, m_reports = 0, m_buttonEvents = 0, m_unexpectedEvents = 0;
  long long m_answersWrong = 0;
  LONGLONG m_reportTicks = 0;
  LONGLONG m_idleTicks = 0;
  long long m_idles = 0;
};

// A small recorder folder: a dozen dictation files of the four kinds, two in a sub-folder.
bool FillRecorderFolder(const clientlibtesting::ScopedRecorderDrive& drive) {
  using FileInfoTesting::DictationFileBuilder;
  using Kind = DictationFileBuilder::Kind;
  const Kind kinds[] = {Kind::Dss, Kind::Ds2, Kind::Wav, Kind::Mp3};
  for (uint32_t i = 0; i < 12; ++i) {
    const Kind kind = kinds[i % 4];
    const std::wstring folder = i < 10 ? L"" : L"FolderA\\";
    if (!drive.Write(folder + L"dict" + std::to_wstring(100 + i) +
                         DictationFileBuilder::Extension(kind),
                     DictationFileBuilder::SampleFile(kind, i))) {
      return false;
    }
  }
  return true;
}

// The host's own part of every request: an empty call to the engine thread and back.
bench::Summary EngineThreadHandoff(enginehost::EngineHost& engine) {
  std::vector<double> samples;
  samples.reserve(kHandoffSamples);
  for (int i = 0; i < kHandoffSamples; ++i) {
    const LONGLONG start = Now();
    engine.RunOnEngineThread([] {});
    samples.push_back(TicksToMicroseconds(Now() - start));
  }
  return bench::Summarize(samples);
}

void PrintTable(const std::vector<TenthRow>& rows, const MemorySample& start) {
  std::printf("%6s %9s %8s %12s %12s %12s %12s %8s %8s %9s\n", "tenth", "requests", "events",
              "working KiB", "private KiB", "pagefile KiB", "committed KiB", "handles", "s",
              "req/s");
  std::printf("%6s %9s %8s %12.0f %12.0f %12.0f %12.0f %8lu\n", "start", "", "",
              Kib(start.workingSet), Kib(start.privateBytes), Kib(start.pagefile),
              Kib(start.committed), static_cast<unsigned long>(start.handles));
  for (size_t t = 0; t < rows.size(); ++t) {
    const TenthRow& r = rows[t];
    std::printf("%6zu %9lld %8lld %12.0f %12.0f %12.0f %12.0f %8lu %8.1f %9.0f\n", t + 1,
                r.requests, r.events, Kib(r.memory.workingSet), Kib(r.memory.privateBytes),
                Kib(r.memory.pagefile), Kib(r.memory.committed),
                static_cast<unsigned long>(r.memory.handles), r.seconds,
                r.seconds > 0 ? static_cast<double>(r.requests) / r.seconds : 0.0);
  }
}

// The handles that the last tenth holds and the first did not, each with the tenth it first
// appeared in (one that stays from then on was made once, a leak shows up anew in later tenths),
// and those that the first tenth held and the last no longer does.
void PrintHandleChanges(const MemorySampler& sampler, const std::vector<TenthRow>& rows) {
  const std::vector<uint16_t>& first = rows.front().memory.handleValues;
  const std::vector<uint16_t>& last = rows.back().memory.handleValues;
  std::vector<uint16_t> added, gone;
  std::set_difference(last.begin(), last.end(), first.begin(), first.end(),
                      std::back_inserter(added));
  std::set_difference(first.begin(), first.end(), last.begin(), last.end(),
                      std::back_inserter(gone));
  for (uint16_t value : added) {
    size_t since = rows.size();
    while (since > 1 && std::binary_search(rows[since - 2].memory.handleValues.begin(),
                                           rows[since - 2].memory.handleValues.end(), value)) {
      --since;
    }
    std::printf("    handle 0x%x (%s): held since tenth %zu, not at the first\n", value,
                sampler.TypeOf(value).c_str(), since);
  }
  for (uint16_t value : gone) {
    std::printf("    handle 0x%x: held at the first tenth, no longer at the last\n", value);
  }
}

void PrintTimeBreakdown(const RequestMix& mix, const Session& session, double totalSeconds,
                        const bench::Summary& handoff) {
  std::printf("where the time goes (%.1f s in all):\n", totalSeconds);
  std::printf("  %-44s %9s %9s %9s %6s\n", "request, answer and events drained", "count", "s",
              "mean us", "share");
  for (const RequestKind& kind : mix.kinds) {
    const double seconds = bench::TicksToSeconds(kind.ticks);
    std::printf("  %-44s %9lld %9.2f %9.1f %5.1f%%\n", kind.name, kind.count, seconds,
                kind.count ? TicksToMicroseconds(kind.ticks) / kind.count : 0.0,
                totalSeconds > 0 ? 100.0 * seconds / totalSeconds : 0.0);
  }
  const double reportSeconds = bench::TicksToSeconds(session.ReportTicks());
  std::printf("  %-44s %9lld %9.2f %9.1f %5.1f%%\n", "input report pushed on the bus",
              session.Reports(), reportSeconds,
              session.Reports() ? TicksToMicroseconds(session.ReportTicks()) / session.Reports()
                                : 0.0,
              totalSeconds > 0 ? 100.0 * reportSeconds / totalSeconds : 0.0);
  const double idleSeconds = bench::TicksToSeconds(session.IdleTicks());
  std::printf("  %-44s %9lld %9.2f %9s %5.1f%%\n", "pause, the engine polling, nothing asked",
              session.Idles(), idleSeconds, "",
              totalSeconds > 0 ? 100.0 * idleSeconds / totalSeconds : 0.0);
  std::printf("  engine-thread call, empty (once per round of %zu requests): median %.1f us, "
              "p99 %.1f us\n", mix.round.size(), handoff.median, handoff.p99);
}

// How the reports go with the requests: one per `requestsPerReport`, `reports` in all. `next`:
// the mix's next request.
struct Pacing {
  long long requestsPerReport;
  long long reports;
  size_t next = 0;
};

// Runs the mix until `end` requests were made, a round at a time on the engine thread, as the
// engine delivers and polls on its own thread between its window messages (the host's handoff
// is then paid once per round, not per request).
void RunUntil(enginehost::EngineHost& engine, Session& session, RequestMix& mix, Pacing& pacing,
              long long end) {
  while (session.Requests() < end) {
    engine.RunOnEngineThread([&] {
      enginehost::EngineThread::PumpMessages();
      for (size_t i = 0; i < mix.round.size() && session.Requests() < end; ++i) {
        session.PushReportWhenDue(pacing.requestsPerReport, pacing.reports);
        session.Run(mix.kinds[mix.round[pacing.next]]);
        pacing.next = (pacing.next + 1) % mix.round.size();
      }
    });
    session.TakeWrittenReports();
  }
}

long long Argument(int argc, char** argv, int index, long long fallback) {
  return argc > index ? std::max(1LL, std::atoll(argv[index])) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  // The plug-in as it runs in production: no in-memory copy of the log records (the library
  // reads this when the plug-in first logs, after the load below).
  SetEnvironmentVariableW(L"KVXLOG_CAPTURE", L"0");
  const long long requests = Argument(argc, argv, 1, kDefaultRequests);
  const long long events = Argument(argc, argv, 2, kDefaultEvents);
  const long long reports = std::max(1LL, events / kEventsPerReport);
  const long long requestsPerReport = std::max(1LL, requests / reports);

  kvxtest::ScratchUserRegistry registry("KvxSessionMemoryBench");
  clientlibtesting::ScopedRecorderDrive drive;
  if (!drive.Ok() || !FillRecorderFolder(drive)) {
    std::fprintf(stderr, "session_memory_bench: no recorder folder: %s\n", drive.Error().c_str());
    return 1;
  }
  enginehost::EngineHost engine;
  if (!bench::OpenLoadedPlugin(engine, engine.LoadPlugin(SimPluginPath()),
                               "session_memory_bench: ")) {
    return 1;
  }
  SimBusControl bus(engine.Module());
  SimDriveControl drives(engine.Module());
  if (!bus.Available() || !drives.Available()) {
    std::fprintf(stderr, "session_memory_bench: the plug-in has no simulated bus\n");
    return 1;
  }

  Session session(engine, bus);
  uint32_t result = 0;
  // Open with every device kind (the smart recorder among them), then activate.
  if (!session.Setup(Packet<Method::OpenWithOrvelloSupport>(0, int32_t{1}, OrvelloSupport(2)),
                     result) ||
      result != 0 || !session.Setup(Packet<Method::Activate>(0), result) || result != 0) {
    std::fprintf(stderr, "session_memory_bench: the remote side could not open (%u)\n", result);
    return 1;
  }
  // Plugged once the remote side is open, so that their arrival is announced to it.
  const int32_t pedal = bus.Plug(kMaker, kFootSwitch, 3);
  session.UsePedal(pedal);
  const char letter = static_cast<char>(drive.Letter());
  if (pedal < 0 || !drives.Attach(letter, Narrow(drive.Folder()))) {
    std::fprintf(stderr, "session_memory_bench: the devices could not be plugged\n");
    return 1;
  }
  if (!session.WaitForDevices(kSetupTimeoutMs)) {
    std::fprintf(stderr, "session_memory_bench: no arrival of the foot switch (%u) or no ready "
                 "drive (%u)\n", session.FootSwitch(), session.Recorder());
    return 1;
  }

  RequestMix mix = BuildMix(session.FootSwitch(), session.Recorder());
  // A warm-up round: every kind answers once (its result becomes the expected one), the first
  // reports teach the events of each pedal direction.
  for (size_t k : mix.round) {
    session.PushReportWhenDue(1, 4);
    session.Run(mix.kinds[k]);
  }
  if (!session.DrainEvents(kSetupTimeoutMs) || session.WrongAnswers() != 0 ||
      session.UnexpectedEvents() != 0) {
    std::fprintf(stderr, "session_memory_bench: the warm-up round failed\n");
    return 1;
  }
  for (RequestKind& kind : mix.kinds) {
    kind.count = 0;
    kind.ticks = 0;
  }
  session.ForgetSetup();
  session.TakeWrittenReports();
  const bench::Summary handoff = EngineThreadHandoff(engine);

  MemorySampler sampler;
  sampler.Sample();  // its list buffer grows to size here, not in the first tenth
  const MemorySample start = sampler.Sample();
  std::vector<TenthRow> rows(kTenths);
  const LONGLONG runStart = Now();
  Pacing pacing{requestsPerReport, reports};
  for (int t = 0; t < kTenths; ++t) {
    const long long end = requests * (t + 1) / kTenths;
    const long long requestsBefore = session.Requests();
    const long long eventsBefore = session.ButtonEvents();
    const LONGLONG tenthStart = Now();
    // Half the tenth, a pause in which the engine polls and nothing is asked (the log's writer
    // goes idle and starts again), then the other half.
    RunUntil(engine, session, mix, pacing, requestsBefore + (end - requestsBefore) / 2);
    session.Idle(kIdleMs);
    RunUntil(engine, session, mix, pacing, end);
    if (t == kTenths - 1) session.DrainEvents(kSetupTimeoutMs);
    rows[t].seconds = bench::TicksToSeconds(Now() - tenthStart);
    rows[t].requests = session.Requests() - requestsBefore;
    rows[t].events = session.ButtonEvents() - eventsBefore;
    rows[t].memory = sampler.Sample();
  }
  const double totalSeconds = bench::TicksToSeconds(Now() - runStart);
  bus.Unplug(pedal);
  drives.Detach(letter);
  engine.Close();

  std::printf("a session of %lld requests and %lld button events (%lld reports of a foot switch),"
              " a smart recorder's folder listed now and then\n",
              session.Requests(), session.ButtonEvents(), session.Reports());
  PrintTable(rows, start);
  PrintTimeBreakdown(mix, session, totalSeconds, handoff);
  const TenthRow& first = rows.front();
  const TenthRow& last = rows.back();
  bench::PrintRatioAtMost("working set, last tenth / first tenth",
                          Ratio(last.memory.workingSet, first.memory.workingSet), kGrowthGoal);
  if (first.memory.privateBytes != 0) {
    bench::PrintRatioAtMost("private bytes, last tenth / first tenth",
                            Ratio(last.memory.privateBytes, first.memory.privateBytes),
                            kGrowthGoal);
  } else {
    std::printf("  private bytes: not reported by this system; the committed private memory "
                "stands for them\n");
  }
  bench::PrintRatioAtMost("committed private, last tenth / first tenth",
                          Ratio(last.memory.committed, first.memory.committed), kGrowthGoal);
  bench::PrintCountEquals("handles, last tenth - first tenth",
                          static_cast<long long>(last.memory.handles) - first.memory.handles, 0);
  PrintHandleChanges(sampler, rows);
  bench::PrintCountEquals("reports sent, beside those planned", session.Reports(), reports);
  bench::PrintCountEquals("button events lost or repeated",
                          session.ButtonEvents() - session.Reports() * kEventsPerReport, 0);
  bench::PrintCountEquals("events out of order or unexpected", session.UnexpectedEvents(), 0);
  bench::PrintCountEquals("answers missing or unlike the first", session.WrongAnswers(), 0);
  return 0;
}
