// Inside of the simulated HID bus: devices, open handles, pending I/O, the device tree, the
// device notifications and the timer that sends delayed reports.
//
// One mutex guards everything. Functions named ...Locked expect it held. Window messages are
// sent only after it was released (the receivers call back into the bus).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SimBus/SimHidBus.h"

namespace simbus {

// NTSTATUS values the bus writes into OVERLAPPED::Internal. Failures carry the Win32 error
// in the low word (facility NTWIN32), which the system's GetOverlappedResult maps back too.
constexpr ULONG_PTR kStatusPending = 0x00000103;
inline ULONG_PTR StatusFromError(DWORD error) {
  return error == ERROR_SUCCESS ? 0 : (0xC0070000u | (error & 0xFFFFu));
}
inline DWORD ErrorFromStatus(ULONG_PTR status) {
  if (status == 0) return ERROR_SUCCESS;
  if ((status & 0xFFFF0000u) == 0xC0070000u) return static_cast<DWORD>(status & 0xFFFFu);
  return ERROR_GEN_FAILURE;
}

struct AnswerRule {
  ReportMatcher matcher;
  std::vector<SimStep> steps;
  int times = -1;
};

struct Device {
  SimHidBus::DeviceId id = 0;
  SimDeviceSpec spec;
  std::string path;
  DEVINST devInst = 0;
  bool present = false;
  unsigned generation = 0;  // raised by every plug: handles of an older one are dead
  bool installed = true;

  std::map<UCHAR, Bytes> inputReports;    // for HidD_GetInputReport, by report id
  std::map<UCHAR, Bytes> featureReports;  // for HidD_GetFeature, by report id
  std::vector<Bytes> written;
  std::vector<Bytes> featuresSet;
  std::vector<AnswerRule> rules;
  Responder responder;  // asked after the rules

  int failOpenCount = 0;
  DWORD failOpenError = ERROR_SUCCESS;
  int failReadCount = 0;
  DWORD failReadError = ERROR_SUCCESS;
  int failWriteCount = 0;
  DWORD failWriteError = ERROR_SUCCESS;
  int shortWriteCount = 0;
  DWORD shortWriteBytes = 0;
  int shortReadCount = 0;
  DWORD shortReadBytes = 0;
  bool stallWrites = false;
  CancelMode cancelMode = CancelMode::Immediate;
  DWORD cancelDelayMs = 0;
  int cancelRequests = 0;

  // A disk of a USB mass-storage interface instead of a HID interface (SimHidBusStorage.cpp);
  // null for HID interfaces. Its driveLetter, ready and space fields change while it lives.
  std::unique_ptr<SimDiskSpec> disk;
  int failStorageCount = 0;
  DWORD failStorageError = ERROR_SUCCESS;
};

// One read or write that has not completed yet.
struct PendingIo {
  bool isRead = true;
  OVERLAPPED* overlapped = nullptr;  // null: synchronous, `syncDone` wakes the caller
  HANDLE syncDone = nullptr;
  uint8_t* buffer = nullptr;
  DWORD size = 0;
  DWORD threadId = 0;
  bool done = false;
  DWORD error = ERROR_SUCCESS;
  DWORD bytes = 0;
};

struct Open {
  HANDLE handle = nullptr;  // the unnamed event that stands for the file object
  SimHidBus::DeviceId device = 0;
  unsigned generation = 0;
  bool overlapped = false;
  DWORD access = 0;
  DWORD shareMode = 0;
  size_t queueLength = 32;
  bool volume = false;  // a disk's volume ("\\.\X:") rather than its interface path
  std::deque<Bytes> queue;
  std::deque<std::shared_ptr<PendingIo>> pending;
};

struct Preparsed {
  static constexpr uint32_t kMagic = 0x53494D50;  // "SIMP"
  uint32_t magic = kMagic;
  SimHidCaps caps;
};

struct DevInfoEntry {
  SimHidBus::DeviceId device = 0;
  std::string path;
  DEVINST devInst = 0;
  GUID interfaceClass = {};
};

struct DevInfoSet {
  static constexpr uint32_t kMagic = 0x53494453;  // "SIDS"
  uint32_t magic = kMagic;
  std::vector<DevInfoEntry> interfaces;
  std::vector<DEVINST> devices;  // distinct device nodes, in interface order
};

struct Node {
  std::string id;
  DEVINST parent = 0;  // 0: the root
};

struct Registration {
  HWND window = nullptr;
  bool forHandle = false;
  GUID interfaceClass = {};
  bool allClasses = false;
  HANDLE handle = nullptr;
  SimHidBus::DeviceId device = 0;
  unsigned generation = 0;
};

// A window message to send once the lock is released. The lParam buffer is owned by the bus
// and kept until the bus ends, so a receiver that handles it late still finds it.
struct Message {
  HWND window = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

struct SimHidBus::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;  // output written, timer work added
  Delivery delivery = Delivery::Send;

  int nextDeviceId = 1;
  DEVINST nextDevInst = 2;  // 1 is the root
  uintptr_t nextNotification = 0x4E00;
  std::map<SimHidBus::DeviceId, std::unique_ptr<Device>> devices;
  std::map<HANDLE, std::shared_ptr<Open>> opens;
  std::set<Preparsed*> preparsed;
  std::set<DevInfoSet*> sets;
  std::map<DEVINST, Node> nodes;
  std::map<std::string, DEVINST> composites;
  std::map<DEVINST, int> compositeInterfaces;
  std::map<HDEVNOTIFY, Registration> registrations;
  long nextDiskNumber = 1;
  int storageQueries = 0;
  std::deque<std::unique_ptr<std::vector<uint8_t>>> broadcasts;

  // Timer: work due at a tick, run under the lock in the order it was added.
  std::multimap<std::pair<ULONGLONG, uint64_t>, std::function<void()>> timed;
  uint64_t timedSequence = 0;
  bool stopping = false;
  std::thread timer;

  // Asynchronous delivery (Delivery::Post): the system refuses to post device broadcasts
  // (they carry a pointer), so a thread of the bus sends them in order.
  std::deque<std::vector<Message>> outbox;
  std::condition_variable outboxChanged;
  std::thread deliverer;

  Device* FindDeviceLocked(SimHidBus::DeviceId id) const;
  Device& DeviceLocked(SimHidBus::DeviceId id) const;  // throws std::out_of_range
  Device* FindDeviceByPathLocked(const std::string& path) const;
  std::shared_ptr<Open> FindOpenLocked(HANDLE handle) const;
  // The device behind a live handle; null when the handle is dead (device gone or re-plugged).
  Device* LiveDeviceLocked(const Open& open) const;

  DeviceId AttachLocked(const SimDeviceSpec& spec);
  void DetachLocked(Device& device, std::vector<Message>& messages);
  void ArrivalLocked(const Device& device, std::vector<Message>& messages);

  // Input report to every reading handle of the device (cut while a short-read fault lasts).
  void DeliverInputLocked(Device& device, const Bytes& sent);
  // The report as a short-read fault cuts it, in `cut`; counts the fault down.
  static const Bytes& CutReport(Device& device, const Bytes& sent, Bytes& cut);
  void CompleteLocked(Open& open, const std::shared_ptr<PendingIo>& io, DWORD error,
                      const Bytes* data);
  void CompleteAllLocked(Open& open, DWORD error);
  // A write the device accepted: recorded, and the answer of a matching rule (else of the
  // responder) scheduled.
  void AcceptOutputLocked(Device& device, const Bytes& report);
  // Input reports the device sends in answer, each after its step's delay.
  void SendStepsLocked(Device& device, const std::vector<SimStep>& steps);
  void ScheduleLocked(DWORD delayMs, std::function<void()> work);

  // ---- Disks (SimHidBusStorage.cpp) ----
  DeviceId AttachDiskLocked(const SimDiskSpec& spec);
  // The present disk whose volume has this letter (either case); null when none.
  Device* FindVolumeLocked(char letter) const;
  // The storage IOCTLs on a handle of a disk; the system error, ERROR_SUCCESS when answered.
  DWORD DiskIoControlLocked(Device& disk, const Open& open, DWORD code, const void* inBuffer,
                            DWORD inSize, void* outBuffer, DWORD outSize, DWORD& returned);

  void AddMessageLocked(std::vector<Message>& messages, HWND window, UINT message, WPARAM wParam,
                        std::vector<uint8_t> payload);
  void Deliver(const std::vector<Message>& messages);
  void TimerLoop();
  void DelivererLoop();
  static void SendNow(const std::vector<Message>& messages);
};

// Bit access to report bytes.
uint32_t ReadBits(const uint8_t* report, size_t length, unsigned offset, unsigned size);
void WriteBits(uint8_t* report, size_t length, unsigned offset, unsigned size, uint32_t value);

// Case-insensitive comparison of paths.
bool SamePath(const std::string& a, const std::string& b);

// The interface class GUID of HID devices.
extern const GUID kHidInterfaceGuid;

// The interface class a device is enumerated and announced under: HID or disk.
const GUID& InterfaceClassOf(const Device& device);
// The device setup class of a device node: HID or disk drives.
const GUID& SetupClassOf(const Device& device);

// A volume path "\\.\X:" (either case): its upper-case letter, else 0.
char VolumeLetter(const std::string& path);

}  // namespace simbus
