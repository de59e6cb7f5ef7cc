// The device factory: the collection tests of the rows and the creation of device objects.
#include "kvxusblb/DeviceFactory.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "CommonLib/Log.h"
#include "CommonLib/ScopedRegKey.h"
#include "kvxusblb/HidHolders.h"
#include "fmt/format.h"

namespace {

constexpr USAGE kVendorUsagePage = 0xFFA0;
constexpr USAGE kConsumerUsagePage = 0x000C;
constexpr USHORT kRecorderButtonCollectionCaps = 16;
constexpr USHORT kRecorderCommandCollectionCaps = 8;
constexpr USHORT kBarcodeReaderInputLength = 4;

const char kConfigurationKey[] = "Control Panel\\Corvane Zevavu";

bool ReadCaps(HANDLE handle, HIDP_CAPS* caps) {
  kvxusb::IHidSystem& hid = kvxusb::HidSystem();
  PHIDP_PREPARSED_DATA data = nullptr;
  if (!hid.HidD_GetPreparsedData(handle, &data) || data == nullptr) return false;
  kvxusb::ScopedPreparsedData preparsed(data);
  *caps = HIDP_CAPS{};
  return hid.HidP_GetCaps(preparsed.Get(), caps) == HIDP_STATUS_SUCCESS;
}

bool IsVendorCollection(const HIDP_CAPS& caps) {
  return caps.UsagePage == kVendorUsagePage && caps.Usage == 1;
}
bool IsConsumerCollection(const HIDP_CAPS& caps) {
  return caps.UsagePage == kConsumerUsagePage && caps.Usage == 1;
}
bool IsConsumerWithOutput(const HIDP_CAPS& caps) {
  return IsConsumerCollection(caps) && caps.OutputReportByteLength > 0;
}

std::shared_ptr<UsbHidDevice> Construct(const DeviceFactoryRow& row) {
  if (!row.creator) {
    KVX_LOG_ERROR("NotSupported",
                  fmt::format("no device class {} in this build: interface refused",
                              row.className)
                      .c_str());
    return nullptr;
  }
  try {
    std::shared_ptr<UsbHidDevice> device = row.creator();
    if (device) KVX_LOG_INFO(row.logText.c_str());
    return device;
  } catch (const std::bad_alloc&) {
    KVX_LOG_ERROR("", fmt::format("out of memory creating {}", row.className).c_str());
    return nullptr;
  } catch (...) {
    KVX_LOG_ERROR("", fmt::format("Exception creating {}", row.className).c_str());
    return nullptr;
  }
}

}  // namespace

std::string ReadUsbSerialText(HANDLE handle) {
  // One character less than the buffer holds, so the text always ends in a NUL.
  wchar_t wide[UsbHidDevice::kPathChars] = {};
  if (!kvxusb::HidSystem().HidD_GetSerialNumberString(handle, wide,
                                                      sizeof wide - sizeof(wchar_t))) {
    return std::string();
  }
  char narrow[UsbHidDevice::kPathChars] = {};
  int length = WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof narrow, nullptr, nullptr);
  if (length <= 0) return std::string();
  return std::string(narrow);
}

bool AreRmMicrophonesEnabled() {
  ScopedRegKey key;
  LONG error = key.Open(HKEY_CURRENT_USER, kConfigurationKey, KEY_READ);
  if (error != ERROR_SUCCESS) {
    KVX_LOG_ERROR_CODE(error, "failed to open Configuation Registry Path");
    return false;
  }
  DWORD value = 1;
  DWORD size = sizeof value;
  DWORD type = 0;
  error = RegQueryValueExA(key.Get(), "TPT", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                           &size);
  if (error != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return true;  // absent
  return value != 0;
}

bool DeviceFactoryRow::Serves(USHORT vendor, USHORT product) const {
  if (vendor != vendorId) return false;
  return std::any_of(products.begin(), products.end(), [product](const ProductRange& range) {
    return product >= range.first && product <= range.last;
  });
}

bool DeviceFactoryRow::KeepsModel(USHORT vendor, USHORT product) const {
  return vendor == vendorId &&
         std::find(modelProducts.begin(), modelProducts.end(), product) != modelProducts.end();
}

DeviceFactory::DeviceFactory() : DeviceFactory(ProductTable()) {
  for (DeviceFactoryRow& row : m_rows) row.creator = nullptr;
}

DeviceFactory::DeviceFactory(std::vector<DeviceFactoryRow> rows) : m_rows(std::move(rows)) {}

DeviceFactory DeviceFactory::WithFamilies() { return DeviceFactory(ProductTable()); }

size_t DeviceFactory::SetCreator(const std::string& className, const DeviceCreator& creator) {
  size_t changed = 0;
  for (DeviceFactoryRow& row : m_rows) {
    if (row.className == className) {
      row.creator = creator;
      ++changed;
    }
  }
  return changed;
}

const DeviceFactoryRow* DeviceFactory::FindRow(USHORT vendorId, USHORT productId) const {
  for (const DeviceFactoryRow& row : m_rows) {
    if (row.Serves(vendorId, productId)) return &row;
  }
  return nullptr;
}

std::shared_ptr<UsbHidDevice> DeviceFactory::CreateDevice(const char* path,
                                                          DeviceFactoryHost& host) const {
  if (path == nullptr || std::strlen(path) >= UsbHidDevice::kPathChars) return nullptr;
  kvxusb::IHidSystem& hid = kvxusb::HidSystem();
  HANDLE handle = hid.CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // Some interfaces (keyboards, mice) refuse reading; their identity is readable all the same.
    handle = hid.CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                             nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
  }
  kvxusb::ScopedDeviceFile probe(handle);  // the probe handle of this call
  HIDD_ATTRIBUTES attributes = {};
  attributes.Size = sizeof attributes;
  if (!hid.HidD_GetAttributes(probe.Get(), &attributes)) return nullptr;
  const DeviceFactoryRow* row = FindRow(attributes.VendorID, attributes.ProductID);
  if (row == nullptr) return nullptr;
  return CreateForRow(*row, probe.Get(), path, attributes, host);
}

std::shared_ptr<UsbHidDevice> DeviceFactory::CreateForRow(const DeviceFactoryRow& row,
                                                          HANDLE handle, const char* path,
                                                          const HIDD_ATTRIBUTES& attributes,
                                                          DeviceFactoryHost& host) const {
  HIDP_CAPS caps = {};
  bool haveCaps = row.test == CollectionTest::None ? false : ReadCaps(handle, &caps);
  switch (row.test) {
    case CollectionTest::None:
      return Construct(row);
    case CollectionTest::Vendor:
      return haveCaps && IsVendorCollection(caps) ? Construct(row) : nullptr;
    case CollectionTest::Consumer:
      return haveCaps && IsConsumerCollection(caps) ? Construct(row) : nullptr;
    case CollectionTest::ConsumerWithOutput:
      return haveCaps && IsConsumerWithOutput(caps) ? Construct(row) : nullptr;
    case CollectionTest::ConsumerWithOutputAndRmSwitch:
      if (!haveCaps || !IsConsumerWithOutput(caps) || !AreRmMicrophonesEnabled()) return nullptr;
      return Construct(row);
    case CollectionTest::Refused:
      if (haveCaps && IsVendorCollection(caps)) KVX_LOG_INFO(row.logText.c_str());
      return nullptr;
    case CollectionTest::RecorderCollection:
    case CollectionTest::RecorderWithBarcode: {
      if (!haveCaps) return nullptr;
      std::shared_ptr<UsbHidDevice> device;
      if (caps.NumberInputButtonCaps == kRecorderButtonCollectionCaps) {
        device = Construct(row);
      } else if (caps.NumberInputButtonCaps == kRecorderCommandCollectionCaps) {
        ChildInterfaceEntry entry;
        std::snprintf(entry.path, sizeof entry.path, "%s", path);
        std::snprintf(entry.serial, sizeof entry.serial, "%s", ReadUsbSerialText(handle).c_str());
        entry.attributes = attributes;
        entry.caps = caps;
        KVX_LOG_INFO("adding cmd interface to KRT Hid device object");
        if (!host.AddChildInterfaceEntry(entry)) {
          KVX_LOG_ERROR("", "failed to add KRT command interface");
        }
      }
      if (row.test == CollectionTest::RecorderWithBarcode &&
          caps.InputReportByteLength == kBarcodeReaderInputLength) {
        host.SetPendingBarcode(false);
        KVX_LOG_INFO("Barcode connected to KRT device");
        if (!host.MarkLastRecorderWithBarcode()) host.SetPendingBarcode(true);
      }
      return device;
    }
    case CollectionTest::RecorderBarcodeFirst:
      if (!haveCaps) return nullptr;
      if (caps.InputReportByteLength == kBarcodeReaderInputLength) {
        host.SetPendingBarcode(false);
        KVX_LOG_INFO("Barcode connected to KRT device");
        if (!host.MarkLastRecorderWithBarcode()) host.SetPendingBarcode(true);
        // The barcode reader is a part of the recorder, not a device of its own.
        return nullptr;
      }
      return Construct(row);
  }
  return nullptr;
}

std::shared_ptr<UsbHidDevice> DeviceFactory::CreateModelObject(uint32_t devId,
                                                               bool* pKnown) const {
  USHORT vendor = DevIdVendorId(devId);
  USHORT product = DevIdProductId(devId);
  for (const DeviceFactoryRow& model : m_rows) {
    if (!model.KeepsModel(vendor, product)) continue;
    if (pKnown) *pKnown = true;
    if (!model.creator) {
      KVX_LOG_ERROR("NotSupported",
                    fmt::format("no device class {} in this build", model.className).c_str());
      return nullptr;
    }
    try {
      std::shared_ptr<UsbHidDevice> device = model.creator();
      if (device) device->AssumeIdentity(vendor, product);
      return device;
    } catch (...) {
      KVX_LOG_ERROR("", fmt::format("Exception creating {}", model.className).c_str());
      return nullptr;
    }
  }
  if (pKnown) *pKnown = false;
  return nullptr;
}
