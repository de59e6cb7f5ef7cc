#include "FarEndTestServer/FarEndTestServer.h"

#include <chrono>

#include "ChannelTransport/FarEndNames.h"

namespace kvxtest {
namespace {

constexpr DWORD kPacketBufferBytes = 256 * 1024;

// Waits for an overlapped operation or the stop event; false when stopped or failed (a pending
// operation is then cancelled and waited for).
bool Complete(HANDLE handle, OVERLAPPED& overlapped, BOOL started, HANDLE stop,
              DWORD* transferred) {
  *transferred = 0;
  if (!started) {
    DWORD error = ::GetLastError();
    if (error == ERROR_PIPE_CONNECTED) return true;
    if (error != ERROR_IO_PENDING) return false;
    HANDLE handles[] = {overlapped.hEvent, stop};
    if (::WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0) {
      ::CancelIoEx(handle, &overlapped);
      ::GetOverlappedResult(handle, &overlapped, transferred, TRUE);
      return false;
    }
  }
  return ::GetOverlappedResult(handle, &overlapped, transferred, TRUE) != FALSE;
}

}  // namespace

FarEndTestServer::FarEndTestServer(std::wstring farEnd, std::vector<std::string> channels)
    : m_farEnd(std::move(farEnd)), m_stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  for (const std::string& channel : channels) {
    m_acceptors.emplace_back([this, channel] { Accept(channel); });
  }
  // Give every acceptor time to create its first pipe instance, so a client connecting right
  // after construction finds it.
  for (const std::string& channel : channels) {
    const std::wstring name = ChannelTransport::ChannelPipeName(m_farEnd, channel.c_str());
    for (int i = 0; i < 200 && !::WaitNamedPipeW(name.c_str(), NMPWAIT_USE_DEFAULT_WAIT); ++i) {
      ::Sleep(10);
    }
  }
}

FarEndTestServer::~FarEndTestServer() {
  ::SetEvent(m_stop.Get());
  for (std::thread& acceptor : m_acceptors) acceptor.join();
  for (auto& [channel, connections] : m_connections) {
    for (auto& connection : connections) connection->reader.join();
  }
}

void FarEndTestServer::Accept(const std::string& channel) {
  const std::wstring name = ChannelTransport::ChannelPipeName(m_farEnd, channel.c_str());
  ScopedHandle2 event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  while (::WaitForSingleObject(m_stop.Get(), 0) == WAIT_TIMEOUT) {
    ScopedHandle2 pipe(::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                          PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                          PIPE_UNLIMITED_INSTANCES, kPacketBufferBytes,
                                          kPacketBufferBytes, 0, nullptr));
    if (!pipe) return;
    OVERLAPPED overlapped{};
    ::ResetEvent(event.Get());
    overlapped.hEvent = event.Get();
    DWORD ignored = 0;
    const BOOL connected = ::ConnectNamedPipe(pipe.Get(), &overlapped);
    // ERROR_NO_DATA: a client connected and closed again before the call; what it wrote is
    // still there to be read.
    const bool cameAndWent = !connected && ::GetLastError() == ERROR_NO_DATA;
    if (!cameAndWent && !Complete(pipe.Get(), overlapped, connected, m_stop.Get(), &ignored)) {
      continue;
    }
    auto connection = std::make_unique<Connection>();
    HANDLE raw = pipe.Get();
    connection->pipe = std::move(pipe);
    connection->reader = std::thread([this, channel, raw] { Read(channel, raw); });
    std::lock_guard<std::mutex> lock(m_lock);
    m_connections[channel].push_back(std::move(connection));
    m_changed.notify_all();
  }
}

void FarEndTestServer::Read(const std::string& channel, HANDLE pipe) {
  ScopedHandle2 event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::vector<uint8_t> buffer(kPacketBufferBytes);
  for (;;) {
    OVERLAPPED overlapped{};
    ::ResetEvent(event.Get());
    overlapped.hEvent = event.Get();
    DWORD got = 0;
    BOOL started = ::ReadFile(pipe, buffer.data(), kPacketBufferBytes, nullptr, &overlapped);
    if (!Complete(pipe, overlapped, started, m_stop.Get(), &got)) return;
    Record(channel, Packet(buffer.begin(), buffer.begin() + got));
  }
}

void FarEndTestServer::Record(const std::string& channel, Packet packet) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_packets[channel].push_back(std::move(packet));
  m_changed.notify_all();
}

std::vector<Packet> FarEndTestServer::WaitForPackets(const std::string& channel, size_t count,
                                                     uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(m_lock);
  m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                     [&] { return m_packets[channel].size() >= count; });
  return m_packets[channel];
}

std::vector<Packet> FarEndTestServer::Packets(const std::string& channel) {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_packets[channel];
}

size_t FarEndTestServer::Connections(const std::string& channel) {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_connections[channel].size();
}

bool FarEndTestServer::Send(const std::string& channel, const Packet& packet) {
  HANDLE pipe = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    auto& connections = m_connections[channel];
    if (connections.empty()) return false;
    pipe = connections.back()->pipe.Get();
  }
  ScopedHandle2 event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.Get();
  DWORD written = 0;
  BOOL started =
      ::WriteFile(pipe, packet.data(), static_cast<DWORD>(packet.size()), nullptr, &overlapped);
  return Complete(pipe, overlapped, started, m_stop.Get(), &written) && written == packet.size();
}

}  // namespace kvxtest
