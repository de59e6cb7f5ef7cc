// The client engine's virtual-driver interface as this project uses it: the `Load` entry, the
// table of driver procedures, the engine's information call with the records of the classes the
// plug-in asks for, and the output-buffer procedures handed over by the virtual write hook.
//
// Shared by the plug-in (CitrixClient, XKVXNC2.DLL) and the engine host (tools/EngineHost), so
// both sides agree on every layout. Free of OS headers: window handles travel as void*.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Status codes of driver procedures and engine calls.
enum : int {
  VD_STATUS_SUCCESS = 0,
  VD_STATUS_NO_DATA = 21,            // the poll found nothing to write
  VD_STATUS_ERROR_RETRY = 30,        // the engine's output buffer is busy; poll again
  VD_STATUS_FAILURE = 1000,            // the driver could not carry out the call
  VD_STATUS_INVALID_PARAMETER = 1001,  // a value the engine reported cannot be used
  VD_STATUS_BUFFER_TOO_SMALL = 1004,   // the caller's buffer is short; its byte count says how much
};

// Functions of the engine call.
enum : uint16_t {
  VD_ENGINE_QUERY_INFORMATION = 6,
  VD_ENGINE_SET_INFORMATION = 7,
};

// Information classes.
enum : uint32_t {
  VD_CLASS_LAST_ERROR = 0,         // query answered by the driver: a VdLastErrorRecord
  VD_CLASS_WRITE_HOOK = 10,        // set: register the virtual write hook (VdWriteHookRecord)
  VD_CLASS_OPEN_CHANNEL = 33,      // query: open a virtual channel by name (VdOpenChannelRecord)
  VD_CLASS_ICA_WINDOW = 81,        // query: the session window (VdIcaWindowRecord)
};

// The module record that DriverInfo fills: module class of a virtual driver.
enum : uint8_t { VD_MODULE_CLASS_VIRTUAL_DRIVER = 3 };

// Slots of the driver-procedure table that `Load` hands to the engine.
enum : uint16_t {
  VD_PROC_LOAD = 0,    // called once right after `Load`
  VD_PROC_UNLOAD = 1,  // called once before the engine frees the library
  VD_PROC_OPEN = 2,
  VD_PROC_CLOSE = 3,
  VD_PROC_INFO = 4,
  VD_PROC_POLL = 5,
  VD_PROC_QUERY_INFORMATION = 6,  // VD_CLASS_LAST_ERROR is answered here too
  VD_PROC_SET_INFORMATION = 7,
  VD_PROC_COUNT = 8,
};

// Sizes the engine checks: MaximumWriteSize - 1 bytes of data plus the 4-byte channel header
// must fit the engine's 16-bit reservation.
enum : uint16_t {
  VD_CHANNEL_HEADER_SIZE = 4,
  VD_MIN_MAXIMUM_WRITE_SIZE = 2,
  VD_MAX_MAXIMUM_WRITE_SIZE = 65532,
};

// ---------------------------------------------------------------------------------------------
// Records.

// The engine's record of one loaded driver; handed to every driver procedure.
struct VdDriverRecord {
  uint32_t channelMask;   // offset 0: the channels this driver owns, copied into DriverInfo
  uint32_t lastError;     // the driver's last error number (DriverGetLastError)
  void* privateData;      // the driver's own pointer; cleared by DriverOpen
  void* engine;           // the engine's own context; the driver never touches it
};

// Engine call and query/set procedures: one information request.
struct VdInformation {
  uint32_t informationClass;
  uint32_t recordLength;  // bytes at `record`
  void* record;
  uint32_t bytesNeeded;   // set by the answering side when the record is short
  uint32_t reserved;
};
static_assert(sizeof(VdInformation) == 24, "the engine call's size argument is 24");

// VD_CLASS_OPEN_CHANNEL.
struct VdOpenChannelRecord {
  const char* channelName;  // in: seven ASCII characters and a NUL
  uint16_t channelNumber;   // out
  uint16_t reserved[3];
};
static_assert(sizeof(VdOpenChannelRecord) == 16, "record length of the open-channel query");

// Output-buffer procedures of the engine (the context is VdWriteHookRecord::outputContext).
typedef int (*VdOutBufReserveFn)(void* context, uint16_t size);
typedef int (*VdAppendVdHeaderFn)(void* context, uint16_t channel, uint16_t size);
typedef int (*VdOutBufAppendFn)(void* context, const uint8_t* data, uint16_t size);
typedef int (*VdOutBufWriteFn)(void* context);

// Data arrival: one packet of the channel, called on the engine's thread.
typedef int (*VdDataArrivalFn)(void* pVdData, uint16_t channel, const uint8_t* data,
                               uint16_t length);

// VD_CLASS_WRITE_HOOK.
struct VdWriteHookRecord {
  uint16_t channel;               // in: the opened channel's number
  uint16_t reserved0;
  uint32_t reserved1;
  void* pVdData;                  // in: handed back with every data arrival
  VdDataArrivalFn dataArrival;    // in
  void* outputContext;            // out
  VdOutBufReserveFn outBufReserve;   // out
  VdOutBufAppendFn outBufAppend;     // out
  VdOutBufWriteFn outBufWrite;       // out
  VdAppendVdHeaderFn appendVdHeader;  // out
  uint16_t maximumWriteSize;      // out: largest write, channel header excluded, plus one
  uint16_t reserved2[3];
  void* reserved3;
};
static_assert(sizeof(VdWriteHookRecord) == 80, "record length of the write-hook registration");

// VD_CLASS_ICA_WINDOW.
struct VdIcaWindowRecord {
  void* window;  // out: the session window (an HWND), or 0
  uint32_t reserved[8];
};
static_assert(sizeof(VdIcaWindowRecord) == 40, "record length of the ICA-window query");

// VD_CLASS_LAST_ERROR.
struct VdLastErrorRecord {
  uint32_t errorNumber;
  char message[64];
};

// DriverInfo's request: the engine's buffer for the module record.
struct VdInfoRequest {
  void* buffer;
  uint16_t byteCount;  // in: the buffer's size; out: the size of the module record
};

#pragma pack(push, 1)
// The module record DriverInfo writes (48 bytes).
struct VdModuleInfo {
  uint16_t byteCount;        // 0
  uint8_t reserved2;         // 2
  uint8_t moduleClass;       // 3
  uint8_t versionLow;        // 4
  uint8_t versionHigh;       // 5
  uint8_t reserved6[13];     // 6
  char hostModuleName[9];    // 19
  uint8_t reserved28[8];     // 28
  uint32_t channelMask;      // 36
  uint16_t flowControl;      // 40: kind and quota; 0 = none
  uint8_t reserved42[6];     // 42
};
#pragma pack(pop)
static_assert(sizeof(VdModuleInfo) == 48, "module record size");
static_assert(offsetof(VdModuleInfo, hostModuleName) == 19, "host module name offset");
static_assert(offsetof(VdModuleInfo, channelMask) == 36, "channel mask offset");
static_assert(offsetof(VdModuleInfo, flowControl) == 40, "flow control offset");

// ---------------------------------------------------------------------------------------------
// Procedures.

// One driver procedure. `record` is the procedure's record (VdInfoRequest* for VD_PROC_INFO,
// VdInformation* for query and set, else the engine's open, close or poll record); `size`
// may be null.
typedef int (*VdDriverProcedure)(VdDriverRecord* driver, void* record, uint16_t* size);

// The engine call: function VD_ENGINE_QUERY_INFORMATION or VD_ENGINE_SET_INFORMATION with one
// information request; `size` points to sizeof(VdInformation).
typedef int (*VdEngineCallFn)(VdDriverRecord* driver, uint16_t function, VdInformation* info,
                              uint16_t* size);

// What `Load` receives and fills.
struct VdLoadRecord {
  uint32_t recordSize;                  // in: sizeof(VdLoadRecord)
  uint16_t procedureCount;              // out: VD_PROC_COUNT
  uint16_t reserved;
  const VdDriverProcedure* procedures;  // out: VD_PROC_COUNT entries, valid while loaded
  VdEngineCallFn engineCall;            // in: the engine call for every later request
};

// The library's entry, exported by name: "Load". Returns VD_STATUS_SUCCESS or a failure.
typedef int (*VdLoadFn)(VdLoadRecord* load);

#define VD_LOAD_ENTRY_NAME "Load"
