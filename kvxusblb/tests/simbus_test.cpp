// The simulated HID bus behaves like the system it stands in for: enumeration, handles,
// overlapped I/O with real events, cancels, faults, scripted answers, report parsing and the
// notification messages it sends to real windows.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "SimBus/SimHidBus.h"

using simbus::Bytes;
using simbus::SimHidBus;

namespace {

// Both the enumeration calls and the notification filter select by this class, so a device must be
// listed under it to show up in either.
const GUID kHidGuid = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

// The setup calls read cbSize to recognise the structure, so it must be set before the call. The
// rest stays zero. RejectsDetailBuffersOfTheWrongShape shows that a size off by 4 is refused.
template <typename T>
T Sized() {
  T value = {};
  value.cbSize = sizeof(T);
  return value;
}

// dbcc_name stays empty: the class alone selects the devices, and the name is filled in only in
// the messages that arrive later.
DEV_BROADCAST_DEVICEINTERFACE_A InterfaceFilter(const GUID& guid) {
  DEV_BROADCAST_DEVICEINTERFACE_A filter = {};
  filter.dbcc_size = sizeof(filter);
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = guid;
  return filter;
}

// An unnamed manual-reset event for one OVERLAPPED.
struct Overlapped {
  OVERLAPPED ov = {};
  // Manual reset matters: a wait does not clear the event, so a test can ask Signalled several
  // times about the same completion. The object owns the event and a pending request points at ov,
  // so pass it by reference and keep it alive until the request has ended.
  Overlapped() { ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  ~Overlapped() { ::CloseHandle(ov.hEvent); }
  bool Signalled(DWORD ms = 0) const { return ::WaitForSingleObject(ov.hEvent, ms) == WAIT_OBJECT_0; }
};

// GoogleTest builds a new fixture for each test, so each starts with an empty bus and the handle,
// set and registration counts start at zero.
class SimBusTest : public ::testing::Test {
 protected:
  SimHidBus bus;

  // The defaults let a second open of the same device succeed. A share of 0 makes the open
  // exclusive, and flags of 0 give a handle whose reads block instead of returning
  // ERROR_IO_PENDING.
  HANDLE Open(SimHidBus::DeviceId device, DWORD flags = FILE_FLAG_OVERLAPPED,
              DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE) {
    return bus.CreateFileA(bus.Path(device).c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                           OPEN_EXISTING, flags, nullptr);
  }
  // Starts an overlapped read of `length` bytes; returns TRUE/FALSE with the error in `error`.
  BOOL StartRead(HANDLE handle, Bytes& buffer, Overlapped& io, DWORD* error) {
    // This count is dropped on return. A test that needs the number of bytes asks ResultError,
    // which also works for a read that was pending here.
    DWORD read = 0;
    // The request length is the buffer's size, so the buffer must be exactly as long as the input
    // report (9 for the default Channel). Buffer and io must both outlive a pending read. The
    // error is fetched straight after the call, before another system call can replace it.
    BOOL ok = bus.ReadFile(handle, buffer.data(), static_cast<DWORD>(buffer.size()), &read, &io.ov);
    *error = ok ? ERROR_SUCCESS : ::GetLastError();
    return ok;
  }
  // Asks without waiting (the last argument is FALSE), so an unfinished request yields
  // ERROR_IO_INCOMPLETE instead of blocking the test. The byte count is handed over on failure
  // too, which ReadFaults uses to check that it is 0.
  DWORD ResultError(HANDLE handle, Overlapped& io, DWORD* bytes = nullptr) {
    DWORD got = 0;
    BOOL ok = bus.GetOverlappedResult(handle, &io.ov, &got, FALSE);
    if (bytes != nullptr) *bytes = got;
    return ok ? ERROR_SUCCESS : ::GetLastError();
  }
};

// The defaults explain the sizes used throughout: reads need 9 bytes and writes need 10. The two
// differ, so a mix-up of the input and output lengths is noticed.
simbus::SimDeviceSpec Channel(USHORT productId, USHORT in = 9, USHORT out = 10) {
  return simbus::CommandChannelDevice(0x0911, productId, in, out);
}

}  // namespace

// ---- Enumeration and the device tree --------------------------------------------------------------

TEST_F(SimBusTest, EnumeratesPresentInterfacesWithTheirPaths) {
  auto first = bus.AddDevice(Channel(3100));
  auto second = bus.AddDevice(Channel(3101));
  auto gone = bus.AddDevice(Channel(3102));
  // Unplugged before the set is built, so DIGCF_PRESENT has to leave it out. The list expected
  // below holds only the other two, in the order they were added.
  bus.Unplug(gone);

  HDEVINFO set = bus.SetupDiGetClassDevsA(&kHidGuid, nullptr, nullptr,
                                          DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  std::vector<std::string> paths;
  // The loop has no bound of its own: it ends when the enumeration fails, here at index 2, and
  // that failure must be ERROR_NO_MORE_ITEMS rather than some other error.
  for (DWORD index = 0;; ++index) {
    auto data = Sized<SP_DEVICE_INTERFACE_DATA>();
    if (!bus.SetupDiEnumDeviceInterfaces(set, nullptr, &kHidGuid, index, &data)) {
      EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
      break;
    }
    // The usual two calls: the first passes no buffer, fails with ERROR_INSUFFICIENT_BUFFER and
    // reports the size, and the second passes a buffer of that size.
    DWORD required = 0;
    EXPECT_FALSE(bus.SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<uint8_t> storage(required);
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(storage.data());
    // The size of the fixed structure, not of the allocated buffer with the path behind it.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    auto info = Sized<SP_DEVINFO_DATA>();
    ASSERT_TRUE(bus.SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, nullptr, &info));
    // The path is copied into a std::string because storage is released at the end of each round.
    paths.push_back(detail->DevicePath);
    EXPECT_NE(info.DevInst, 0u);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{bus.Path(first), bus.Path(second)}));
  EXPECT_TRUE(bus.SetupDiDestroyDeviceInfoList(set));
  EXPECT_EQ(bus.LiveDeviceInfoSetCount(), 0);
  EXPECT_FALSE(bus.SetupDiDestroyDeviceInfoList(set));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(SimBusTest, RejectsDetailBuffersOfTheWrongShape) {
  bus.AddDevice(Channel(3100));
  HDEVINFO set = bus.SetupDiGetClassDevsA(&kHidGuid, nullptr, nullptr,
                                          DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  auto data = Sized<SP_DEVICE_INTERFACE_DATA>();
  ASSERT_TRUE(bus.SetupDiEnumDeviceInterfaces(set, nullptr, &kHidGuid, 0, &data));
  // 512 bytes are ample for the path, so the refusal below can only come from the cbSize value.
  std::vector<uint8_t> storage(512);
  auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(storage.data());
  detail->cbSize = static_cast<DWORD>(storage.size());  // the classic mistake
  EXPECT_FALSE(bus.SetupDiGetDeviceInterfaceDetailA(set, &data, detail, 512, nullptr, nullptr));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
  auto wrong = Sized<SP_DEVICE_INTERFACE_DATA>();
  wrong.cbSize += 4;
  EXPECT_FALSE(bus.SetupDiEnumDeviceInterfaces(set, nullptr, &kHidGuid, 0, &wrong));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
  bus.SetupDiDestroyDeviceInfoList(set);
}

TEST_F(SimBusTest, DiskClassHasNoInterfacesYet) {
  // A HID device is present, so the empty result below comes from the class asked for and not from
  // an empty bus.
  bus.AddDevice(Channel(3100));
  HDEVINFO set = bus.SetupDiGetClassDevsA(&kvxusb::kDiskInterfaceClassGuid, nullptr, nullptr,
                                          DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  // A class without members still gives a valid set, which must be destroyed. That it is empty
  // shows only when it is enumerated.
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  auto info = Sized<SP_DEVINFO_DATA>();
  EXPECT_FALSE(bus.SetupDiEnumDeviceInfo(set, 0, &info));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  bus.SetupDiDestroyDeviceInfoList(set);
  EXPECT_EQ(bus.GetLogicalDrives(), 0u);
}

TEST_F(SimBusTest, InterfacesOfOneCompositeDeviceShareTheirGrandparent) {
  auto spec = Channel(9450);
  // The shared compositeId is what joins the first two devices. The third has the same product ID
  // but no compositeId, which shows that equal IDs alone do not make devices siblings.
  spec.compositeId = "USB\\VID_0911&PID_24FA\\REC0001";
  auto buttons = bus.AddDevice(spec);
  auto commands = bus.AddDevice(spec);
  auto other = bus.AddDevice(Channel(9450));

  // Climbs two levels from the interface's own node. The CM_ calls return their status directly,
  // so GetLastError plays no part here.
  auto grandparent = [&](SimHidBus::DeviceId device) {
    DEVINST parent = 0, grand = 0;
    EXPECT_EQ(bus.CM_Get_Parent(&parent, bus.DevInst(device), 0), static_cast<CONFIGRET>(CR_SUCCESS));
    EXPECT_EQ(bus.CM_Get_Parent(&grand, parent, 0), static_cast<CONFIGRET>(CR_SUCCESS));
    return grand;
  };
  EXPECT_EQ(grandparent(buttons), grandparent(commands));
  EXPECT_NE(grandparent(buttons), grandparent(other));

  char id[200] = {};
  EXPECT_EQ(bus.CM_Get_Device_IDA(grandparent(buttons), id, sizeof(id), 0),
            static_cast<CONFIGRET>(CR_SUCCESS));
  EXPECT_STREQ(id, spec.compositeId.c_str());
  // Four bytes cannot hold the ID, and the call must say so instead of cutting the string.
  EXPECT_EQ(bus.CM_Get_Device_IDA(grandparent(buttons), id, 4, 0),
            static_cast<CONFIGRET>(CR_BUFFER_SMALL));
  // Despite the variable's name there is one more node above this one. The climb goes from it to
  // that top node, and the next step fails with CR_NO_SUCH_DEVNODE. A number that belongs to no
  // node gives the different code CR_INVALID_DEVNODE.
  DEVINST root = grandparent(other), above = 0;
  EXPECT_EQ(bus.CM_Get_Parent(&above, root, 0), static_cast<CONFIGRET>(CR_SUCCESS));
  EXPECT_EQ(bus.CM_Get_Parent(&above, above, 0), static_cast<CONFIGRET>(CR_NO_SUCH_DEVNODE));
  EXPECT_EQ(bus.CM_Get_Parent(&above, 0x7FFF, 0), static_cast<CONFIGRET>(CR_INVALID_DEVNODE));
}

TEST_F(SimBusTest, FirstInstallDateAppearsWhenTheInstallationEnds) {
  auto spec = Channel(3100);
  spec.installed = false;
  auto device = bus.AddDevice(spec);
  HDEVINFO set = bus.SetupDiGetClassDevsA(&kHidGuid, nullptr, nullptr,
                                          DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  auto info = Sized<SP_DEVINFO_DATA>();
  ASSERT_TRUE(bus.SetupDiEnumDeviceInfo(set, 0, &info));
  // Probes with no buffer, so the call fails in both states and the error tells them apart:
  // ERROR_NOT_FOUND means the property does not exist, ERROR_INSUFFICIENT_BUFFER means it exists
  // and has a size.
  auto query = [&]() {
    DEVPROPTYPE type = 0;
    DWORD required = 0;
    bus.SetupDiGetDevicePropertyW(set, &info, &kvxusb::kDeviceFirstInstallDateKey, &type, nullptr,
                                  0, &required, 0);
    return ::GetLastError();
  };
  EXPECT_EQ(query(), static_cast<DWORD>(ERROR_NOT_FOUND));
  // The set and info from before are used again, so the change must be visible through an existing
  // set without a new enumeration.
  bus.SetInstalled(device, true);
  EXPECT_EQ(query(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  char enumerator[16] = {};
  DWORD type = 0;
  ASSERT_TRUE(bus.SetupDiGetDeviceRegistryPropertyA(set, &info, SPDRP_ENUMERATOR_NAME, &type,
                                                    reinterpret_cast<PBYTE>(enumerator),
                                                    sizeof(enumerator), nullptr));
  EXPECT_STREQ(enumerator, "HID");
  bus.SetupDiDestroyDeviceInfoList(set);
}

// ---- Handles ---------------------------------------------------------------------------------------

TEST_F(SimBusTest, OpensAreRealUniqueKernelHandles) {
  auto device = bus.AddDevice(Channel(3100));
  HANDLE a = Open(device);
  HANDLE b = Open(device);
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  ASSERT_NE(b, INVALID_HANDLE_VALUE);
  EXPECT_NE(a, b);
  DWORD flags = 0;
  // This goes to the system itself, not to the bus, so it succeeds only if the value is a real
  // kernel handle.
  EXPECT_TRUE(::GetHandleInformation(a, &flags));
  EXPECT_EQ(bus.OpenHandleCount(device), 2);
  EXPECT_TRUE(bus.CloseHandle(a));
  EXPECT_TRUE(bus.CloseHandle(b));
  EXPECT_EQ(bus.OpenHandleCount(), 0);
}

TEST_F(SimBusTest, OpenFailuresLookLikeTheSystems) {
  auto device = bus.AddDevice(Channel(3100));
  // Filled by the last case and closed after the loop. It stays open once that case has run, so a
  // case added behind it would meet ERROR_SHARING_VIOLATION as well.
  HANDLE exclusive = INVALID_HANDLE_VALUE;
  struct Case {
    const char* name;
    std::function<HANDLE()> open;
    DWORD error;
  } cases[] = {
      {"unknown path",
       [&]() {
         return bus.CreateFileA("\\\\?\\hid#nothing", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                                nullptr);
       },
       ERROR_FILE_NOT_FOUND},
      {"injected failure",
       [&]() {
         // The injected error is used up by the Open in the next line, so it does not leak into
         // the following case.
         bus.FailOpen(device, ERROR_ACCESS_DENIED);
         return Open(device);
       },
       ERROR_ACCESS_DENIED},
      {"exclusive open held",
       [&]() {
         exclusive = Open(device, FILE_FLAG_OVERLAPPED, 0);
         return Open(device);
       },
       ERROR_SHARING_VIOLATION},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.open(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(::GetLastError(), c.error);
  }
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  bus.CloseHandle(exclusive);
  HANDLE handle = Open(device);  // the injected failure was for one open only
  EXPECT_NE(handle, INVALID_HANDLE_VALUE);
  bus.CloseHandle(handle);
}

// ---- Reads -------------------------------------------------------------------------------------------

TEST_F(SimBusTest, PendingReadCompletesThroughTheCallersEvent) {
  auto device = bus.AddDevice(Channel(3100));
  HANDLE handle = Open(device);
  // The 0xEE filling makes the padding visible: the six trailing zeros expected below must have
  // been written by the bus and cannot be left over from the buffer.
  Bytes buffer(9, 0xEE);
  Overlapped io;
  DWORD error = 0;
  EXPECT_FALSE(StartRead(handle, buffer, io, &error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_FALSE(io.Signalled());
  EXPECT_EQ(ResultError(handle, io), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
  EXPECT_EQ(bus.PendingReadCount(device), 1);

  // The read completes inside this call, so the event can be checked next without any waiting
  // time.
  ASSERT_TRUE(bus.PushInputReport(device, {0x00, 0x83, 0x01}));
  EXPECT_TRUE(io.Signalled());
  DWORD bytes = 0;
  EXPECT_EQ(ResultError(handle, io, &bytes), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(bytes, 9u);
  EXPECT_EQ(buffer, (Bytes{0x00, 0x83, 0x01, 0, 0, 0, 0, 0, 0}));  // padded to the report length
  bus.CloseHandle(handle);
}

TEST_F(SimBusTest, QueuedReportCompletesTheReadAtOnce) {
  auto device = bus.AddDevice(Channel(3100));
  HANDLE handle = Open(device);
  bus.PushInputReport(device, {0x00, 0x85});
  Bytes buffer(9);
  Overlapped io;
  DWORD error = 0;
  // The read succeeds at once and still sets the event, so a caller that always waits on the event
  // works in both cases.
  EXPECT_TRUE(StartRead(handle, buffer, io, &error));
  EXPECT_TRUE(io.Signalled());
  EXPECT_EQ(buffer[1], 0x85);
  bus.CloseHandle(handle);
}

TEST_F(SimBusTest, RefusesReadsTheDriverWouldRefuse) {
  auto device = bus.AddDevice(Channel(3100));
  HANDLE overlapped = Open(device);
  Bytes small(8), right(9);
  DWORD read = 0;
  // The length of 8 is wrong here too, yet the error is ERROR_INVALID_PARAMETER: the missing
  // OVERLAPPED is found first. The next read supplies one, and only then does the wrong length
  // show.
  EXPECT_FALSE(bus.ReadFile(overlapped, small.data(), 8, &read, nullptr));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));  // overlapped, no OVERLAPPED
  Overlapped io;
  EXPECT_FALSE(bus.ReadFile(overlapped, small.data(), 8, &read, &io.ov));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
  EXPECT_FALSE(bus.PushInputReport(device, Bytes(10, 1)));  // longer than the report
  bus.CloseHandle(overlapped);
}

TEST_F(SimBusTest, BlockingReadWaitsForTheReport) {
  auto device = bus.AddDevice(Channel(3100));
  HANDLE plain = Open(device, 0);
  // The pause lets the main thread reach its read first. If the push came earlier, the report
  // would wait in the queue and the read would still succeed. Until the join use only EXPECT: an
  // ASSERT would leave the function with the thread still joinable, and its destructor would end
  // the process.
  std::thread device_side([&]() {
    ::Sleep(100);
    bus.PushInputReport(device, {0x00, 0x12, 0x34});
  });
  Bytes buffer(9);
  DWORD read = 0;
  EXPECT_TRUE(bus.ReadFile(plain, buffer.data(), 9, &read, nullptr));
  EXPECT_EQ(read, 9u);
  EXPECT_EQ(buffer[2], 0x34);
  device_side.join();
  bus.CloseHandle(plain);
}

TEST_F(SimBusTest, EveryHandleHasItsOwnInputQueue) {
  auto spec = Channel(3100);
  spec.inputQueueLength = 2;
  auto device = bus.AddDevice(spec);
  HANDLE a = Open(device);
  HANDLE b = Open(device);
  // With room for two, the third report pushes out the first: 1, 2, 3 leaves 2 and 3. The flush
  // that follows empties the queue of b alone, so a still finds its reports.
  for (uint8_t code : {1, 2, 3}) bus.PushInputReport(device, {0x00, code});
  EXPECT_TRUE(bus.HidD_FlushQueue(b));
  Bytes buffer(9);
  Overlapped io;
  DWORD error = 0;
  ASSERT_TRUE(StartRead(a, buffer, io, &error));
  EXPECT_EQ(buffer[1], 2);  // the oldest report was dropped from the full queue
  Overlapped other;
  EXPECT_FALSE(StartRead(b, buffer, other, &error));  // flushed
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_IO_PENDING));
  bus.CloseHandle(a);
  bus.CloseHandle(b);
  EXPECT_TRUE(other.Signalled());  // closing ended the pending read
}

// Each case cancels a pending read and looks at the event twice: at once, and again within a
// second. The delay of 300 ms lies well between the two, so the delayed mode gives false and then
// true.
TEST_F(SimBusTest, CancelModes) {
  struct Case {
    const char* name;
    simbus::CancelMode mode;
    DWORD delay;
    bool endsAtOnce;
    bool endsLater;
  } cases[] = {
      {"immediate", simbus::CancelMode::Immediate, 0, true, true},
      {"delayed", simbus::CancelMode::Delayed, 300, false, true},
      {"ignored", simbus::CancelMode::Ignored, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new device for each case keeps the cancel mode and the request count of one case out of
    // the next.
    auto device = bus.AddDevice(Channel(3100));
    bus.SetCancelMode(device, c.mode, c.delay);
    HANDLE handle = Open(device);
    Bytes buffer(9);
    Overlapped io;
    DWORD error = 0;
    ASSERT_FALSE(StartRead(handle, buffer, io, &error));
    // TRUE means only that a pending request was found and asked to end. The ignored mode returns
    // it as well, while the read goes on.
    EXPECT_TRUE(bus.CancelIoEx(handle, &io.ov));
    EXPECT_EQ(io.Signalled(), c.endsAtOnce);
    EXPECT_EQ(io.Signalled(1000), c.endsLater);
    if (c.endsLater) {
      EXPECT_EQ(ResultError(handle, io), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    } else {
      bus.PushInputReport(device, {0x00, 0x42});  // data still ends an unanswered cancel
      EXPECT_TRUE(io.Signalled());
      EXPECT_EQ(ResultError(handle, io), static_cast<DWORD>(ERROR_SUCCESS));
    }
    EXPECT_FALSE(bus.CancelIoEx(handle, &io.ov));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
    // The count includes both calls, the accepted one and the one refused with ERROR_NOT_FOUND.
    EXPECT_EQ(bus.CancelRequestCount(device), 2);
    bus.CloseHandle(handle);
  }
}

// The two ways a read can fail: refused when it starts, with the error from ReadFile itself, or
// ended while pending, with the error from GetOverlappedResult.
TEST_F(SimBusTest, ReadFaults) {
  struct Case {
    const char* name;
    DWORD error;
    bool pendingFirst;
  } cases[] = {
      {"read fails at once with 31", ERROR_GEN_FAILURE, false},
      {"pending read ends with 1167", ERROR_DEVICE_NOT_CONNECTED, true},
      {"pending read cancelled from elsewhere", ERROR_OPERATION_ABORTED, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto device = bus.AddDevice(Channel(3100));
    HANDLE handle = Open(device);
    Bytes buffer(9, 0xEE);
    Overlapped io;
    DWORD error = 0;
    if (c.pendingFirst) {
      ASSERT_FALSE(StartRead(handle, buffer, io, &error));
      bus.CompletePendingReads(device, c.error);
      EXPECT_TRUE(io.Signalled());
      // Starts at a value that cannot be the result, so the 0 checked below must have been stored
      // by the query.
      DWORD bytes = 99;
      EXPECT_EQ(ResultError(handle, io, &bytes), c.error);
      EXPECT_EQ(bytes, 0u);
      EXPECT_EQ(buffer, Bytes(9, 0xEE));  // nothing written into the buffer
    } else {
      bus.FailNextRead(device, c.error);
      EXPECT_FALSE(StartRead(handle, buffer, io, &error));
      EXPECT_EQ(error, c.error);
    }
    bus.CloseHandle(handle);
  }
}

// ---- Writes and answers --------------------------------------------------------------------------

TEST_F(SimBusTest, WritesAreRecordedAndCheckedLikeTheDriver) {
  auto device = bus.AddDevice(Channel(3100));
  HANDLE handle = Open(device);
  Bytes report = {0x00, 0x83, 0, 0, 0, 0, 0, 0, 0, 0};
  Overlapped io;
  DWORD written = 0;
  EXPECT_TRUE(bus.WriteFile(handle, report.data(), 10, &written, &io.ov));
  EXPECT_EQ(written, 10u);
  EXPECT_TRUE(io.Signalled());
  EXPECT_FALSE(bus.WriteFile(handle, report.data(), 9, &written, &io.ov));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));

  // Each injected fault covers one write: this one ends the next write, and the one after that
  // already meets the short write instead.
  bus.FailNextWrite(device, ERROR_GEN_FAILURE);
  EXPECT_FALSE(bus.WriteFile(handle, report.data(), 10, &written, &io.ov));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  // A short write returns TRUE, so only the count tells the caller that 4 of 10 bytes went out.
  bus.ShortNextWrite(device, 4);
  EXPECT_TRUE(bus.WriteFile(handle, report.data(), 10, &written, &io.ov));
  EXPECT_EQ(written, 4u);
  EXPECT_EQ(bus.WrittenReports(device), std::vector<Bytes>{report});  // only the whole one

  // Unlike the faults above, the stall stays on until it is switched off, so this write pends
  // until it is cancelled.
  bus.StallWrites(device, true);
  EXPECT_FALSE(bus.WriteFile(handle, report.data(), 10, &written, &io.ov));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  // The first write left this manual-reset event signalled. It must be unsignalled now, so
  // starting a request resets it.
  EXPECT_FALSE(io.Signalled(100));
  // Without an OVERLAPPED the call cancels whatever is pending on the handle, here the stalled
  // write.
  EXPECT_TRUE(bus.CancelIoEx(handle, nullptr));
  EXPECT_EQ(ResultError(handle, io), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  bus.CloseHandle(handle);
}

TEST_F(SimBusTest, ScriptedAnswersFollowTheirRules) {
  auto device = bus.AddDevice(Channel(3100));
  bus.OnOutputReport(device, simbus::MatchPrefix({0x00, 0x90}), {}, 1);  // no answer, once
  // Rules are tried in the order they were added, so this one takes over once the first has been
  // used. Each delay counts from the step before it: 0, then 150, then another 150, so the last
  // report comes after about 300 ms.
  bus.OnOutputReport(device, simbus::MatchPrefix({0x00, 0x90}),
                     {{0, {0x00, 0x80}}, {150, {0x00, 0x85}}, {150, {0x00, 0x90, 1}}});
  HANDLE handle = Open(device);
  // The OVERLAPPED may be local because these writes finish within the call. With stalled writes
  // it would be gone before the request ended.
  auto write = [&](uint8_t code) {
    Bytes report(10, 0);
    report[1] = code;
    Overlapped io;
    DWORD written = 0;
    return bus.WriteFile(handle, report.data(), 10, &written, &io.ov);
  };
  // Returns the code in byte 1, 0 when nothing came within ms, and -1 when the read could not be
  // started.
  auto read = [&](DWORD ms) -> int {
    Bytes buffer(9);
    Overlapped io;
    DWORD error = 0;
    if (!StartRead(handle, buffer, io, &error)) {
      if (error != ERROR_IO_PENDING) return -1;
      if (!io.Signalled(ms)) {
        bus.CancelIoEx(handle, &io.ov);
        // Waits for the cancelled read to end, because buffer and io disappear on return and a
        // read still running would write into them.
        io.Signalled(1000);
        return 0;
      }
    }
    return buffer[1];
  };
  ASSERT_TRUE(write(0x90));
  EXPECT_EQ(read(400), 0);  // the first rule swallowed it
  ASSERT_TRUE(write(0x90));
  ULONGLONG start = ::GetTickCount64();
  EXPECT_EQ(read(100), 0x80);  // unsolicited reports first, in order
  EXPECT_EQ(read(1000), 0x85);
  EXPECT_EQ(read(1000), 0x90);
  // The steps add up to 300 ms; the limit of 250 leaves room for the coarse tick count. Were both
  // delays counted from the write, the total would be only about 150 and the check would fail.
  EXPECT_GE(::GetTickCount64() - start, 250u);
  EXPECT_EQ(bus.WrittenReports(device).size(), 2u);
  bus.CloseHandle(handle);
}

// ---- Unplug and replug -----------------------------------------------------------------------------

TEST_F(SimBusTest, UnpluggedDeviceFailsItsHandlesUntilReopened) {
  auto device = bus.AddDevice(Channel(3100));
  HANDLE handle = Open(device);
  Bytes buffer(9);
  Overlapped io;
  DWORD error = 0;
  ASSERT_FALSE(StartRead(handle, buffer, io, &error));
  bus.Unplug(device);
  EXPECT_TRUE(io.Signalled());
  EXPECT_EQ(ResultError(handle, io), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  HIDD_ATTRIBUTES attributes = {};
  attributes.Size = sizeof(attributes);
  EXPECT_FALSE(bus.HidD_GetAttributes(handle, &attributes));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_EQ(Open(device), INVALID_HANDLE_VALUE);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // The device returns under the same id, but only a new open reaches it. Code that keeps its old
  // handle goes on getting ERROR_DEVICE_NOT_CONNECTED, and the dead handle must still be closed.
  bus.Replug(device);
  EXPECT_FALSE(bus.HidD_GetAttributes(handle, &attributes));  // the old handle stays dead
  HANDLE fresh = Open(device);
  ASSERT_NE(fresh, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(bus.HidD_GetAttributes(fresh, &attributes));
  EXPECT_EQ(attributes.ProductID, 3100);
  bus.CloseHandle(handle);
  bus.CloseHandle(fresh);
}

// ---- HID class calls and parsing ---------------------------------------------------------------------

TEST_F(SimBusTest, DeviceStringsAndFeatureReports) {
  auto spec = Channel(3100);
  spec.serialNumber = L"PTL50001";
  spec.caps.featureReportByteLength = 4;
  auto device = bus.AddDevice(spec);
  HANDLE handle = Open(device);
  wchar_t serial[32] = {};
  EXPECT_TRUE(bus.HidD_GetSerialNumberString(handle, serial, sizeof(serial)));
  EXPECT_STREQ(serial, L"PTL50001");
  // The length is in bytes: 8 hold four wide characters, while the serial number needs nine with
  // its terminator.
  EXPECT_FALSE(bus.HidD_GetSerialNumberString(handle, serial, 8));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
  EXPECT_FALSE(bus.HidD_GetProductString(handle, serial, sizeof(serial)));  // none given

  bus.SetFeatureReport(device, {0x02, 0xAA, 0xBB});
  // Byte 0 names the wanted report on entry. The stored report has three bytes, so the fourth
  // comes back as the padding 0x00.
  uint8_t feature[4] = {0x02};
  EXPECT_TRUE(bus.HidD_GetFeature(handle, feature, 4));
  EXPECT_EQ(Bytes(feature, feature + 4), (Bytes{0x02, 0xAA, 0xBB, 0x00}));
  uint8_t set[4] = {0x03, 1, 2, 3};
  EXPECT_TRUE(bus.HidD_SetFeature(handle, set, 4));
  // Lists only what was sent through HidD_SetFeature. The report put in place with
  // SetFeatureReport above does not appear.
  EXPECT_EQ(bus.FeatureReportsSet(device), std::vector<Bytes>{Bytes(set, set + 4)});
  bus.CloseHandle(handle);
}

TEST_F(SimBusTest, ParsesButtonsAndValuesFromTheDescribedFields) {
  auto device = bus.AddDevice(simbus::ButtonDevice(0x0911, 0x1844, 12, 3, 2));
  HANDLE handle = Open(device);
  PHIDP_PREPARSED_DATA preparsed = nullptr;
  ASSERT_TRUE(bus.HidD_GetPreparsedData(handle, &preparsed));
  HIDP_CAPS caps = {};
  ASSERT_EQ(bus.HidP_GetCaps(preparsed, &caps), HIDP_STATUS_SUCCESS);
  EXPECT_EQ(caps.UsagePage, 0x000C);
  EXPECT_EQ(caps.InputReportByteLength, 3);
  EXPECT_EQ(caps.NumberInputButtonCaps, 1);
  EXPECT_EQ(caps.NumberOutputValueCaps, 1);
  EXPECT_EQ(bus.HidP_MaxUsageListLength(HidP_Input, 0x09, preparsed), 12u);

  HIDP_BUTTON_CAPS buttonCaps[2] = {};
  // In and out: the room in the array on entry, the entries filled on return. One range entry
  // describes all twelve buttons, so 2 becomes 1.
  USHORT count = 2;
  ASSERT_EQ(bus.HidP_GetButtonCaps(HidP_Input, buttonCaps, &count, preparsed), HIDP_STATUS_SUCCESS);
  ASSERT_EQ(count, 1);
  EXPECT_TRUE(buttonCaps[0].IsRange);
  EXPECT_EQ(buttonCaps[0].Range.UsageMin, 1);
  EXPECT_EQ(buttonCaps[0].Range.UsageMax, 12);

  // Byte 0 is the report ID. Buttons count from bit 0 of byte 1: 0x05 has bits 0 and 2 set, giving
  // 1 and 3, and 0x08 in byte 2 has bit 3 set, giving 8 + 3 + 1 = 12.
  char report[3] = {0x00, 0x05, 0x08};  // buttons 1, 3 and 12
  USAGE usages[12] = {};
  ULONG length = 12;
  ASSERT_EQ(bus.HidP_GetUsages(HidP_Input, 0x09, 0, usages, &length, preparsed, report, 3),
            HIDP_STATUS_SUCCESS);
  EXPECT_EQ(std::vector<USAGE>(usages, usages + length), (std::vector<USAGE>{1, 3, 12}));
  // length was overwritten with 3, the number of usages found, so it has to be set again before
  // each call. Room for two is one too few here.
  length = 2;
  EXPECT_EQ(bus.HidP_GetUsages(HidP_Input, 0x09, 0, usages, &length, preparsed, report, 3),
            HIDP_STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(bus.HidP_GetUsages(HidP_Input, 0x09, 0, usages, &length, preparsed, report, 2),
            HIDP_STATUS_INVALID_REPORT_LENGTH);

  char output[2] = {};
  ASSERT_EQ(bus.HidP_SetUsageValue(HidP_Output, 0x08, 0, 0x4B, 0x7C, preparsed, output, 2),
            HIDP_STATUS_SUCCESS);
  EXPECT_EQ(static_cast<uint8_t>(output[1]), 0x7C);
  ULONG value = 0;
  EXPECT_EQ(bus.HidP_GetUsageValue(HidP_Output, 0x08, 0, 0x4B, &value, preparsed, output, 2),
            HIDP_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x7Cu);
  // 0x100 is one more than a byte can hold, so the value is refused rather than cut to 0x00.
  EXPECT_EQ(bus.HidP_SetUsageValue(HidP_Output, 0x08, 0, 0x4B, 0x100, preparsed, output, 2),
            HIDP_STATUS_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(bus.HidP_SetUsageValue(HidP_Output, 0x08, 0, 0x4C, 1, preparsed, output, 2),
            HIDP_STATUS_USAGE_NOT_FOUND);

  EXPECT_EQ(bus.LivePreparsedDataCount(), 1);
  EXPECT_TRUE(bus.HidD_FreePreparsedData(preparsed));
  EXPECT_EQ(bus.LivePreparsedDataCount(), 0);
  // A released pointer is recognised and answered with a status code, so a use after the free
  // shows up as a plain test result.
  EXPECT_EQ(bus.HidP_GetCaps(preparsed, &caps), HIDP_STATUS_INVALID_PREPARSED_DATA);
  bus.CloseHandle(handle);
}

// ---- Notifications ---------------------------------------------------------------------------------

namespace {

// One received message, copied out of lParam because that structure is valid only while the
// message is handled. Either handle or name is filled for a device message; a power message leaves
// type, handle and name empty.
struct Seen {
  UINT message;
  WPARAM event;
  DWORD type;
  HANDLE handle;
  std::string name;
};
// A window procedure has a fixed signature, so the running test passes its list through this
// pointer. While it is null, nothing is recorded.
std::vector<Seen>* g_seen = nullptr;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (g_seen != nullptr && message == WM_DEVICECHANGE) {
    // Each of these structures begins with the same header, so the type can be read first and then
    // decides which full structure lParam points to.
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
    Seen seen{message, wParam, header->dbch_devicetype, nullptr, {}};
    if (header->dbch_devicetype == DBT_DEVTYP_HANDLE) {
      seen.handle = reinterpret_cast<const DEV_BROADCAST_HANDLE*>(lParam)->dbch_handle;
    } else {
      seen.name = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(lParam)->dbcc_name;
    }
    g_seen->push_back(seen);
    return TRUE;
  }
  if (g_seen != nullptr && message == WM_POWERBROADCAST) {
    g_seen->push_back(Seen{message, wParam, 0, nullptr, {}});
    return TRUE;
  }
  // Window creation depends on this: without the default handling of the creation messages,
  // CreateWindowExA would fail.
  return ::DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

// The test runs no message loop, so the messages must be sent straight to the window during the
// bus calls; posted ones would stay in the queue. The order counts as well: the class is
// registered before the plug so the arrival is seen, and the handle registration needs a handle
// that is already open.
TEST_F(SimBusTest, SendsTheMessagesWindowsSendsToRegisteredWindows) {
  std::vector<Seen> seen;
  g_seen = &seen;
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = &RecordingProc;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.lpszClassName = "SimBusTestWindow";
  ASSERT_NE(::RegisterClassA(&windowClass), 0);
  HWND window = ::CreateWindowExA(0, "SimBusTestWindow", "", 0, 0, 0, 0, 0, nullptr, nullptr,
                                  windowClass.hInstance, nullptr);
  ASSERT_NE(window, nullptr);

  auto filter = InterfaceFilter(kHidGuid);
  HDEVNOTIFY forClass = bus.RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  ASSERT_NE(forClass, nullptr);

  auto device = bus.Plug(Channel(3100));
  HANDLE handle = Open(device);
  DEV_BROADCAST_HANDLE byHandle = {};
  byHandle.dbch_size = sizeof(byHandle);
  byHandle.dbch_devicetype = DBT_DEVTYP_HANDLE;
  byHandle.dbch_handle = handle;
  HDEVNOTIFY forHandle = bus.RegisterDeviceNotificationA(window, &byHandle, DEVICE_NOTIFY_WINDOW_HANDLE);
  ASSERT_NE(forHandle, nullptr);
  bus.Unplug(device);
  bus.Suspend();
  bus.Resume(false);
  bus.Resume(true);

  // One arrival, two removals and four power messages. The indexing below relies on this count.
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen[0].event, static_cast<WPARAM>(DBT_DEVICEARRIVAL));
  EXPECT_EQ(seen[0].type, static_cast<DWORD>(DBT_DEVTYP_DEVICEINTERFACE));
  EXPECT_EQ(seen[0].name, bus.Path(device));
  EXPECT_EQ(seen[1].event, static_cast<WPARAM>(DBT_DEVICEREMOVECOMPLETE));  // the handle first
  EXPECT_EQ(seen[1].type, static_cast<DWORD>(DBT_DEVTYP_HANDLE));
  EXPECT_EQ(seen[1].handle, handle);
  EXPECT_EQ(seen[2].event, static_cast<WPARAM>(DBT_DEVICEREMOVECOMPLETE));
  EXPECT_EQ(seen[2].type, static_cast<DWORD>(DBT_DEVTYP_DEVICEINTERFACE));
  std::vector<WPARAM> power;
  // Suspend gives one message, Resume(false) only the automatic one, and Resume(true) the
  // automatic one followed by PBT_APMRESUMESUSPEND.
  for (size_t i = 3; i < seen.size(); ++i) power.push_back(seen[i].event);
  EXPECT_EQ(power, (std::vector<WPARAM>{PBT_APMSUSPEND, PBT_APMRESUMEAUTOMATIC,
                                        PBT_APMRESUMEAUTOMATIC, PBT_APMRESUMESUSPEND}));

  EXPECT_TRUE(bus.UnregisterDeviceNotification(forClass));
  EXPECT_TRUE(bus.UnregisterDeviceNotification(forHandle));
  EXPECT_FALSE(bus.UnregisterDeviceNotification(forHandle));
  EXPECT_EQ(bus.NotificationRegistrationCount(), 0);
  seen.clear();
  // A plug sent a message before, so silence now proves that the registrations are really gone.
  bus.Plug(Channel(3101));
  EXPECT_TRUE(seen.empty());

  bus.CloseHandle(handle);
  ::DestroyWindow(window);
  ::UnregisterClassA("SimBusTestWindow", windowClass.hInstance);
  // Cleared after the window is gone and before seen goes out of scope, so the procedure never
  // holds a pointer to a dead list.
  g_seen = nullptr;
}

TEST_F(SimBusTest, RefusesRegistrationsWithoutAWindowOrAValidFilter) {
  auto filter = InterfaceFilter(kHidGuid);
  // The filter is valid, so only the window value can be the reason for the refusal. Each of the
  // later attempts likewise gets one thing wrong.
  EXPECT_EQ(bus.RegisterDeviceNotificationA(reinterpret_cast<HWND>(0x1234), &filter, 0), nullptr);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  // STATIC is a class the system provides, so no window class has to be registered here.
  HWND window = ::CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  DEV_BROADCAST_HANDLE byHandle = {};
  byHandle.dbch_size = sizeof(byHandle);
  byHandle.dbch_devicetype = DBT_DEVTYP_HANDLE;
  byHandle.dbch_handle = reinterpret_cast<HANDLE>(0x4444);
  EXPECT_EQ(bus.RegisterDeviceNotificationA(window, &byHandle, 0), nullptr);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  DEV_BROADCAST_HDR tooSmall = {};
  // Smaller than the header itself, so the size must be refused before anything behind the header
  // is read as a filter.
  tooSmall.dbch_size = 2;
  tooSmall.dbch_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  EXPECT_EQ(bus.RegisterDeviceNotificationA(window, &tooSmall, 0), nullptr);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  ::DestroyWindow(window);
}
