// The HID report channel: opening, capabilities, bounded overlapped reads and writes.
#include "device/HidInterface.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "CommonLib/LastErrorLog.h"
#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/Log.h"
#include "CommonLib/ScopedHandle2.h"

using kvxusb::HidSystem;

// An OVERLAPPED with its own event and buffer. The system writes into both while an operation
// runs, so a slot whose operation never finished is never freed while the handle is open.
struct HidInterface::IoSlot {
  OVERLAPPED overlapped = {};
  ScopedHandle2 event{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::vector<uint8_t> buffer;

  void Start() {
    overlapped = OVERLAPPED{};
    ::ResetEvent(event.Get());
    overlapped.hEvent = event.Get();
  }
};

namespace {

// What the channel logs when reading its interface fails.
const HidInterfaceDescription::Texts kDescriptionTexts = {
    "HidD_GetPreparsedData()", "HidD_GetAttributes()", "HidP_GetCaps()",
    "HidP_GetButtonCaps()", "HidP_GetValueCaps()", false};

}  // namespace

HidInterface::HidInterface() = default;

HidInterface::~HidInterface() { CloseHidDevice(); }

// ---- Opening and closing ----------------------------------------------------------------------

int HidInterface::OpenHidDevice(const char* path, int overlapped) {
  KVX_TRACE("HidInterface::OpenHidDevice");
  return GuardedCall(KVX_GUARD_SITE("Exception in OpenHidDevice()"), 0, [&]() -> int {
    if (path == nullptr) return 0;
    KVX_LOG_PARAM("DevicePath", "%s", path);
    KVX_LOG_PARAM("bOpenAsnc", "%d", overlapped);
    if (overlapped) {
      m_hOverlappedDevice.Reset();
      m_hOverlappedDevice.Reset(OpenAndFillDeviceInfo(path, 1));
      if (!m_hOverlappedDevice.IsValid()) {
        KVX_LOG_LAST_ERROR("OpenAndFillDeviceInfo()");
        return 0;
      }
      return 1;
    }
    // The plain handle is the channel's own: OpenAndFillDeviceInfo keeps it in m_hDevice.
    return OpenAndFillDeviceInfo(path, 0) != INVALID_HANDLE_VALUE ? 1 : 0;
  });
}

HANDLE HidInterface::OpenAndFillDeviceInfo(const char* path, int overlapped) {
  KVX_TRACE("HidInterface::OpenAndFillDeviceInfo");
  const GuardSite site = KVX_GUARD_SITE("Exception in OpenAndFillDeviceInfo()");
  return GuardedCall(site, INVALID_HANDLE_VALUE, [&]() -> HANDLE {
    if (path == nullptr) return INVALID_HANDLE_VALUE;
    // Always overlapped: every read and write of the channel is waited for with a limit.
    HANDLE handle = HidInterfaceDescription::OpenPath(path, FILE_FLAG_OVERLAPPED);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return INVALID_HANDLE_VALUE;
    if (overlapped) return handle;

    // Opening again replaces the channel; its handle and buffers would otherwise be lost.
    ClosePlainChannel();
    ::strncpy_s(m_szDevicePath, sizeof(m_szDevicePath), path, _TRUNCATE);
    // Kept aside until the channel is complete: a failure closes it with its scope.
    kvxusb::ScopedDeviceFile opened(handle);
    if (!m_interface.Read(handle, kDescriptionTexts)) return INVALID_HANDLE_VALUE;
    // The handle is stored before the buffers are built, so a failure here frees everything.
    m_hDevice = std::move(opened);
    if (!FillDeviceInfo()) {
      ClosePlainChannel();
      return INVALID_HANDLE_VALUE;
    }
    return handle;
  });
}

int HidInterface::FillDeviceInfo() {
  KVX_TRACE("HidInterface::FillDeviceInfo");
  return GuardedCall(KVX_GUARD_SITE("Exception in FillDeviceInfo()"), 0, [&]() -> int {
    m_interface.BuildReports(kDescriptionTexts);
    return 1;
  });
}

int HidInterface::CloseHidDevice() {
  KVX_TRACE("HidInterface::CloseHidDevice");
  return GuardedCall(KVX_GUARD_SITE("Exception in CloseHidDevice"), 0, [&]() -> int {
    // Both handles are closed whichever of them is open: an overlapped-only open would
    // otherwise never be closed.
    m_hOverlappedDevice.Reset();
    ClosePlainChannel();
    return 1;
  });
}

void HidInterface::ClosePlainChannel() {
  m_hDevice.Reset();
  FreeChannel();
}

void HidInterface::FreeChannel() {
  m_interface.Release();
  m_lastOutputReport.clear();
  // Closing the handle ended what was still running on the kept-aside slots.
  ReleaseAbandonedSlots();
}

// ---- Bounded overlapped I/O -----------------------------------------------------------------

HidInterface::IoSlot* HidInterface::ReadySlot(std::unique_ptr<IoSlot>& slot, size_t size) {
  if (!slot) slot = std::make_unique<IoSlot>();
  if (!slot->event.IsValid()) return nullptr;
  slot->buffer.assign(size, 0);
  slot->Start();
  return slot.get();
}

bool HidInterface::CancelAndWait(std::unique_ptr<IoSlot>& slot, const char* operation,
                                 const ReadStyle& style) {
  const std::string prefix = style.logPrefix;
  if (!HidSystem().CancelIoEx(m_hDevice, &slot->overlapped)) {
    DWORD error = ::GetLastError();
    if (error == ERROR_NOT_FOUND) {
      // The operation finished between the time-out and the cancel.
      const std::string text =
          prefix + "CancelIoEx() failed with ERROR_NOT_FOUND, keep communicating!";
      KVX_LOG_INFO(text.c_str());
    } else {
      KVX_LOG_ERROR_CODE(error, (prefix + "CancelIoEx() failed").c_str());
    }
  }
  // Whatever the cancel said, the buffer and OVERLAPPED stay untouched until the system
  // reports the operation finished.
  if (::WaitForSingleObject(slot->event.Get(), style.cancelWaitMs) == WAIT_OBJECT_0) return true;
  KVX_LOG_ERROR(operation, (prefix + "CancelIoEx() did not resolve blocking ReadFile.").c_str());
  m_abandonedSlots.push_back(std::move(slot));
  return false;
}

void HidInterface::ReleaseAbandonedSlots() {
  for (auto& slot : m_abandonedSlots) {
    if (::WaitForSingleObject(slot->event.Get(), kCancelWaitMs) != WAIT_OBJECT_0) {
      // Still not finished after the handle was closed: leave it to the system for good.
      KVX_LOG_ERROR("", "a cancelled device operation never finished; its buffer is kept");
      slot.release();
    }
  }
  m_abandonedSlots.clear();
}

HidInterface::ReadOutcome HidInterface::ReadInputReport(DWORD timeoutMs, DWORD* bytesRead,
                                                        DWORD* error) {
  return ReadInputReport(timeoutMs, ReadStyle{"", kCancelWaitMs}, bytesRead, error);
}

HidInterface::ReadOutcome HidInterface::ReadInputReport(DWORD timeoutMs, const ReadStyle& style,
                                                        DWORD* bytesRead, DWORD* error) {
  *bytesRead = 0;
  *error = ERROR_SUCCESS;
  if (m_hDevice == INVALID_HANDLE_VALUE || m_interface.inputReport.empty()) {
    *error = ERROR_INVALID_HANDLE;
    return ReadOutcome::Failed;
  }
  IoSlot* slot = ReadySlot(m_readSlot, m_interface.inputReport.size());
  if (slot == nullptr) {
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return ReadOutcome::Failed;
  }
  auto finish = [&](DWORD bytes) {
    size_t copied = std::min<size_t>(bytes, m_interface.inputReport.size());
    std::copy(slot->buffer.begin(), slot->buffer.begin() + copied, m_interface.inputReport.begin());
    *bytesRead = bytes;
    m_dwBytesRead = bytes;
    m_dwReadResult = ERROR_SUCCESS;
    return ReadOutcome::Completed;
  };
  auto failed = [&](DWORD code) {
    *error = code;
    m_dwReadResult = code;
    return ReadOutcome::Failed;
  };
  DWORD bytes = 0;
  if (HidSystem().ReadFile(m_hDevice, slot->buffer.data(), static_cast<DWORD>(slot->buffer.size()),
                           nullptr, &slot->overlapped)) {
    // Finished at once; the OVERLAPPED holds the authoritative result.
    if (HidSystem().GetOverlappedResult(m_hDevice, &slot->overlapped, &bytes, FALSE)) {
      return finish(bytes);
    }
    return failed(::GetLastError());
  }
  DWORD code = ::GetLastError();
  if (code != ERROR_IO_PENDING) return failed(code);

  DWORD wait = ::WaitForSingleObject(slot->event.Get(), timeoutMs);
  if (wait == WAIT_OBJECT_0) {
    if (HidSystem().GetOverlappedResult(m_hDevice, &slot->overlapped, &bytes, FALSE)) {
      return finish(bytes);
    }
    return failed(::GetLastError());
  }
  bool waitFailed = wait != WAIT_TIMEOUT;
  const std::string prefix = style.logPrefix;
  if (waitFailed) {
    KVX_LOG_LAST_ERROR((prefix + "First WaitForSingleObject in ReadCustomData failed.").c_str());
  } else {
    KVX_LOG_INFO((prefix + "ReadFile blocks").c_str());
  }
  if (!CancelAndWait(m_readSlot, "ReadInputReport", style)) {
    *error = ERROR_TIMEOUT;
    return ReadOutcome::Abandoned;
  }
  if (HidSystem().GetOverlappedResult(m_hDevice, &slot->overlapped, &bytes, FALSE)) {
    // The answer arrived just as the read was cancelled: it counts.
    return finish(bytes);
  }
  code = ::GetLastError();
  if (waitFailed || code != ERROR_OPERATION_ABORTED) return failed(code);
  *error = ERROR_TIMEOUT;
  m_dwReadResult = ERROR_TIMEOUT;
  return ReadOutcome::TimedOut;
}

bool HidInterface::WriteOutputReport(const uint8_t* report, DWORD length, DWORD* written,
                                     DWORD* error) {
  *written = 0;
  *error = ERROR_SUCCESS;
  if (m_hDevice == INVALID_HANDLE_VALUE) {
    *error = ERROR_INVALID_HANDLE;
    return false;
  }
  IoSlot* slot = ReadySlot(m_writeSlot, length);
  if (slot == nullptr) {
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return false;
  }
  std::copy(report, report + length, slot->buffer.begin());
  m_lastOutputReport.assign(slot->buffer.begin(), slot->buffer.end());
  DWORD bytes = 0;
  bool finished = HidSystem().WriteFile(m_hDevice, slot->buffer.data(), length, nullptr,
                                        &slot->overlapped) != FALSE;
  DWORD code = finished ? ERROR_SUCCESS : ::GetLastError();
  if (!finished && code != ERROR_IO_PENDING) {
    *error = code;
    return false;
  }
  if (!finished && ::WaitForSingleObject(slot->event.Get(), kWriteTimeoutMs) != WAIT_OBJECT_0) {
    KVX_LOG_ERROR_CODE(kWriteTimeoutMs, "WriteFile did not complete in time (ms)");
    if (!CancelAndWait(m_writeSlot, "WriteOutputReport", ReadStyle{"", kCancelWaitMs})) {
      *error = ERROR_TIMEOUT;
      return false;
    }
  }
  if (HidSystem().GetOverlappedResult(m_hDevice, &slot->overlapped, &bytes, FALSE)) {
    *written = bytes;
    return true;
  }
  code = ::GetLastError();
  *error = code == ERROR_OPERATION_ABORTED ? ERROR_TIMEOUT : code;
  return false;
}

DWORD HidInterface::AnswerTimeoutMs() const {
  bool permissionQuery = m_interface.attributes.ProductID == kWirelessMicrophoneProductId &&
                         m_lastOutputReport.size() > 1 &&
                         m_lastOutputReport[1] == kUpgradePermissionCommand;
  return permissionQuery ? kUpgradePermissionTimeoutMs : kAnswerTimeoutMs;
}

// ---- Writes ---------------------------------------------------------------------------------------

int HidInterface::WriteToDevice(uint32_t value) {
  KVX_TRACE("HidInterface::WriteToDevice");
  return GuardedCall(KVX_GUARD_SITE("Exception in WriteToDevice()"), 0, [&]() -> int {
    if (!m_interface.PrepareOutputReport()) return 0;
    HidDataEntry& item = m_interface.outputItems.front();
    if (item.isButton) {
      KVX_LOG_ERROR("", "WriteToDevice: the first output item is not a value");
      return 0;
    }
    item.value = value;
    NTSTATUS status = HidSystem().HidP_SetUsageValue(
        HidP_Output, item.usagePage, item.linkCollection, item.usageMin, value,
        m_interface.preparsed.Get(), reinterpret_cast<PCHAR>(m_interface.outputReport.data()),
        static_cast<ULONG>(m_interface.outputReport.size()));
    if (status != HIDP_STATUS_SUCCESS) {
      KVX_LOG_ERROR_CODE(static_cast<uint32_t>(status), "HidP_SetUsageValue()");
      return 0;
    }
    DWORD written = 0;
    DWORD error = ERROR_SUCCESS;
    std::vector<uint8_t>& report = m_interface.outputReport;
    bool ok = WriteOutputReport(report.data(), static_cast<DWORD>(report.size()), &written, &error);
    KVX_LOG_INFO("End WriteToDevice()");
    if (!ok) {
      KVX_LOG_ERROR_CODE(error, "WriteFile failed in WriteToDevice");
      return 0;
    }
    // A report the device took only in part is not a successful write.
    return written == m_interface.outputReport.size() ? 1 : 0;
  });
}

int HidInterface::WriteCustomData(const uint8_t* payload, size_t length) {
  KVX_TRACE("HidInterface::WriteCustomData");
  return GuardedCall(KVX_GUARD_SITE("Exception in WriteCustomData()"), 0, [&]() -> int {
    if (m_interface.outputReport.empty()) {
      KVX_LOG_ERROR("", "m_pcOutputReportBuffer == NULL in WriteCustomData");
      return 0;
    }
    if (length > m_interface.outputReport.size() - 1 || (payload == nullptr && length > 0)) {
      KVX_LOG_ERROR_CODE(static_cast<uint32_t>(length),
                         "payload does not fit the output report in WriteCustomData");
      return 0;
    }
    std::fill(m_interface.outputReport.begin(), m_interface.outputReport.end(), 0);
    if (length > 0) std::copy(payload, payload + length, m_interface.outputReport.begin() + 1);
    DWORD written = 0;
    DWORD error = ERROR_SUCCESS;
    std::vector<uint8_t>& report = m_interface.outputReport;
    if (!WriteOutputReport(report.data(), static_cast<DWORD>(report.size()), &written, &error)) {
      KVX_LOG_ERROR_CODE(error, "WriteFile failed in WriteCustomData");
      return 0;
    }
    if (written != m_interface.outputReport.size()) {
      KVX_LOG_ERROR("", "dwBytesWritten != m_caps.OutputReportByteLength in WriteCustomData");
      return 0;
    }
    return 1;
  });
}

// ---- Reads -----------------------------------------------------------------------------------------

int HidInterface::ReadFromDevice(uint32_t, uint32_t* value) {
  KVX_TRACE("HidInterface::ReadFromDevice");
  return GuardedCall(KVX_GUARD_SITE("Exception in ReadFromDevice()"), 0, [&]() -> int {
    if (value == nullptr) return 0;
    DWORD bytes = 0;
    DWORD error = ERROR_SUCCESS;
    // Bounded: this read runs under the device manager's lock, and a silent device must not
    // freeze every other caller.
    ReadOutcome outcome = ReadInputReport(kStatusReadTimeoutMs, &bytes, &error);
    if (outcome != ReadOutcome::Completed) {
      *value = error;
      if (outcome != ReadOutcome::Failed) KVX_LOG_ERROR("", "ReadFromDevice: no report in time");
      return 0;
    }
    if (bytes < 2) {
      *value = 0;
      return 0;
    }
    *value = (static_cast<uint32_t>(m_interface.inputReport[0]) << 8) | m_interface.inputReport[1];
    KVX_LOG_INFO("End ReadFromDevice()");
    return 1;
  });
}

int HidInterface::ReadCustomData(uint8_t* buffer, size_t length) {
  KVX_TRACE("HidInterface::ReadCustomData");
  return GuardedCall(KVX_GUARD_SITE("Exception in ReadCustomData()"), 0, [&]() -> int {
    if (buffer == nullptr) return 0;
    if (m_interface.inputReport.empty()) {
      std::memset(buffer, 0, length);
      KVX_LOG_ERROR("", "ReadCustomData: the channel is not open");
      return 0;
    }
    const size_t answerLength = m_interface.inputReport.size() - 1;
    if (length < answerLength) {
      std::memset(buffer, 0, length);
      KVX_LOG_ERROR_CODE(static_cast<uint32_t>(length), "ReadCustomData: buffer too small");
      return 0;
    }
    // The request being answered, kept aside: a re-send repeats exactly these bytes.
    const std::vector<uint8_t> request = m_lastOutputReport;
    const DWORD timeoutMs = AnswerTimeoutMs();
    for (int attempt = 1;; ++attempt) {
      DWORD bytes = 0;
      DWORD error = ERROR_SUCCESS;
      ReadOutcome outcome = ReadInputReport(timeoutMs, &bytes, &error);
      if (outcome == ReadOutcome::Completed) {
        if (bytes != m_interface.inputReport.size()) {
          KVX_LOG_ERROR_CODE(bytes, "bytesRead != m_caps.InputReportByteLength");
          return 0;
        }
        const std::vector<uint8_t>& report = m_interface.inputReport;
        if (answerLength > 0) std::copy(report.begin() + 1, report.end(), buffer);
        return 1;
      }
      if (outcome == ReadOutcome::Failed) {
        KVX_LOG_ERROR_CODE(error, "!readStatus");
        return 0;
      }
      if (outcome == ReadOutcome::Abandoned) return 0;
      if (attempt >= kMaxReadAttempts) {
        KVX_LOG_ERROR_CODE(static_cast<uint32_t>(attempt), "ReadCustomData: no answer after reads");
        return 0;
      }
      if (!request.empty()) {
        DWORD written = 0;
        if (!WriteOutputReport(request.data(), static_cast<DWORD>(request.size()), &written,
                               &error) ||
            written != request.size()) {
          KVX_LOG_ERROR_CODE(error, "ReadCustomData: re-sending the request failed");
          return 0;
        }
      }
    }
  });
}
