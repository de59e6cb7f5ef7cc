// The status of an output-value write of a report-level device family.
#pragma once

#include <windows.h>

#include "CommonLib/Log.h"
#include "kvxusblb/HidManagerBase.h"

// 0 when the output report was written, else 18 with a log record.
inline HidManagerError OutputWriteResult(BOOL written) {
  if (written) return ERR_NONE;
  KVX_LOG_ERROR("", "WriteToDevice() failed");
  return ERR_WRITE_REPORT;
}

// The plain device handle is open.
inline bool IsValidDeviceHandle(HANDLE handle) {
  return handle != INVALID_HANDLE_VALUE && handle != nullptr;
}
