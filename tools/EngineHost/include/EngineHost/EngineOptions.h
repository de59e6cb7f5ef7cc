// What the engine host reports to the plug-in and which of its answers fail on purpose.
#pragma once

#include <cstdint>
#include <optional>

#include "VdSdk/VdEngine.h"

namespace enginehost {

// The next `times` calls of one output-buffer procedure return `status` instead of success.
struct FailureCount {
  int times = 0;
  int status = VD_STATUS_ERROR_RETRY;
};

struct EngineOptions {
  // Reported by the write-hook registration; the largest the plug-in accepts by default.
  uint16_t maximumWriteSize = VD_MAX_MAXIMUM_WRITE_SIZE;
  // The number the host gives the opened virtual channel.
  uint16_t channelNumber = 7;
  // The first u32 of the driver record.
  uint32_t channelMask = 0x00000080;
  // Statuses of the engine call for the open-channel query, the write-hook registration and
  // the ICA-window query; 0 answers normally.
  int openChannelStatus = VD_STATUS_SUCCESS;
  int writeHookStatus = VD_STATUS_SUCCESS;
  int icaWindowStatus = VD_STATUS_SUCCESS;
  // Reported as the ICA window instead of the host's own window (for example 0 or -1).
  std::optional<uintptr_t> reportedWindow;
  // Whether the host offers a real ICA window on its own thread.
  bool createIcaWindow = true;
  // Whether the host frees the plug-in library when it is destroyed. Off by default: an engine
  // keeps its drivers for the life of the process, and the plug-in's device threads must not
  // be joined under the loader lock.
  bool unloadOnExit = false;
  // Whether the host keeps every written chunk for Written() and TakeWritten() and every
  // reservation for Reservations(). A long run that takes the chunks through the chunk observer
  // turns it off; the host then keeps neither and reuses one chunk's storage for the next.
  bool keepWritten = true;
};

}  // namespace enginehost
