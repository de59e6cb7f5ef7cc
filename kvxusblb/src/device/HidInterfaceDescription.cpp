// HidInterfaceDescription: opening a HID path and reading what its interface is.
#include "kvxusblb/HidInterfaceDescription.h"

#include <algorithm>

#include "CommonLib/LastErrorLog.h"
#include "CommonLib/Log.h"

using kvxusb::HidSystem;

namespace {

// The button or value caps of a report type: `count` asked for through `query`; none when there
// are none or they can't be read (then logged with `failureText` when one is given).
template <class Caps, class Query>
std::vector<Caps> ReadCaps(USHORT count, const char* failureText, Query query) {
  std::vector<Caps> caps(count);
  if (count == 0) return caps;
  // The length goes in as the room in the vector and comes back as the number of entries filled
  // in.
  USHORT length = count;
  if (query(caps.data(), &length) != HIDP_STATUS_SUCCESS) {
    if (failureText != nullptr) KVX_LOG_ERROR("", failureText);
    // A failed query counts as an interface without such items. The caller gets an empty list and
    // carries on, so opening the device doesn't fail over it.
    caps.clear();
  } else if (length < count) {
    // Drops the zeroed entries that were not filled in, which would otherwise become items with
    // usage 0. With 4 asked for and 3 returned, 3 remain.
    caps.resize(length);
  }
  return caps;
}

}  // namespace

// Shares reading and writing so other handles to the same path can stay open. Logs nothing: a
// failure comes back as INVALID_HANDLE_VALUE for the caller to handle.
HANDLE HidInterfaceDescription::OpenPath(const char* path, DWORD flags) {
  return HidSystem().CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 flags, nullptr);
}

// Fetches the preparsed data, then the attributes, then the capabilities, and stops at the first
// failure. After a failure no preparsed data is held, but attributes and caps may already be
// overwritten. The report buffers are left to BuildReports.
bool HidInterfaceDescription::Read(HANDLE handle, const Texts& texts) {
  auto fail = [&](const char* text) {
    // Logged before the reset, because freeing the preparsed data may change the thread's last
    // error.
    KVX_LOG_LAST_ERROR(text);
    preparsed.Reset();
    return false;
  };
  PHIDP_PREPARSED_DATA data = nullptr;
  if (!HidSystem().HidD_GetPreparsedData(handle, &data)) return fail(texts.preparsedDataFailed);
  // From here the member owns the data, so each later failure and Release free it.
  preparsed.Reset(data);
  attributes = HIDD_ATTRIBUTES{};
  // HidD_GetAttributes requires the caller to set Size beforehand.
  attributes.Size = sizeof attributes;
  if (!HidSystem().HidD_GetAttributes(handle, &attributes)) return fail(texts.attributesFailed);
  KVX_LOG_VALUE("VendorID=", "%u", attributes.VendorID);
  KVX_LOG_VALUE("ProductID= ", "%u", attributes.ProductID);
  KVX_LOG_VALUE("VersionNumber= ", "%u", attributes.VersionNumber);
  caps = HIDP_CAPS{};
  // Returns an NTSTATUS, not a BOOL, so it has to be compared with the success code.
  if (HidSystem().HidP_GetCaps(preparsed.Get(), &caps) != HIDP_STATUS_SUCCESS) {
    return fail(texts.capsFailed);
  }
  KVX_LOG_VALUE("InputReportByteLength", "%u", caps.InputReportByteLength);
  KVX_LOG_VALUE("OutputReportByteLength", "%u", caps.OutputReportByteLength);
  if (texts.logFeatureReportLength) {
    KVX_LOG_VALUE("FeatureReportByteLength", "%u", caps.FeatureReportByteLength);
  }
  KVX_LOG_VALUE("NumberInputButtonCaps", "%u", caps.NumberInputButtonCaps);
  KVX_LOG_VALUE("NumberInputValueCaps", "%u", caps.NumberInputValueCaps);
  KVX_LOG_VALUE("NumberOutputButtonCaps", "%u", caps.NumberOutputButtonCaps);
  KVX_LOG_VALUE("NumberOutputValueCaps", "%u", caps.NumberOutputValueCaps);
  return true;
}

// Needs a successful Read first: the sizes come from caps and the items from the preparsed data.
// The byte lengths include the leading report id byte. A length of 0 leaves that buffer empty.
void HidInterfaceDescription::BuildReports(const Texts& texts) {
  inputReport.assign(caps.InputReportByteLength, 0);
  outputReport.assign(caps.OutputReportByteLength, 0);
  BuildItems(HidP_Input, texts, inputItems);
  BuildItems(HidP_Output, texts, outputItems);
}

bool HidInterfaceDescription::PrepareOutputReport() {
  // Without an output item there is no usage to set a value for, so the report is refused before
  // the buffer is touched.
  if (outputItems.empty()) {
    KVX_LOG_ERROR("", "m_pOutputData invalid");
    return false;
  }
  if (outputReport.empty()) {
    KVX_LOG_ERROR("", "m_pcOutputReportBuffer invalid");
    return false;
  }
  // Clears what the previous report left behind. The size stays at OutputReportByteLength, and
  // report id 0 is in byte 0.
  std::fill(outputReport.begin(), outputReport.end(), 0);
  return true;
}

// Leaves caps and attributes at their last values. PrepareOutputReport refuses from here on, until
// BuildReports has filled the items again.
void HidInterfaceDescription::Release() {
  preparsed.Reset();
  inputReport.clear();
  inputItems.clear();
  outputReport.clear();
  outputItems.clear();
}

void HidInterfaceDescription::BuildItems(HIDP_REPORT_TYPE type, const Texts& texts,
                                         std::vector<HidDataEntry>& items) {
  const bool input = type == HidP_Input;
  PHIDP_PREPARSED_DATA data = preparsed.Get();
  items.clear();
  // Buttons go in before values and both count towards kMaxItems, so on a crowded interface the
  // value items are the ones cut off.
  AppendButtonItems(type,
                    ReadCaps<HIDP_BUTTON_CAPS>(
                        input ? caps.NumberInputButtonCaps : caps.NumberOutputButtonCaps,
                        texts.buttonCapsFailed,
                        [&](PHIDP_BUTTON_CAPS into, PUSHORT length) {
                          return HidSystem().HidP_GetButtonCaps(type, into, length, data);
                        }),
                    items);
  AppendValueItems(ReadCaps<HIDP_VALUE_CAPS>(
                       input ? caps.NumberInputValueCaps : caps.NumberOutputValueCaps,
                       texts.valueCapsFailed,
                       [&](PHIDP_VALUE_CAPS into, PUSHORT length) {
                         return HidSystem().HidP_GetValueCaps(type, into, length, data);
                       }),
                   items);
}

// Makes one item for a whole button range, unlike values, which get one item per usage. A single
// usage becomes a range with equal ends.
void HidInterfaceDescription::AppendButtonItems(HIDP_REPORT_TYPE type,
                                                const std::vector<HIDP_BUTTON_CAPS>& buttonCaps,
                                                std::vector<HidDataEntry>& items) {
  for (const HIDP_BUTTON_CAPS& button : buttonCaps) {
    if (items.size() >= kMaxItems) break;
    HidDataEntry item;
    item.isButton = true;
    item.usagePage = button.UsagePage;
    item.linkCollection = button.LinkCollection;
    item.usageMin = button.IsRange ? button.Range.UsageMin : button.NotRange.Usage;
    item.usageMax = button.IsRange ? button.Range.UsageMax : button.NotRange.Usage;
    item.maxUsageLength =
        HidSystem().HidP_MaxUsageListLength(type, button.UsagePage, preparsed.Get());
    // Sized for the largest number of buttons that one report can show as pressed on this usage
    // page.
    item.usageList.assign(item.maxUsageLength, 0);
    items.push_back(std::move(item));
  }
}

void HidInterfaceDescription::AppendValueItems(const std::vector<HIDP_VALUE_CAPS>& valueCaps,
                                               std::vector<HidDataEntry>& items) {
  for (const HIDP_VALUE_CAPS& value : valueCaps) {
    // Held in 32 bits because a 16-bit counter would wrap at a last usage of 0xFFFF and the loop
    // would never end.
    const uint32_t first = value.IsRange ? value.Range.UsageMin : value.NotRange.Usage;
    const uint32_t last = value.IsRange ? value.Range.UsageMax : value.NotRange.Usage;
    // Splits a range into single usages: 0x30 to 0x32 gives three items, each with equal usageMin
    // and usageMax.
    for (uint32_t usage = first; usage <= last && items.size() < kMaxItems; ++usage) {
      HidDataEntry item;
      item.usagePage = value.UsagePage;
      item.linkCollection = value.LinkCollection;
      item.usageMin = static_cast<USAGE>(usage);
      item.usageMax = static_cast<USAGE>(usage);
      items.push_back(std::move(item));
    }
  }
}
