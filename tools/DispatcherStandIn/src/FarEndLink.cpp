#include "FarEndLink.h"

#include <mutex>

#include "RemoteProtocol/HandshakeRecords.h"
#include "RemoteProtocol/WireBytes.h"
#include "TransitLog.h"

namespace {

// Client id 0, the unexamined u16, the server protocol version.
std::vector<uint8_t> ChannelHandshake() {
  std::vector<uint8_t> packet;
  RemoteProtocol::AppendWire(packet, RemoteProtocol::kHandshakeClientId);
  RemoteProtocol::AppendWire(packet, uint16_t{0});
  RemoteProtocol::AppendWire(packet, RemoteProtocol::kServerProtocolVersion);
  return packet;
}

// A chunk never exceeds the engine's 16-bit write size.
constexpr uint32_t kReadBufferSize = 65536;

}  // namespace

FarEndLink::FarEndLink(std::wstring pipeName, uint32_t chunkSize, Recorder& recorder,
                       MessageHandler onMessage, LostHandler onLost)
    : m_pipeName(std::move(pipeName)),
      m_joiner(chunkSize),
      m_recorder(recorder),
      m_onMessage(std::move(onMessage)),
      m_onLost(std::move(onLost)) {}

bool FarEndLink::Start() {
  return m_thread.Start([this](HANDLE stopEvent) { return Run(stopEvent); });
}

void FarEndLink::Stop() { m_thread.Stop(true); }

bool FarEndLink::Send(const std::vector<uint8_t>& packet) {
  std::lock_guard<CriticalSection> guard(m_lock);
  if (!m_pipe || m_pipe->IsEmpty()) return false;
  return m_io.Write(m_pipe->Get(), packet.data(), static_cast<uint32_t>(packet.size()),
                    kWriteBoundMs) == 0;
}

DWORD FarEndLink::Run(HANDLE stopEvent) {
  for (;;) {
    HANDLE pipe = Connect(stopEvent);
    if (pipe == nullptr) return 0;
    {
      std::lock_guard<CriticalSection> guard(m_lock);
      m_pipe = MakeKernelHandleHolder(pipe);
    }
    m_joiner.Reset();
    m_recorder.Line("far-connected");
    if (!Send(ChannelHandshake())) m_recorder.Line("far-handshake-failed");
    ReadUntilLost(pipe, stopEvent);
    Drop();
    if (::WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0) return 0;
    m_onLost();
  }
}

// Tries until the far end serves the channel; null when asked to stop.
HANDLE FarEndLink::Connect(HANDLE stopEvent) {
  for (;;) {
    HANDLE pipe = ::CreateFileW(m_pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) {
      DWORD mode = PIPE_READMODE_MESSAGE;
      if (::SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr)) return pipe;
      ::CloseHandle(pipe);
    }
    if (::WaitForSingleObject(stopEvent, kRetryMs) == WAIT_OBJECT_0) return nullptr;
  }
}

void FarEndLink::ReadUntilLost(HANDLE pipe, HANDLE stopEvent) {
  std::vector<uint8_t> buffer(kReadBufferSize);
  bool droppingFragments = false;  // a packet longer than any chunk: every piece of it goes
  int64_t firstChunkTick = 0;
  for (;;) {
    const Overlapped::ReadResult read = m_io.Read(pipe, buffer.data(), kReadBufferSize, stopEvent);
    if (read.interrupted) return;
    if (read.error == ERROR_MORE_DATA) {
      if (!droppingFragments) m_recorder.Line("far-chunk-too-long");
      droppingFragments = true;
      continue;
    }
    if (read.error != 0) {
      m_recorder.Line("far-lost " + std::to_string(read.error));
      return;
    }
    if (droppingFragments) {
      droppingFragments = false;
      continue;
    }
    if (m_joiner.PendingBytes() == 0) firstChunkTick = TransitLog::Now();
    if (auto message = m_joiner.Add(buffer.data(), read.numberOfBytesRead)) {
      m_onMessage(*message, firstChunkTick);
    }
  }
}

void FarEndLink::Drop() {
  std::lock_guard<CriticalSection> guard(m_lock);
  m_pipe.reset();
}
