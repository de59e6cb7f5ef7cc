// Test support: one overlapped handle on a simulated-bus device, used the way a host uses a
// command channel: write an output report, read the input reports that answer it.
#pragma once

#include <windows.h>

#include <optional>
#include <vector>

#include "SimBus/SimHidBus.h"

// A report of `length` bytes: report id 0, `code` in byte 1, `last` in the last byte.
inline simbus::Bytes CommandReport(size_t length, uint8_t code, uint8_t last = 0) {
  simbus::Bytes report(length, 0);
  report[1] = code;
  report[length - 1] = last;
  return report;
}

class SimBusPort {
 public:
  SimBusPort(simbus::SimHidBus& bus, simbus::SimHidBus::DeviceId device) : m_bus(bus) {
    m_handle = bus.CreateFileA(bus.Path(device).c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, nullptr);
    m_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ~SimBusPort() {
    if (m_handle != INVALID_HANDLE_VALUE) m_bus.CloseHandle(m_handle);
    ::CloseHandle(m_event);
  }
  SimBusPort(const SimBusPort&) = delete;
  SimBusPort& operator=(const SimBusPort&) = delete;

  bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }

  // Writes one whole output report.
  bool Write(const simbus::Bytes& report) {
    OVERLAPPED io = Fresh();
    DWORD written = 0;
    if (!m_bus.WriteFile(m_handle, report.data(), static_cast<DWORD>(report.size()), nullptr,
                         &io)) {
      return false;
    }
    return m_bus.GetOverlappedResult(m_handle, &io, &written, TRUE) && written == report.size();
  }

  // The next input report (as many bytes as the read completed with), or nothing when none
  // comes within `timeoutMs` (the read is then cancelled).
  std::optional<simbus::Bytes> Read(size_t bufferLength, DWORD timeoutMs = 300) {
    simbus::Bytes buffer(bufferLength, 0xEE);
    OVERLAPPED io = Fresh();
    DWORD bytes = 0;
    if (!m_bus.ReadFile(m_handle, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr,
                        &io) &&
        ::GetLastError() != ERROR_IO_PENDING) {
      return std::nullopt;
    }
    if (::WaitForSingleObject(m_event, timeoutMs) != WAIT_OBJECT_0) {
      m_bus.CancelIoEx(m_handle, &io);
      m_bus.GetOverlappedResult(m_handle, &io, &bytes, TRUE);
      return std::nullopt;
    }
    if (!m_bus.GetOverlappedResult(m_handle, &io, &bytes, FALSE)) return std::nullopt;
    buffer.resize(bytes);
    return buffer;
  }

 private:
  OVERLAPPED Fresh() {
    OVERLAPPED io = {};
    io.hEvent = m_event;
    return io;
  }

  simbus::SimHidBus& m_bus;
  HANDLE m_handle = INVALID_HANDLE_VALUE;
  HANDLE m_event = nullptr;
};
