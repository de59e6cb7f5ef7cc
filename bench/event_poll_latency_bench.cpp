// What a user of the remote session feels of a device event: a foot switch on the simulated HID
// bus sends an input report, and the time until the engine's poll has written the device-event
// chunk for it is measured, report by report. The event takes the whole client path: the device
// manager's reader, the remote client's device callback, the channel writer's outgoing queue and
// DriverPoll, with the engine host polling the plug-in linked into this program.
//
// Where the time goes is printed stage by stage: report -> device callback, the callback's own
// work until the remote client hands the framed message to the channel writer, the writer's
// queueing, queued -> taken by a poll, and that poll -> written. The engine's way of polling is
// part of it, so the run is made twice: with the engine host's idle timer (what its far-end mode
// does between packets) and with an engine that polls whenever the channel can take data, as the
// client engine does. The goal is measured on the second against a bare thread-to-thread handoff
// of the same run.
//
// Then a burst: 10,000 button reports from four foot switches, as fast as each switch's reader
// takes them (never more unread than the bus's input buffers hold, so the bus drops nothing).
// Every event must be written once, in order per device, and the outgoing queue must be empty
// once the burst is over.
//
//   event_poll_latency_bench.exe [reports]
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#define KVX_LOG_TAG "EventPollLatencyBench"
#include "BenchSupport/Goal.h"
#include "BenchSupport/PluginOpen.h"
#include "BenchSupport/RequestPacket.h"
#include "BenchSupport/Timing.h"
#include "BenchSupport/WithoutLogCapture.h"
#include "CitrixClient/CitrixClientImpl.h"
#include "CitrixClient/HidManagerRemoteCitrixClient.h"
#include "ClientLib/HidManagerCreator.h"
#include "CoherenceModeLib/CoherenceModeHidManager.h"
#include "EngineHost/EngineHost.h"
#include "SimBus/SimHidBus.h"
#include "kvxusblb/HidSystem.h"
#include "kvxusblb/testing/ScratchUserRegistry.h"

namespace {

using bench::Now;
using bench::Summary;
using bench::TicksToMicroseconds;

constexpr USHORT kMaker = 0x0911;
constexpr USHORT kFootSwitch = 6212;
constexpr int kSwitches = 4;
constexpr int kBurstReports = 10000;
// Reports of one switch not yet seen by the device callback: fewer than the bus's 32 input
// buffers, so a reader that is behind only makes the burst wait.
constexpr int kUnreadLimit = 16;
// The engine host's far-end mode polls this often while no packet comes.
constexpr DWORD kHostIdlePollMs = 10;
constexpr int kTimerReports = 200;
constexpr DWORD kWaitMs = 5000;
constexpr double kGoal = 5.0;
constexpr uint32_t kClient = 1;
// Client id, then the event message: method 200, selector, devInstance, devId, uMsg, ...
constexpr size_t kEventChunkSize = 4 + 298;
constexpr size_t kMethodAt = 4, kDevInstanceAt = 10, kMsgAt = 18, kParam1At = 22, kParam2At = 30;
// The pedal patterns of the burst: each pedal down and up again, so order shows.
constexpr std::array<uint8_t, 6> kPattern = {1, 0, 2, 0, 4, 0};

// ---------------------------------------------------------------------------------------------
// Stamps of the stages. One report is in flight at a time during the latency runs.

struct Stage {
  std::atomic<LONGLONG> callback{0};  // the manager calls the remote client's callback
  std::atomic<LONGLONG> handed{0};    // the framed message reaches the channel writer
  std::atomic<LONGLONG> queued{0};    // the writer has queued it
  std::atomic<LONGLONG> pollStart{0};  // the engine's latest poll began
  std::atomic<LONGLONG> writingPoll{0};  // the poll that wrote it began
  std::atomic<LONGLONG> written{0};   // the engine saw OutBufWrite
  std::atomic<bool> armed{false};     // the next button event is the measured one
  std::atomic<bool> measuring{false};
  HANDLE writtenEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
};
Stage g_stage;

// Every event as written, for the burst's check.
struct EventRecord {
  uint32_t msg = 0;
  uint64_t param1 = 0, param2 = 0;
  bool operator==(const EventRecord& o) const {
    return msg == o.msg && param1 == o.param1 && param2 == o.param2;
  }
};
using Stream = std::vector<EventRecord>;

struct Written {
  std::mutex lock;
  std::map<uint32_t, std::vector<EventRecord>> byDevice;  // devInstance -> events
  std::atomic<uint64_t> events{0};
  std::atomic<LONGLONG> last{0};  // when the latest event chunk was written
};
Written g_written;

// Events seen by the remote client's callback, per device instance (the reader's side).
struct Seen {
  std::mutex lock;
  std::map<uint32_t, uint64_t> byDevice;
  std::map<uint32_t, std::vector<EventRecord>> recorded;  // while recording
  bool recording = false;
};
Seen g_seen;

template <typename T>
T At(const std::vector<uint8_t>& bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(value));
  return value;
}

// ---------------------------------------------------------------------------------------------
// The manager of each remote client: the plug-in's own, with the callback it is opened with
// wrapped so that the stages can be stamped.

class StampingManager : public CoherenceModeHidManager {
 public:
  using CoherenceModeHidManager::CoherenceModeHidManager;

  HidManagerError Open(uint32_t hidDevId, uint64_t dwCallback, void* hInstance,
                       int32_t bOlympusSupport, uint64_t context, OrvelloSupport orvelloSupport,
                       QuenmarkSupport quenmarkSupport, Dolvane4Support dolvane4Support) override {
    m_callback = HidDeviceCallbackFromValue(dwCallback);
    m_context = context;
    return CoherenceModeHidManager::Open(hidDevId, HidDeviceCallbackToValue(&Stamped), hInstance,
                                         bOlympusSupport, reinterpret_cast<uint64_t>(this),
                                         orvelloSupport, quenmarkSupport, dolvane4Support);
  }

 private:
  static uint64_t Stamped(uint32_t devInstance, uint32_t devId, uint32_t uMsg, uint64_t p1,
                          uint64_t p2, uint64_t context) {
    auto* self = reinterpret_cast<StampingManager*>(static_cast<uintptr_t>(context));
    const bool measured = uMsg == KVXUSB_MSG_BUTTON && g_stage.armed.exchange(false);
    if (measured) g_stage.callback = Now();
    NoteSeen(devInstance, EventRecord{uMsg, p1, p2});
    const uint64_t result = self->m_callback(devInstance, devId, uMsg, p1, p2, self->m_context);
    return result;
  }
  static void NoteSeen(uint32_t devInstance, const EventRecord& event) {
    std::lock_guard<std::mutex> guard(g_seen.lock);
    ++g_seen.byDevice[devInstance];
    if (g_seen.recording) g_seen.recorded[devInstance].push_back(event);
  }

  HidDeviceCallback m_callback = nullptr;
  uint64_t m_context = 0;
};

// ---------------------------------------------------------------------------------------------
// The plug-in: the driver procedures of a CitrixClientImpl of this program, whose remote client
// hands its messages to the channel writer through a stamping sink.

class NoWatcher : public ActivationWatcher {
 public:
  int InitAndStart() override { return 0; }
};

CitrixClientImpl* g_impl = nullptr;

std::unique_ptr<CitrixClientImpl> MakeImpl() {
  CitrixClientImpl::Dependencies dependencies;
  dependencies.createClient =
      [](uint64_t participantContextId,
         std::function<bool(uint32_t, const uint8_t*, uint32_t)> sink)
      -> std::unique_ptr<HidManagerRemoteClient> {
    auto stamped = [sink](uint32_t channel, const uint8_t* data, uint32_t size) {
      const bool measured = g_stage.measuring.load() && g_stage.handed.load() == 0;
      if (measured) g_stage.handed = Now();
      const bool queued = sink(channel, data, size);
      if (measured) g_stage.queued = Now();
      return queued;
    };
    return std::make_unique<HidManagerRemoteCitrixClient>(participantContextId, stamped);
  };
  dependencies.createWatcher = [](ActivationWatcher::FocusFunction,
                                  ActivationWatcher::FocusFunction) {
    return std::unique_ptr<ActivationWatcher>(new NoWatcher());
  };
  return std::make_unique<CitrixClientImpl>(std::move(dependencies));
}

int Proc(VdDriverRecord*, void*, uint16_t*) { return VD_STATUS_SUCCESS; }
int ProcOpen(VdDriverRecord* d, void* r, uint16_t* s) { return g_impl->DriverOpen(d, r, s); }
int ProcClose(VdDriverRecord* d, void* r, uint16_t* s) { return g_impl->DriverClose(d, r, s); }
int ProcInfo(VdDriverRecord* d, void* r, uint16_t*) {
  return g_impl->DriverInfo(d, static_cast<VdInfoRequest*>(r));
}
int ProcPoll(VdDriverRecord* d, void* r, uint16_t* s) { return g_impl->DriverPoll(d, r, s); }
int ProcQuery(VdDriverRecord* d, void* r, uint16_t* s) {
  return g_impl->DriverQueryInformation(d, static_cast<VdInformation*>(r), s);
}
int ProcSet(VdDriverRecord* d, void* r, uint16_t* s) {
  return g_impl->DriverSetInformation(d, static_cast<VdInformation*>(r), s);
}
const VdDriverProcedure kProcedures[VD_PROC_COUNT] = {Proc,     Proc,      ProcOpen, ProcClose,
                                                      ProcInfo, ProcPoll,  ProcQuery, ProcSet};

int Load(VdLoadRecord* load) {
  g_impl->SetEngineCall(load->engineCall);
  load->procedureCount = VD_PROC_COUNT;
  load->procedures = kProcedures;
  return VD_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// The engine's poll, on the engine thread, in one of two ways.

enum class Cadence { HostIdleTimer, WhenChannelTakesData };

class PollLoop {
 public:
  PollLoop(enginehost::EngineHost& engine, Cadence cadence) : m_engine(engine) {
    m_thread = std::thread([this, cadence] { m_engine.RunOnEngineThread([&] { Run(cadence); }); });
  }
  ~PollLoop() {
    m_stop = true;
    m_thread.join();
  }
  PollLoop(const PollLoop&) = delete;
  PollLoop& operator=(const PollLoop&) = delete;

  // Microseconds between the starts of successive polls that found nothing to write.
  std::vector<double> IdleIntervals() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_idleIntervals;
  }

 private:
  void Run(Cadence cadence) {
    LONGLONG lastIdle = 0;
    while (!m_stop) {
      const LONGLONG start = Now();
      g_stage.pollStart = start;
      if (m_engine.Poll() != VD_STATUS_NO_DATA) continue;
      NoteIdle(start, lastIdle);
      if (cadence == Cadence::HostIdleTimer) {
        enginehost::EngineThread::PumpMessages();
        Sleep(kHostIdlePollMs);
      } else {
        SwitchToThread();  // a ready thread of this processor may run; the engine polls again
      }
    }
  }
  void NoteIdle(LONGLONG start, LONGLONG& lastIdle) {
    if (lastIdle != 0) {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_idleIntervals.size() < 200000) {
        m_idleIntervals.push_back(TicksToMicroseconds(start - lastIdle));
      }
    }
    lastIdle = start;
  }

  enginehost::EngineHost& m_engine;
  std::atomic<bool> m_stop{false};
  std::mutex m_lock;
  std::vector<double> m_idleIntervals;
  std::thread m_thread;
};

void ObserveChunk(const enginehost::WrittenChunk& chunk) {
  const LONGLONG now = Now();
  const std::vector<uint8_t>& bytes = chunk.data;
  if (bytes.size() != kEventChunkSize || At<uint16_t>(bytes, kMethodAt) != 200) return;
  const EventRecord event{At<uint32_t>(bytes, kMsgAt), At<uint64_t>(bytes, kParam1At),
                          At<uint64_t>(bytes, kParam2At)};
  {
    std::lock_guard<std::mutex> guard(g_written.lock);
    g_written.byDevice[At<uint32_t>(bytes, kDevInstanceAt)].push_back(event);
  }
  g_written.events.fetch_add(1);
  g_written.last = now;
  if (event.msg == KVXUSB_MSG_BUTTON && g_stage.measuring.load() && g_stage.written.load() == 0 &&
      g_stage.handed.load() != 0) {
    g_stage.writingPoll = g_stage.pollStart.load();  // this very poll, on this thread
    g_stage.written = now;
    SetEvent(g_stage.writtenEvent);
  }
}

// ---------------------------------------------------------------------------------------------
// Requests of the remote side.

std::vector<uint8_t> Request(uint16_t methodId, std::optional<uint32_t> argument) {
  return argument ? bench::RequestPacket(kClient, methodId, &*argument, sizeof(*argument))
                  : bench::RequestPacket(kClient, methodId, nullptr, 0);
}

// ---------------------------------------------------------------------------------------------
// The latency runs.

struct Breakdown {
  std::vector<double> total, toCallback, afterCallback, callbackWork, queueing, toPoll,
      pollToWritten;
};

uint64_t SeenTotal() {
  std::lock_guard<std::mutex> guard(g_seen.lock);
  uint64_t total = 0;
  for (const auto& entry : g_seen.byDevice) total += entry.second;
  return total;
}

// Until nothing new reached the callback or the channel for a while.
void WaitForQuiet() {
  uint64_t seen = SeenTotal(), written = g_written.events.load();
  for (int quiet = 0; quiet < 4;) {
    Sleep(50);
    const uint64_t s = SeenTotal(), w = g_written.events.load();
    quiet = (s == seen && w == written) ? quiet + 1 : 0;
    seen = s;
    written = w;
  }
}

// Waits until `count` event chunks have been written in all.
bool WaitForWritten(uint64_t count) {
  const DWORD start = GetTickCount();
  while (g_written.events.load() < count) {
    if (GetTickCount() - start > kWaitMs) return false;
    Sleep(1);
  }
  return true;
}

// One report, alone on the way; `events` is how many event chunks it gives.
bool MeasureOne(simbus::SimHidBus& bus, simbus::SimHidBus::DeviceId pedal, uint8_t held,
                size_t events, Breakdown& out) {
  for (auto* stamp : {&g_stage.callback, &g_stage.handed, &g_stage.queued, &g_stage.written}) {
    *stamp = 0;
  }
  const uint64_t writtenBefore = g_written.events.load();
  ResetEvent(g_stage.writtenEvent);
  g_stage.armed = true;
  g_stage.measuring = true;
  const LONGLONG sent = Now();
  const bool ok = bus.PushInputReport(pedal, {0, held}) &&
                  WaitForSingleObject(g_stage.writtenEvent, kWaitMs) == WAIT_OBJECT_0 &&
                  WaitForWritten(writtenBefore + events);
  g_stage.measuring = false;
  if (!ok || g_stage.queued.load() == 0) return false;
  const LONGLONG callback = g_stage.callback, handed = g_stage.handed, written = g_stage.written;
  // A poll may write the chunk before the writer's caller is back: queued is then when written.
  const LONGLONG queued = std::min<LONGLONG>(g_stage.queued, written);
  // The poll that wrote the chunk took it when it began, or when the chunk came if later.
  const LONGLONG taken = std::max<LONGLONG>(queued, g_stage.writingPoll);
  out.total.push_back(TicksToMicroseconds(written - sent));
  out.toCallback.push_back(TicksToMicroseconds(callback - sent));
  out.afterCallback.push_back(TicksToMicroseconds(written - callback));
  out.callbackWork.push_back(TicksToMicroseconds(handed - callback));
  out.queueing.push_back(TicksToMicroseconds(queued - handed));
  out.toPoll.push_back(TicksToMicroseconds(taken - queued));
  out.pollToWritten.push_back(TicksToMicroseconds(written - taken));
  return true;
}

void Print(const char* what, const Summary& s) {
  std::printf("  %-46s median %9.1f us   p99 %9.1f us   max %9.1f us\n", what, s.median, s.p99,
              s.max);
}

// Pedal 1 down and up again, report by report; `perReport` holds the pattern's events.
bool MeasureLatency(enginehost::EngineHost& engine, simbus::SimHidBus& bus,
                    simbus::SimHidBus::DeviceId pedal, const std::vector<Stream>& perReport,
                    Cadence cadence, int reports, Summary& total) {
  PollLoop poll(engine, cadence);
  Breakdown b;
  for (int i = 0; i < reports; ++i) {
    const size_t step = (i % 2 == 0) ? 0 : 1;  // kPattern: pedal 1 down, all up
    if (!MeasureOne(bus, pedal, kPattern[step], perReport[step].size(), b)) {
      std::fprintf(stderr, "report %d: no event chunk written\n", i);
      return false;
    }
  }
  const Summary idle = bench::Summarize(poll.IdleIntervals());
  std::printf("%s, %d reports:\n",
              cadence == Cadence::HostIdleTimer
                  ? "engine host polling on its idle timer (far-end mode's 10 ms)"
                  : "engine polling whenever the channel can take data",
              reports);
  total = bench::Summarize(b.total);
  Print("input report -> event chunk written", total);
  Print("  report -> device callback", bench::Summarize(b.toCallback));
  Print("  device callback -> written, of which:", bench::Summarize(b.afterCallback));
  Print("    callback -> message handed to the writer", bench::Summarize(b.callbackWork));
  Print("    writer: cut, copy and queue", bench::Summarize(b.queueing));
  Print("    queued -> taken by a poll", bench::Summarize(b.toPoll));
  Print("    poll -> written (DriverPoll, output buffer)", bench::Summarize(b.pollToWritten));
  Print("poll cadence: between idle polls", idle);
  return true;
}

// ---------------------------------------------------------------------------------------------
// The burst.

struct Tally {
  long long lost = 0, repeated = 0, misplaced = 0;
};

// Walks what was written against what was expected; an event that is neither the next one nor
// one a little further on (the ones skipped are lost) nor the one just before is misplaced.
void Compare(const Stream& expected, const Stream& actual, Tally& tally) {
  size_t next = 0;
  for (const EventRecord& event : actual) {
    if (next < expected.size() && event == expected[next]) {
      ++next;
      continue;
    }
    size_t ahead = next;
    while (ahead < expected.size() && ahead < next + 2 * kPattern.size() && !(event == expected[ahead])) {
      ++ahead;
    }
    if (ahead < expected.size() && ahead < next + 2 * kPattern.size()) {
      tally.lost += static_cast<long long>(ahead - next);
      next = ahead + 1;
    } else if (next > 0 && event == expected[next - 1]) {
      ++tally.repeated;
    } else {
      ++tally.misplaced;
    }
  }
  tally.lost += static_cast<long long>(expected.size() - next);
}

// The events one cycle of the pattern gives, recorded at the callback of the first switch.
bool Calibrate(simbus::SimHidBus& bus, simbus::SimHidBus::DeviceId pedal,
               std::vector<Stream>& perReport) {
  for (uint8_t held : kPattern) {
    {
      std::lock_guard<std::mutex> guard(g_seen.lock);
      g_seen.recorded.clear();
      g_seen.recording = true;
    }
    if (!bus.PushInputReport(pedal, {0, held})) return false;
    WaitForQuiet();
    std::lock_guard<std::mutex> guard(g_seen.lock);
    g_seen.recording = false;
    if (g_seen.recorded.size() != 1) return false;
    perReport.push_back(g_seen.recorded.begin()->second);
  }
  return true;
}

bool CalibratePattern(enginehost::EngineHost& engine, simbus::SimHidBus& bus,
                      simbus::SimHidBus::DeviceId pedal, std::vector<Stream>& perReport) {
  PollLoop poll(engine, Cadence::WhenChannelTakesData);
  if (Calibrate(bus, pedal, perReport)) return true;
  std::fprintf(stderr, "the pattern's events could not be recorded\n");
  return false;
}

uint64_t SeenOf(uint32_t devInstance) {
  std::lock_guard<std::mutex> guard(g_seen.lock);
  return g_seen.byDevice[devInstance];
}

bool RunBurst(CitrixClientImpl& impl, simbus::SimHidBus& bus,
              const std::vector<simbus::SimHidBus::DeviceId>& pedals,
              const std::vector<uint32_t>& instances, const std::vector<Stream>& perReport) {
  {
    std::lock_guard<std::mutex> guard(g_written.lock);
    g_written.byDevice.clear();
  }
  size_t eventsPerCycle = 0;
  for (const Stream& s : perReport) eventsPerCycle += s.size();
  const int perSwitch = kBurstReports / kSwitches;
  std::vector<uint64_t> seenBefore(kSwitches);
  for (int d = 0; d < kSwitches; ++d) seenBefore[d] = SeenOf(instances[d]);
  std::vector<int> pushed(kSwitches, 0);
  size_t queuedMax = 0;
  const LONGLONG start = Now();
  for (int total = 0; total < kBurstReports;) {
    bool progressed = false;
    for (int d = 0; d < kSwitches; ++d) {
      if (pushed[d] == perSwitch) continue;
      // Reports of this switch the callback has not seen yet, counted in whole cycles' events.
      const uint64_t seenEvents = SeenOf(instances[d]) - seenBefore[d];
      const uint64_t seenReports = seenEvents * kPattern.size() / eventsPerCycle;
      if (pushed[d] - static_cast<int>(seenReports) >= kUnreadLimit) continue;
      bus.PushInputReport(pedals[d], {0, kPattern[pushed[d] % kPattern.size()]});
      ++pushed[d];
      ++total;
      progressed = true;
    }
    queuedMax = std::max(queuedMax, impl.Writer().QueuedChunks());
    if (!progressed) SwitchToThread();
  }
  const LONGLONG pushedAll = Now();
  WaitForQuiet();
  const LONGLONG drained = std::max(pushedAll, g_written.last.load());
  Sleep(500);
  const size_t queuedAfter = impl.Writer().QueuedChunks() + (impl.Writer().HasPendingChunk() ? 1 : 0);

  Tally tally;
  long long expectedEvents = 0, writtenEvents = 0;
  for (int d = 0; d < kSwitches; ++d) {
    Stream expected;
    for (int i = 0; i < perSwitch; ++i) {
      const Stream& s = perReport[static_cast<size_t>(i) % kPattern.size()];
      expected.insert(expected.end(), s.begin(), s.end());
    }
    Stream actual;
    {
      std::lock_guard<std::mutex> guard(g_written.lock);
      actual = g_written.byDevice[instances[d]];
    }
    expectedEvents += static_cast<long long>(expected.size());
    writtenEvents += static_cast<long long>(actual.size());
    Compare(expected, actual, tally);
  }
  long long seenEvents = 0;
  for (int d = 0; d < kSwitches; ++d) seenEvents += static_cast<long long>(SeenOf(instances[d]) - seenBefore[d]);

  std::printf("burst: %d reports from %d foot switches in %.0f ms (%.0f reports/s), drained %.1f ms "
              "after the last report\n",
              kBurstReports, kSwitches, bench::TicksToSeconds(pushedAll - start) * 1000,
              kBurstReports / bench::TicksToSeconds(pushedAll - start),
              bench::TicksToSeconds(drained - pushedAll) * 1000);
  std::printf("  events at the device callback %lld, written %lld, expected %lld; "
              "outgoing queue at most %zu chunks during the burst\n",
              seenEvents, writtenEvents, expectedEvents, queuedMax);
  bool met = bench::PrintCountEquals("burst: events written", writtenEvents, expectedEvents);
  met = bench::PrintCountEquals("burst: events lost", tally.lost, 0) && met;
  met = bench::PrintCountEquals("burst: events repeated", tally.repeated, 0) && met;
  met = bench::PrintCountEquals("burst: events out of order per device", tally.misplaced, 0) && met;
  met = bench::PrintCountEquals("burst: chunks left in the outgoing queue after it",
                                static_cast<long long>(queuedAfter), 0) && met;
  return met;
}

// ---------------------------------------------------------------------------------------------
bool OpenRemoteClient(enginehost::EngineHost& engine) {
  if (!bench::OpenLoadedPlugin(engine, engine.LoadEntry(&Load), "")) return false;
  enginehost::EngineOptions options = engine.Options();
  options.keepWritten = false;
  engine.SetOptions(options);
  engine.SetChunkObserver(&ObserveChunk);
  engine.DeliverAndDrain(Request(1, 0));  // Open, no other maker's devices
  engine.DeliverAndDrain(Request(3, std::nullopt));  // Activate all
  return true;
}

// The device instances, in the order of the switches, from the events of a first press each.
bool FindInstances(enginehost::EngineHost& engine, simbus::SimHidBus& bus,
                   const std::vector<simbus::SimHidBus::DeviceId>& pedals,
                   std::vector<uint32_t>& instances) {
  PollLoop poll(engine, Cadence::WhenChannelTakesData);
  for (simbus::SimHidBus::DeviceId pedal : pedals) {
    std::map<uint32_t, uint64_t> before;
    {
      std::lock_guard<std::mutex> guard(g_seen.lock);
      before = g_seen.byDevice;
    }
    // A reader may still be settling into its reading state: press until one answers.
    std::optional<uint32_t> found;
    for (int attempt = 0; attempt < 50 && !found; ++attempt) {
      bus.PushInputReport(pedal, {0, 1});
      bus.PushInputReport(pedal, {0, 0});
      WaitForQuiet();
      std::lock_guard<std::mutex> guard(g_seen.lock);
      for (const auto& entry : g_seen.byDevice) {
        if (entry.second != before[entry.first]) found = entry.first;
      }
    }
    if (!found) return false;
    instances.push_back(*found);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int again = bench::RunAgainWithoutLogCapture();
  if (again >= 0) return again;
  int reports = 2000;
  if (argc > 1) reports = std::max(1, std::atoi(argv[1]));

  kvxtest::ScratchUserRegistry registry("KvxEventPollLatencyBench");
  simbus::SimHidBus bus;
  kvxusb::ScopedHidSystem installed(&bus);
  std::vector<simbus::SimHidBus::DeviceId> pedals;
  for (int d = 0; d < kSwitches; ++d) {
    pedals.push_back(bus.AddDevice(simbus::ButtonDevice(kMaker, kFootSwitch, 3, 2, 2)));
  }
  HidManagerCreator::ScopedOverride creator(
      [](bool allow, std::optional<uint64_t> context) -> std::shared_ptr<CHidManagerBase> {
        return std::make_shared<StampingManager>(allow, context);
      });
  std::unique_ptr<CitrixClientImpl> impl = MakeImpl();
  g_impl = impl.get();
  int exitCode = 1;
  {
    enginehost::EngineHost engine;
    std::vector<uint32_t> instances;
    std::vector<Stream> perReport;
    Summary total, timerTotal;
    if (!OpenRemoteClient(engine) || !FindInstances(engine, bus, pedals, instances) ||
        !CalibratePattern(engine, bus, pedals[0], perReport)) {
      std::fprintf(stderr, "the foot switches did not start\n");
    } else if (MeasureLatency(engine, bus, pedals[0], perReport, Cadence::HostIdleTimer,
                              std::min(reports, kTimerReports), timerTotal) &&
               MeasureLatency(engine, bus, pedals[0], perReport, Cadence::WhenChannelTakesData,
                              reports, total)) {
      const Summary handoff = bench::Summarize(bench::MeasureThreadHandoff(reports));
      Print("bare thread-to-thread handoff", handoff);
      std::printf("  host idle timer: p99 %.1f times the handoff's\n", timerTotal.p99 / handoff.p99);
      bench::PrintRatioAtMost("report -> event chunk written / handoff, p99",
                              total.p99 / handoff.p99, kGoal);
      std::printf("  (median ratio %.1f)\n", total.median / handoff.median);
      PollLoop poll(engine, Cadence::WhenChannelTakesData);
      RunBurst(*impl, bus, pedals, instances, perReport);
      exitCode = 0;
    }
    engine.Close();
  }
  return exitCode;
}
