// The simulated bus's HID class calls (HidD_*) and report parsing (HidP_*).
//
// The preparsed data of a simulated device is a copy of its SimHidCaps; the HidP_* calls read
// and write the report bits the fields describe.
#include <algorithm>
#include <cstring>

#include "SimHidBusState.h"

namespace simbus {

namespace {

template <typename T>
T Finish(T value, DWORD error) {
  ::SetLastError(error);
  return value;
}

struct Fields {
  const std::vector<SimButtonField>* buttons = nullptr;
  const std::vector<SimValueField>* values = nullptr;
  USHORT length = 0;
};

bool FieldsOf(const SimHidCaps& caps, HIDP_REPORT_TYPE type, Fields& fields) {
  switch (type) {
    case HidP_Input:
      fields = Fields{&caps.inputButtons, &caps.inputValues, caps.inputReportByteLength};
      return true;
    case HidP_Output:
      fields = Fields{&caps.outputButtons, &caps.outputValues, caps.outputReportByteLength};
      return true;
    case HidP_Feature:
      fields = Fields{&caps.featureButtons, &caps.featureValues, caps.featureReportByteLength};
      return true;
  }
  return false;
}

USHORT UsageCount(const SimButtonField& field) {
  return field.usageMax >= field.usageMin ? static_cast<USHORT>(field.usageMax - field.usageMin + 1)
                                          : 0;
}

USHORT DataIndexCount(const Fields& fields) {
  USHORT count = 0;
  for (const auto& field : *fields.buttons) count += UsageCount(field);
  return static_cast<USHORT>(count + fields.values->size());
}

bool LinkMatches(USHORT wanted, USHORT field) {
  if (wanted == HIDP_LINK_COLLECTION_UNSPECIFIED) return true;
  if (wanted == HIDP_LINK_COLLECTION_ROOT) return field == 0;
  return wanted == field;
}

}  // namespace

// Looks up the preparsed data under the bus lock; the HidP_* calls below use this.
class PreparsedAccess {
 public:
  PreparsedAccess(const SimHidBus::State& state, PHIDP_PREPARSED_DATA data)
      : m_lock(state.mutex) {
    auto* candidate = reinterpret_cast<Preparsed*>(data);
    if (state.preparsed.count(candidate) != 0) m_data = candidate;
  }
  const Preparsed* get() const { return m_data; }

 private:
  std::unique_lock<std::mutex> m_lock;
  const Preparsed* m_data = nullptr;
};

namespace {

HIDP_BUTTON_CAPS MakeButtonCaps(const SimHidCaps& caps, const SimButtonField& field,
                                USHORT firstIndex) {
  HIDP_BUTTON_CAPS out = {};
  out.UsagePage = field.usagePage;
  out.ReportID = field.reportId;
  out.BitField = 0x02;  // data, variable, absolute
  out.LinkCollection = field.linkCollection;
  out.LinkUsage = caps.usage;
  out.LinkUsagePage = caps.usagePage;
  out.IsAbsolute = TRUE;
  USHORT last = static_cast<USHORT>(firstIndex + UsageCount(field) - 1);
  if (field.usageMin != field.usageMax) {
    out.IsRange = TRUE;
    out.Range.UsageMin = field.usageMin;
    out.Range.UsageMax = field.usageMax;
    out.Range.DataIndexMin = firstIndex;
    out.Range.DataIndexMax = last;
  } else {
    out.NotRange.Usage = field.usageMin;
    out.NotRange.DataIndex = firstIndex;
  }
  return out;
}

HIDP_VALUE_CAPS MakeValueCaps(const SimHidCaps& caps, const SimValueField& field,
                              USHORT index) {
  HIDP_VALUE_CAPS out = {};
  out.UsagePage = field.usagePage;
  out.ReportID = field.reportId;
  out.BitField = 0x02;
  out.LinkCollection = field.linkCollection;
  out.LinkUsage = caps.usage;
  out.LinkUsagePage = caps.usagePage;
  out.IsAbsolute = TRUE;
  out.BitSize = field.bitSize;
  out.ReportCount = 1;
  out.LogicalMin = field.logicalMin;
  out.LogicalMax = field.logicalMax;
  out.NotRange.Usage = field.usage;
  out.NotRange.DataIndex = index;
  return out;
}

// Copies the caps that pass `keep` into `out` (room for *length), as the system does. Data
// indices run through the fields in order; `count` tells how many one field takes.
template <typename Field, typename Out, typename Make, typename Keep, typename Count>
NTSTATUS FillCaps(const std::vector<Field>& all, Make make, Keep keep, Count count,
                  USHORT firstIndex, Out* out, PUSHORT length, bool specific) {
  if (length == nullptr) return HIDP_STATUS_NULL;
  USHORT room = *length;
  USHORT filled = 0;
  USHORT matching = 0;
  USHORT index = firstIndex;
  for (const Field& field : all) {
    USHORT fieldIndex = index;
    index = static_cast<USHORT>(index + count(field));
    if (!keep(field)) continue;
    ++matching;
    if (filled < room && out != nullptr) out[filled++] = make(field, fieldIndex);
  }
  *length = filled;
  if (specific && matching == 0) return HIDP_STATUS_USAGE_NOT_FOUND;
  return filled < matching ? HIDP_STATUS_BUFFER_TOO_SMALL : HIDP_STATUS_SUCCESS;
}

NTSTATUS CheckReport(const Fields& fields, PCHAR report, ULONG reportLength) {
  if (report == nullptr) return HIDP_STATUS_NULL;
  if (fields.length == 0 || reportLength != fields.length) return HIDP_STATUS_INVALID_REPORT_LENGTH;
  return HIDP_STATUS_SUCCESS;
}

}  // namespace

// ---- HidD -----------------------------------------------------------------------------------------

void SimHidBus::HidD_GetHidGuid(LPGUID hidGuid) {
  if (hidGuid != nullptr) *hidGuid = kHidInterfaceGuid;
}

namespace {

// Runs `body` on the live device behind a handle, with the bus lock held; the error of a dead
// or unknown handle otherwise.
template <typename Body>
BOOLEAN OnDevice(SimHidBus::State& state, HANDLE handle, Body body) {
  DWORD error = ERROR_SUCCESS;
  BOOLEAN result = FALSE;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    auto open = state.FindOpenLocked(handle);
    if (!open) {
      error = ERROR_INVALID_HANDLE;
    } else if (Device* device = state.LiveDeviceLocked(*open)) {
      // A disk is no HID device: the HID class driver does not answer for it.
      error = device->disk ? ERROR_INVALID_FUNCTION : body(*device, *open);
      result = error == ERROR_SUCCESS ? TRUE : FALSE;
    } else {
      error = ERROR_DEVICE_NOT_CONNECTED;
    }
  }
  return Finish(result, error);
}

DWORD CopyString(const std::wstring& text, PVOID buffer, ULONG bufferLength) {
  if (text.empty()) return ERROR_GEN_FAILURE;  // the device has no such string descriptor
  size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  if (buffer == nullptr || bufferLength < bytes) return ERROR_INVALID_USER_BUFFER;
  std::memcpy(buffer, text.c_str(), bytes);
  return ERROR_SUCCESS;
}

DWORD GetReport(const std::map<UCHAR, Bytes>& reports, USHORT length, PVOID buffer,
                ULONG bufferLength) {
  if (length == 0) return ERROR_INVALID_FUNCTION;
  if (buffer == nullptr || bufferLength < length) return ERROR_INVALID_USER_BUFFER;
  auto* out = static_cast<uint8_t*>(buffer);
  UCHAR id = out[0];
  std::memset(out, 0, length);
  out[0] = id;
  auto it = reports.find(id);
  if (it != reports.end()) {
    std::copy(it->second.begin(), it->second.begin() + std::min<size_t>(length, it->second.size()),
              out);
  }
  return ERROR_SUCCESS;
}

}  // namespace

BOOLEAN SimHidBus::HidD_GetAttributes(HANDLE device, PHIDD_ATTRIBUTES attributes) {
  return OnDevice(*m_state, device, [&](Device& target, Open&) -> DWORD {
    if (attributes == nullptr) return ERROR_INVALID_PARAMETER;
    attributes->Size = sizeof(HIDD_ATTRIBUTES);
    attributes->VendorID = target.spec.vendorId;
    attributes->ProductID = target.spec.productId;
    attributes->VersionNumber = target.spec.versionNumber;
    return ERROR_SUCCESS;
  });
}

BOOLEAN SimHidBus::HidD_GetPreparsedData(HANDLE device, PHIDP_PREPARSED_DATA* preparsed) {
  return OnDevice(*m_state, device, [&](Device& target, Open&) -> DWORD {
    if (preparsed == nullptr) return ERROR_INVALID_PARAMETER;
    auto* data = new Preparsed();
    data->caps = target.spec.caps;
    m_state->preparsed.insert(data);
    *preparsed = reinterpret_cast<PHIDP_PREPARSED_DATA>(data);
    return ERROR_SUCCESS;
  });
}

BOOLEAN SimHidBus::HidD_FreePreparsedData(PHIDP_PREPARSED_DATA preparsed) {
  Preparsed* data = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    auto it = m_state->preparsed.find(reinterpret_cast<Preparsed*>(preparsed));
    if (it == m_state->preparsed.end()) return Finish<BOOLEAN>(FALSE, ERROR_INVALID_PARAMETER);
    data = *it;
    m_state->preparsed.erase(it);
  }
  delete data;
  return Finish<BOOLEAN>(TRUE, ERROR_SUCCESS);
}

BOOLEAN SimHidBus::HidD_GetSerialNumberString(HANDLE device, PVOID buffer, ULONG bufferLength) {
  return OnDevice(*m_state, device, [&](Device& target, Open&) {
    return CopyString(target.spec.serialNumber, buffer, bufferLength);
  });
}

BOOLEAN SimHidBus::HidD_GetProductString(HANDLE device, PVOID buffer, ULONG bufferLength) {
  return OnDevice(*m_state, device, [&](Device& target, Open&) {
    return CopyString(target.spec.productString, buffer, bufferLength);
  });
}

BOOLEAN SimHidBus::HidD_GetManufacturerString(HANDLE device, PVOID buffer, ULONG bufferLength) {
  return OnDevice(*m_state, device, [&](Device& target, Open&) {
    return CopyString(target.spec.manufacturerString, buffer, bufferLength);
  });
}

BOOLEAN SimHidBus::HidD_FlushQueue(HANDLE device) {
  return OnDevice(*m_state, device, [&](Device&, Open& open) -> DWORD {
    open.queue.clear();
    return ERROR_SUCCESS;
  });
}

BOOLEAN SimHidBus::HidD_GetFeature(HANDLE device, PVOID report, ULONG reportLength) {
  return OnDevice(*m_state, device, [&](Device& target, Open&) {
    return GetReport(target.featureReports, target.spec.caps.featureReportByteLength, report,
                     reportLength);
  });
}

BOOLEAN SimHidBus::HidD_SetFeature(HANDLE device, PVOID report, ULONG reportLength) {
  return OnDevice(*m_state, device, [&](Device& target, Open&) -> DWORD {
    USHORT length = target.spec.caps.featureReportByteLength;
    if (length == 0) return ERROR_INVALID_FUNCTION;
    if (report == nullptr || reportLength != length) return ERROR_INVALID_USER_BUFFER;
    const auto* data = static_cast<const uint8_t*>(report);
    target.featuresSet.emplace_back(data, data + length);
    return ERROR_SUCCESS;
  });
}

BOOLEAN SimHidBus::HidD_GetInputReport(HANDLE device, PVOID report, ULONG reportLength) {
  return OnDevice(*m_state, device, [&](Device& target, Open&) {
    return GetReport(target.inputReports, target.spec.caps.inputReportByteLength, report,
                     reportLength);
  });
}

BOOLEAN SimHidBus::HidD_SetOutputReport(HANDLE device, PVOID report, ULONG reportLength) {
  return OnDevice(*m_state, device, [&](Device& target, Open&) -> DWORD {
    USHORT length = target.spec.caps.outputReportByteLength;
    if (length == 0) return ERROR_INVALID_FUNCTION;
    if (report == nullptr || reportLength != length) return ERROR_INVALID_USER_BUFFER;
    const auto* data = static_cast<const uint8_t*>(report);
    m_state->AcceptOutputLocked(target, Bytes(data, data + length));
    return ERROR_SUCCESS;
  });
}

BOOLEAN SimHidBus::HidD_SetNumInputBuffers(HANDLE device, ULONG numberBuffers) {
  return OnDevice(*m_state, device, [&](Device&, Open& open) -> DWORD {
    if (numberBuffers < 2 || numberBuffers > 512) return ERROR_INVALID_PARAMETER;
    open.queueLength = numberBuffers;
    while (open.queue.size() > open.queueLength) open.queue.pop_front();
    return ERROR_SUCCESS;
  });
}

// ---- HidP -----------------------------------------------------------------------------------------

NTSTATUS SimHidBus::HidP_GetCaps(PHIDP_PREPARSED_DATA preparsed, PHIDP_CAPS caps) {
  PreparsedAccess access(*m_state, preparsed);
  if (access.get() == nullptr) return HIDP_STATUS_INVALID_PREPARSED_DATA;
  if (caps == nullptr) return HIDP_STATUS_NULL;
  const SimHidCaps& sim = access.get()->caps;
  *caps = HIDP_CAPS{};
  caps->Usage = sim.usage;
  caps->UsagePage = sim.usagePage;
  caps->InputReportByteLength = sim.inputReportByteLength;
  caps->OutputReportByteLength = sim.outputReportByteLength;
  caps->FeatureReportByteLength = sim.featureReportByteLength;
  caps->NumberLinkCollectionNodes = 1;
  Fields fields;
  FieldsOf(sim, HidP_Input, fields);
  caps->NumberInputButtonCaps = static_cast<USHORT>(fields.buttons->size());
  caps->NumberInputValueCaps = static_cast<USHORT>(fields.values->size());
  caps->NumberInputDataIndices = DataIndexCount(fields);
  FieldsOf(sim, HidP_Output, fields);
  caps->NumberOutputButtonCaps = static_cast<USHORT>(fields.buttons->size());
  caps->NumberOutputValueCaps = static_cast<USHORT>(fields.values->size());
  caps->NumberOutputDataIndices = DataIndexCount(fields);
  FieldsOf(sim, HidP_Feature, fields);
  caps->NumberFeatureButtonCaps = static_cast<USHORT>(fields.buttons->size());
  caps->NumberFeatureValueCaps = static_cast<USHORT>(fields.values->size());
  caps->NumberFeatureDataIndices = DataIndexCount(fields);
  return HIDP_STATUS_SUCCESS;
}

NTSTATUS SimHidBus::HidP_GetButtonCaps(HIDP_REPORT_TYPE type, PHIDP_BUTTON_CAPS caps,
                                       PUSHORT length, PHIDP_PREPARSED_DATA preparsed) {
  return HidP_GetSpecificButtonCaps(type, 0, 0, 0, caps, length, preparsed);
}

NTSTATUS SimHidBus::HidP_GetSpecificButtonCaps(HIDP_REPORT_TYPE type, USAGE usagePage,
                                               USHORT linkCollection, USAGE usage,
                                               PHIDP_BUTTON_CAPS caps, PUSHORT length,
                                               PHIDP_PREPARSED_DATA preparsed) {
  PreparsedAccess access(*m_state, preparsed);
  if (access.get() == nullptr) return HIDP_STATUS_INVALID_PREPARSED_DATA;
  Fields fields;
  if (!FieldsOf(access.get()->caps, type, fields)) return HIDP_STATUS_INVALID_REPORT_TYPE;
  const SimHidCaps& sim = access.get()->caps;
  bool specific = usagePage != 0 || linkCollection != 0 || usage != 0;
  auto keep = [&](const SimButtonField& field) {
    return (usagePage == 0 || field.usagePage == usagePage) &&
           LinkMatches(linkCollection, field.linkCollection) &&
           (usage == 0 || (usage >= field.usageMin && usage <= field.usageMax));
  };
  auto make = [&](const SimButtonField& field, USHORT index) {
    return MakeButtonCaps(sim, field, index);
  };
  return FillCaps(*fields.buttons, make, keep, UsageCount, 0, caps, length, specific);
}

NTSTATUS SimHidBus::HidP_GetValueCaps(HIDP_REPORT_TYPE type, PHIDP_VALUE_CAPS caps,
                                      PUSHORT length, PHIDP_PREPARSED_DATA preparsed) {
  return HidP_GetSpecificValueCaps(type, 0, 0, 0, caps, length, preparsed);
}

NTSTATUS SimHidBus::HidP_GetSpecificValueCaps(HIDP_REPORT_TYPE type, USAGE usagePage,
                                              USHORT linkCollection, USAGE usage,
                                              PHIDP_VALUE_CAPS caps, PUSHORT length,
                                              PHIDP_PREPARSED_DATA preparsed) {
  PreparsedAccess access(*m_state, preparsed);
  if (access.get() == nullptr) return HIDP_STATUS_INVALID_PREPARSED_DATA;
  Fields fields;
  if (!FieldsOf(access.get()->caps, type, fields)) return HIDP_STATUS_INVALID_REPORT_TYPE;
  const SimHidCaps& sim = access.get()->caps;
  bool specific = usagePage != 0 || linkCollection != 0 || usage != 0;
  USHORT firstIndex = 0;
  for (const auto& field : *fields.buttons) {
    firstIndex = static_cast<USHORT>(firstIndex + UsageCount(field));
  }
  auto keep = [&](const SimValueField& field) {
    return (usagePage == 0 || field.usagePage == usagePage) &&
           LinkMatches(linkCollection, field.linkCollection) &&
           (usage == 0 || field.usage == usage);
  };
  auto make = [&](const SimValueField& field, USHORT index) {
    return MakeValueCaps(sim, field, index);
  };
  auto one = [](const SimValueField&) -> USHORT { return 1; };
  return FillCaps(*fields.values, make, keep, one, firstIndex, caps, length, specific);
}

ULONG SimHidBus::HidP_MaxUsageListLength(HIDP_REPORT_TYPE type, USAGE usagePage,
                                         PHIDP_PREPARSED_DATA preparsed) {
  PreparsedAccess access(*m_state, preparsed);
  Fields fields;
  if (access.get() == nullptr || !FieldsOf(access.get()->caps, type, fields)) return 0;
  ULONG count = 0;
  for (const auto& field : *fields.buttons) {
    if (usagePage == 0 || field.usagePage == usagePage) count += UsageCount(field);
  }
  return count;
}

NTSTATUS SimHidBus::HidP_InitializeReportForID(HIDP_REPORT_TYPE type, UCHAR reportId,
                                               PHIDP_PREPARSED_DATA preparsed, PCHAR report,
                                               ULONG reportLength) {
  PreparsedAccess access(*m_state, preparsed);
  if (access.get() == nullptr) return HIDP_STATUS_INVALID_PREPARSED_DATA;
  Fields fields;
  if (!FieldsOf(access.get()->caps, type, fields)) return HIDP_STATUS_INVALID_REPORT_TYPE;
  NTSTATUS status = CheckReport(fields, report, reportLength);
  if (status != HIDP_STATUS_SUCCESS) return status;
  std::memset(report, 0, reportLength);
  report[0] = static_cast<CHAR>(reportId);
  return HIDP_STATUS_SUCCESS;
}

NTSTATUS SimHidBus::HidP_GetUsages(HIDP_REPORT_TYPE type, USAGE usagePage, USHORT linkCollection,
                                   PUSAGE usageList, PULONG usageLength,
                                   PHIDP_PREPARSED_DATA preparsed, PCHAR report,
                                   ULONG reportLength) {
  PreparsedAccess access(*m_state, preparsed);
  if (access.get() == nullptr) return HIDP_STATUS_INVALID_PREPARSED_DATA;
  Fields fields;
  if (!FieldsOf(access.get()->caps, type, fields)) return HIDP_STATUS_INVALID_REPORT_TYPE;
  if (usageLength == nullptr) return HIDP_STATUS_NULL;
  NTSTATUS status = CheckReport(fields, report, reportLength);
  if (status != HIDP_STATUS_SUCCESS) return status;
  const auto* bytes = reinterpret_cast<const uint8_t*>(report);
  std::vector<USAGE> pressed;
  bool pageFound = false;
  bool idFound = false;
  for (const auto& field : *fields.buttons) {
    if (field.usagePage != usagePage || !LinkMatches(linkCollection, field.linkCollection)) {
      continue;
    }
    pageFound = true;
    if (field.reportId != bytes[0]) continue;
    idFound = true;
    for (unsigned usage = field.usageMin; usage <= field.usageMax; ++usage) {
      unsigned bit = field.bitOffset + (usage - field.usageMin);
      if (ReadBits(bytes, reportLength, bit, 1) != 0) pressed.push_back(static_cast<USAGE>(usage));
    }
  }
  if (!pageFound) return HIDP_STATUS_USAGE_NOT_FOUND;
  if (!idFound) return HIDP_STATUS_INCOMPATIBLE_REPORT_ID;
  ULONG room = *usageLength;
  *usageLength = static_cast<ULONG>(pressed.size());
  if (pressed.size() > room) return HIDP_STATUS_BUFFER_TOO_SMALL;
  if (!pressed.empty() && usageList == nullptr) return HIDP_STATUS_NULL;
  std::copy(pressed.begin(), pressed.end(), usageList);
  return HIDP_STATUS_SUCCESS;
}

NTSTATUS SimHidBus::HidP_SetUsages(HIDP_REPORT_TYPE type, USAGE usagePage, USHORT linkCollection,
                                   PUSAGE usageList, PULONG usageLength,
                                   PHIDP_PREPARSED_DATA preparsed, PCHAR report,
                                   ULONG reportLength) {
  PreparsedAccess access(*m_state, preparsed);
  if (access.get() == nullptr) return HIDP_STATUS_INVALID_PREPARSED_DATA;
  Fields fields;
  if (!FieldsOf(access.get()->caps, type, fields)) return HIDP_STATUS_INVALID_REPORT_TYPE;
  if (usageLength == nullptr || (*usageLength > 0 && usageList == nullptr)) {
    return HIDP_STATUS_NULL;
  }
  NTSTATUS status = CheckReport(fields, report, reportLength);
  if (status != HIDP_STATUS_SUCCESS) return status;
  auto* bytes = reinterpret_cast<uint8_t*>(report);
  for (ULONG i = 0; i < *usageLength; ++i) {
    USAGE usage = usageList[i];
    if (usage == 0) continue;
    const SimButtonField* target = nullptr;
    for (const auto& field : *fields.buttons) {
      if (field.usagePage == usagePage && LinkMatches(linkCollection, field.linkCollection) &&
          usage >= field.usageMin && usage <= field.usageMax) {
        target = &field;
        break;
      }
    }
    if (target == nullptr) {
      *usageLength = i;
      return HIDP_STATUS_USAGE_NOT_FOUND;
    }
    if (bytes[0] != target->reportId) {
      if (bytes[0] != 0) return HIDP_STATUS_INCOMPATIBLE_REPORT_ID;
      bytes[0] = target->reportId;
    }
    WriteBits(bytes, reportLength, target->bitOffset + (usage - target->usageMin), 1, 1);
  }
  return HIDP_STATUS_SUCCESS;
}

namespace {

const SimValueField* FindValue(const Fields& fields, USAGE usagePage, USHORT linkCollection,
                               USAGE usage) {
  for (const auto& field : *fields.values) {
    if (field.usagePage == usagePage && field.usage == usage &&
        LinkMatches(linkCollection, field.linkCollection)) {
      return &field;
    }
  }
  return nullptr;
}

}  // namespace

NTSTATUS SimHidBus::HidP_GetUsageValue(HIDP_REPORT_TYPE type, USAGE usagePage,
                                       USHORT linkCollection, USAGE usage, PULONG value,
                                       PHIDP_PREPARSED_DATA preparsed, PCHAR report,
                                       ULONG reportLength) {
  PreparsedAccess access(*m_state, preparsed);
  if (access.get() == nullptr) return HIDP_STATUS_INVALID_PREPARSED_DATA;
  Fields fields;
  if (!FieldsOf(access.get()->caps, type, fields)) return HIDP_STATUS_INVALID_REPORT_TYPE;
  if (value == nullptr) return HIDP_STATUS_NULL;
  NTSTATUS status = CheckReport(fields, report, reportLength);
  if (status != HIDP_STATUS_SUCCESS) return status;
  const SimValueField* field = FindValue(fields, usagePage, linkCollection, usage);
  if (field == nullptr) return HIDP_STATUS_USAGE_NOT_FOUND;
  const auto* bytes = reinterpret_cast<const uint8_t*>(report);
  if (bytes[0] != field->reportId) return HIDP_STATUS_INCOMPATIBLE_REPORT_ID;
  *value = ReadBits(bytes, reportLength, field->bitOffset, field->bitSize);
  return HIDP_STATUS_SUCCESS;
}

NTSTATUS SimHidBus::HidP_SetUsageValue(HIDP_REPORT_TYPE type, USAGE usagePage,
                                       USHORT linkCollection, USAGE usage, ULONG value,
                                       PHIDP_PREPARSED_DATA preparsed, PCHAR report,
                                       ULONG reportLength) {
  PreparsedAccess access(*m_state, preparsed);
  if (access.get() == nullptr) return HIDP_STATUS_INVALID_PREPARSED_DATA;
  Fields fields;
  if (!FieldsOf(access.get()->caps, type, fields)) return HIDP_STATUS_INVALID_REPORT_TYPE;
  NTSTATUS status = CheckReport(fields, report, reportLength);
  if (status != HIDP_STATUS_SUCCESS) return status;
  const SimValueField* field = FindValue(fields, usagePage, linkCollection, usage);
  if (field == nullptr) return HIDP_STATUS_USAGE_NOT_FOUND;
  auto* bytes = reinterpret_cast<uint8_t*>(report);
  if (bytes[0] != field->reportId) {
    if (bytes[0] != 0) return HIDP_STATUS_INCOMPATIBLE_REPORT_ID;
    bytes[0] = field->reportId;
  }
  if (field->bitSize < 32 && (value >> field->bitSize) != 0) return HIDP_STATUS_VALUE_OUT_OF_RANGE;
  WriteBits(bytes, reportLength, field->bitOffset, field->bitSize, value);
  return HIDP_STATUS_SUCCESS;
}

NTSTATUS SimHidBus::HidP_UsageListDifference(PUSAGE previous, PUSAGE current, PUSAGE breakList,
                                             PUSAGE makeList, ULONG length) {
  return kvxusb::UsageListDifference(previous, current, breakList, makeList, length);
}

}  // namespace simbus
