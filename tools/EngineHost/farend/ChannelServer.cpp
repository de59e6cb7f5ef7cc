#include "farend/ChannelServer.h"

#include <windows.h>

#include <atomic>
#include <deque>
#include <iostream>
#include <iterator>
#include <list>
#include <mutex>
#include <utility>

#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/ScopedHandle2.h"
#include "EngineHost/EngineHost.h"
#include "EngineHost/HexText.h"

namespace enginehost {
namespace {

// Room for the chunks of a whole answer of 200000 bytes, as an engine keeps sending a long
// answer's chunks without waiting for the far side to take each one.
constexpr DWORD kPipeBufferBytes = 256 * 1024;
// A connection's reads: no packet is longer than the engine's 16-bit write size.
constexpr DWORD kReadBufferBytes = 64 * 1024;
// The largest packet the engine delivers; a longer pipe message is dropped whole.
constexpr size_t kLargestPacket = 0xFFFF;
// How often the plug-in is polled while nothing else happens.
constexpr DWORD kPollIntervalMs = 10;
// A connection that takes no chunk for this long is broken off, so a client that stopped
// reading cannot stall the channel.
constexpr DWORD kWriteBoundMs = 10000;
constexpr DWORD kDropBoundMs = 60000;
constexpr DWORD kStopBoundMs = 30000;
// Handles the serving thread waits on besides its listeners and connections.
constexpr size_t kFixedHandles = 2;

// The traffic record keeps at most this many lines; older ones go first.
constexpr size_t kTrafficLines = 10000;
constexpr size_t kTrafficBytesShown = 256;

double MicrosecondsSince(const LARGE_INTEGER& start) {
  LARGE_INTEGER now{}, frequency{};
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart - start.QuadPart) * 1e6 /
         static_cast<double>(frequency.QuadPart);
}

// A connect's error that still means a client: it came first, or even came and went again (a
// probe writes one packet and closes at once), and what it wrote is still there to be read.
bool AClientCame(DWORD error) { return error == ERROR_PIPE_CONNECTED || error == ERROR_NO_DATA; }

bool IsProbe(const std::vector<uint8_t>& packet) { return packet.size() == 1 && packet[0] == '*'; }

std::string TrafficLine(const char* direction, const std::vector<uint8_t>& bytes) {
  std::string line = std::string(direction) + " ";
  if (bytes.size() <= kTrafficBytesShown) return line + ToHex(bytes);
  return line + ToHex(bytes.data(), kTrafficBytesShown) + "... (" + std::to_string(bytes.size()) +
         " bytes)";
}

HANDLE CreateInstance(const std::wstring& name, bool first) {
  const DWORD openMode =
      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  return CreateNamedPipeW(name.c_str(), openMode,
                          PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                          PIPE_UNLIMITED_INSTANCES, kPipeBufferBytes, kPipeBufferBytes, 0, nullptr);
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// A pipe instance and the one overlapped operation (connect or read) it may have pending.
struct PendingPipe {
  ScopedHandle2 pipe;
  ScopedHandle2 event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  OVERLAPPED overlapped{};
  bool pending = false;

  // Cancels the pending operation and waits until the system no longer uses the OVERLAPPED.
  void CancelPending() {
    if (!pending) return;
    CancelIoEx(pipe.Get(), &overlapped);
    DWORD ignored = 0;
    GetOverlappedResult(pipe.Get(), &overlapped, &ignored, TRUE);
    pending = false;
  }
  ~PendingPipe() { CancelPending(); }
};

// An instance waiting for its client.
struct Listener : PendingPipe {
  std::wstring name;
};

// A connected client and the message it is sending.
struct Connection : PendingPipe {
  uint64_t id = 0;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kReadBufferBytes);
  std::vector<uint8_t> message;  // the pieces of the message read so far
  // The writes' own event (the pending read has the other), made once: a chunk is written
  // and waited for before the next.
  ScopedHandle2 written{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  bool oversized = false;        // the message is longer than any packet

  // The read writes into the buffer: cancelled before the buffer goes.
  ~Connection() { CancelPending(); }
};

}  // namespace

struct ChannelServer::Shared {
  std::shared_ptr<EngineHost> engine;
  std::vector<std::unique_ptr<Listener>> listeners;  // the serving thread's, once started
  ScopedHandle2 wake{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  ScopedHandle2 dropped{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  std::atomic<bool> driverOpen{true};

  std::mutex lock;  // the four below
  std::deque<std::vector<uint8_t>> output;
  bool dropRequested = false;
  std::deque<std::string> traffic;
  Timing timing;

  void Record(const char* direction, const std::vector<uint8_t>& bytes) {
    std::string line = TrafficLine(direction, bytes);
    std::lock_guard<std::mutex> guard(lock);
    if (traffic.size() == kTrafficLines) traffic.pop_front();
    traffic.push_back(std::move(line));
  }
};

namespace {

// The serving thread's own state: the connections and which of them is the main one.
class Serving {
 public:
  explicit Serving(ChannelServer::Shared& shared) : m_shared(shared) {}
  ~Serving() { m_connections.clear(); }

  DWORD Run(HANDLE stop);

 private:
  using Shared = ChannelServer::Shared;

  void Listen(Listener& listener);
  void Accept(Listener& listener);
  void StartRead(Connection& connection);
  // False when the connection is gone.
  bool FinishRead(Connection& connection);
  void Deliver(Connection& connection);
  // The packet to the plug-in, and the plug-in's answer drained from it; the poll's status.
  int DeliverTimed(const std::vector<uint8_t>& packet);
  // One of the handles the loop waits on was signalled: its index.
  void Handle(size_t woken);
  void WriteOutput();
  bool WriteTimed(Connection& connection, const std::vector<uint8_t>& chunk);
  bool WriteChunk(Connection& connection, const std::vector<uint8_t>& chunk);
  void Close(std::list<std::unique_ptr<Connection>>::iterator at);
  void CarryOutDrop();
  Connection* Main();

  Shared& m_shared;
  std::list<std::unique_ptr<Connection>> m_connections;
  uint64_t m_nextId = 1;
  uint64_t m_mainId = 0;  // 0: no main connection
};

void Serving::Listen(Listener& listener) {
  ResetEvent(listener.event.Get());
  listener.overlapped = OVERLAPPED{};
  listener.overlapped.hEvent = listener.event.Get();
  if (ConnectNamedPipe(listener.pipe.Get(), &listener.overlapped)) {
    listener.pending = true;
    return;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_IO_PENDING) {
    listener.pending = true;
  } else if (AClientCame(error)) {
    SetEvent(listener.event.Get());  // a client came between CreateNamedPipe and here
  } else {
    std::cerr << "far end: ConnectNamedPipe failed with error " << error << "\n";
    listener.pipe.Reset();
    Sleep(kPollIntervalMs);
    SetEvent(listener.event.Get());  // tried again with a new instance
  }
}

void Serving::Accept(Listener& listener) {
  bool connected = listener.pipe.IsValid();
  if (listener.pending) {
    DWORD ignored = 0;
    if (!GetOverlappedResult(listener.pipe.Get(), &listener.overlapped, &ignored, FALSE)) {
      const DWORD error = GetLastError();
      if (error == ERROR_IO_INCOMPLETE) return;
      connected = AClientCame(error);
    }
    listener.pending = false;
  }
  const bool room =
      m_connections.size() + m_shared.listeners.size() + kFixedHandles < MAXIMUM_WAIT_OBJECTS;
  if (connected && room) {
    auto connection = std::make_unique<Connection>();
    connection->pipe = std::move(listener.pipe);
    connection->id = m_nextId++;
    m_connections.push_back(std::move(connection));
    StartRead(*m_connections.back());
  }
  // A failed connect, or a client more than the thread can watch, is closed here.
  listener.pipe.Reset(CreateInstance(listener.name, false));
  if (!listener.pipe) {
    std::cerr << "far end: cannot create another instance of " << Narrow(listener.name)
              << ": error " << GetLastError() << "\n";
    ResetEvent(listener.event.Get());  // this name is served no more
    return;
  }
  Listen(listener);
}

void Serving::StartRead(Connection& connection) {
  ResetEvent(connection.event.Get());
  connection.overlapped = OVERLAPPED{};
  connection.overlapped.hEvent = connection.event.Get();
  connection.pending = true;
  if (ReadFile(connection.pipe.Get(), connection.buffer.data(),
               static_cast<DWORD>(connection.buffer.size()), nullptr, &connection.overlapped)) {
    return;  // completed at once; the event is set all the same
  }
  const DWORD error = GetLastError();
  if (error == ERROR_IO_PENDING || error == ERROR_MORE_DATA) return;
  // Broken at once: the event tells the loop, which finds the same failure and closes.
  connection.pending = false;
  SetEvent(connection.event.Get());
}

bool Serving::FinishRead(Connection& connection) {
  if (!connection.pending) return false;  // the read failed at once
  DWORD got = 0;
  const bool done =
      GetOverlappedResult(connection.pipe.Get(), &connection.overlapped, &got, FALSE) != FALSE;
  const DWORD error = done ? ERROR_SUCCESS : GetLastError();
  // A completion the system has not finished reporting: wait for it again.
  if (error == ERROR_IO_INCOMPLETE || error == ERROR_IO_PENDING) return true;
  connection.pending = false;
  if (!done && error != ERROR_MORE_DATA) return false;  // broken off
  if (connection.message.size() + got <= kLargestPacket) {
    connection.message.insert(connection.message.end(), connection.buffer.begin(),
                              connection.buffer.begin() + got);
  } else {
    connection.oversized = true;
  }
  if (done) Deliver(connection);  // else more pieces of the same message follow
  StartRead(connection);
  return true;
}

void Serving::Deliver(Connection& connection) {
  std::vector<uint8_t> packet;
  packet.swap(connection.message);
  if (connection.oversized) {
    connection.oversized = false;
    std::cerr << "far end: a pipe message longer than " << kLargestPacket
              << " bytes was dropped\n";
    return;
  }
  // The output follows the connection that talks to the plug-in; a probe never takes it.
  if (!IsProbe(packet)) m_mainId = connection.id;
  if (!m_shared.driverOpen) {
    m_shared.Record("ignored", packet);
    return;
  }
  m_shared.Record("in", packet);
  const int status = DeliverTimed(packet);
  if (status != VD_STATUS_NO_DATA && status != VD_STATUS_SUCCESS) {
    std::cerr << "far end: delivering a packet of " << packet.size() << " bytes gave status "
              << status << "\n";
  }
}

int Serving::DeliverTimed(const std::vector<uint8_t>& packet) {
  LARGE_INTEGER start{};
  QueryPerformanceCounter(&start);
  const int status = m_shared.engine->DeliverAndDrain(packet);
  const double spent = MicrosecondsSince(start);
  std::lock_guard<std::mutex> guard(m_shared.lock);
  ++m_shared.timing.packets;
  m_shared.timing.deliverMicroseconds += spent;
  return status;
}

Connection* Serving::Main() {
  for (auto& connection : m_connections) {
    if (connection->id == m_mainId) return connection.get();
  }
  return nullptr;
}

void Serving::WriteOutput() {
  std::deque<std::vector<uint8_t>> chunks;
  {
    std::lock_guard<std::mutex> guard(m_shared.lock);
    chunks.swap(m_shared.output);
  }
  for (const auto& chunk : chunks) {
    Connection* main = Main();
    // Nobody to read it: lost, as on a channel without a far side.
    m_shared.Record(main ? "out" : "dropped", chunk);
    if (main && !WriteTimed(*main, chunk)) {
      for (auto at = m_connections.begin(); at != m_connections.end(); ++at) {
        if (at->get() == main) {
          Close(at);
          break;
        }
      }
    }
  }
}

bool Serving::WriteTimed(Connection& connection, const std::vector<uint8_t>& chunk) {
  LARGE_INTEGER start{};
  QueryPerformanceCounter(&start);
  const bool written = WriteChunk(connection, chunk);
  const double spent = MicrosecondsSince(start);
  std::lock_guard<std::mutex> guard(m_shared.lock);
  ++m_shared.timing.chunks;
  m_shared.timing.writeMicroseconds += spent;
  return written;
}

bool Serving::WriteChunk(Connection& connection, const std::vector<uint8_t>& chunk) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = connection.written.Get();
  DWORD count = 0;
  const bool done = WriteFile(connection.pipe.Get(), chunk.data(),
                              static_cast<DWORD>(chunk.size()), nullptr, &overlapped) != FALSE;
  if (!done && GetLastError() != ERROR_IO_PENDING) return false;
  // Done at once (the pipe had room): nothing to wait for.
  if (!done && WaitForSingleObject(connection.written.Get(), kWriteBoundMs) != WAIT_OBJECT_0) {
    std::cerr << "far end: a connection took no chunk for " << kWriteBoundMs << " ms\n";
    CancelIoEx(connection.pipe.Get(), &overlapped);
    GetOverlappedResult(connection.pipe.Get(), &overlapped, &count, TRUE);
    return false;
  }
  return GetOverlappedResult(connection.pipe.Get(), &overlapped, &count, TRUE) &&
         count == chunk.size();
}

void Serving::Close(std::list<std::unique_ptr<Connection>>::iterator at) {
  Connection& connection = **at;
  connection.CancelPending();
  DisconnectNamedPipe(connection.pipe.Get());
  if (connection.id == m_mainId) m_mainId = 0;
  m_connections.erase(at);
}

void Serving::CarryOutDrop() {
  {
    std::lock_guard<std::mutex> guard(m_shared.lock);
    if (!m_shared.dropRequested) return;
    m_shared.dropRequested = false;
    m_shared.output.clear();
  }
  while (!m_connections.empty()) Close(m_connections.begin());
  SetEvent(m_shared.dropped.Get());
}

void Serving::Handle(size_t woken) {
  if (woken == 1) {
    CarryOutDrop();
    return;
  }
  size_t index = woken - kFixedHandles;
  if (index < m_shared.listeners.size()) {
    Accept(*m_shared.listeners[index]);
    return;
  }
  index -= m_shared.listeners.size();
  auto at = std::next(m_connections.begin(), static_cast<std::ptrdiff_t>(index));
  if (!FinishRead(**at)) Close(at);
}

DWORD Serving::Run(HANDLE stop) {
  for (auto& listener : m_shared.listeners) Listen(*listener);
  std::vector<HANDLE> handles;
  for (;;) {
    handles.assign({stop, m_shared.wake.Get()});
    for (auto& listener : m_shared.listeners) handles.push_back(listener->event.Get());
    for (auto& connection : m_connections) handles.push_back(connection->event.Get());
    const DWORD woken = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(),
                                               FALSE, kPollIntervalMs);
    if (woken == WAIT_OBJECT_0) break;
    if (woken == WAIT_FAILED) {
      std::cerr << "far end: waiting failed with error " << GetLastError() << "\n";
      break;
    }
    if (woken == WAIT_TIMEOUT) {
      // An engine polls its drivers all the time; device events leave this way.
      if (m_shared.driverOpen) m_shared.engine->PollUntilNoData();
    } else {
      Handle(woken - WAIT_OBJECT_0);
    }
    // What the plug-in wrote meanwhile, after the handling: a delivery may break connections.
    WriteOutput();
  }
  while (!m_connections.empty()) Close(m_connections.begin());
  m_shared.listeners.clear();
  return 0;
}

}  // namespace

ChannelServer::ChannelServer(std::shared_ptr<EngineHost> engine,
                             std::vector<std::wstring> pipeNames)
    : m_shared(std::make_shared<Shared>()) {
  m_shared->engine = std::move(engine);
  for (auto& name : pipeNames) {
    auto listener = std::make_unique<Listener>();
    listener->name = std::move(name);
    m_shared->listeners.push_back(std::move(listener));
  }
}

ChannelServer::~ChannelServer() { Stop(); }

bool ChannelServer::Start(std::string& error) {
  if (m_thread) {
    error = "the channel is served already";
    return false;
  }
  for (auto& listener : m_shared->listeners) {
    listener->pipe.Reset(CreateInstance(listener->name, true));
    if (!listener->pipe) {
      error = "cannot create the pipe " + Narrow(listener->name) + ": error " +
              std::to_string(GetLastError());
      return false;
    }
  }
  m_thread = std::make_unique<StoppableThread>();
  std::shared_ptr<Shared> shared = m_shared;
  const bool started = m_thread->Start([shared](HANDLE stop) {
    return GuardedCall(KVX_GUARD_SITE("the far end's serving thread failed"), DWORD{1}, [&] {
      Serving serving(*shared);
      return serving.Run(stop);
    });
  });
  if (!started) error = "cannot start the serving thread";
  return started;
}

void ChannelServer::Stop() {
  if (!m_thread) return;
  m_thread->Stop(true, kStopBoundMs);
  // A serving thread that does not end is a fault of the far end: say so where the test that
  // waits for the host reads it, and do not wait for it a second time.
  if (WaitForSingleObject(m_thread->GetThreadHandle(), 0) != WAIT_OBJECT_0) {
    std::cerr << "far end: the serving thread did not end within " << kStopBoundMs << " ms\n"
              << std::flush;
  }
  m_thread.reset();  // a thread still running keeps its shared block and handle
}

void ChannelServer::QueueOutput(const std::vector<uint8_t>& chunk) {
  {
    std::lock_guard<std::mutex> guard(m_shared->lock);
    m_shared->output.push_back(chunk);
  }
  SetEvent(m_shared->wake.Get());
}

bool ChannelServer::DropConnections(std::string& error) {
  {
    std::lock_guard<std::mutex> guard(m_shared->lock);
    m_shared->dropRequested = true;
  }
  ResetEvent(m_shared->dropped.Get());
  SetEvent(m_shared->wake.Get());
  if (WaitForSingleObject(m_shared->dropped.Get(), kDropBoundMs) == WAIT_OBJECT_0) return true;
  error = "the channel's connections were not dropped within " + std::to_string(kDropBoundMs) +
          " ms";
  return false;
}

void ChannelServer::SetDriverOpen(bool open) { m_shared->driverOpen = open; }

std::vector<std::string> ChannelServer::TakeTraffic() {
  std::lock_guard<std::mutex> guard(m_shared->lock);
  std::vector<std::string> lines(m_shared->traffic.begin(), m_shared->traffic.end());
  m_shared->traffic.clear();
  return lines;
}

ChannelServer::Timing ChannelServer::TakeTiming() {
  std::lock_guard<std::mutex> guard(m_shared->lock);
  return std::exchange(m_shared->timing, Timing{});
}

}  // namespace enginehost
