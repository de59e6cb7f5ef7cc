// What an open HID interface is: its preparsed data, capabilities, attributes, report buffers
// and item lists (one entry per button caps, one per value usage). The device base class and
// the report channel both open their path and describe their interface with it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kvxusblb/HidHolders.h"
#include "kvxusblb/HidSystem.h"

// One item of an input or output report: a button caps or one value usage.
struct HidDataEntry {
  bool isButton = false;
  USAGE usagePage = 0;
  NTSTATUS status = 0;
  USHORT linkCollection = 0;
  USAGE usageMin = 0;  // button entries: the usage range; value entries: the usage
  USAGE usageMax = 0;
  ULONG maxUsageLength = 0;       // button entries: HidP_MaxUsageListLength
  std::vector<USAGE> usageList;   // button entries: maxUsageLength entries
  ULONG value = 0;                // value entries: the value to write or the value read
};

class HidInterfaceDescription {
 public:
  // The owner's log texts for a failed step (each logged with the system error).
  struct Texts {
    const char* preparsedDataFailed;
    const char* attributesFailed;
    const char* capsFailed;
    const char* buttonCapsFailed;  // null: not logged
    const char* valueCapsFailed;   // null: not logged
    bool logFeatureReportLength;
  };

  // Upper bound of items per report side: a descriptor with absurd usage ranges must not make
  // the owner allocate without limit.
  static constexpr size_t kMaxItems = 1024;

  // The path opened for reading and writing, shared, with `flags`; INVALID_HANDLE_VALUE (the
  // error in GetLastError()) when it can't be.
  static HANDLE OpenPath(const char* path, DWORD flags);

  // Reads the preparsed data, attributes and caps of the open `handle`. False, with the step's
  // text logged and the preparsed data freed, when one of them can't be read.
  bool Read(HANDLE handle, const Texts& texts);
  // Builds both report buffers and item lists from the caps.
  void BuildReports(const Texts& texts);
  // Frees the preparsed data, the buffers and the lists; the identity (attributes, caps) stays.
  void Release();
  // Clears the output report for a new value. False, logged, while the interface has no output
  // item or no output report to write.
  bool PrepareOutputReport();

  kvxusb::ScopedPreparsedData preparsed;
  HIDP_CAPS caps = {};
  HIDD_ATTRIBUTES attributes = {};
  std::vector<uint8_t> inputReport;   // InputReportByteLength bytes
  std::vector<HidDataEntry> inputItems;
  std::vector<uint8_t> outputReport;  // OutputReportByteLength bytes
  std::vector<HidDataEntry> outputItems;

 private:
  void BuildItems(HIDP_REPORT_TYPE type, const Texts& texts, std::vector<HidDataEntry>& items);
  void AppendButtonItems(HIDP_REPORT_TYPE type, const std::vector<HIDP_BUTTON_CAPS>& buttonCaps,
                         std::vector<HidDataEntry>& items);
  static void AppendValueItems(const std::vector<HIDP_VALUE_CAPS>& valueCaps,
                               std::vector<HidDataEntry>& items);
};
