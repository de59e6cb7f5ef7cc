// What a device's report reader thread shares with the device object: the overlapped handle,
// the events and the semaphore of the state handshake, and the read in flight.
//
// The thread holds this block for its whole life, the device only while it is started; so a
// device that gave up waiting for its reader can go away while the reader still waits here.
// A read that cannot be cancelled keeps its buffer and OVERLAPPED for good: the system may
// still complete into them.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "CommonLib/ScopedHandle2.h"
#include "kvxusblb/HidHolders.h"
#include "kvxusblb/UsbHidDevice.h"

struct UsbHidDevice::ReaderChannel {
  // One overlapped read: its OVERLAPPED and its buffer.
  struct ReadSlot {
    OVERLAPPED overlapped = {};
    std::vector<uint8_t> buffer;
  };

  ReaderChannel();
  ~ReaderChannel();
  ReaderChannel(const ReaderChannel&) = delete;
  ReaderChannel& operator=(const ReaderChannel&) = delete;

  // Creates the events and the semaphore; false (with the failure logged) when one fails.
  bool CreateSyncObjects(const void* owner);
  // Cancels the read in flight and waits (bounded) until it has ended.
  void CancelPendingRead();
  // Whether the read in flight has already ended (completed at once, for instance).
  bool ReadEnded() const {
    return readPending && read && HasOverlappedIoCompleted(&read->overlapped);
  }
  // Whether a stop or a state change has been asked for and not yet applied. Both are set
  // before their event is signalled, so this sees every order the wait would see.
  bool OrdersPending() const {
    return shutdownRequested.load() || requestSerial.load() != appliedSerial.load();
  }

  kvxusb::ScopedDeviceFile hAsync;  // overlapped handle
  ScopedHandle2 hShutdown;          // manual reset
  ScopedHandle2 hActivate;          // auto reset: "look at the requested state"
  ScopedHandle2 hCompletion;        // auto reset: the read in flight ended
  ScopedHandle2 hSemaphore;         // the thread's answers (start, state changes)
  std::unique_ptr<ReadSlot> read;
  bool readPending = false;  // touched by the reader thread only (and the destructor)

  // The state handshake: requesters set the requested state and a new serial, the thread
  // answers with the serial it has applied.
  std::atomic<bool> requestedActive{false};
  std::atomic<uint32_t> requestSerial{0};
  std::atomic<uint32_t> appliedSerial{0};
  std::atomic<bool> shutdownRequested{false};
};
